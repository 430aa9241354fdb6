/*
 * Appends compact JSON text to a string, value by value. The Writer needs no stack for nesting:
 * need_comma_ alone holds the separator state, set after a value or a closing bracket and cleared
 * after an opening bracket or a key. Callers must keep the calls in order, a key before each
 * member's value and an end for each begin. Number and string formatting sit in free functions
 * that can be used without a Writer.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

// Prints the shortest digits that read back as the same double, plain for moderate sizes and with
// an exponent otherwise. For 100 the digits are "1", kk = 3 and k = 2, so two zeros and ".0"
// follow.
void append_f64(std::string& out, double value) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Both zeros compare equal to 0, so signbit is what keeps -0.0 apart.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits and the decimal exponent of the first one.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::abs(value), std::chars_format::scientific);
  (void)ec;
  char digits[24];
  int n = 0;
  const char* p = buf;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so a plus is stepped over.
  std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);

  if (std::signbit(value)) out.push_back('-');
  const int kk = exponent + 1;  // position of the decimal point after the first digit
  const int k = kk - n;         // exponent of the last digit
  // The ".0" marks a whole number as floating point, so it reads back as one.
  if (k >= 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(n - kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.0025 has digits "25" and kk = -2, so two zeros go between the point and the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

std::string format_f64(double value) {
  std::string out;
  append_f64(out, value);
  return out;
}

// Unescaped stretches are copied in one go; run is where the pending stretch starts. Bytes from
// 0x80 up pass unchanged, which keeps UTF-8 intact.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void Writer::before_value() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, end);
}

void Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out_.append(buf, end);
}

void Writer::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

// The text goes in as it stands, so it must be one complete JSON value.
void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  need_comma_ = false;
}

// Clearing the flag keeps a comma from landing between the colon and the value.
void Writer::key(std::string_view k) {
  if (need_comma_) out_.push_back(',');
  append_quoted(out_, k);
  out_.push_back(':');
  need_comma_ = false;
}

void Writer::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
}

void Writer::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

}  // namespace json
