#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace http_client {

// The failure of one request. The display text (to_string) is fixed per kind and names the URL;
// debug() adds the transport's own text.
class Error {
 public:
  enum class Kind {
    Connect,           // name resolution or TCP connection failed
    Timeout,           // connect, overall or read-stall limit passed
    Tls,               // handshake failed or the server certificate was refused
    TooManyRedirects,  // more redirects in a row than allowed
    Protocol,          // broken or unexpected HTTP exchange (cut body, refused redirect, ...)
    Status,            // an answer with a status from 400 to 599 (see Response::status_error)
    InvalidUrl,        // the URL cannot be used for a request
    Cancelled,         // the awaiting task was cancelled or the request abandoned
    BodyTooLarge,      // a whole answer's body passed the limit of Client::send
    Other,
  };

  Error(Kind kind, std::string url = {}, std::string detail = {});
  // The status error of an answer: kind Status with the code and the URL.
  static Error from_status(int status, std::string url);

  Kind kind() const { return kind_; }
  // URL of the request (of the redirect hop) that failed; may be empty.
  const std::string& url() const { return url_; }
  // The transport's own description, when it gave one.
  const std::string& detail() const { return detail_; }
  // The status code of a Status error.
  std::optional<int> status() const;

  bool is_connect() const { return kind_ == Kind::Connect; }
  bool is_timeout() const { return kind_ == Kind::Timeout; }
  bool is_tls() const { return kind_ == Kind::Tls; }
  bool is_status() const { return kind_ == Kind::Status; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }

  // For example "error connecting to the server for url (http://127.0.0.1:1/)" or
  // "HTTP status client error (404 Not Found) for url (http://127.0.0.1:8080/a)".
  std::string to_string() const;
  // For example Error { kind: Timeout, url: "http://...", detail: "Operation timed out ..." }.
  std::string debug() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Kind kind_;
  int status_ = 0;
  std::string url_;
  std::string detail_;
};

// "Connect", "Timeout", ... as the kind is spelled.
std::string_view to_string(Error::Kind kind);

}  // namespace http_client
