/*
 * Holds the logs of finished runs while their reports are being delivered, each under a key that
 * drop() takes back, and guards the shared URL launcher with a separate mutex.
 */
#include "playback/playback.hpp"

namespace playback {

std::uint64_t LogsInFlight::add(service_records::OfflinePlaybackLog log) {
  std::lock_guard lock(mutex_);
  logs_.emplace(++last_, std::move(log));
  return last_;
}

void LogsInFlight::drop(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  // Erasing a key that take_all() has already cleared does nothing.
  logs_.erase(key);
}

std::vector<service_records::OfflinePlaybackLog> LogsInFlight::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<service_records::OfflinePlaybackLog> out;
  for (auto& [key, log] : logs_) out.push_back(std::move(log));
  logs_.clear();
  return out;
}

void Playback::set_url_launcher(std::shared_ptr<UrlLauncher> launcher) {
  std::lock_guard lock(launcher_mutex_);
  launcher_ = std::move(launcher);
}

std::shared_ptr<UrlLauncher> Playback::url_launcher() const {
  std::lock_guard lock(launcher_mutex_);
  // Returns a shared pointer copy, so the launcher stays alive for the caller even if it is
  // replaced meanwhile.
  return launcher_;
}

}  // namespace playback
