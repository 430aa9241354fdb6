// Both ends of a real TLS connection for the configuration tests: a minimal acceptor that takes
// its context from a TlsServerConfig for each connection, as the HTTPS servers do, and a client
// that verifies the server against the test CA and the host name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cert/tls_server_config.hpp"

namespace cert_test {

// Listens on 127.0.0.1; every connection answers each line it reads with "ok <n>\n", n counting
// the lines of that connection.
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

class TlsClient {
 public:
  // Connects and completes the handshake; throws when it fails (verification included).
  TlsClient(std::uint16_t port, const std::string& server_name, const std::filesystem::path& ca_file);
  ~TlsClient();
  TlsClient(TlsClient&&) noexcept;

  // The certificates the server sent, leaf first, each as PEM.
  std::vector<std::string> peer_chain() const;
  // Sends a line and returns the answer line.
  std::string exchange(const std::string& line);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cert_test
