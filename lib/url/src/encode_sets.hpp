// Percent-encode sets as byte tables, and small helpers shared by the parser.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url {

using EncodeTable = std::array<bool, 256>;

namespace detail {
// Each case returns as soon as its own bytes are marked, so the order of the steps decides what a
// set holds. From kQuery on, the sets grow by adding to what is already there. The backquote of
// kFragment and the apostrophe of kSpecialQuery sit in early exits and do not leak into the steps
// below them.
constexpr EncodeTable make_table(EncodeSet set) {
  EncodeTable t{};
  // Marks control bytes, DEL and everything from 0x80 up; printable ASCII stays clear until a
  // later step adds it.
  for (int b = 0; b < 256; ++b) t[b] = b < 0x20 || b > 0x7E;  // C0 control set
  if (set == EncodeSet::kC0Control) return t;
  auto add = [&t](std::string_view chars) {
    for (const char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  if (set == EncodeSet::kFragment) {
    add(" \"<>`");
    return t;
  }
  add(" \"#<>");
  if (set == EncodeSet::kQuery) return t;
  if (set == EncodeSet::kSpecialQuery) {
    add("'");
    return t;
  }
  add("?`{}");
  if (set == EncodeSet::kPath) return t;
  add("/:;=@[\\]^|");
  if (set == EncodeSet::kUserinfo) return t;
  // From here on '%' itself is escaped, so "%41" becomes "%2541"; the smaller sets leave existing
  // escapes alone.
  add("$%&+,");
  if (set == EncodeSet::kComponent) return t;
  add("!'()~");
  return t;
}

inline constexpr EncodeTable kC0Table = make_table(EncodeSet::kC0Control);
inline constexpr EncodeTable kFragmentTable = make_table(EncodeSet::kFragment);
inline constexpr EncodeTable kQueryTable = make_table(EncodeSet::kQuery);
inline constexpr EncodeTable kSpecialQueryTable = make_table(EncodeSet::kSpecialQuery);
inline constexpr EncodeTable kPathTable = make_table(EncodeSet::kPath);
inline constexpr EncodeTable kUserinfoTable = make_table(EncodeSet::kUserinfo);
inline constexpr EncodeTable kComponentTable = make_table(EncodeSet::kComponent);
inline constexpr EncodeTable kFormTable = make_table(EncodeSet::kFormUrlencoded);
}  // namespace detail

// The reference is to a table with static storage, so callers may keep it. A value outside the
// enum falls through to the form table, the widest one.
constexpr const EncodeTable& encode_table(EncodeSet set) noexcept {
  switch (set) {
    case EncodeSet::kC0Control: return detail::kC0Table;
    case EncodeSet::kFragment: return detail::kFragmentTable;
    case EncodeSet::kQuery: return detail::kQueryTable;
    case EncodeSet::kSpecialQuery: return detail::kSpecialQueryTable;
    case EncodeSet::kPath: return detail::kPathTable;
    case EncodeSet::kUserinfo: return detail::kUserinfoTable;
    case EncodeSet::kComponent: return detail::kComponentTable;
    case EncodeSet::kFormUrlencoded: break;
  }
  return detail::kFormTable;
}

void percent_encode_byte(std::string& out, unsigned char byte);
bool is_hex_digit(char c) noexcept;

}  // namespace url
