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
  if (stray->empty()) co_return;
  // One read of the library for all of them: it may hold as many finished media as files.
  auto named = co_await state.content_manager->names_files(*stray);
  if (!named) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", named.error()));
    co_return;
  }
  for (std::size_t i = 0; i < stray->size(); ++i) {
    if ((*named)[i]) continue;
    auto& file = (*stray)[i];
    AGENT_LOG_INFO(kTarget, "deleting a download file that no item names",
                   logging::field("path", file.string()));
    co_await delete_file(std::move(file));
  }
}

}  // namespace agent_backend
