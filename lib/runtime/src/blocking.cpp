#include "runtime/blocking.hpp"

#include "pools.hpp"

namespace runtime::detail {

void post_blocking(std::move_only_function<void()> job) { pools().blocking.post(std::move(job)); }

}  // namespace runtime::detail
