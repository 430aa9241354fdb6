#pragma once

// The stream of an HTTPS connection: TLS over a Beast tcp_stream.

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace http_server {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

}  // namespace http_server
