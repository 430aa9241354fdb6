/*
 * Takes records from two entries, emit() for the logging macros and FacadeSink for spdlog's
 * default logger, and sends both through dispatch(). There the captures come first, then records
 * up to WARN are formatted and written to standard output. init() builds the output logger once
 * and publishes it through an atomic pointer; until then dispatch() finds null and prints nothing.
 */
#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "capture.hpp"
#include "line_format.hpp"
#include "log/log.hpp"

namespace logging {
namespace detail {

constinit std::atomic<std::uint8_t> g_max_level{0};

namespace {

constexpr Level kMaxLevel = Level::Warn;

// Set once by init() and never released: records may arrive from any thread until exit.
constinit std::atomic<spdlog::logger*> g_stdout{nullptr};
// Keeps two concurrent init() calls from both finding g_stdout empty.
constinit std::mutex g_init_mutex;

std::optional<Level> from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    // Covers off, which is a threshold and not a severity; such a message is dropped.
    default: return std::nullopt;
  }
}

void dispatch(const Record& record) {
  deliver_to_captures(record);
  // Larger numbers are more verbose. enabled() alone is not enough, since a live capture opens the
  // gate up to Trace.
  if (record.level > kMaxLevel) return;
  spdlog::logger* out = g_stdout.load(std::memory_order_acquire);
  if (out == nullptr) return;
  const std::string line = format_line(record, /*colour=*/true);
  // The real level is already in the text, so a fixed one will do. A string view is logged as it
  // is, so braces in the line are not taken for format fields.
  out->log(spdlog::level::warn, spdlog::string_view_t(line.data(), line.size()));
}

// Records that code logs straight through spdlog's default logger join the same output.
class FacadeSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::optional<Level> level = from_spdlog(msg.level);
    if (!level || !enabled(*level)) return;
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    // Only views msg, which is enough because dispatch() finishes before this method returns.
    const Record record{msg.time,
                        *level,
                        target.empty() ? std::string_view("spdlog") : target,
                        msg.source.filename != nullptr ? msg.source.filename : "",
                        static_cast<unsigned>(msg.source.line > 0 ? msg.source.line : 0),
                        std::string_view(msg.payload.data(), msg.payload.size()),
                        {}};
    dispatch(record);
  }
  void flush_() override {}
};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::off;
}

}  // namespace

void emit(Level level, std::string_view target, const char* file, unsigned line, std::string_view message,
          std::initializer_list<Field> fields) {
  // The span points into the initializer list's array, which lives until the caller's full
  // expression ends.
  const Record record{std::chrono::system_clock::now(),
                      level,
                      target,
                      file,
                      line,
                      message,
                      std::span<const Field>(fields.begin(), fields.size())};
  dispatch(record);
}

}  // namespace detail

std::expected<void, InitError> init() {
  std::lock_guard lock(detail::g_init_mutex);
  if (detail::g_stdout.load(std::memory_order_acquire) != nullptr) {
    return std::unexpected(InitError{});
  }
  // Lines arrive fully formatted; spdlog only serialises the writes and flushes each line.
  auto out = new spdlog::logger("agent", std::make_shared<spdlog::sinks::stdout_sink_mt>());
  out->set_pattern("%v");
  out->set_level(spdlog::level::trace);
  out->flush_on(spdlog::level::trace);

  // A logger apart from `out`, so lines written by dispatch() do not come back through FacadeSink.
  auto facade = std::make_shared<spdlog::logger>("", std::make_shared<detail::FacadeSink>());
  facade->set_level(detail::to_spdlog(detail::kMaxLevel));
  spdlog::set_default_logger(facade);

  // Published before the gate opens; the other way round, records let through in between could
  // find no logger and go unprinted.
  detail::g_stdout.store(out, std::memory_order_release);
  detail::mark_subscriber_installed(detail::kMaxLevel);
  return {};
}

}  // namespace logging
