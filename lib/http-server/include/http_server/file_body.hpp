#pragma once

#include <optional>

#include "base/file_bytes.hpp"
#include "http_server/response.hpp"

namespace http_server {

// A body whose bytes lie unchanged in a file, and which names where the next of them are until
// it is first read or filled: a plain socket then takes them from the file itself (sendfile),
// and drop(n) takes n of them as delivered. The server may still read it as any other body.
class FileNamingBody : public BodySource {
 public:
  virtual std::optional<base::FileBytes> file_bytes() const = 0;
};

}  // namespace http_server
