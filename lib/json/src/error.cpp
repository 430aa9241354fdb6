/*
 * Builds the messages for failed JSON reads and attaches where they happened. The factory
 * functions return errors without a position; set_position() adds one later, and the prepend
 * methods grow a path from the innermost value outwards as the error travels up. to_string()
 * prints message and position but leaves the path out.
 */
#include "json/error.hpp"

#include <fmt/format.h>

namespace json {

std::string Error::to_string() const {
  if (!positioned_) return message_;
  return fmt::format("{} at line {} column {}", message_, line_, column_);
}

// The first position wins: a later call is ignored, so outer callers can't overwrite the place
// where the failure was found.
Error& Error::set_position(std::size_t line, std::size_t column) {
  if (!positioned_) {
    line_ = line;
    column_ = column;
    positioned_ = true;
  }
  return *this;
}

// Adds a dot only before another key. An error at index 2 of "tags" inside "a" grows as [2],
// tags[2], a.tags[2].
Error& Error::prepend_key(std::string_view key) {
  if (path_.empty()) path_ = std::string(key);
  else if (path_.front() == '[') path_ = std::string(key) + path_;
  else path_ = std::string(key) + "." + path_;
  return *this;
}

// An index takes a dot before a key but none before another index: [2].id, [2][0].
Error& Error::prepend_index(std::size_t index) {
  std::string segment = "[" + std::to_string(index) + "]";
  if (path_.empty() || path_.front() == '[') path_ = segment + path_;
  else path_ = segment + "." + path_;
  return *this;
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

Error invalid_type(std::string_view unexpected, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

Error invalid_value(std::string_view unexpected, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", unexpected, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error unknown_variant_of(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string text = fmt::format("unknown variant `{}`, ", name);
  if (count == 0) {
    text += "there are no variants";
  } else if (count == 1) {
    text += fmt::format("expected `{}`", names[0]);
  } else {
    text += "expected one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) text += ", ";
      text += fmt::format("`{}`", names[i]);
    }
  }
  return Error(std::move(text));
}

// The list only has to live through this call, as the names are formatted into the message.
Error unknown_variant(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknown_variant_of(name, expected.begin(), expected.size());
}

}  // namespace json
