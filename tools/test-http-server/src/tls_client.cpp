/*
 * Speaks HTTP/1.1 over one blocking TLS connection. The constructor sets up verification, connects
 * and completes the handshake; get() then writes a request, reads the head and as much body as it
 * announces, and leaves further bytes in the buffer for the next call. Calls share the stream and
 * the buffer, so they must not overlap. Boost system errors are turned into std::runtime_error.
 */
#include "test_http/tls_client.hpp"

#include <cctype>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <openssl/pem.h>

namespace test_http {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

std::string pem_of(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The order of the members matters: the stream is built from the io_context and the TLS context,
// so both must be declared before it.
struct TlsClient::Impl {
  asio::io_context io;
  ssl::context context{ssl::context::tls_client};
  ssl::stream<tcp::socket> stream{io, context};
  asio::streambuf buffer;
  std::string host;  // "{server name}:{port}"

  // Takes `n` bytes off the front of the buffer.
  std::string take(std::size_t n) {
    // Copies before consume(), which invalidates the iterators; `n` must not exceed what the
    // buffer holds.
    std::string text(asio::buffers_begin(buffer.data()),
                     asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
    buffer.consume(n);
    return text;
  }
};

TlsClient::TlsClient(std::uint16_t port, const std::string& server_name, const std::filesystem::path& ca_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->host = server_name + ":" + std::to_string(port);
  try {
    impl_->context.load_verify_file(ca_file.string());
    impl_->stream.set_verify_mode(ssl::verify_peer);
    // This and the SNI name below must be set before the handshake, which is when they are used.
    impl_->stream.set_verify_callback(ssl::host_name_verification(server_name));
    SSL_set_tlsext_host_name(impl_->stream.native_handle(), server_name.c_str());
    impl_->stream.lowest_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    impl_->stream.handshake(ssl::stream_base::client);
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error(std::string("TLS connection failed: ") + e.what());
  }
}

TlsClient::~TlsClient() = default;
TlsClient::TlsClient(TlsClient&&) noexcept = default;

std::vector<std::string> TlsClient::peer_chain() const {
  std::vector<std::string> chain;
  // The list belongs to the connection and is not freed here. It holds what the server sent, not
  // the chain that verification built, and may be null.
  STACK_OF(X509)* certificates = SSL_get_peer_cert_chain(impl_->stream.native_handle());
  for (int i = 0; certificates != nullptr && i < sk_X509_num(certificates); ++i)
    chain.push_back(pem_of(sk_X509_value(certificates, i)));
  return chain;
}

TlsClient::Answer TlsClient::get(const std::string& path, const std::vector<std::string>& headers) {
  std::string request = "GET " + path + " HTTP/1.1\r\n";
  bool own_host = false;
  for (const auto& line : headers) {
    // Compares in lower case, so "HOST: a" also counts as the caller's own Host.
    own_host = own_host || lower(line).rfind("host:", 0) == 0;
    request += line + "\r\n";
  }
  if (!own_host) request += "Host: " + impl_->host + "\r\n";
  try {
    asio::write(impl_->stream, asio::buffer(request + "\r\n"));
    // read_until returns the length up to and including the blank line, but may have read part of
    // the body too; that part stays in the buffer.
    const std::string head = impl_->take(asio::read_until(impl_->stream, impl_->buffer, "\r\n\r\n"));
    Answer answer;
    // The three characters after the first space: "HTTP/1.1 206 Partial Content" gives 206.
    answer.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    std::size_t length = 0;
    // `at` is the line break before each header line; the loop ends when nothing follows the
    // break, which is at the closing blank line.
    for (auto at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();
         at = head.find("\r\n", at + 2)) {
      const std::string line = lower(head.substr(at + 2, head.find("\r\n", at + 2) - at - 2));
      // 15 is the length of "content-length:"; stoul skips the space after it.
      if (line.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
    }
    // Reads only what is lacking: with a length of 100 and 30 bytes buffered, 70 more.
    if (impl_->buffer.size() < length)
      asio::read(impl_->stream, impl_->buffer, asio::transfer_exactly(length - impl_->buffer.size()));
    answer.body = impl_->take(length);
    return answer;
  } catch (const boost::system::system_error& e) {
    throw std::runtime_error(std::string("TLS request failed: ") + e.what());
  }
}

}  // namespace test_http
