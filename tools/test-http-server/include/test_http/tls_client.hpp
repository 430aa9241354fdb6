#pragma once

// A TLS client for tests that look at the server's certificate: it verifies the server against
// a CA file and a host name, shows the chain the server sent, and sends HTTP/1.1 requests one
// after another on its one connection.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_http {

class TlsClient {
 public:
  // Connects to 127.0.0.1:port with `server_name` as SNI and completes the handshake; throws
  // std::runtime_error when it fails (verification included).
  TlsClient(std::uint16_t port, const std::string& server_name, const std::filesystem::path& ca_file);
  ~TlsClient();
  TlsClient(TlsClient&&) noexcept;

  // The certificates the server sent, leaf first, each as PEM.
  std::vector<std::string> peer_chain() const;

  struct Answer {
    int status = 0;
    std::string body;
  };
  // GET `path` on this connection (kept alive), with extra "Name: value" header lines and
  // "Host: {server name}:{port}" unless they name a Host of their own; the answer must carry a
  // content-length. Throws when the connection fails.
  Answer get(const std::string& path, const std::vector<std::string>& headers = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_http
