/*
 * Deletes a file through file_reader::run_file_op and drops the error code, so the caller is not
 * told of a failure.
 */
#include "file_removal.hpp"

#include <system_error>

#include "file_reader/file_op.hpp"

namespace agent_backend {

boost::asio::awaitable<void> delete_file(std::filesystem::path file) {
  auto remove = [file = std::move(file)] {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  };
  co_await file_reader::run_file_op(std::move(remove));
}

}  // namespace agent_backend
