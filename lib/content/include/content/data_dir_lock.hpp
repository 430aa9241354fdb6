#pragma once

// The claim of one agent process on its data folder. Two processes working on the same
// content.db and queue.db would both reset and claim the same downloads, so the backend takes
// this lock before it opens either database and holds it for the life of the process:
//
//   auto lock = content::DataDirLock::acquire(data_dir);
//   if (!lock) { log lock.error(); stop the start }
//
// The lock is an exclusive flock on the file "agent.lock" in the folder. The kernel drops it
// when the process ends in any way (a crash or kill -9 included), so a stale file never blocks
// a later start. The file holds the pid of the holder, which the refusal names.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace content {

class DataDirLockError {
 public:
  enum class Kind {
    InUse,  // another process (or another lock of this one) holds the folder
    Io,     // the lock file cannot be created or locked
  };

  static DataDirLockError in_use(std::filesystem::path folder, std::optional<pid_t> holder);
  static DataDirLockError io(std::filesystem::path folder, int error);

  Kind kind() const { return kind_; }
  const std::filesystem::path& folder() const { return folder_; }
  // The holder's pid as its lock file names it (InUse only, when readable).
  std::optional<pid_t> holder() const { return holder_; }
  // errno of an Io failure.
  int error() const { return error_; }

  // "the data folder /d is in use by another agent process (pid 1234)" or
  // "cannot lock the data folder /d: Permission denied".
  std::string to_string() const;
  // DataDirLockError { kind: InUse, folder: "/d", holder: 1234 } and the like.
  std::string debug() const;

 private:
  DataDirLockError(Kind kind, std::filesystem::path folder) : kind_(kind), folder_(std::move(folder)) {}

  Kind kind_;
  std::filesystem::path folder_;
  std::optional<pid_t> holder_;
  int error_ = 0;
};

class DataDirLock {
 public:
  // Locks `folder` (which must exist) without waiting. InUse when it is held already.
  static std::expected<DataDirLock, DataDirLockError> acquire(const std::filesystem::path& folder);

  DataDirLock(DataDirLock&& other) noexcept;
  DataDirLock& operator=(DataDirLock&& other) noexcept;
  DataDirLock(const DataDirLock&) = delete;
  DataDirLock& operator=(const DataDirLock&) = delete;
  // Releases the lock; the file stays.
  ~DataDirLock();

  // The lock file's name inside the folder.
  static constexpr const char* kFileName = "agent.lock";

 private:
  explicit DataDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace content

template <>
struct fmt::formatter<content::DataDirLockError> : fmt::formatter<std::string_view> {
  auto format(const content::DataDirLockError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
