/*
 * Instantiates write_streamed for the TLS stream, so its template body is compiled in this unit.
 */
#include "streamed_write.hpp"
#include "tls_stream.hpp"

namespace http_server {

template boost::asio::awaitable<bool> write_streamed<TlsStream>(TlsStream&, Response&, unsigned, bool,
                                                                const ServerOptions&);

}  // namespace http_server
