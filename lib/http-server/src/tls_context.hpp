/*
 * Defines TlsContext::Impl as one Asio context restricted to TLS in the server role.
 */
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "http_server/tls.hpp"

namespace http_server {

struct TlsContext::Impl {
  boost::asio::ssl::context context{boost::asio::ssl::context::tls_server};
};

}  // namespace http_server
