#pragma once

// A scripted HTTP/1.1 server for tests. It listens on 127.0.0.1 on a free port, serves on a
// thread of its own (so tests may block or run any executor meanwhile), answers each request
// from the route its path names, and records every request it receives.
//
//   test_http::Server server;                       // or Server(ca.localhost()) for HTTPS
//   server.route("/media", test_http::Reply::bytes(data));
//   server.route("/slow", test_http::Reply::bytes(data).throttle(4096));
//   server.route("/who", [](const test_http::RecordedRequest& r) {
//     return test_http::Reply::text(200, r.header("user-agent").value_or(""));
//   });
//   ... fetch server.url("/media") ...
//   EXPECT_EQ(server.requests().at(0).header("range"), "bytes=0-");

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_http/test_ca.hpp"

namespace test_http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent, query included
  std::string path;    // target without the query
  HeaderList headers;  // in the order received, names as sent
  std::string body;

  // First value of the header (name compared without case), if present.
  std::optional<std::string> header(std::string_view name) const;
};

// How a route answers. Built with the factories below and adjusted with the chained setters.
struct Reply {
  int status = 200;
  HeaderList headers;  // sent as given; Content-Length is added by the server
  std::string body;

  bool ranges = false;                       // honour a single "bytes=" Range: 206 with Content-Range, or 416
  std::size_t bytes_per_second = 0;          // 0: no throttle
  std::size_t chunk_size = 16 * 1024;        // body is written in pieces of this size
  std::chrono::milliseconds chunk_delay{0};  // pause before each piece after the first
  std::chrono::milliseconds head_delay{0};   // pause before the status line is sent
  std::optional<std::size_t> stall_after;    // send this many body bytes, then go silent
  std::optional<std::size_t> cut_after;      // send this many body bytes, then close
  bool endless = false;                      // chunked, the body repeated until the peer leaves

  // A body of bytes with Range support (a file-like resource).
  static Reply bytes(std::string body);
  // A status with a text body and no Range support.
  static Reply text(int status, std::string body);
  // A redirect with the given status (301, 302, 303, 307, 308) to an absolute or relative URL.
  static Reply redirect(int status, std::string location);

  Reply& header(std::string name, std::string value);
  Reply& ignore_ranges();  // answer 200 with the whole body
  Reply& throttle(std::size_t bytes_per_second);
  Reply& chunks(std::size_t size, std::chrono::milliseconds delay);
  Reply& delay_head(std::chrono::milliseconds delay);
  Reply& stall(std::size_t after_bytes);
  Reply& cut(std::size_t after_bytes);
  // Transfer-Encoding: chunked, the body sent again and again until the client goes away
  // (counted as aborted).
  Reply& repeat_without_end();
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class Server {
 public:
  // Plain HTTP.
  Server();
  // HTTPS with the given identity (see TestCa::issue).
  explicit Server(TlsIdentity identity);
  // HTTPS on the given port of 127.0.0.1 (a site's default port, in a network namespace of the
  // test's own). Throws when the port is taken.
  Server(TlsIdentity identity, std::uint16_t port);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops serving: open connections are closed and the thread is joined.
  ~Server();

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string origin() const;
  // origin() + path.
  std::string url(std::string_view path) const;

  // Routes match the request path exactly (query ignored); a later route for the same path
  // replaces the earlier one. Unrouted paths answer 404. Handlers run on the server thread.
  void route(std::string path, Reply reply);
  void route(std::string path, Handler handler);

  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived; false on timeout.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  // Responses the client abandoned: the connection was closed by the peer before the whole
  // body was written (including stalled responses whose client went away).
  std::size_t aborted_responses() const;
  // Waits until at least `count` responses were abandoned; false on timeout.
  bool wait_for_aborted(std::size_t count, std::chrono::milliseconds timeout) const;

  // Responses whose whole body was written to the connection.
  std::size_t completed_responses() const;

  // Connections accepted so far.
  std::size_t connection_count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_http
