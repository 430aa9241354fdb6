#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/try.hpp"
#include "json/codec.hpp"

namespace json {

// A record declares its JSON keys once; reading and writing follow from the declaration.
//
//   struct Bookmark { std::optional<std::string> title; double pos = 0; bool seen = true; };
//
//   template <> struct json::Fields<Bookmark> {
//     static constexpr std::string_view name = "Bookmark";  // "expected struct Bookmark"
//     static constexpr auto value = std::tuple{
//         json::field("title", &Bookmark::title),            // optional: absent/null -> nullopt
//         json::field("pos", &Bookmark::pos),                // required: "missing field `pos`"
//         json::field("seen", &Bookmark::seen).with_default(),  // absent -> member initialiser
//     };
//     // Optional record-wide settings:
//     //   static constexpr bool write_nulls = true;   // absent optionals written as null
//     //   static constexpr bool accepts_array = true; // also read [title, pos, seen]
//     //   static constexpr std::size_t array_min = 1; // the array form has 1 to 3 elements, the
//     //       rest as absent; fewer or more fail with "invalid length 4, expected struct Bookmark
//     //       with 1 to 3 elements" (array_min 3: "with 3 elements", optionals given as null)
//     //   static constexpr json::MessageKind kind{"type", "bookmark"};  // written first, before the
//     //       members: {"type":"bookmark","title":"a",...}, for a record that shares a channel
//     //       with others; reading skips the key like an unknown one
//     //   static json::Result<Bookmark> read(json::Reader& r);  // own reading, e.g. an older
//     //       stored form; call json::read_fields<Bookmark>(r) for the declared one
//     //   static void write(json::Writer& w, const Bookmark& v); // json::write_fields(w, v)
//   };
//
//   json::from_str<Bookmark>(R"({"pos":1.5})")  -> Bookmark{nullopt, 1.5, true}
//   json::to_string(Bookmark{"a", 2, true})      -> {"title":"a","pos":2.0,"seen":true}
//
// Field options (chain them; each returns a new field):
//   .alias("src")           another key read as this field (a repeat through either is a duplicate)
//   .with_default()         absent key keeps the value the record's default constructor gives
//   .with_default(v)        absent key gives v; v may be a value or a function returning one
//   .with_codec(C{})        read/write through C::read(Reader&) / C::write(Writer&, const V&);
//                           on a std::optional member C handles the inner value
//   .skip_write_if(pred)    not written when pred(member) is true (e.g. empty list, false)
//   .read_only()            read but never written
//   .write_only()           written but never read (its key is then skipped like an unknown one)
//   .write_null()/.omit_null()  an absent optional is written as null / left out, whatever the
//                           record-wide setting says
//
// Reading: keys are matched exactly; unknown keys are skipped with their values; a known key seen
// twice fails with "duplicate field `key`"; a failing value's path names the declared key; JSON
// null is absent for std::optional members; nothing of a failed read is returned. A record without
// a default constructor (a member that has none) is built by aggregate initialisation from its
// fields, so it declares every member, in member order, and has no .with_default() without value.

namespace detail {
struct NoDefault {};
struct KeepDefault {};
struct DefaultCodec {};
struct NoSkip {};
}  // namespace detail

template <class Owner, class Member, class Codec_ = detail::DefaultCodec, class Default = detail::NoDefault,
          class SkipIf = detail::NoSkip>
struct FieldDef {
  using owner_type = Owner;
  using member_type = Member;
  using codec_type = Codec_;
  static constexpr std::size_t kMaxAliases = 4;

  std::string_view key;
  Member Owner::* member;
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;
  bool readable = true;
  bool writable = true;
  int nulls = 0;  // -1 omit, 0 as the record says, 1 write null
  Codec_ codec{};
  Default default_value{};
  SkipIf skip_if{};

  constexpr FieldDef alias(std::string_view other) const {
    FieldDef f = *this;
    f.aliases[f.alias_count++] = other;  // more than kMaxAliases fails to compile in constexpr
    return f;
  }
  constexpr auto with_default() const { return with_default_impl(detail::KeepDefault{}); }
  template <class D>
  constexpr auto with_default(D d) const {
    return with_default_impl(std::move(d));
  }
  template <class C>
  constexpr auto with_codec(C c) const {
    return FieldDef<Owner, Member, C, Default, SkipIf>{key,      member, aliases, alias_count,   readable,
                                                       writable, nulls,  c,       default_value, skip_if};
  }
  template <class P>
  constexpr auto skip_write_if(P p) const {
    return FieldDef<Owner, Member, Codec_, Default, P>{key,      member, aliases, alias_count,   readable,
                                                       writable, nulls,  codec,   default_value, p};
  }
  constexpr FieldDef read_only() const {
    FieldDef f = *this;
    f.writable = false;
    return f;
  }
  constexpr FieldDef write_only() const {
    FieldDef f = *this;
    f.readable = false;
    return f;
  }
  constexpr FieldDef write_null() const {
    FieldDef f = *this;
    f.nulls = 1;
    return f;
  }
  constexpr FieldDef omit_null() const {
    FieldDef f = *this;
    f.nulls = -1;
    return f;
  }

  constexpr bool matches(std::string_view k) const {
    if (k == key) return true;
    for (std::size_t i = 0; i < alias_count; ++i)
      if (aliases[i] == k) return true;
    return false;
  }

 private:
  template <class D>
  constexpr auto with_default_impl(D d) const {
    return FieldDef<Owner, Member, Codec_, D, SkipIf>{key,      member, aliases, alias_count,  readable,
                                                      writable, nulls,  codec,   std::move(d), skip_if};
  }
};

template <class Owner, class Member>
constexpr FieldDef<Owner, Member> field(std::string_view key, Member Owner::* member) {
  return FieldDef<Owner, Member>{key, member};
}

// What a record or a tagged variant says it is among the other messages of one channel: a key
// and its fixed text, written first in its object.
struct MessageKind {
  std::string_view key;
  std::string_view value;
};

namespace detail {

template <class T>
constexpr bool record_writes_nulls() {
  if constexpr (requires { Fields<T>::write_nulls; }) return Fields<T>::write_nulls;
  else return false;
}
template <class T>
constexpr bool record_accepts_array() {
  if constexpr (requires { Fields<T>::accepts_array; }) return Fields<T>::accepts_array;
  else return false;
}
template <class T>
std::string record_expecting() {
  if constexpr (requires { Fields<T>::name; }) return "struct " + std::string(Fields<T>::name);
  else return "a map";
}

template <class F>
constexpr bool kHasDefault = !std::is_same_v<decltype(F::default_value), NoDefault>;

// The codec a field reads its value with, and whether std::optional is handled around it.
template <class F>
struct FieldCodec {
  using M = typename F::member_type;
  using C = typename F::codec_type;
  static constexpr bool kDefault = std::is_same_v<C, DefaultCodec>;
  static constexpr bool kInner = [] {
    if constexpr (kDefault || !kIsOptional<M>) return false;
    else return !std::is_same_v<typename decltype(C::read(std::declval<Reader&>()))::value_type, M>;
  }();
};

// `into` is the member, or the std::optional<member> slot of a record built from its fields.
template <class F, class Into>
[[nodiscard]] Result<void> read_field_value(Reader& r, const F& f, Into& into) {
  using M = typename F::member_type;
  using FC = FieldCodec<F>;
  if constexpr (FC::kDefault) {
    auto v = Codec<M>::read(r);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    into = std::move(*v);
  } else if constexpr (FC::kInner) {
    AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
    if (null) {
      into.reset();
      return {};
    }
    auto v = f.codec.read(r);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    into = std::move(*v);
  } else {
    auto v = f.codec.read(r);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    into = std::move(*v);
  }
  return {};
}

template <class F>
void write_field_value(Writer& w, const F& f, const typename F::member_type& v) {
  using M = typename F::member_type;
  using FC = FieldCodec<F>;
  if constexpr (FC::kDefault) Codec<M>::write(w, v);
  else if constexpr (FC::kInner) f.codec.write(w, *v);
  else f.codec.write(w, v);
}

// Fills the slot of an absent field; false when it is required.
template <class F, class Into>
bool apply_absent(const F& f, Into& into) {
  using M = typename F::member_type;
  using D = decltype(F::default_value);
  if constexpr (std::is_same_v<D, KeepDefault>) {
    static_assert(std::is_same_v<Into, M>, "a record built from its fields needs the default's value");
    return true;
  } else if constexpr (!std::is_same_v<D, NoDefault>) {
    if constexpr (std::is_invocable_v<const D&>) into = f.default_value();
    else into = M(f.default_value);
    return true;
  } else if constexpr (kIsOptional<M>) {
    into = M{};
    return true;
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::value)>>;

// Runs fn(field, index) for every declared field, the index as a std::integral_constant.
template <class T, class Fn>
void for_each_field(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::get<I>(Fields<T>::value), std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<kFieldCount<T>>{});
}

// Runs fn(field, index) for the declared field whose key or alias is `key`; false when none is.
template <class T, class Fn>
bool visit_field(std::string_view key, Fn&& fn) {
  bool found = false;
  for_each_field<T>([&](const auto& f, auto index) {
    if (!found && f.readable && f.matches(key)) {
      found = true;
      fn(f, index);
    }
  });
  return found;
}

template <class T, std::size_t I>
using FieldMember = typename std::remove_cvref_t<decltype(std::get<I>(Fields<T>::value))>::member_type;

// Where a read record's values go: the record itself, or for a record without a default
// constructor one std::optional slot per field, from which it is built at the end.
template <class T, bool kInPlace = std::is_default_constructible_v<T>>
struct RecordBuilder {
  T out{};
  template <std::size_t I>
  auto& slot() {
    return out.*(std::get<I>(Fields<T>::value).member);
  }
  T finish() && { return std::move(out); }
};

template <class T>
struct RecordBuilder<T, false> {
  template <std::size_t... I>
  static auto slots_of(std::index_sequence<I...>) -> std::tuple<std::optional<FieldMember<T, I>>...>;
  decltype(slots_of(std::make_index_sequence<kFieldCount<T>>{})) slots;

  template <std::size_t I>
  auto& slot() {
    return std::get<I>(slots);
  }
  T finish() && {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return T{take<I>()...};
    }(std::make_index_sequence<kFieldCount<T>>{});
  }

 private:
  // Every required slot is filled by now; an optional member read as null left its slot empty.
  template <std::size_t I>
  FieldMember<T, I> take() {
    auto& s = std::get<I>(slots);
    if constexpr (kIsOptional<FieldMember<T, I>>) return s ? std::move(*s) : FieldMember<T, I>{};
    else return std::move(*s);
  }
};

// Reads the members of an object whose '{' the caller has consumed, up to but not including '}'.
// `ignored_key` (the tag of a tagged variant) is skipped like an unknown key.
template <class T>
[[nodiscard]] Result<T> read_object_body(Reader& r, std::string_view ignored_key = {}) {
  RecordBuilder<T> out;
  std::array<bool, kFieldCount<T>> seen{};
  while (true) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    std::string_view k = **key;
    if (!ignored_key.empty() && k == ignored_key) {
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s.error()));
      continue;
    }
    std::optional<Error> failure;
    bool known = visit_field<T>(k, [&](const auto& f, auto index) {
      if (seen[index]) {
        failure = duplicate_field(f.key);
        return;
      }
      seen[index] = true;
      if (auto v = read_field_value(r, f, out.template slot<decltype(index)::value>()); !v)
        failure = std::move(v.error().prepend_key(f.key));
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (!known)
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s.error()));
  }
  std::optional<Error> missing;
  for_each_field<T>([&](const auto& f, auto index) {
    if (!missing && f.readable && !seen[index] &&
        !apply_absent(f, out.template slot<decltype(index)::value>()))
      missing = missing_field(f.key);
  });
  if (missing) return std::unexpected(std::move(*missing));
  return std::move(out).finish();
}

template <class T>
constexpr std::size_t readable_field_count() {
  std::size_t n = 0;
  std::apply([&](const auto&... f) { ((n += f.readable ? 1 : 0), ...); }, Fields<T>::value);
  return n;
}

// How long an array form may be: `min` to `max` elements, or with `counted` unset any length up
// to the fields' count whose missing fields may be absent (more fail as trailing characters).
struct ArrayLength {
  std::size_t min = 0;
  std::size_t max = 0;
  bool counted = false;
};

template <class T>
constexpr ArrayLength record_array_length() {
  constexpr std::size_t n = readable_field_count<T>();
  if constexpr (requires { Fields<T>::array_min; }) return {Fields<T>::array_min, n, true};
  else return {0, n, false};
}

// "struct Subtitle with 1 to 4 elements", "struct Bookmark with 2 elements".
inline std::string elements_expecting(std::string_view what, ArrayLength length) {
  const bool range = length.counted && length.min < length.max;
  std::string text = std::string(what) + " with ";
  if (range) text += std::to_string(length.min) + " to ";
  text += std::to_string(length.max);
  return text + (length.max == 1 && !range ? " element" : " elements");
}

// The fields' values in declaration order, after '[' and up to but not including ']'. An error
// names the index of the element plus `first_index` (the elements before the fields).
template <class T>
[[nodiscard]] Result<T> read_array_elements(Reader& r, ArrayLength length, const std::string& expecting,
                                            std::size_t first_index = 0) {
  RecordBuilder<T> out;
  std::optional<Error> failure;
  bool ended = false;
  std::size_t given = 0;  // elements read so far
  for_each_field<T>([&](const auto& f, auto index) {
    if (failure || !f.readable) return;
    if (!ended) {
      auto more = r.next_element();
      if (!more) {
        failure = std::move(more.error());
        return;
      }
      ended = !*more;
    }
    if (ended) {
      if (given < length.min || !apply_absent(f, out.template slot<decltype(index)::value>()))
        failure = invalid_length(given, expecting);
      return;
    }
    if (auto v = read_field_value(r, f, out.template slot<decltype(index)::value>()); !v)
      failure = std::move(v.error().prepend_index(given + first_index));
    ++given;
  });
  if (!failure && !ended && length.counted) {
    std::size_t count = given;
    for (;;) {
      AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
      if (!more) break;
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s.error()));
      ++count;
    }
    if (count != given) failure = invalid_length(count, expecting);
  }
  if (failure) return std::unexpected(std::move(*failure));
  return std::move(out).finish();
}

// The array form of a record: the readable fields' values in declaration order; without
// `array_min` trailing fields that have a default or are optional may be left off.
template <class T>
[[nodiscard]] Result<T> read_array_body(Reader& r) {
  static const std::string expecting = elements_expecting(record_expecting<T>(), record_array_length<T>());
  return read_array_elements<T>(r, record_array_length<T>(), expecting);
}

}  // namespace detail

// The declared reading of a record (for use inside a Fields<T>::read hook).
template <class T>
[[nodiscard]] Result<T> read_fields(Reader& r) {
  static const std::string expecting = detail::record_expecting<T>();
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  Result<T> out = std::unexpected(Error());
  if (kind == Kind::Array && detail::record_accepts_array<T>()) {
    if (auto b = r.begin_array(expecting); !b) return std::unexpected(std::move(b.error()));
    out = detail::read_array_body<T>(r);
    auto end = r.end_array();
    if (out && !end) return std::unexpected(std::move(end.error()));
  } else if (kind == Kind::Object) {
    if (auto b = r.begin_object(expecting); !b) return std::unexpected(std::move(b.error()));
    out = detail::read_object_body<T>(r);
    auto end = r.end_object();
    if (out && !end) return std::unexpected(std::move(end.error()));
  } else {
    return std::unexpected(r.invalid_type_here(expecting));
  }
  if (!out) return std::unexpected(r.fix(std::move(out.error())));
  return out;
}

namespace detail {
// The kind a record's Fields or a variant's Variants declares (`Decl`), if any.
template <class Decl>
void write_kind(Writer& w) {
  if constexpr (requires { Decl::kind; }) {
    w.key(Decl::kind.key);
    w.string(Decl::kind.value);
  }
}
}  // namespace detail

// Writes the members of a record without the braces and without its kind (tagged variants put
// their tag first).
template <class T>
  requires detail::HasFields<T>
void write_members(Writer& w, const T& v) {
  detail::for_each_field<T>([&](const auto& f, auto) {
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    if (!f.writable) return;
    const M& m = v.*(f.member);
    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(f.skip_if)>, detail::NoSkip>) {
      if (f.skip_if(m)) return;
    }
    if constexpr (detail::kIsOptional<M>) {
      if (!m) {
        bool nulls = f.nulls > 0 || (f.nulls == 0 && detail::record_writes_nulls<T>());
        if (nulls) {
          w.key(f.key);
          w.null();
        }
        return;
      }
    }
    w.key(f.key);
    detail::write_field_value(w, f, m);
  });
}

// The declared writing of a record (for use inside a Fields<T>::write hook).
template <class T>
void write_fields(Writer& w, const T& v) {
  w.begin_object();
  detail::write_kind<Fields<T>>(w);
  write_members(w, v);
  w.end_object();
}

namespace detail {
template <class T>
[[nodiscard]] Result<T> read_record(Reader& r) {
  if constexpr (requires { Fields<T>::read(r); }) return Fields<T>::read(r);
  else return read_fields<T>(r);
}
template <class T>
void write_record(Writer& w, const T& v) {
  if constexpr (requires { Fields<T>::write(w, v); }) Fields<T>::write(w, v);
  else write_fields(w, v);
}
}  // namespace detail

}  // namespace json
