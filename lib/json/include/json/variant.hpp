#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "base/try.hpp"
#include "json/record.hpp"

namespace json {

// A std::variant of records read and written by a name. Internally tagged (the name is the value
// of a tag key inside the object, anywhere among its keys):
//
//   struct Playing { double position; };  struct Stopped {};   // each a record with Fields
//   using PlayerEvent = std::variant<Playing, Stopped>;
//   template <> struct json::Variants<PlayerEvent> {
//     static constexpr std::string_view name = "PlayerEvent";
//     static constexpr std::string_view tag = "type";
//     static constexpr auto value = std::tuple{json::alternative<Playing>("Playing"),
//                                              json::alternative<Stopped>("Stopped")};
//   };
//   {"type":"Playing","position":1.5}  <->  PlayerEvent{Playing{1.5}}   (tag written first)
//
// Errors: no tag -> "missing field `type`"; a tag that is no string -> "invalid type: ..., expected
// variant identifier"; an unknown name -> "unknown variant `x`, expected one of `Playing`,
// `Stopped`"; a failure inside the chosen record is reported at the end of the object.
//
// With `static constexpr bool accepts_array = true;` an internally tagged variant also reads the
// array form ["Playing",1.5]: the name, then exactly the alternative's fields in order. Errors:
// [] -> "invalid length 0, expected tuple variant of PlayerEvent"; a wrong count -> "invalid
// length 2, expected tuple variant PlayerEvent::Playing with 1 element".
//
// Without `tag` the variant is externally tagged: {"Playing":{"position":1.5}}, and an
// alternative whose record has no fields is the bare string "Stopped".
//
// With `tag` and `static constexpr std::string_view content = "data";` it is adjacently tagged,
// and written only: {"type":"Playing","data":{"position":1.5}}, an alternative whose record has
// no fields without "data" ({"type":"Stopped"}).
//
// A tagged variant may declare the kind of message it is, as a record may (record.hpp):
// `static constexpr json::MessageKind kind{"source", "player"};` is written before the tag:
// {"source":"player","type":"Stopped"}.
template <class A>
struct Alternative {
  using type = A;
  std::string_view name;
};

template <class A>
constexpr Alternative<A> alternative(std::string_view name) {
  return Alternative<A>{name};
}

namespace detail {

template <class T>
constexpr std::size_t kAlternativeCount =
    std::tuple_size_v<std::remove_cvref_t<decltype(Variants<T>::value)>>;

template <class T>
constexpr auto alternative_names() {
  std::array<std::string_view, kAlternativeCount<T>> names{};
  std::size_t i = 0;
  std::apply([&](const auto&... a) { ((names[i++] = a.name), ...); }, Variants<T>::value);
  return names;
}

template <class T>
const std::string& variant_expecting() {
  static const std::string text = "internally tagged enum " + std::string(Variants<T>::name);
  return text;
}

template <class T>
bool has_alternative(std::string_view name) {
  for (auto n : alternative_names<T>())
    if (n == name) return true;
  return false;
}

template <class T>
constexpr bool kInternallyTagged = requires { Variants<T>::tag; };
template <class T>
constexpr bool kAdjacentlyTagged = requires { Variants<T>::content; };

// Reads the alternative called `name` with `read(alternative)`; an unknown name fails.
template <class T, class Read>
[[nodiscard]] Result<T> read_alternative(std::string_view name, Read&& read) {
  std::optional<Result<T>> out;
  std::apply([&](const auto&... a) { ((!out && a.name == name ? (out.emplace(read(a)), 0) : 0), ...); },
             Variants<T>::value);
  if (out) return std::move(*out);
  static constexpr auto names = alternative_names<T>();
  return std::unexpected(unknown_variant_of(name, names.data(), names.size()));
}

template <class A>
constexpr bool kUnitRecord = kFieldCount<A> == 0;

// The array form of an internally tagged variant, its '[' next.
template <class T>
[[nodiscard]] Result<T> read_tuple_variant(Reader& r) {
  if (auto b = r.begin_array(variant_expecting<T>()); !b) return std::unexpected(std::move(b.error()));
  AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
  if (!more) {
    if (auto e = r.end_array(); !e) return std::unexpected(std::move(e.error()));
    return std::unexpected(r.fix(invalid_length(0, "tuple variant of " + std::string(Variants<T>::name))));
  }
  AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("variant identifier"));
  std::string name(s);
  if (!has_alternative<T>(name)) {
    static constexpr auto names = alternative_names<T>();
    return std::unexpected(r.fix(unknown_variant_of(name, names.data(), names.size())));
  }
  auto v = read_alternative<T>(name, [&](const auto& a) -> Result<T> {
    using A = typename std::remove_cvref_t<decltype(a)>::type;
    constexpr std::size_t n = readable_field_count<A>();
    const ArrayLength length{n, n, true};
    const std::string expecting = elements_expecting(
        "tuple variant " + std::string(Variants<T>::name) + "::" + std::string(a.name), length);
    AGENT_ASSIGN_OR_RETURN(auto fields, (read_array_elements<A>(r, length, expecting, 1)));
    return T{std::in_place_type<A>, std::move(fields)};
  });
  auto end = r.end_array();
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  if (!end) return std::unexpected(std::move(end.error()));
  return v;
}

template <class T>
[[nodiscard]] Result<T> read_internally_tagged(Reader& r) {
  constexpr std::string_view tag = Variants<T>::tag;
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if constexpr (requires { Variants<T>::accepts_array; }) {
    if (Variants<T>::accepts_array && kind == Kind::Array) return read_tuple_variant<T>(r);
  }
  if (kind != Kind::Object) return std::unexpected(r.invalid_type_here(variant_expecting<T>()));
  const std::size_t start = r.offset();
  if (auto b = r.begin_object(variant_expecting<T>()); !b) return std::unexpected(std::move(b.error()));
  // First pass: find the tag, checking the whole object's syntax on the way.
  std::optional<std::string> name;
  std::optional<Error> failure;
  while (!failure) {
    AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
    if (!key) break;
    if (*key != tag) {
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s.error()));
      continue;
    }
    if (name) {
      failure = duplicate_field(tag);
      break;
    }
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("variant identifier"));
    name.emplace(s);
    if (!has_alternative<T>(*name)) {
      static constexpr auto names = alternative_names<T>();
      return std::unexpected(r.fix(unknown_variant_of(*name, names.data(), names.size())));
    }
  }
  auto end = r.end_object();
  if (failure) return std::unexpected(r.fix(std::move(*failure)));
  if (!end) return std::unexpected(std::move(end.error()));
  if (!name) return std::unexpected(r.fix(missing_field(tag)));
  // Second pass: the chosen record from the same object, the tag skipped.
  const std::size_t after = r.offset();
  auto result = read_alternative<T>(*name, [&](const auto& a) -> Result<T> {
    using A = typename std::remove_cvref_t<decltype(a)>::type;
    r.rewind(start);
    AGENT_TRY(r.begin_object(variant_expecting<T>()));
    AGENT_ASSIGN_OR_RETURN(auto v, (read_object_body<A>(r, tag)));
    if (auto e = r.end_object(); !e) return std::unexpected(std::move(e.error()));
    return T{std::in_place_type<A>, std::move(v)};
  });
  r.rewind(after);
  if (!result) {
    auto [line, column] = r.position_of(after);
    Error e = std::move(result.error());
    Error placed(e.message(), line, column);
    if (!e.path().empty()) placed.prepend_key(e.path());
    return std::unexpected(std::move(placed));
  }
  return result;
}

template <class T>
[[nodiscard]] Result<T> read_externally_tagged(Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == Kind::String) {
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("variant identifier"));
    std::string name(s);
    auto v = read_alternative<T>(name, [&](const auto& a) -> Result<T> {
      using A = typename std::remove_cvref_t<decltype(a)>::type;
      if constexpr (kUnitRecord<A>) return T{std::in_place_type<A>, A{}};
      else return std::unexpected(invalid_type("unit variant", "struct variant"));
    });
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    return v;
  }
  if (kind != Kind::Object) return std::unexpected(r.peek_error("expected value"));
  if (auto b = r.begin_object("enum"); !b) return std::unexpected(std::move(b.error()));
  AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
  if (!key) return std::unexpected(r.peek_error("expected value"));
  std::string name(*key);
  auto v = read_alternative<T>(name, [&](const auto& a) -> Result<T> {
    using A = typename std::remove_cvref_t<decltype(a)>::type;
    auto inner = Codec<A>::read(r);
    if (!inner) return std::unexpected(std::move(inner.error().prepend_key(name)));
    return T{std::in_place_type<A>, std::move(*inner)};
  });
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  if (auto e = r.end_enum_object(); !e) return std::unexpected(std::move(e.error()));
  return v;
}

template <class T>
[[nodiscard]] Result<T> read_variant(Reader& r) {
  static_assert(!kAdjacentlyTagged<T>, "an adjacently tagged variant is written only");
  if constexpr (kInternallyTagged<T>) return read_internally_tagged<T>(r);
  else return read_externally_tagged<T>(r);
}

// Runs fn(alternative declaration, value) for the alternative that `v` holds.
template <class T, class Fn>
void visit_alternative(const T& v, Fn&& fn) {
  std::apply(
      [&](const auto&... a) {
        (
            [&] {
              using A = typename std::remove_cvref_t<decltype(a)>::type;
              if (std::holds_alternative<A>(v)) fn(a, std::get<A>(v));
            }(),
            ...);
      },
      Variants<T>::value);
}

}  // namespace detail

// The declared name of the alternative that `v` holds.
template <class T>
  requires detail::HasVariants<T>
std::string_view variant_name(const T& v) {
  std::string_view name;
  detail::visit_alternative(v, [&](const auto& a, const auto&) { name = a.name; });
  return name;
}

// Writes a tagged variant's members without the braces and without its kind: the tag, then the
// members of the alternative it holds (or its "data" object, for an adjacently tagged one).
template <class T>
  requires detail::HasVariants<T> && detail::kInternallyTagged<T>
void write_members(Writer& w, const T& v) {
  detail::visit_alternative(v, [&](const auto& a, const auto& x) {
    using A = std::remove_cvref_t<decltype(x)>;
    w.key(Variants<T>::tag);
    w.string(a.name);
    if constexpr (!detail::kAdjacentlyTagged<T>) {
      write_members(w, x);
    } else if constexpr (!detail::kUnitRecord<A>) {
      w.key(Variants<T>::content);
      Codec<A>::write(w, x);
    }
  });
}

namespace detail {

template <class T>
void write_variant(Writer& w, const T& v) {
  if constexpr (kInternallyTagged<T>) {
    w.begin_object();
    write_kind<Variants<T>>(w);
    write_members(w, v);
    w.end_object();
  } else {
    static_assert(!requires { Variants<T>::kind; }, "a kind needs a tag beside it");
    visit_alternative(v, [&](const auto& a, const auto& x) {
      using A = std::remove_cvref_t<decltype(x)>;
      if constexpr (kUnitRecord<A>) {
        w.string(a.name);
      } else {
        w.begin_object();
        w.key(a.name);
        Codec<A>::write(w, x);
        w.end_object();
      }
    });
  }
}

}  // namespace detail
}  // namespace json
