#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"

namespace json {

// What the next value is, decided by its first byte.
enum class Kind { Null, Bool, Number, String, Array, Object };

// A JSON number as read: non-negative integers are U64, negative integers I64, numbers with a
// fraction or an exponent (and integers outside both 64-bit ranges, and -0) F64.
struct Number {
  enum class Type { U64, I64, F64 };
  Type type = Type::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  // "integer `7`", "integer `-7`", "floating point `1.5`" as invalid-type messages describe it.
  std::string describe() const;
};

// Strict pull reader over one JSON text. It never allocates per character: strings without
// escapes are handed out as views into the input. Every call that fails returns an Error that
// already carries its position; the reader must not be used after a failure.
//
// Codecs use it as:
//   auto kind = r.peek();                         // skips white space
//   auto s = r.read_string("a string representing an URL");
//   r.begin_object("struct X");  then per member:
//     auto key = r.next_key();   // error, nullopt at '}', or the key; then read/skip its value
//   r.end_object();
class Reader {
 public:
  explicit Reader(std::string_view text);

  // Skips space, tab, LF, CR and tells the kind of the next value. Fails with
  // "EOF while parsing a value" or "expected value".
  [[nodiscard]] Result<Kind> peek();
  // True when the next value is null, which is then consumed (for optional values).
  [[nodiscard]] Result<bool> consume_null();

  // Scalars. A value of another kind fails with "invalid type: {found}, expected {expected}"
  // positioned after the found value.
  [[nodiscard]] Result<bool> read_bool(std::string_view expected = "a boolean");
  // The view stays valid until the next call on the reader.
  [[nodiscard]] Result<std::string_view> read_string(std::string_view expected = "a string");
  [[nodiscard]] Result<Number> read_number(std::string_view expected);
  [[nodiscard]] Result<std::uint64_t> read_u64(std::string_view expected = "u64");
  [[nodiscard]] Result<std::int64_t> read_i64(std::string_view expected = "i64");
  [[nodiscard]] Result<double> read_f64(std::string_view expected = "f64");

  // Objects: begin_object fails with an invalid type when the value is not an object, or with
  // "recursion limit exceeded" past 127 levels. next_key yields each key (unescaped; view valid
  // until the next call), or nullopt at the closing brace; the caller then reads or skips the
  // value (its ':' is checked when the value is read) and finally calls end_object.
  [[nodiscard]] Result<void> begin_object(std::string_view expected);
  [[nodiscard]] Result<std::optional<std::string_view>> next_key();
  [[nodiscard]] Result<void> end_object();
  // Closes the one-key object of an externally tagged variant ("expected value" otherwise).
  [[nodiscard]] Result<void> end_enum_object();

  // Arrays likewise: next_element tells whether another element follows (consuming its comma).
  [[nodiscard]] Result<void> begin_array(std::string_view expected);
  [[nodiscard]] Result<bool> next_element();
  [[nodiscard]] Result<void> end_array();

  // Reads and validates one value of any kind, dropping it.
  [[nodiscard]] Result<void> skip_value();
  // Reads one value and returns its text with the white space between tokens removed.
  [[nodiscard]] Result<std::string> read_raw();

  // After the top-level value: only white space may follow ("trailing characters").
  [[nodiscard]] Result<void> finish();

  // Syntax errors at the reader's current place, as the parser itself reports them:
  // error_here after the last consumed byte, peek_error at the next byte. (A codec reports a value
  // that does not fit with fix(json::Error("...")) instead.)
  Error error_here(std::string message) const;
  Error peek_error(std::string message) const;
  // Gives an unpositioned error (e.g. from a codec or a record check) the current position.
  Error fix(Error e) const;
  // Consumes the next value and fails with "invalid type: {found}, expected {expected}".
  Error invalid_type_here(std::string_view expected);

  // Offset of the next unread byte and the whole input, for codecs that re-read a value.
  std::size_t offset() const { return pos_; }
  std::string_view input() const { return text_; }
  // Restarts reading at an earlier offset (the nesting depth is the caller's to keep right).
  void rewind(std::size_t offset) { pos_ = offset; }
  // Position of a byte offset as errors count it.
  std::pair<std::size_t, std::size_t> position_of(std::size_t offset) const;

 private:
  [[nodiscard]] Result<void> take_colon();
  [[nodiscard]] Result<std::string_view> parse_string_body();
  // Scans a number starting at the current byte; with `convert` false only its syntax is checked.
  [[nodiscard]] Result<Number> parse_number(bool convert = true);
  [[nodiscard]] Result<void> parse_ident(std::string_view rest);
  [[nodiscard]] Result<void> enter();  // depth check of a '[' or '{' at the current byte
  bool skip_ws();                      // false at the end of input

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool first_ = true;           // no member/element of the innermost container seen yet
  bool colon_pending_ = false;  // a key was read and its ':' not yet
  std::string scratch_;
};

}  // namespace json
