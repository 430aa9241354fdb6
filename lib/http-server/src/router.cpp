#include "http_server/router.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "url/url.hpp"

namespace http_server {
namespace {

struct Segment {
  enum class Kind { Literal, Param, CatchAll };
  Kind kind;
  std::string text;  // the literal, or the parameter's name
};

struct Route {
  std::string method;  // empty: every method
  std::vector<Segment> pattern;
  std::shared_ptr<const Handler> handler;
};

std::vector<Segment> parse_pattern(std::string_view pattern) {
  std::vector<Segment> out;
  std::string_view rest = pattern.substr(1);
  while (true) {
    const auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg.size() >= 3 && seg.front() == '{' && seg.back() == '}') {
      if (seg[1] == '*') {
        out.push_back({Segment::Kind::CatchAll, std::string(seg.substr(2, seg.size() - 3))});
        break;
      }
      out.push_back({Segment::Kind::Param, std::string(seg.substr(1, seg.size() - 2))});
    } else {
      out.push_back({Segment::Kind::Literal, std::string(seg)});
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  return out;
}

// How well a route fits: one rank per segment ('0' literal, '1' param, '2' catch-all), compared
// in order (a string, so that a pattern of up to 15 segments ranks without allocating); none when
// it does not fit.
using Rank = std::string;

std::optional<Rank> fit(const std::vector<Segment>& pattern, std::string_view path,
                        std::vector<std::pair<std::string, std::string>>* params) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string_view rest = path.substr(1);
  Rank rank;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto& seg = pattern[i];
    if (seg.kind == Segment::Kind::CatchAll) {
      if (rest.empty()) return std::nullopt;
      if (params) params->emplace_back(seg.text, url::percent_decode(rest));
      rank.push_back('2');
      return rank;
    }
    const auto slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    const bool last = i + 1 == pattern.size();
    if (last != (slash == std::string_view::npos)) return std::nullopt;
    if (seg.kind == Segment::Kind::Literal) {
      if (piece != seg.text) return std::nullopt;
      rank.push_back('0');
    } else {
      if (piece.empty()) return std::nullopt;
      if (params) params->emplace_back(seg.text, url::percent_decode(piece));
      rank.push_back('1');
    }
    if (!last) rest = rest.substr(slash + 1);
  }
  return rank;
}

}  // namespace

struct Router::Table {
  std::vector<Route> routes;

  // The best-fitting path decides; its method then picks the route, or the answer is 405. The
  // answer holds the table, however long the handler that made the router lives.
  static boost::asio::awaitable<Response> dispatch(std::shared_ptr<const Table> table, Request req) {
    // One pass: the best rank so far, and the first route of that rank that serves the method.
    std::optional<Rank> best_rank;
    const Route* chosen = nullptr;
    for (const auto& route : table->routes) {
      auto rank = fit(route.pattern, req.path(), nullptr);
      if (!rank) continue;
      const bool better = !best_rank || *rank < *best_rank;
      if (!better && (*rank != *best_rank || chosen)) continue;
      if (better) {
        best_rank = std::move(rank);
        chosen = nullptr;
      }
      // A GET route answers HEAD too; the server leaves the body out.
      const bool serves = route.method.empty() || route.method == req.method ||
                          (route.method == "GET" && req.method == "HEAD");
      if (serves) chosen = &route;
    }
    if (!best_rank) co_return Response::empty(404);
    if (!chosen) co_return Response::empty(405);
    req.params.clear();
    fit(chosen->pattern, req.path(), &req.params);
    // Parameters are text: one whose escapes do not decode to UTF-8 never reaches the handler.
    for (const auto& [name, value] : req.params) {
      if (!base::is_valid_utf8(value))
        co_return Response::text(400, "Invalid URL: Invalid UTF-8 in `" + name + "`");
    }
    co_return co_await (*chosen->handler)(std::move(req));
  }
};

Router::Router() : table_(std::make_unique<Table>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string method, std::string_view pattern, Handler handler) {
  table_->routes.push_back(
      {std::move(method), parse_pattern(pattern), std::make_shared<const Handler>(std::move(handler))});
  return *this;
}

Handler Router::into_handler() && {
  std::shared_ptr<const Table> table = std::move(table_);
  // Not a coroutine of its own: the request goes straight to the table's, one frame less each.
  return [table](Request req) { return Table::dispatch(table, std::move(req)); };
}

}  // namespace http_server
