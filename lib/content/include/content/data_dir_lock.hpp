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
#include <utility>

#include "base/format.hpp"
#include "base/variant_error.hpp"

namespace content {

namespace data_dir_lock_errors {

// Another process (or another lock of this one) holds the folder; `holder` is the pid its lock
// file names, when readable.
struct InUse {
  std::filesystem::path folder;
  std::optional<pid_t> holder;
  friend bool operator==(const InUse&, const InUse&) = default;
};
// The lock file cannot be created or locked; `error` is the errno.
struct Io {
  std::filesystem::path folder;
  int error = 0;
  friend bool operator==(const Io&, const Io&) = default;
};

}  // namespace data_dir_lock_errors

class DataDirLockError : public base::VariantError<data_dir_lock_errors::InUse, data_dir_lock_errors::Io> {
 public:
  using VariantError::VariantError;
  using InUse = data_dir_lock_errors::InUse;
  using Io = data_dir_lock_errors::Io;

  static DataDirLockError in_use(std::filesystem::path folder, std::optional<pid_t> holder) {
    return InUse{std::move(folder), holder};
  }
  static DataDirLockError io(std::filesystem::path folder, int error) { return Io{std::move(folder), error}; }

  // "the data folder /d is in use by another agent process (pid 1234)" or
  // "cannot lock the data folder /d: Permission denied".
  std::string to_string() const;
  // DataDirLockError { kind: InUse, folder: "/d", holder: 1234 } and the like.
  std::string debug() const;
};

class DataDirLock {
 public:
  // Locks `folder` (which must exist) without waiting. InUse when it is held already.
  [[nodiscard]] static std::expected<DataDirLock, DataDirLockError> acquire(
      const std::filesystem::path& folder);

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
