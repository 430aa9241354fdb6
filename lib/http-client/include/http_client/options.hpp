#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "http_client/address.hpp"
#include "http_client/headers.hpp"

namespace http_client {

struct Proxy {
  enum class Mode {
    Environment,  // the proxy variables of the environment apply (http_proxy, no_proxy, ...)
    Off,          // never a proxy, whatever the environment says
    Url,          // always this proxy
  };
  Mode mode = Mode::Environment;
  std::string url;

  static Proxy environment() { return {}; }
  static Proxy off() { return {Mode::Off, {}}; }
  static Proxy to(std::string url) { return {Mode::Url, std::move(url)}; }
};

struct ClientOptions {
  // Limit for establishing a connection (TCP and TLS). None (or zero): the transport's default
  // of 300 s.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Limit for the whole exchange of one request, redirects and reading the body included.
  // None (or zero): unbounded.
  std::optional<std::chrono::milliseconds> timeout;
  // Limit on silence: the request fails when no byte arrives for this long while the client is
  // waiting for one. Time during which a stream's consumer lags (the transfer is paused) does
  // not count. None (or zero): no limit.
  std::optional<std::chrono::milliseconds> read_timeout;

  Proxy proxy;

  // Redirects followed in a row; one more fails with TooManyRedirects. 0: redirects are not
  // followed and the 3xx answer is returned. Whatever the limit: a redirect from https to http
  // (or to any scheme but http and https) fails with Protocol; when a redirect leads to another
  // origin (scheme, host or port), Authorization, Cookie and every sensitive header are dropped
  // for it and every later hop; 303, and 301/302 after POST, continue as GET without a body.
  std::uint32_t max_redirects = 10;

  // PEM file of the certificate authorities to trust instead of the system store.
  std::optional<std::filesystem::path> ca_file;

  std::optional<std::string> user_agent;
  // Sent with every request unless the request sets the same name. Without them the transport
  // sends "Accept: */*".
  HeaderMap default_headers;

  // The request offers "Accept-Encoding: gzip,br" unless it names its own, and a body in any
  // coding the transport knows (gzip, deflate, br, zstd) arrives decoded, whichever was offered:
  // its head still names the coding (ResponseHead::decoded). Other codings fail the body.
  bool decode_content = false;

  // Bytes a stream holds for a lagging consumer before the transfer is paused.
  std::size_t stream_buffer_limit = 256 * 1024;

  // The addresses the client may connect to (see AddressFilter); none: every address.
  AddressFilter address_filter;
};

}  // namespace http_client
