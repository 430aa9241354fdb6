/*
 * Instantiates write_streamed for PlainStream, so its code for plain connections is compiled here.
 */
#include "streamed_write.hpp"

namespace http_server {

template boost::asio::awaitable<bool> write_streamed<PlainStream>(PlainStream&, Response&, unsigned, bool,
                                                                  const ServerOptions&);

}  // namespace http_server
