#include "stray_downloads.hpp"

#include "file_removal.hpp"
#include "log/log.hpp"

namespace agent_backend {

boost::asio::awaitable<void> remove_stray_downloads(AppState& state) {
  constexpr const char* kTarget = "agent_backend::app";
  auto stray = co_await state.download_manager->stray_files();
  if (!stray) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", stray.error()));
    co_return;
  }
  for (auto& file : *stray) {
    auto named = co_await state.content_manager->names_file(file);
    if (!named) AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", named.error()));
    if (!named || *named) continue;
    AGENT_LOG_INFO(kTarget, "deleting a download file that no item names",
                   logging::field("path", file.string()));
    co_await delete_file(std::move(file));
  }
}

}  // namespace agent_backend
