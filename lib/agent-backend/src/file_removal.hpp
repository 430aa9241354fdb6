// Deleting a file of the content folder on a blocking thread; a file that is not there, or cannot
// be deleted, is left without a report.
#pragma once

#include <filesystem>

#include <boost/asio/awaitable.hpp>

namespace agent_backend {

boost::asio::awaitable<void> delete_file(std::filesystem::path file);

}  // namespace agent_backend
