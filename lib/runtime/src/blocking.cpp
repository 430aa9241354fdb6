#include "runtime/blocking.hpp"

#include <boost/asio/post.hpp>

#include "pools.hpp"

namespace runtime::detail {

void post_blocking(std::move_only_function<void()> job) {
  // asio handlers must be copy- or move-constructible; wrap to keep move-only jobs.
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(job));
  boost::asio::post(pools().blocking, [shared] { (*shared)(); });
}

}  // namespace runtime::detail
