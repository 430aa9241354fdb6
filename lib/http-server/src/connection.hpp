#pragma once

// One accepted connection: its stream (plain or TLS over a Beast tcp_stream) on one event loop.

#include <memory>

#include <boost/asio/post.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "handle_state.hpp"
#include "http_server/request.hpp"

namespace http_server {

using PlainStream = boost::beast::tcp_stream;

template <class Stream>
class Connection final : public ConnectionControl {
 public:
  template <class... Args>
  explicit Connection(Args&&... args) : stream(std::forward<Args>(args)...) {}

  void cancel() override {
    std::weak_ptr<ConnectionControl> weak = weak_from_this();
    boost::asio::post(boost::beast::get_lowest_layer(stream).get_executor(), [weak, this] {
      // Closing, not cancelling: an operation started after this fails too.
      if (auto alive = weak.lock()) boost::beast::get_lowest_layer(stream).close();
    });
  }

  Stream stream;
  Peer peer;
};

}  // namespace http_server
