#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/format.hpp"

namespace json {

// A reading failure: a fixed message in the wording the web pages and logs show, the position at
// which the reader stopped (1-based line; column as bytes since the line start, 0 before the first
// byte) and the path of the failing value below the top-level record ("ids[2]", "drm.appId").
class Error {
 public:
  // Syntax: the text is not well-formed JSON; Eof: it ends inside a value; Data: well-formed JSON
  // that does not fit the type read (every error made from a message alone).
  enum class Category { Data, Syntax, Eof };

  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, std::size_t line, std::size_t column, Category category = Category::Data)
      : message_(std::move(message)), line_(line), column_(column), positioned_(true), category_(category) {}

  const std::string& message() const { return message_; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }
  bool has_position() const { return positioned_; }
  // Empty for a failure of the top-level value itself.
  const std::string& path() const { return path_; }
  Category category() const { return category_; }
  // A syntax or end-of-input failure, as opposed to a value that does not fit.
  bool is_syntax() const { return category_ != Category::Data; }

  // The message followed by " at line {L} column {C}" (no suffix while the error has no position).
  std::string to_string() const;

  // Used by readers while the error travels outwards; the first position set wins.
  Error& set_position(std::size_t line, std::size_t column);
  Error& prepend_key(std::string_view key);
  Error& prepend_index(std::size_t index);

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  bool positioned_ = false;
  Category category_ = Category::Data;
  std::string path_;
};

template <class T>
using Result = std::expected<T, Error>;

// Message builders in the reader's wording.
Error missing_field(std::string_view key);    // missing field `key`
Error duplicate_field(std::string_view key);  // duplicate field `key`
// `unexpected` is a description as made by the Reader ("integer `7`", "string \"7\"", "null").
Error invalid_type(std::string_view unexpected, std::string_view expected);
Error invalid_value(std::string_view unexpected, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
// unknown variant `name`, expected one of `A`, `B` (or "expected `A`", "there are no variants").
Error unknown_variant(std::string_view name, std::initializer_list<std::string_view> expected);
Error unknown_variant_of(std::string_view name, const std::string_view* names, std::size_t count);

}  // namespace json
