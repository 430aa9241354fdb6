/*
 * Maps C++ types to JSON through one template, Codec<T>, whose static read pulls a value from a
 * Reader and whose static write sends one to a Writer. Scalars go straight to the reader and
 * writer, while optionals, vectors, maps and pairs call the codec of what they hold, so nested
 * types are resolved at compile time. Types declared through Fields, Variants or Enum are passed
 * on to functions that are only declared here. A failure returns through each enclosing codec as
 * an Error: the innermost sets the position, and containers put their key or index in front of its
 * path.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/try.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json {

// How a type is read and written. Records, tagged variants and enums get theirs from json::Fields,
// json::Variants and json::Enum (record.hpp, variant.hpp, enum.hpp); the built-in value types
// have theirs below. Specialise it for a leaf type of your own:
//   template <> struct json::Codec<Url> {
//     static json::Result<Url> read(json::Reader& r);   // an unpositioned Error gets the position
//     static void write(json::Writer& w, const Url& v);  //   after the value it read
//   };
template <class T>
struct Codec;

// The three primary templates have no definition: a type counts as a record, a variant or an enum
// only once a specialisation with a `value` member exists.
template <class T>
struct Fields;
template <class T>
struct Variants;
template <class T>
struct Enum;

namespace detail {
// For a type without a specialisation the expression names an incomplete type, which makes the
// concept false instead of stopping compilation. The specialisation must be visible before the
// concept is first asked about T.
template <class T>
concept HasFields = requires { Fields<T>::value; };
template <class T>
concept HasVariants = requires { Variants<T>::value; };
template <class T>
concept HasEnum = requires { Enum<T>::value; };

// Declared ahead so that Codec<T> below can name them. Their definitions need this header in turn,
// as enum.hpp does, so code that reads an enum must include that header as well.
template <class T>
[[nodiscard]] Result<T> read_record(Reader& r);
template <class T>
void write_record(Writer& w, const T& v);
template <class T>
[[nodiscard]] Result<T> read_variant(Reader& r);
template <class T>
void write_variant(Writer& w, const T& v);
template <class T>
[[nodiscard]] Result<T> read_enum(Reader& r);
template <class T>
void write_enum(Writer& w, const T& v);

// Matches std::optional exactly: a const or reference-qualified optional gives false.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsOptional = IsOptional<T>::value;

// Named by width and signedness, not by spelling, so two distinct 8-byte signed types both give
// "i64". The name ends up in error messages as the expected type.
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

// Range check of a read integer against T, in the reader's wording.
[[nodiscard]] Result<std::int64_t> signed_in_range(const Number& n, std::int64_t min, std::int64_t max,
                                                   std::string_view expected);
// Takes no minimum, since zero is the lower bound of every unsigned type.
[[nodiscard]] Result<std::uint64_t> unsigned_in_range(const Number& n, std::uint64_t max,
                                                      std::string_view expected);
}  // namespace detail

// Declared records, variants and enums.
template <class T>
  requires detail::HasFields<T> || detail::HasVariants<T> || detail::HasEnum<T>
struct Codec<T> {
  // Fields wins over Variants, and Variants over Enum, if a type has several. write tests them in
  // the same order, so that both directions agree on the form; change the two together.
  [[nodiscard]] static Result<T> read(Reader& r) {
    if constexpr (detail::HasFields<T>) return detail::read_record<T>(r);
    else if constexpr (detail::HasVariants<T>) return detail::read_variant<T>(r);
    else return detail::read_enum<T>(r);
  }
  static void write(Writer& w, const T& v) {
    if constexpr (detail::HasFields<T>) detail::write_record(w, v);
    else if constexpr (detail::HasVariants<T>) detail::write_variant(w, v);
    else detail::write_enum(w, v);
  }
};

template <>
struct Codec<bool> {
  [[nodiscard]] static Result<bool> read(Reader& r) { return r.read_bool(); }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

// char is left without a codec, so using one fails to compile instead of choosing between a number
// and a letter. signed char and unsigned char still match, as "i8" and "u8".
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
struct Codec<T> {
  [[nodiscard]] static Result<T> read(Reader& r) {
    constexpr auto name = detail::int_name<T>();
    AGENT_ASSIGN_OR_RETURN(auto n, r.read_number(name));
    if constexpr (std::is_signed_v<T>) {
      // The limits of T widen to 64 bits without loss, and the check comes before the cast, which
      // would otherwise wrap. For an 8-bit signed T the limits are -128 and 127, so 300 is an
      // error and not 44.
      auto v = detail::signed_in_range(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name);
      if (!v) return std::unexpected(r.fix(std::move(v.error())));
      return static_cast<T>(*v);
    } else {
      auto v = detail::unsigned_in_range(n, std::numeric_limits<T>::max(), name);
      if (!v) return std::unexpected(r.fix(std::move(v.error())));
      return static_cast<T>(*v);
    }
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.i64(v);
    else w.u64(v);
  }
};

template <>
struct Codec<double> {
  [[nodiscard]] static Result<double> read(Reader& r) { return r.read_f64("f64"); }
  static void write(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<std::string> {
  [[nodiscard]] static Result<std::string> read(Reader& r) {
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("a string"));
    // Copied because the view may point into the reader and is valid only until its next call.
    return std::string(s);
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// Absent is null; a value is read as T.
template <class T>
struct Codec<std::optional<T>> {
  [[nodiscard]] static Result<std::optional<T>> read(Reader& r) {
    // Consumes input only if the value is null; otherwise the value is still unread for Codec<T>.
    // With nested optionals null always becomes the empty outer one, so a filled outer optional
    // holding an empty inner one does not survive a round trip.
    AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
    if (null) return std::optional<T>{};
    auto v = Codec<T>::read(r);
    if (!v) return std::unexpected(r.fix(std::move(v.error())));
    return std::optional<T>{std::move(*v)};
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

namespace detail {
// A JSON array whose elements `read_element` reads; a failure names the element's index.
template <class T, class ReadElement>
[[nodiscard]] Result<std::vector<T>> read_list(Reader& r, ReadElement&& read_element) {
  if (auto b = r.begin_array("a sequence"); !b) return std::unexpected(std::move(b.error()));
  std::vector<T> out;
  for (std::size_t i = 0;; ++i) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) break;
    auto v = read_element(r);
    // The position is fixed first, then the path grows from the inside out: a bad third element
    // adds [2], and an enclosing field can then put its key before it, as in "ids[2]".
    // prepend_index returns a reference, hence the outer move.
    if (!v) return std::unexpected(std::move(r.fix(std::move(v.error())).prepend_index(i)));
    out.push_back(std::move(*v));
  }
  if (auto e = r.end_array(); !e) return std::unexpected(std::move(e.error()));
  return out;
}
}  // namespace detail

template <class T>
struct Codec<std::vector<T>> {
  [[nodiscard]] static Result<std::vector<T>> read(Reader& r) {
    // Passed as a plain function, so a leaf codec's read must not be overloaded.
    return detail::read_list<T>(r, Codec<T>::read);
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& x : v) Codec<T>::write(w, x);
    w.end_array();
  }
};

// A field codec (json::field(...).with_codec(...)) for a list of values that the field codec C
// reads and writes.
template <class C>
struct ListCodec {
  using Value = typename decltype(C::read(std::declval<Reader&>()))::value_type;
  [[nodiscard]] static Result<std::vector<Value>> read(Reader& r) {
    return detail::read_list<Value>(r, C::read);
  }
  static void write(Writer& w, const std::vector<Value>& v) {
    w.begin_array();
    for (const auto& x : v) C::write(w, x);
    w.end_array();
  }
};

// Keys in byte order on writing; a key given twice keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
  [[nodiscard]] static Result<std::map<std::string, T>> read(Reader& r) {
    if (auto b = r.begin_object("a map"); !b) return std::unexpected(std::move(b.error()));
    std::map<std::string, T> out;
    while (true) {
      AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
      if (!key) break;
      // The key needs its own copy, since reading the value invalidates the view. The copy also
      // names the key in an error, and is moved into the map only after that.
      std::string k(*key);
      auto v = Codec<T>::read(r);
      if (!v) return std::unexpected(std::move(r.fix(std::move(v.error())).prepend_key(k)));
      out.insert_or_assign(std::move(k), std::move(*v));
    }
    if (auto e = r.end_object(); !e) return std::unexpected(std::move(e.error()));
    return out;
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, x] : v) {
      w.key(k);
      Codec<T>::write(w, x);
    }
    w.end_object();
  }
};

// A two-element JSON array.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  [[nodiscard]] static Result<std::pair<A, B>> read(Reader& r) {
    constexpr std::string_view expected = "a tuple of size 2";
    if (auto b = r.begin_array(expected); !b) return std::unexpected(std::move(b.error()));
    // Filled in place, so both types must be default-constructible and move-assignable.
    std::pair<A, B> out;
    AGENT_TRY((read_element<A>(r, 0, out.first)));
    AGENT_TRY((read_element<B>(r, 1, out.second)));
    // No third next_element call is made: whatever follows the second element is left to
    // end_array.
    if (auto e = r.end_array(); !e) return std::unexpected(std::move(e.error()));
    return out;
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }

 private:
  // `index` is also the number of elements already read, so it serves as the length in the error:
  // [5] fails at index 1 with length 1, and [] at index 0 with length 0.
  template <class X>
  [[nodiscard]] static Result<void> read_element(Reader& r, std::size_t index, X& into) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) {
      // Let the closing bracket be consumed first, as the position counts it.
      AGENT_TRY(r.end_array());
      return std::unexpected(r.fix(invalid_length(index, "a tuple of size 2")));
    }
    auto v = Codec<X>::read(r);
    if (!v) return std::unexpected(std::move(r.fix(std::move(v.error())).prepend_index(index)));
    into = std::move(*v);
    return {};
  }
};

}  // namespace json
