/*
 * Instantiates the writing of an answer for TLS streams, so its code is compiled here.
 */
#include "answer_write.hpp"
#include "tls_stream.hpp"

namespace http_server {

template boost::asio::awaitable<bool> write_response<TlsStream>(TlsStream&, Response&, unsigned, bool,
                                                                const ServerOptions&, bool);

}  // namespace http_server
