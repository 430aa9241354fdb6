// The errors of the download manager: opening it and carrying out its commands.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "db_util/error.hpp"
#include "download/queue_error.hpp"

namespace download {

namespace open_errors {

struct NoParentDirectory {
  std::filesystem::path dir;
  friend bool operator==(const NoParentDirectory&, const NoParentDirectory&) = default;
};

}  // namespace open_errors

// Why DownloadManager::create failed.
class OpenError : public base::VariantError<open_errors::NoParentDirectory, db_util::Error> {
 public:
  using VariantError::VariantError;
  using NoParentDirectory = open_errors::NoParentDirectory;
  // The queue's opening error.
  using Queue = db_util::Error;

  static OpenError no_parent_directory(std::filesystem::path dir) {
    return NoParentDirectory{std::move(dir)};
  }
  static OpenError queue(db_util::Error error) {
    return Variant(std::in_place_type<Queue>, std::move(error));
  }

  // "download directory has no parent: {}" or the queue's opening error.
  std::string to_string() const;
  // NoParentDirectory("..."), Queue(<the queue error's debug form>).
  std::string debug() const;
};

namespace manager_errors {

// The loop has ended or dropped the command.
struct Unavailable {
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
// Called inside a listener's task, where it would never be answered.
struct CalledFromListener {
  friend bool operator==(const CalledFromListener&, const CalledFromListener&) = default;
};

}  // namespace manager_errors

// The failure of a manager command.
class ManagerError
    : public base::VariantError<QueueError, manager_errors::Unavailable, manager_errors::CalledFromListener> {
 public:
  using VariantError::VariantError;
  // The queue refused or failed.
  using Queue = QueueError;
  using Unavailable = manager_errors::Unavailable;
  using CalledFromListener = manager_errors::CalledFromListener;

  static ManagerError from_queue(QueueError error) {
    return Variant(std::in_place_type<Queue>, std::move(error));
  }
  static ManagerError unavailable() { return Unavailable{}; }
  static ManagerError called_from_listener() { return CalledFromListener{}; }

  // The queue error's text, "download manager unavailable", or
  // "download command called from a download listener".
  std::string to_string() const;
  // Queue(<the queue error's debug form>), Unavailable, CalledFromListener.
  std::string debug() const;
};

}  // namespace download
