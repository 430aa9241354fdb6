/*
 * Builds GET and POST requests; get sets only the URL and leaves the method at the default of
 * Request.
 */
#include "http_client/request.hpp"

namespace http_client {

Request Request::get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

Request Request::post(std::string url, std::string body) {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  return request;
}

}  // namespace http_client
