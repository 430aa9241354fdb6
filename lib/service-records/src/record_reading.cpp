/*
 * Reads JSON enumerations that carry no data and yields the position of the name in the caller's
 * list. Both readers accept a plain string; read_unit_variant also peeks at the value and accepts
 * the object form `{"name":null}`.
 */
#include "record_reading.hpp"

#include "base/try.hpp"

#include <algorithm>
#include <string>

namespace service_records::detail {
namespace {

json::Result<std::size_t> find_variant(const json::Reader& r, std::span<const std::string_view> names,
                                       std::string_view name) {
  // The match is exact and the result is the position in `names`, so reordering that list changes
  // what callers get.
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::unexpected(r.fix(json::unknown_variant_of(name, names.data(), names.size())));
  return static_cast<std::size_t>(it - names.begin());
}

}  // namespace

json::Result<std::size_t> read_variant_name(json::Reader& r, std::span<const std::string_view> names) {
  AGENT_ASSIGN_OR_RETURN(auto name, r.read_string("variant identifier"));
  return find_variant(r, names, name);
}

json::Result<std::size_t> read_unit_variant(json::Reader& r, std::span<const std::string_view> names,
                                            std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::String) {
    AGENT_ASSIGN_OR_RETURN(auto name, r.read_string(expected));
    return find_variant(r, names, name);
  }
  if (kind != json::Kind::Object) return std::unexpected(r.invalid_type_here(expected));

  AGENT_TRY(r.begin_object(expected));
  auto key = r.next_key();
  if (!key) return std::unexpected(std::move(key).error());
  if (!*key) return std::unexpected(r.fix(json::invalid_length(0, "a map with a single key")));
  // The key view dies at the next reader call, so it is resolved to an index before the null is
  // consumed.
  auto index = find_variant(r, names, **key);
  if (!index) return index;
  AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
  if (!null) return std::unexpected(r.invalid_type_here("unit variant"));
  AGENT_ASSIGN_OR_RETURN(auto extra, r.next_key());
  // The second key is enough to fail, so the length reported is 2 however many keys follow.
  if (extra) return std::unexpected(r.fix(json::invalid_length(2, "a map with a single key")));
  AGENT_TRY(r.end_object());
  return index;
}

}  // namespace service_records::detail
