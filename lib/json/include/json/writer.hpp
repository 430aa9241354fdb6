#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Shortest text that reads back as the same double, in the reader's number form: whole values keep
// ".0" (90.0), decimal exponents below -5 or above 16 use "e" (1e16, 1.5e-7, -1.2e300).
// NaN and infinities give "null".
std::string format_f64(double value);
void append_f64(std::string& out, double value);

// Appends `text` as a JSON string: quote, backslash and control characters escaped (\n \r \t \b \f
// short, others \u00xx lower-case hex); every other byte, non-ASCII UTF-8 included, written as is.
void append_quoted(std::string& out, std::string_view text);

// Compact writer; commas and colons are placed by it.
//   json::Writer w;
//   w.begin_object(); w.key("id"); w.i64(5); w.key("tags"); w.begin_array(); w.string("a");
//   w.end_array(); w.end_object();   // {"id":5,"tags":["a"]}
class Writer {
 public:
  void null();
  void boolean(bool v);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void string(std::string_view v);
  // A complete JSON text written verbatim as one value.
  void raw(std::string_view json_text);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  const std::string& str() const& { return out_; }
  std::string str() && { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace json
