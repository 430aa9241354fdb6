/*
 * Turns a level into its upper-case name; a value outside the enumeration gives UNKNOWN.
 */
#include "log/log.hpp"

namespace logging {

std::string_view to_string(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "UNKNOWN";
}

}  // namespace logging
