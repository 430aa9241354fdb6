/*
 * Hands blocking jobs to the process-wide pool and reports how many have been posted to it.
 */
#include "runtime/blocking.hpp"

#include "pools.hpp"

namespace runtime::detail {

void post_blocking(std::move_only_function<void()> job) { pools().blocking.post(std::move(job)); }

}  // namespace runtime::detail

namespace runtime {

std::size_t blocking_jobs_posted() { return detail::pools().blocking.posted(); }

}  // namespace runtime
