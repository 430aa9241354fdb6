#pragma once

// The strict JSON reader and the exact writer.
//
//   #include "json/json.hpp"
//
//   struct Input { std::vector<std::int64_t> ids; };
//   template <> struct json::Fields<Input> {
//     static constexpr std::string_view name = "Input";
//     static constexpr auto value = std::tuple{json::field("ids", &Input::ids)};
//   };
//
//   std::expected<Input, json::Error> in = json::from_str<Input>(body);
//   if (!in) log(in.error().to_string());  // "missing field `ids` at line 1 column 2"
//   std::string text = json::to_string(*in);  // {"ids":[1,2]}
//
// Records: record.hpp. Tagged variants: variant.hpp. Enums as strings: enum.hpp. Any value and
// raw JSON text: value.hpp. Own leaf types: specialise json::Codec (codec.hpp).

#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "json/enum.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/variant.hpp"
#include "json/writer.hpp"

namespace json {

// Reads exactly one JSON value of type T from `text`, with only space, tab, LF or CR around it.
template <class T>
[[nodiscard]] Result<T> from_str(std::string_view text) {
  Reader r(text);
  auto v = Codec<T>::read(r);
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return v;
}

// Reads one value of T from the reader's current place (for codecs of enclosing types).
template <class T>
[[nodiscard]] Result<T> read(Reader& r) {
  auto v = Codec<T>::read(r);
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  return v;
}

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

// Compact JSON text of `v`, keys in declared order.
template <class T>
std::string to_string(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return std::move(w).str();
}

}  // namespace json
