/*
 * Builds one log line from a record by appending its parts in a fixed order, each after the first
 * with a space in front. A missing location or message is skipped together with its space. With
 * colour off the same text comes out without escape sequences.
 */
#include "line_format.hpp"

#include <ctime>

namespace logging::detail {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

// Resets after each part, so a style never runs into the next one.
void append_styled(std::string& out, std::string_view style, std::string_view text, bool colour) {
  if (colour) out += style;
  out += text;
  if (colour) out += kReset;
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<microseconds>(time.time_since_epoch());
  auto secs = duration_cast<seconds>(since_epoch);
  auto micros = since_epoch - secs;
  // duration_cast truncates towards zero, so a time before 1970 leaves a negative rest: one
  // microsecond before the epoch gives 0 s and -1, corrected to -1 s and 999999.
  if (micros.count() < 0) {
    secs -= seconds(1);
    micros += seconds(1);
  }
  const std::time_t t = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  // gmtime_r fills the local tm, whereas gmtime would share one buffer between threads.
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros.count());
}

// Returns a view into the argument, which must outlive it. "../../lib/a.cpp" becomes "lib/a.cpp".
std::string_view display_path(std::string_view file) {
#ifdef AGENT_LOG_SOURCE_ROOT
  constexpr std::string_view root = AGENT_LOG_SOURCE_ROOT;
  if (!root.empty() && file.starts_with(root)) file.remove_prefix(root.size());
#endif
  // A compiler cache may rewrite the source paths relative to the build folder.
  while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
  return file;
}

std::string format_line(const Record& record, bool colour) {
  std::string out;
  out.reserve(128);
  append_styled(out, kDim, format_timestamp(record.time), colour);
  out += ' ';
  // Padded before styling, because the width would otherwise count the escape bytes: WARN becomes
  // " WARN".
  append_styled(out, level_colour(record.level), fmt::format("{:>5}", to_string(record.level)), colour);
  out += ' ';
  append_styled(out, kDim, fmt::format("{}:", record.target), colour);
  if (!record.file.empty()) {  // records from the spdlog facade may carry no location
    out += ' ';
    append_styled(out, kDim, fmt::format("{}:{}:", display_path(record.file), record.line), colour);
  }
  if (!record.message.empty()) {
    out += ' ';
    out += record.message;
  }
  for (const Field& f : record.fields) {
    out += ' ';
    append_styled(out, kItalic, f.name, colour);
    append_styled(out, kDim, "=", colour);
    out += f.value;
  }
  return out;
}

}  // namespace logging::detail
