#pragma once

#include <boost/asio/awaitable.hpp>

#include "agent_backend/app_state.hpp"

namespace agent_backend {

// Deletes the download files of removed items that an earlier run left in the content folder
// (its removal was cut short between the queue's commit and the file's deletion), keeping every
// file that a content record names. Failures are logged and keep the files.
boost::asio::awaitable<void> remove_stray_downloads(AppState& state);

}  // namespace agent_backend
