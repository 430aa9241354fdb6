// The backend's in-process stream route, as the secure-vod scheme calls it.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "url/url.hpp"

namespace desktop {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A streamed answer body, read frame by frame.
class BodyFrames {
 public:
  virtual ~BodyFrames() = default;
  // The next data frame; nullopt at the end; an error text when the body fails.
  virtual boost::asio::awaitable<std::optional<std::expected<std::string, std::string>>> next() = 0;
};

struct RouteAnswer {
  int status = 200;
  HeaderList headers;
  std::unique_ptr<BodyFrames> body;  // may be null for an empty body
};

class StreamRouter {
 public:
  virtual ~StreamRouter() = default;
  // Runs a GET of `uri` (absolute, query included) with `headers` and an empty body through the
  // stream route; other paths answer 404. It never fails.
  virtual boost::asio::awaitable<RouteAnswer> get(const url::Url& uri, const HeaderList& headers) = 0;
};

}  // namespace desktop
