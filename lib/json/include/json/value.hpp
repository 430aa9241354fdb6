#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "json/codec.hpp"

namespace json {

// A parsed JSON value of any kind. Numbers keep their kind (number_unsigned for non-negative
// integers, number_integer for negative ones, number_float for the rest and for integers outside
// both 64-bit ranges); object members are held in byte order of their keys, one per key (the
// last of repeated keys wins).
using Value = nlohmann::json;

// Reads `text` strictly (one value, only space/tab/LF/CR around it) into a Value.
[[nodiscard]] Result<Value> parse(std::string_view text);

// A JSON value kept as text: what was read, with the white space between tokens removed.
struct RawValue {
  std::string text;
  friend bool operator==(const RawValue&, const RawValue&) = default;
};

template <>
struct Codec<Value> {
  [[nodiscard]] static Result<Value> read(Reader& r);
  // Floats in format_f64 form, strings escaped like every other string written here;
  // values that JSON cannot hold (binary, discarded) are written as null.
  static void write(Writer& w, const Value& v);
};

template <>
struct Codec<RawValue> {
  [[nodiscard]] static Result<RawValue> read(Reader& r) {
    AGENT_ASSIGN_OR_RETURN(auto t, r.read_raw());
    return RawValue{std::move(t)};
  }
  static void write(Writer& w, const RawValue& v) { w.raw(v.text); }
};

}  // namespace json
