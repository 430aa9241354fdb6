/*
 * Instantiates write_response for PlainStream, so its code for plain connections is compiled here.
 */
#include "answer_write.hpp"

namespace http_server {

template boost::asio::awaitable<bool> write_response<PlainStream>(PlainStream&, Response&, unsigned, bool,
                                                                  const ServerOptions&, bool);

}  // namespace http_server
