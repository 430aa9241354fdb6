#pragma once

#include <string_view>

namespace http_server {

// The text without the blanks (spaces and tabs) around it, as field values and list elements
// are read.
inline std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace http_server
