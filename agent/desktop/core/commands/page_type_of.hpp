// The page (TypeScript) type of a C++ value as the JSON codecs write and read it, so that the
// pages' typed table follows the records' own declarations (json::Fields, json::Enum):
//
//   PageTypes types;
//   types.of<std::vector<service_records::Bookmark>>()  -> "Bookmark[]", and types.declarations()
//   then holds "export type Bookmark = { title?: string | null; pos: number };"
#pragma once

#include <concepts>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "base/duration.hpp"
#include "content/ids.hpp"
#include "download/event.hpp"
#include "download/item.hpp"
#include "json/enum.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "json/variant.hpp"
#include "service_records/value_forms.hpp"

namespace desktop {

namespace page_type_detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;
}  // namespace page_type_detail

// The page type of a value written through the codec C (a field's with_codec); a codec the pages
// meet specialises it with its `type`, or with the C++ type whose page type it writes as
// `written_as`.
template <class C>
struct PageTypeOfCodec;

template <>
struct PageTypeOfCodec<service_records::UrlCodec> {
  static constexpr std::string_view type = "string";
};
template <>
struct PageTypeOfCodec<service_records::MillisCodec> {
  static constexpr std::string_view type = "number";  // milliseconds
};
template <>
struct PageTypeOfCodec<service_records::InstantCodec> {
  static constexpr std::string_view type = "number";  // seconds since the epoch
};
template <>
struct PageTypeOfCodec<download::ProgressPairCodec> {
  static constexpr std::string_view type = "[number, number]";
};
template <>
struct PageTypeOfCodec<download::CanceledItemCodec> {
  using written_as = download::PageItem;
};
template <>
struct PageTypeOfCodec<download::ErrorTextCodec> {
  static constexpr std::string_view type = "string";
};

// The page type of a value type with a JSON codec of its own (json::Codec<T>).
template <class T>
struct PageTypeOfValue;
template <>
struct PageTypeOfValue<base::Duration> {
  static constexpr std::string_view type = "number";  // seconds
};
template <>
struct PageTypeOfValue<json::Value> {
  static constexpr std::string_view type = "unknown";  // any JSON the page passes on
};
template <>
struct PageTypeOfValue<download::ItemId> {
  static constexpr std::string_view type = "number";
};
template <>
struct PageTypeOfValue<content::ItemId> {
  static constexpr std::string_view type = "number";
};

class PageTypes {
 public:
  // The type expression of T; a record or named enum it names is declared once.
  template <class T>
  std::string of() {
    if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
      return "string";
    } else if constexpr (std::same_as<T, bool>) {
      return "boolean";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return "number";
    } else if constexpr (requires { PageTypeOfValue<T>::type; }) {
      return std::string(PageTypeOfValue<T>::type);
    } else if constexpr (page_type_detail::is_optional<T>) {
      return of<typename T::value_type>() + " | null";
    } else if constexpr (page_type_detail::is_vector<T>) {
      const std::string element = of<typename T::value_type>();
      return element.find(' ') == std::string::npos ? element + "[]" : "(" + element + ")[]";
    } else if constexpr (json::detail::HasEnum<T>) {
      return enum_type<T>();
    } else if constexpr (json::detail::HasVariants<T>) {
      return variant_type<T>();
    } else {
      static_assert(json::detail::HasFields<T>, "no page type for this C++ type");
      return record_type<T>();
    }
  }

  // Every declaration made so far, one a line, in the order they were first named.
  const std::string& declarations() const { return declarations_; }

 private:
  template <class E>
  std::string enum_type() {
    std::string names;
    for (const auto& entry : json::Enum<E>::value)
      names += (names.empty() ? "" : " | ") + ("'" + std::string(entry.name) + "'");
    if constexpr (requires { json::Enum<E>::name; }) {
      declare(json::Enum<E>::name, names);
      return std::string(json::Enum<E>::name);
    } else {
      return names;
    }
  }

  // A tagged variant: one object type an alternative, its tag naming it, after the variant's
  // kind; an adjacently tagged one holds the alternative's members in an object of their own.
  template <class V>
  std::string variant_type() {
    static_assert(json::detail::kInternallyTagged<V>, "no page type for an externally tagged variant");
    const std::string name(json::Variants<V>::name);
    if (declared_.contains(name)) return name;
    std::string alternatives;
    std::apply(
        [&](const auto&... alternative) {
          ((alternatives += (alternatives.empty() ? "" : " | ") + alternative_type<V>(alternative)), ...);
        },
        json::Variants<V>::value);
    declare(name, alternatives);
    return name;
  }

  template <class V, class Alternative>
  std::string alternative_type(const Alternative& alternative) {
    using A = typename Alternative::type;
    using Declaration = json::Variants<V>;
    std::string members =
        fmt::format("{} {}: '{}';", kind_member<Declaration>(), Declaration::tag, alternative.name);
    if constexpr (!json::detail::kAdjacentlyTagged<V>) members += members_of<A>();
    else if constexpr (!json::detail::kUnitRecord<A>)
      members += fmt::format(" {}: {{{} }};", Declaration::content, members_of<A>());
    return "{" + members + " }";
  }

  // " type: 'download';" of a declaration (Fields or Variants) that names its kind.
  template <class Declaration>
  static std::string kind_member() {
    if constexpr (requires { Declaration::kind; })
      return fmt::format(" {}: '{}';", Declaration::kind.key, Declaration::kind.value);
    else return {};
  }

  template <class T>
  std::string members_of() {
    std::string members;
    std::apply([&](const auto&... field) { (members.append(member(field)), ...); }, json::Fields<T>::value);
    return members;
  }

  template <class T>
  std::string record_type() {
    const std::string name(json::Fields<T>::name);
    if (declared_.contains(name)) return name;
    declared_.insert(name);  // before its members: a record may hold a list of its own kind
    const std::string members = kind_member<json::Fields<T>>() + members_of<T>();
    declarations_ += fmt::format("export type {} = {{{} }};\n", name, members);
    return name;
  }

  // " key: T;", " key?: T | null;" for one that may be absent.
  template <class Field>
  std::string member(const Field& field) {
    using Member = typename Field::member_type;
    std::string type;
    using Codec = typename Field::codec_type;
    if constexpr (std::same_as<Codec, json::detail::DefaultCodec>) {
      type = of<Member>();
    } else {
      if constexpr (requires { typename PageTypeOfCodec<Codec>::written_as; })
        type = of<typename PageTypeOfCodec<Codec>::written_as>();
      else type = PageTypeOfCodec<Codec>::type;
      if constexpr (page_type_detail::is_optional<Member>) type += " | null";
    }
    constexpr bool may_be_absent =
        page_type_detail::is_optional<Member> ||
        !std::same_as<std::remove_cvref_t<decltype(field.default_value)>, json::detail::NoDefault>;
    return fmt::format(" {}{}: {};", field.key, may_be_absent ? "?" : "", type);
  }

  void declare(std::string_view name, const std::string& type) {
    if (!declared_.insert(std::string(name)).second) return;
    declarations_ += fmt::format("export type {} = {};\n", name, type);
  }

  std::set<std::string> declared_;
  std::string declarations_;
};

// A row's answer type (command_table.hpp): that of the C++ value its handler writes, or a page
// type as it stands for an answer of no record.
template <class T>
std::string answer_of(PageTypes& types) {
  return types.of<T>();
}
template <const char* kType>
std::string answer_text(PageTypes&) {
  return kType;
}
inline constexpr char kNullAnswer[] = "null";
inline constexpr char kNoAnswer[] = "never";  // always rejected

}  // namespace desktop
