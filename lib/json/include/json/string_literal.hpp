#pragma once

#include <string>
#include <string_view>

#include "json/writer.hpp"

namespace json {

// The JSON string literal of `text`: quoted, with the characters JSON requires escaped.
inline std::string string_literal(std::string_view text) {
  Writer w;
  w.string(text);
  return std::move(w).str();
}

}  // namespace json
