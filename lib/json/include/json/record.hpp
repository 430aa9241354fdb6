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
// twice fails with "duplicate field `key`"; JSON null is absent for std::optional members; the
// record must be default-constructible and nothing of a failed read is returned.

namespace detail {
struct NoDefault {};
struct KeepDefault {};
struct DefaultCodec {};
struct NoSkip {};
}  // namespace detail

template <class Owner, class Member, class Codec_ = detail::DefaultCodec,
          class Default = detail::NoDefault, class SkipIf = detail::NoSkip>
struct FieldDef {
  using owner_type = Owner;
  using member_type = Member;
  using codec_type = Codec_;
  static constexpr std::size_t kMaxAliases = 4;

  std::string_view key;
  Member Owner::*member;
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
    return FieldDef<Owner, Member, C, Default, SkipIf>{
        key, member, aliases, alias_count, readable, writable, nulls, c, default_value, skip_if};
  }
  template <class P>
  constexpr auto skip_write_if(P p) const {
    return FieldDef<Owner, Member, Codec_, Default, P>{
        key, member, aliases, alias_count, readable, writable, nulls, codec, default_value, p};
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
    return FieldDef<Owner, Member, Codec_, D, SkipIf>{
        key, member, aliases, alias_count, readable, writable, nulls, codec, std::move(d), skip_if};
  }
};

template <class Owner, class Member>
constexpr FieldDef<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return FieldDef<Owner, Member>{key, member};
}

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

template <class F>
Result<void> read_field_value(Reader& r, const F& f, typename F::member_type& into) {
  using M = typename F::member_type;
  using FC = FieldCodec<F>;
  if constexpr (FC::kDefault) {
    auto v = Codec<M>::read(r);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    into = std::move(*v);
  } else if constexpr (FC::kInner) {
    auto null = r.consume_null();
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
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

// Fills an absent field; false when it is required.
template <class F, class T>
bool apply_absent(const F& f, T& out) {
  using M = typename F::member_type;
  using D = decltype(F::default_value);
  if constexpr (std::is_same_v<D, KeepDefault>) {
    return true;
  } else if constexpr (!std::is_same_v<D, NoDefault>) {
    if constexpr (std::is_invocable_v<const D&>) out.*(f.member) = f.default_value();
    else out.*(f.member) = M(f.default_value);
    return true;
  } else if constexpr (kIsOptional<M>) {
    out.*(f.member) = std::nullopt;
    return true;
  } else {
    return false;
  }
}

template <class T>
constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::value)>>;

template <class T, class Fn>
void for_each_field(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, Fields<T>::value);
}

// Runs fn(field, index) for the declared field whose key or alias is `key`; false when none is.
template <class T, class Fn>
bool visit_field(std::string_view key, Fn&& fn) {
  bool found = false;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& f) {
    if (!found && f.readable && f.matches(key)) {
      found = true;
      fn(f, index);
    }
    ++index;
  });
  return found;
}

inline bool within(std::string_view outer, std::string_view inner) {
  std::less<const char*> before;
  return !before(inner.data(), outer.data()) && !before(outer.data() + outer.size(), inner.data());
}

// Reads the members of an object whose '{' the caller has consumed, up to but not including '}'.
// `ignored_key` (the tag of a tagged variant) is skipped like an unknown key.
template <class T>
Result<T> read_object_body(Reader& r, std::string_view ignored_key = {}) {
  T out{};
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
    bool known = visit_field<T>(k, [&](const auto& f, std::size_t index) {
      if (seen[index]) {
        failure = duplicate_field(f.key);
        return;
      }
      seen[index] = true;
      // An escaped key lives in the reader's scratch space, which reading the value reuses.
      std::string escaped_key;
      if (!within(r.input(), k)) escaped_key = k;
      if (auto v = read_field_value(r, f, out.*(f.member)); !v)
        failure = std::move(v.error().prepend_key(escaped_key.empty() ? k : escaped_key));
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (!known)
      if (auto s = r.skip_value(); !s) return std::unexpected(std::move(s.error()));
  }
  std::optional<Error> missing;
  std::size_t index = 0;
  for_each_field<T>([&](const auto& f) {
    if (!missing && f.readable && !seen[index] && !apply_absent(f, out))
      missing = missing_field(f.key);
    ++index;
  });
  if (missing) return std::unexpected(std::move(*missing));
  return out;
}

template <class T>
std::string array_form_expecting() {
  std::size_t n = 0;
  for_each_field<T>([&](const auto& f) { n += f.readable ? 1 : 0; });
  return record_expecting<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The array form: the readable fields' values in declaration order; trailing fields that have a
// default or are optional may be left off.
template <class T>
Result<T> read_array_body(Reader& r) {
  T out{};
  std::optional<Error> failure;
  bool ended = false;
  std::size_t given = 0;  // elements read so far
  for_each_field<T>([&](const auto& f) {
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
      if (!apply_absent(f, out)) failure = invalid_length(given, array_form_expecting<T>());
      return;
    }
    if (auto v = read_field_value(r, f, out.*(f.member)); !v)
      failure = std::move(v.error().prepend_index(given));
    ++given;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return out;
}

}  // namespace detail

// The declared reading of a record (for use inside a Fields<T>::read hook).
template <class T>
Result<T> read_fields(Reader& r) {
  static const std::string expecting = detail::record_expecting<T>();
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  Result<T> out = std::unexpected(Error());
  if (*kind == Kind::Array && detail::record_accepts_array<T>()) {
    if (auto b = r.begin_array(expecting); !b) return std::unexpected(std::move(b.error()));
    out = detail::read_array_body<T>(r);
    auto end = r.end_array();
    if (out && !end) return std::unexpected(std::move(end.error()));
  } else if (*kind == Kind::Object) {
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

// Writes the members of a record without the braces (tagged variants put their tag first).
template <class T>
void write_members(Writer& w, const T& v) {
  detail::for_each_field<T>([&](const auto& f) {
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
  write_members(w, v);
  w.end_object();
}

namespace detail {
template <class T>
Result<T> read_record(Reader& r) {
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
