#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http_client/error.hpp"
#include "http_client/headers.hpp"

namespace http_client {

// Status line and header fields of the final answer (after redirects).
struct ResponseHead {
  int status = 0;
  HeaderMap headers;
  std::string url;  // effective URL: the one that gave this answer
  // The body arrives decoded from the content coding that `headers` still name
  // (ClientOptions::decode_content), so their Content-Encoding and Content-Length describe
  // bytes the caller never sees.
  bool decoded = false;

  // The status error (kind Status, naming status and URL) for 400 to 599; none otherwise.
  std::optional<Error> status_error() const;
  // The announced Content-Length, when present and a plain decimal number.
  std::optional<std::uint64_t> content_length() const;
  // Whether Content-Encoding names a coding other than identity.
  bool content_coded() const;
};

struct Response : ResponseHead {
  std::string body;

  // The body as UTF-8 text, decoded by the charset of the Content-Type (UTF-8 when it names
  // none or one that is unknown); bytes that do not decode become U+FFFD.
  std::string text() const;
};

}  // namespace http_client
