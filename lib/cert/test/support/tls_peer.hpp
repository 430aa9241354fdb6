// The server end of a real TLS connection for the configuration tests: the agent's own HTTPS
// server reading a TlsServerConfig at each handshake. The client end verifies the server against
// the test CA and the host name.
#pragma once

#include <cstdint>
#include <memory>

#include "cert/tls_server_config.hpp"
#include "test_http/tls_client.hpp"

namespace cert_test {

// Serves HTTPS on 127.0.0.1; every request is answered "ok <n>", n counting the requests of
// that connection.
class TlsAcceptor {
 public:
  explicit TlsAcceptor(cert::TlsServerConfig config);
  ~TlsAcceptor();
  TlsAcceptor(const TlsAcceptor&) = delete;
  TlsAcceptor& operator=(const TlsAcceptor&) = delete;
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using TlsClient = test_http::TlsClient;

}  // namespace cert_test
