/*
 * Holds what went wrong with a request and renders it in two forms. The display text is built from
 * the kind, the status and the URL, and leaves the detail out; the debug text adds the detail and
 * quotes both strings. An empty URL or detail drops its part of the text rather than leaving a
 * blank.
 */
#include "http_client/error.hpp"

#include "base/quote.hpp"
#include "http_client/status.hpp"

namespace http_client {

Error::Error(Kind kind, std::string url, std::string detail)
    : kind_(kind), url_(std::move(url)), detail_(std::move(detail)) {}

Error Error::from_status(int status, std::string url) {
  Error error(Kind::Status, std::move(url));
  error.status_ = status;
  return error;
}

// Gated on the kind, so errors that carry no HTTP status give nothing instead of whatever status_
// holds.
std::optional<int> Error::status() const {
  if (kind_ != Kind::Status) return std::nullopt;
  return status_;
}

std::string Error::to_string() const {
  std::string text;
  switch (kind_) {
    case Kind::Connect: text = "error connecting to the server"; break;
    case Kind::Timeout: text = "operation timed out"; break;
    case Kind::Tls: text = "TLS handshake or certificate verification failed"; break;
    case Kind::TooManyRedirects: text = "too many redirects"; break;
    case Kind::Protocol: text = "invalid HTTP exchange"; break;
    case Kind::Status:
      // Below 500 counts as the client's fault: 404 gives "HTTP status client error (404 ...)",
      // 503 gives "HTTP status server error (503 ...)".
      text = fmt::format("HTTP status {} error ({} {})", status_ < 500 ? "client" : "server", status_,
                         reason_phrase(status_));
      break;
    case Kind::InvalidUrl: text = "invalid URL"; break;
    case Kind::Cancelled: text = "request cancelled"; break;
    case Kind::BodyTooLarge: text = "response body too large"; break;
    case Kind::Other: text = "HTTP request failed"; break;
  }
  if (!url_.empty()) text += fmt::format(" for url ({})", url_);
  return text;
}

std::string Error::debug() const {
  // The doubled braces print as single ones. The namespace is spelled out because the member
  // to_string would otherwise hide the free function that names a kind.
  std::string text = fmt::format("Error {{ kind: {}", http_client::to_string(kind_));
  if (kind_ == Kind::Status) text += fmt::format(", status: {}", status_);
  if (!url_.empty()) text += ", url: " + base::debug_quote(url_);
  if (!detail_.empty()) text += ", detail: " + base::debug_quote(detail_);
  return text + " }";
}

std::string_view to_string(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Connect: return "Connect";
    case Error::Kind::Timeout: return "Timeout";
    case Error::Kind::Tls: return "Tls";
    case Error::Kind::TooManyRedirects: return "TooManyRedirects";
    case Error::Kind::Protocol: return "Protocol";
    case Error::Kind::Status: return "Status";
    case Error::Kind::InvalidUrl: return "InvalidUrl";
    case Error::Kind::Cancelled: return "Cancelled";
    case Error::Kind::BodyTooLarge: return "BodyTooLarge";
    case Error::Kind::Other: return "Other";
  }
  // Reached only by a value that matches no enumerator, since each case returns.
  return "Other";
}

}  // namespace http_client
