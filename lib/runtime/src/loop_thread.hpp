#pragma once
// The work of a thread of an event loop.

#include <boost/asio/io_context.hpp>

namespace runtime::detail {

// Runs `io` on the calling thread until it is stopped; meanwhile `stay_awake` keeps it awake,
// and from now on the thread is a runtime thread (`on_runtime_thread`).
void run_loop(boost::asio::io_context& io);

}  // namespace runtime::detail
