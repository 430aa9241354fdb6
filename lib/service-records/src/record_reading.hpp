// Small helpers shared by the hand-written record readers: walking an object's members, keeping
// track of the keys already given, and reading a record from a whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/try.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace service_records::detail {

// Which known keys of one object were given; a second one is a duplicate-field error.
class SeenKeys {
 public:
  json::Result<void> mark(const json::Reader& r, unsigned index, std::string_view main_name) {
    const std::uint32_t bit = 1u << index;
    if (bits_ & bit) return std::unexpected(r.fix(json::duplicate_field(main_name)));
    bits_ |= bit;
    return {};
  }
  bool has(unsigned index) const { return (bits_ >> index) & 1u; }

 private:
  std::uint32_t bits_ = 0;
};

// Walks an object: `member(key)` reads the value of a key it knows and returns true, or returns
// false to have the value skipped. The key view is only valid until the next call on the reader.
template <class F>
json::Result<void> read_members(json::Reader& r, std::string_view expected, F&& member) {
  AGENT_TRY(r.begin_object(expected));
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    auto handled = member(**key);
    if (!handled) return std::unexpected(std::move(handled).error());
    if (!*handled) AGENT_TRY(r.skip_value());
  }
  return r.end_object();
}

// Reads a whole text as exactly one value read by `read`, with only white space around it.
template <class F>
auto read_whole(std::string_view text, F&& read) -> decltype(read(std::declval<json::Reader&>())) {
  json::Reader r(text);
  auto value = read(r);
  if (!value) return value;
  AGENT_TRY(r.finish());
  return value;
}

// After the last field of an array form: the array must end here; a longer one is an
// invalid-length error that counts all its elements.
inline json::Result<void> end_fixed_array(json::Reader& r, std::size_t fields, std::string_view expected) {
  std::size_t count = fields;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) break;
    AGENT_TRY(r.skip_value());
    ++count;
  }
  AGENT_TRY(r.end_array());
  if (count != fields) return std::unexpected(r.fix(json::invalid_length(count, expected)));
  return {};
}

// Gives a failed member's error the member's key in its path.
template <class T>
json::Result<T> at_key(json::Result<T> result, std::string_view key) {
  if (!result) result.error().prepend_key(key);
  return result;
}
template <class T>
json::Result<T> at_index(json::Result<T> result, std::size_t index) {
  if (!result) result.error().prepend_index(index);
  return result;
}

// A JSON string, or null for none.
inline json::Result<void> read_optional_string(json::Reader& r, std::optional<std::string>& out) {
  auto null = r.consume_null();
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out.reset();
    return {};
  }
  auto s = r.read_string("a string");
  if (!s) return std::unexpected(std::move(s).error());
  out.emplace(*s);
  return {};
}

inline json::Result<std::string> read_string(json::Reader& r) {
  auto s = r.read_string("a string");
  if (!s) return std::unexpected(std::move(s).error());
  return std::string(*s);
}

// Writes the member only when the value is present.
inline void write_if(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  w.key(key);
  w.string(*value);
}

// Writes the member with the value, or null when it is absent.
inline void write_or_null(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) w.string(*value);
  else w.null();
}

// Reads a value-less enumeration: a string holding one of `names`, or an object whose only key is
// one of them with null as its value. Yields the index of the name.
json::Result<std::size_t> read_unit_variant(json::Reader& r, std::span<const std::string_view> names,
                                            std::string_view expected);

// Reads a JSON string that must be one of `names`; yields its index.
json::Result<std::size_t> read_variant_name(json::Reader& r, std::span<const std::string_view> names);

}  // namespace service_records::detail
