// Another host for a test's servers: an address in a network namespace of the test's own (see
// network_namespace.hpp), which is neither loopback nor one of this machine's, as a server on
// another host is; the release build fetches media and subtitles only from such hosts. Each
// port of it that the test asks for relays its connections to the same port on 127.0.0.1, where
// the test's own server listens, so that the test serves and inspects as it does on loopback:
//
//   test_http::Server media;
//   auto remote = test_support::RemoteHost::make();
//   if (!remote) GTEST_SKIP() << remote.error();
//   const std::string url = (*remote)->reach(media.url("/films/a.mp4"));  // http://198.18.x.y:port/...
//
// A connection closed or reset on one side is closed on the other, so that the server sees an
// abandoned response as it would without the relay.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace test_support {

class RemoteHost {
 public:
  // A remote host, or why there can be none here (making a network namespace needs root and ip).
  static std::expected<std::unique_ptr<RemoteHost>, std::string> make();
  ~RemoteHost();
  RemoteHost(const RemoteHost&) = delete;
  RemoteHost& operator=(const RemoteHost&) = delete;

  // The host's address, in dotted form.
  const std::string& address() const;
  // From now on, connections to address():port reach 127.0.0.1:port (once for each port).
  void forward(std::uint16_t port);
  // `loopback_url` ("http://127.0.0.1:<port>/..." or https, as test_http::Server::url gives it)
  // with this host's address instead, its port forwarded.
  std::string reach(std::string_view loopback_url);

 private:
  struct Impl;
  explicit RemoteHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
