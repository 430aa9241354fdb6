/*
 * Turns a JSON variant name into its index in a table supplied by the caller, accepting either a
 * plain string or an object with one key whose value is null. The search is linear, so the first
 * of two equal names wins.
 */
#include "json/enum.hpp"

#include <algorithm>

#include "base/try.hpp"

namespace json::detail {
namespace {

Result<std::size_t> find_name(const Reader& r, const std::string_view* names, std::size_t count,
                              std::string_view name) {
  const auto it = std::find(names, names + count, name);
  if (it == names + count) return std::unexpected(r.fix(unknown_variant_of(name, names, count)));
  return static_cast<std::size_t>(it - names);
}

}  // namespace

Result<std::size_t> read_unit_variant(Reader& r, const std::string_view* names, std::size_t count,
                                      std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == Kind::String) {
    AGENT_ASSIGN_OR_RETURN(auto name, r.read_string(expected));
    return find_name(r, names, count, name);
  }
  if (kind != Kind::Object) return std::unexpected(r.invalid_type_here(expected));

  AGENT_TRY(r.begin_object(expected));
  AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
  if (!key) return std::unexpected(r.fix(invalid_length(0, "a map with a single key")));
  // The key may be a view into the reader's scratch buffer, so it is looked up before anything
  // more is read.
  AGENT_ASSIGN_OR_RETURN(auto index, find_name(r, names, count, *key));
  AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
  if (!null) return std::unexpected(r.invalid_type_here("unit variant"));
  // Reading stops at a second key, so the reported length is 2 however many follow.
  AGENT_ASSIGN_OR_RETURN(auto extra, r.next_key());
  if (extra) return std::unexpected(r.fix(invalid_length(2, "a map with a single key")));
  AGENT_TRY(r.end_object());
  return index;
}

}  // namespace json::detail
