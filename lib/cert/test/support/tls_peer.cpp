#include "support/tls_peer.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/pem.h>

namespace cert_test {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

asio::awaitable<void> serve(tcp::socket socket, std::shared_ptr<ssl::context> context) {
  ssl::stream<tcp::socket> stream(std::move(socket), *context);
  try {
    co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
    asio::streambuf buffer;
    for (int n = 1;; ++n) {
      co_await asio::async_read_until(stream, buffer, '\n', asio::use_awaitable);
      std::string line;
      std::istream(&buffer) >> line;
      buffer.consume(buffer.size());
      co_await asio::async_write(stream, asio::buffer("ok " + std::to_string(n) + "\n"), asio::use_awaitable);
    }
  } catch (const std::exception&) {
    // The client went away or the handshake failed: the connection ends.
  }
}

std::string pem_of(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

}  // namespace

struct TlsAcceptor::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  cert::TlsServerConfig config;
  std::thread thread;

  explicit Impl(cert::TlsServerConfig c) : config(std::move(c)) {}

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto socket = co_await acceptor.async_accept(asio::use_awaitable);
      // Each connection takes the configuration current at its start and keeps it.
      asio::co_spawn(io, serve(std::move(socket), config.current()), asio::detached);
    }
  }
};

TlsAcceptor::TlsAcceptor(cert::TlsServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TlsAcceptor::~TlsAcceptor() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t TlsAcceptor::port() const { return impl_->acceptor.local_endpoint().port(); }

struct TlsClient::Impl {
  asio::io_context io;
  ssl::context context{ssl::context::tls_client};
  ssl::stream<tcp::socket> stream{io, context};
  asio::streambuf buffer;
};

TlsClient::TlsClient(std::uint16_t port, const std::string& server_name, const std::filesystem::path& ca_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->context.load_verify_file(ca_file.string());
  impl_->stream.set_verify_mode(ssl::verify_peer);
  impl_->stream.set_verify_callback(ssl::host_name_verification(server_name));
  SSL_set_tlsext_host_name(impl_->stream.native_handle(), server_name.c_str());
  impl_->stream.lowest_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->stream.handshake(ssl::stream_base::client);
}

TlsClient::~TlsClient() = default;
TlsClient::TlsClient(TlsClient&&) noexcept = default;

std::vector<std::string> TlsClient::peer_chain() const {
  std::vector<std::string> chain;
  STACK_OF(X509)* certificates = SSL_get_peer_cert_chain(impl_->stream.native_handle());
  for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i)
    chain.push_back(pem_of(sk_X509_value(certificates, i)));
  return chain;
}

std::string TlsClient::exchange(const std::string& line) {
  asio::write(impl_->stream, asio::buffer(line + "\n"));
  asio::read_until(impl_->stream, impl_->buffer, '\n');
  std::string answer;
  std::getline(std::istream(&impl_->buffer), answer);
  return answer;
}

}  // namespace cert_test
