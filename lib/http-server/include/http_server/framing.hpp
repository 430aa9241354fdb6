#pragma once

// How a request's Transfer-Encoding fields frame its body (RFC 9112 sections 6.1 and 6.3). A
// field the server would read past, or read as no body, would let the body run as the next
// request on the connection.

#include <span>
#include <string_view>

namespace http_server {

enum class TransferCoding {
  None,         // no Transfer-Encoding field: Content-Length frames the body
  Chunked,      // "chunked" alone
  Unframed,     // chunked is not the final coding (or there is none), or comes more than once: the
                // body's end is unknown
  Unsupported,  // a coding before the final chunked, which the server does not decode
};

// The codings of every Transfer-Encoding field of a request, in order (a list of tokens split
// at commas, blanks around them and empty elements allowed, names without regard to case).
TransferCoding transfer_coding(std::span<const std::string_view> field_values);

}  // namespace http_server
