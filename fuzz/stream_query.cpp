// Request targets of the local server's query routes read the way the routes read them: the
// query after the first "?" into its decoded pairs, then the stream, stream-close and subtitle
// proxy records, and the refusal a record that does not fit is answered with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent_backend/inputs.hpp"
#include "http_server/extract.hpp"
#include "http_server/request.hpp"
#include "url/url.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

template <class Record>
void read_as(const http_server::Request& req) {
  const auto read = http_server::query<Record>(req);
  if (!read) require(read.error().status == 400);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  http_server::Request req;
  req.method = "GET";
  req.target = "/stream/a.mp4?" + std::string(bytes);

  const http_server::QueryPairs pairs(req.query());
  if (auto stream = agent_backend::StreamQuery::from_query(pairs)) {
    // A session named in the query is found by what the query names, however it was encoded.
    const auto named = pairs.take("playback-session");
    require(named.has_value() && named->value_or("") == stream->playback_session);
  }
  if (auto proxy = agent_backend::ProxyQuery::from_query(pairs)) {
    require(url::Url::parse(proxy->url.href()).has_value());
  }
  (void)agent_backend::CloseQuery::from_query(pairs);
  read_as<agent_backend::StreamQuery>(req);
  read_as<agent_backend::CloseQuery>(req);
  read_as<agent_backend::ProxyQuery>(req);
  return 0;
}
