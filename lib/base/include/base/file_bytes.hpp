#pragma once

#include <cstdint>
#include <memory>

#include "base/unique_fd.hpp"

namespace base {

// Where the next bytes of a body lie in an open file, so that they can go from the file to a
// socket without passing through memory of ours (sendfile). The descriptor is shared: work on
// it may outlive the body that named it.
struct FileBytes {
  std::shared_ptr<const UniqueFd> file;
  std::uint64_t offset = 0;
};

}  // namespace base
