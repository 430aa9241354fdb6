// The playback side of one backend: the table of its live sessions, what they need of the
// backend, the report tasks that nobody awaits and the logs of finish reports under way. The
// backend makes one and hands it to its routes and to the shell's commands.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "playback/backend_context.hpp"
#include "playback/detached_tasks.hpp"
#include "playback/session_table.hpp"
#include "service_records/offline_log.hpp"

namespace playback {

// The logs of finish reports under way, so that an exit that cannot wait for them keeps them.
class LogsInFlight {
 public:
  // The key to drop it by.
  std::uint64_t add(service_records::OfflinePlaybackLog log);
  void drop(std::uint64_t key);
  std::vector<service_records::OfflinePlaybackLog> take_all();

 private:
  std::mutex mutex_;
  std::uint64_t last_ = 0;                                             // under mutex_
  std::map<std::uint64_t, service_records::OfflinePlaybackLog> logs_;  // under mutex_
};

class Playback {
 public:
  // Without `backend`, sessions open with no library, no logs and no local server (tests).
  explicit Playback(std::shared_ptr<BackendContext> backend = nullptr) : backend_(std::move(backend)) {}
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Shared with the report tasks, which may outlive this.
  const std::shared_ptr<BackendContext>& backend() const { return backend_; }
  const std::shared_ptr<LogsInFlight>& logs_in_flight() const { return logs_in_flight_; }

  void set_url_launcher(std::shared_ptr<UrlLauncher> launcher);
  std::shared_ptr<UrlLauncher> url_launcher() const;

  SessionTable& sessions() { return sessions_; }
  const SessionTable& sessions() const { return sessions_; }
  ReportTasks& report_tasks() { return report_tasks_; }
  const ReportTasks& report_tasks() const { return report_tasks_; }

 private:
  const std::shared_ptr<BackendContext> backend_;
  const std::shared_ptr<LogsInFlight> logs_in_flight_ = std::make_shared<LogsInFlight>();
  mutable std::mutex launcher_mutex_;
  std::shared_ptr<UrlLauncher> launcher_;  // under launcher_mutex_
  SessionTable sessions_;
  ReportTasks report_tasks_;
};

}  // namespace playback
