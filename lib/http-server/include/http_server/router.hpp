#pragma once

// Our own router: routes by path pattern and method.
//
//   Router r;
//   r.get("/download/{id}", get_download);   // {name}: one segment
//   r.any("/proxy", proxy);                  // every method
//   r.get("/{*rest}", assets);               // {*name}: the rest of the path, at least one byte
//   Handler h = std::move(r).into_handler();
//
// Paths are matched on the raw request path, segment by segment, without resolving "." or
// ".." and without decoding "%2F": what the layers in front judged is what the routes get.
// Parameter values are percent-decoded after the split; a value that does not decode to UTF-8
// is answered 400 "Invalid URL: Invalid UTF-8 in `{name}`" before the handler runs. Among the
// routes that fit a path, a literal segment beats a parameter, which beats a catch-all. A path
// that fits a route whose methods do not include the request's is answered 405 (the
// best-fitting path decides, so GET on a POST-only literal path is 405 even when a parameter
// route would take it); a path that fits none, 404.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/response.hpp"

namespace http_server {

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Binds `method` ("GET", "POST"...) on `pattern`. A pattern starts with "/".
  Router& route(std::string method, std::string_view pattern, Handler handler);
  Router& get(std::string_view pattern, Handler handler) { return route("GET", pattern, std::move(handler)); }
  Router& post(std::string_view pattern, Handler handler) {
    return route("POST", pattern, std::move(handler));
  }
  // Every method on `pattern`.
  Router& any(std::string_view pattern, Handler handler) { return route("", pattern, std::move(handler)); }

  // The router as one handler (shared state, cheap to copy).
  Handler into_handler() &&;

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

}  // namespace http_server
