/*
 * Joins two parts of a name within the byte limit, giving up the end of the head before any of the
 * tail.
 */
#include "base/file_name.hpp"

#include "base/utf8.hpp"

namespace base {

std::string fit_file_name(std::string_view head, std::string_view tail) {
  if (head.size() + tail.size() <= kMaxFileNameBytes) return std::string(head).append(tail);
  if (tail.size() >= kMaxFileNameBytes) {
    const std::string whole = std::string(head).append(tail);
    return std::string(utf8_prefix(whole, kMaxFileNameBytes));
  }
  // A 4-byte tail leaves the head 251 bytes, or fewer when a character straddles that point.
  return std::string(utf8_prefix(head, kMaxFileNameBytes - tail.size())).append(tail);
}

}  // namespace base
