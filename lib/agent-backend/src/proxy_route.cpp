// The subtitle proxy: the page names a subtitle file's address, the agent fetches it and answers
// SubRip and SAMI files as WebVTT, anything else as it came.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "agent_backend/upstream_filter.hpp"
#include "base/try.hpp"
#include "file_reader/file_reader.hpp"
#include "handlers.hpp"
#include "http_client/client.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "subtitle/convert.hpp"

namespace agent_backend {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "agent_backend::router::proxy";

// A subtitle file is small; a body past this is no subtitle and is refused rather than held.
constexpr std::size_t kSubtitleBodyLimit = 16 * 1024 * 1024;

// The fields of the page's request that a subtitle host may need: what the page takes, which part
// of the file and whether its cached copy is still good. Nothing else goes upstream: not the
// fields of the connection to us, nor anything that names the page or the agent (its origin and
// address, cookies, credentials, and every field in which the agent's pages show the run's token
// to the local server, whatever its name).
constexpr std::array kForwarded = {
    "accept",        "accept-encoding", "accept-language", "cache-control", "if-modified-since",
    "if-none-match", "if-range",        "pragma",          "range",
};
// The fields of the upstream answer the player needs: what the body is, how long and which part
// of the resource, its validators and how long it may be cached. Any other field (a refresh, a
// link, a service worker scope, transport policies, the other server's CORS grant) would act on
// the local server's origin, so none is relayed.
constexpr std::array kRelayed = {
    "content-type",  "content-encoding", "content-range", "accept-ranges", "etag", "last-modified",
    "cache-control", "expires",          "age",           "date",          "vary",
};
// Fields of an answer that would act on the local server's own origin (its cookies, its stored
// data), which no other server may set through the proxy.
constexpr std::array kNeverAnswered = {"set-cookie", "set-cookie2", "clear-site-data"};
// What a request is for when its answer would be shown as a page of the local server's origin.
constexpr std::array kDocumentDestinations = {"document", "iframe", "frame"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, std::string_view name) {
  for (const char* n : names)
    if (http_server::iequals(n, name)) return true;
  return false;
}

// Sites name their files in capitals as often as not (LECTURE.SMI).
bool names_subtitle_file(const url::Url& url) {
  const std::string_view path = url.pathname();
  auto ends_with = [path](std::string_view ending) {
    return path.size() >= ending.size() &&
           http_server::iequals(path.substr(path.size() - ending.size()), ending);
  };
  return ends_with(".smi") || ends_with(".srt");
}

http_client::HeaderMap forwarded_headers(const http_server::Headers& incoming, bool whole_file) {
  http_client::HeaderMap out;
  for (const auto& [name, value] : incoming.fields()) {
    if (!listed(kForwarded, name)) continue;
    // A file to convert is fetched whole: a part of it would be converted as if it were all.
    if (whole_file && (http_server::iequals(name, "range") || http_server::iequals(name, "if-range")))
      continue;
    out.append(name, value);
  }
  return out;
}

// The upstream body relayed piece by piece as it arrives.
class UpstreamBody final : public http_server::BodySource {
 public:
  explicit UpstreamBody(http_client::ResponseStream stream) : stream_(std::move(stream)) {}

  boost::asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> out) override {
    while (offset_ == pending_.size()) {
      auto chunk = co_await stream_.next_chunk();
      if (!chunk) co_return std::unexpected(chunk.error().to_string());
      if (!*chunk) co_return std::size_t{0};
      pending_ = std::move(**chunk);
      offset_ = 0;
    }
    const std::size_t n = std::min(out.size(), pending_.size() - offset_);
    std::memcpy(out.data(), pending_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }

 private:
  http_client::ResponseStream stream_;
  std::string pending_;
  std::size_t offset_ = 0;
};

boost::asio::awaitable<std::expected<std::string, http_client::Error>> read_whole(
    http_client::ResponseStream& stream) {
  std::string body;
  // Room for the announced length at once (the encoded one for a decoded body, which is at least
  // that long), never more than a subtitle file may hold.
  if (const auto announced = stream.head().content_length())
    body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*announced, kSubtitleBodyLimit)));
  while (true) {
    AGENT_CO_ASSIGN_OR_RETURN(auto chunk, co_await stream.next_chunk());
    if (!chunk) co_return body;
    if (body.size() + chunk->size() > kSubtitleBodyLimit)
      co_return std::unexpected(http_client::Error(http_client::Error::Kind::BodyTooLarge, stream.url(),
                                                   "subtitle file too large"));
    body += *chunk;
  }
}

// The conversion of a long file takes a while: it runs on the blocking pool, so that no request
// on this connection's loop waits for it.
boost::asio::awaitable<http_server::Response> converted(int status, std::string body) {
  auto convert = [body = std::move(body)] { return subtitle::convert_to_webvtt(body); };
  auto vtt = co_await runtime::spawn_blocking(std::move(convert));
  if (!vtt) {
    AGENT_LOG_WARN(kTarget, "subtitle file not converted");
    co_return http_server::Response::empty(500);
  }
  http_server::Response res;
  res.status = status;
  res.body = std::move(*vtt);
  co_return res;
}

}  // namespace

boost::asio::awaitable<http_server::Response> proxy_handler(http_server::Request req, ProxyQuery query) {
  const bool convertible = names_subtitle_file(query.url);
  auto client = http_client::Client::create({.connect_timeout = 30s,
                                             .timeout = 30s,
                                             .proxy = http_client::Proxy::off(),
                                             .max_redirects = 10,
                                             .user_agent = file_reader::user_agent(),
                                             .decode_content = true,
                                             .address_filter = upstream_address_filter()});
  if (!client) co_return http_server::Response::empty(500);
  http_client::Request upstream;
  upstream.url = std::string(query.url.href());
  upstream.headers = forwarded_headers(req.headers, convertible);
  auto stream = co_await client->stream(std::move(upstream));
  if (!stream) {
    AGENT_LOG_WARN(kTarget, "subtitle fetch failed", logging::debug_field("e", stream.error()));
    co_return http_server::Response::empty(500);
  }

  const int status = stream->status();
  if (convertible && status >= 200 && status <= 299) {
    auto body = co_await read_whole(*stream);
    if (!body) {
      AGENT_LOG_WARN(kTarget, "subtitle fetch failed", logging::debug_field("e", body.error()));
      co_return http_server::Response::empty(500);
    }
    co_return co_await converted(status, std::move(*body));
  }

  const bool decoded = stream->head().decoded;
  http_server::Response res;
  res.status = status;
  for (const auto& header : stream->headers()) {
    if (!listed(kRelayed, header.name)) continue;
    // The length goes with the body below; a decoded body has neither its encoding nor its length.
    if (decoded && http_server::iequals(header.name, "content-encoding")) continue;
    res.headers.add(header.name, header.value);
  }
  std::optional<std::uint64_t> length;
  if (!decoded) length = stream->head().content_length();
  if (status == 204 || status == 304 || (status >= 100 && status < 200)) co_return res;
  res.stream = std::make_unique<UpstreamBody>(std::move(*stream));
  res.stream_length = length;
  co_return res;
}

http_server::Layer relayed_answer_layer() {
  return [](http_server::Request req,
            const http_server::Handler& next) -> boost::asio::awaitable<http_server::Response> {
    http_server::Response res;
    if (const auto dest = req.headers.get("sec-fetch-dest"); dest && listed(kDocumentDestinations, *dest)) {
      res = http_server::Response::empty(403);
    } else {
      res = co_await next(std::move(req));
    }
    for (const char* name : kNeverAnswered) res.headers.remove(name);
    // Whatever the other server says it is, the answer is never run as a page or a script here.
    res.headers.set("x-content-type-options", "nosniff");
    res.headers.set("content-security-policy", "sandbox");
    co_return res;
  };
}

}  // namespace agent_backend
