#pragma once

// Structured logging for the whole process: one formatting subscriber writing to standard
// output, records with a target, a short fixed message and key=value fields.
//
//   AGENT_LOG_ERROR("content::manager", "failed to get content", logging::debug_field("e", err));
//   AGENT_LOG_INFO("service_api::host", "discovered API host", logging::field("host", host));
//   AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", err));  // no message
//
// Field values:
//   logging::field(name, v)          strings in quotes with escapes ("a\"b"), anything else as fmt "{}"
//   logging::display_field(name, v)  fmt "{}" as is, never quoted
//   logging::debug_field(name, v)    v.debug() as is when v has one, else fmt "{}" as is
// Fields are only built when the record's level is enabled, so a dropped record costs one
// atomic load.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/format.hpp"
#include "base/quote.hpp"

namespace logging {

enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view to_string(Level level);

// The only failure of installing the subscriber: one is already installed.
class InitError {
 public:
  std::string_view to_string() const { return "failed to set global default subscriber"; }
  std::string debug() const { return "SetGlobalDefaultError"; }
  friend bool operator==(const InitError&, const InitError&) = default;
};

// Installs the process-wide subscriber (standard output, maximum level WARN, colours always)
// and routes records of spdlog's default logger into it at the same maximum level.
// Fails when called a second time. Until it runs, records reach only test captures.
[[nodiscard]] std::expected<void, InitError> init();

// One rendered field: `value` is the text exactly as it appears after "name=" in a line.
struct Field {
  std::string name;
  std::string value;
  friend bool operator==(const Field&, const Field&) = default;
};

namespace detail {

template <class T>
concept StringLike = std::convertible_to<const T&, std::string_view>;

template <class T>
concept HasDebug = requires(const T& v) {
  { v.debug() } -> std::convertible_to<std::string>;
};

// Highest level currently let through; 0 means nothing is (no subscriber and no capture).
extern std::atomic<std::uint8_t> g_max_level;

void emit(Level level, std::string_view target, const char* file, unsigned line, std::string_view message,
          std::initializer_list<Field> fields);

}  // namespace detail

template <class T>
Field field(std::string_view name, const T& value) {
  if constexpr (detail::StringLike<T>) {
    return Field{std::string(name), base::debug_quote(std::string_view(value))};
  } else {
    return Field{std::string(name), fmt::format("{}", value)};
  }
}

template <class T>
Field display_field(std::string_view name, const T& value) {
  return Field{std::string(name), fmt::format("{}", value)};
}

template <class T>
Field debug_field(std::string_view name, const T& value) {
  if constexpr (detail::HasDebug<T>) {
    return Field{std::string(name), std::string(value.debug())};
  } else {
    return Field{std::string(name), fmt::format("{}", value)};
  }
}

inline bool enabled(Level level) {
  return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed);
}

// Test hook: while alive, collects every record of every thread and lets all levels through
// (standard output still only receives WARN and above). Several may be alive at once.
struct CapturedRecord {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  std::string file;
  unsigned line = 0;

  // The rendered value of the field `name`, if the record has it.
  std::optional<std::string> field(std::string_view name) const;
};

class CaptureForTest {
 public:
  CaptureForTest();
  ~CaptureForTest();
  CaptureForTest(const CaptureForTest&) = delete;
  CaptureForTest& operator=(const CaptureForTest&) = delete;

  std::vector<CapturedRecord> records() const;
  // Records under `target` (all of them when `level` is empty, else only that level).
  std::vector<CapturedRecord> records(std::string_view target,
                                      std::optional<Level> level = std::nullopt) const;
  void clear();

  struct State;

 private:
  State* state_;
};

}  // namespace logging

// The arguments after the message are logging::Field values; they are evaluated only when
// the level is enabled.
#define AGENT_LOG_AT(level, target, message, ...)                                               \
  do {                                                                                          \
    if (::logging::enabled(level)) {                                                            \
      ::logging::detail::emit((level), (target), __FILE__, __LINE__, (message), {__VA_ARGS__}); \
    }                                                                                           \
  } while (false)

#define AGENT_LOG_ERROR(target, message, ...) \
  AGENT_LOG_AT(::logging::Level::Error, target, message __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_LOG_WARN(target, message, ...) \
  AGENT_LOG_AT(::logging::Level::Warn, target, message __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_LOG_INFO(target, message, ...) \
  AGENT_LOG_AT(::logging::Level::Info, target, message __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_LOG_DEBUG(target, message, ...) \
  AGENT_LOG_AT(::logging::Level::Debug, target, message __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_LOG_TRACE(target, message, ...) \
  AGENT_LOG_AT(::logging::Level::Trace, target, message __VA_OPT__(, ) __VA_ARGS__)
