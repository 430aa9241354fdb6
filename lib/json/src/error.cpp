#include "json/error.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace json {

std::string Error::to_string() const {
  if (!positioned_) return message_;
  return fmt::format("{} at line {} column {}", message_, line_, column_);
}

Error& Error::set_position(std::size_t line, std::size_t column) {
  if (!positioned_) {
    line_ = line;
    column_ = column;
    positioned_ = true;
  }
  return *this;
}

Error& Error::prepend_key(std::string_view key) {
  if (path_.empty()) path_ = std::string(key);
  else if (path_.front() == '[') path_ = std::string(key) + path_;
  else path_ = std::string(key) + "." + path_;
  return *this;
}

Error& Error::prepend_index(std::size_t index) {
  std::string segment = "[" + std::to_string(index) + "]";
  if (path_.empty() || path_.front() == '[') path_ = segment + path_;
  else path_ = segment + "." + path_;
  return *this;
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) {
  return Error(fmt::format("duplicate field `{}`", key));
}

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

Error unknown_variant(std::string_view name, std::initializer_list<std::string_view> expected) {
  return unknown_variant_of(name, expected.begin(), expected.size());
}

std::string debug_string(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    switch (c) {
      case '"': out += "\\\""; ++p; continue;
      case '\\': out += "\\\\"; ++p; continue;
      case '\n': out += "\\n"; ++p; continue;
      case '\r': out += "\\r"; ++p; continue;
      case '\t': out += "\\t"; ++p; continue;
      case '\0': out += "\\0"; ++p; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
      ++p;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    // Multi-byte: C1 control characters are escaped, the rest kept. Bytes that do not form a
    // sequence are kept as they are (the reader hands out valid UTF-8 only).
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (end - p < len) len = static_cast<int>(end - p);
    if (c == 0xC2 && len == 2 && p[1] >= 0x80 && p[1] <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", p[1]);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
    }
    p += len;
  }
  out += "\"";
  return out;
}

}  // namespace json
