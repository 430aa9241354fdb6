// The errors of the download manager: opening it and carrying out its commands.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "base/format.hpp"
#include "db_util/error.hpp"
#include "download/queue_error.hpp"

namespace download {

// Why DownloadManager::create failed.
class OpenError {
 public:
  struct NoParentDirectory {
    std::filesystem::path dir;
    friend bool operator==(const NoParentDirectory&, const NoParentDirectory&) = default;
  };
  // The queue's opening error.
  using Queue = db_util::Error;
  using Variant = std::variant<NoParentDirectory, Queue>;

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, OpenError> && std::constructible_from<Variant, T&&>)
      OpenError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  static OpenError no_parent_directory(std::filesystem::path dir) {
    return NoParentDirectory{std::move(dir)};
  }
  static OpenError queue(db_util::Error error) {
    return Variant(std::in_place_type<Queue>, std::move(error));
  }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // "download directory has no parent: {}" or the queue's opening error.
  std::string to_string() const;
  // NoParentDirectory("..."), Queue(<the queue error's debug form>).
  std::string debug() const;

  friend bool operator==(const OpenError&, const OpenError&) = default;

 private:
  Variant value_;
};

// The failure of a manager command.
class ManagerError {
 public:
  // The queue refused or failed.
  using Queue = QueueError;
  // The loop has ended or dropped the command.
  struct Unavailable {
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  // Called inside a listener's task, where it would never be answered.
  struct CalledFromListener {
    friend bool operator==(const CalledFromListener&, const CalledFromListener&) = default;
  };
  using Variant = std::variant<Queue, Unavailable, CalledFromListener>;

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, ManagerError> && std::constructible_from<Variant, T&&>)
      ManagerError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  static ManagerError from_queue(QueueError error) {
    return Variant(std::in_place_type<Queue>, std::move(error));
  }
  static ManagerError unavailable() { return Unavailable{}; }
  static ManagerError called_from_listener() { return CalledFromListener{}; }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The queue error's text, "download manager unavailable", or
  // "download command called from a download listener".
  std::string to_string() const;
  // Queue(<the queue error's debug form>), Unavailable, CalledFromListener.
  std::string debug() const;

  friend bool operator==(const ManagerError&, const ManagerError&) = default;

 private:
  Variant value_;
};

}  // namespace download
