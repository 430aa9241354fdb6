// Feeds arbitrary bytes to the strict reader: as a generic value and as a few records. Whatever
// reads must write back to text that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.hpp"

namespace {

enum class Mode { Fast, Slow };

struct Track {
  std::string url;
  std::optional<std::string> lang;
  bool is_default = false;
};

struct Start {
  double position = 0;
  std::optional<Mode> mode;
};
struct Halt {};
using Event = std::variant<Start, Halt>;

struct Sample {
  std::vector<std::int64_t> ids;
  std::optional<std::uint64_t> size;
  std::vector<Track> tracks;
  std::map<std::string, double> weights;
  std::optional<json::RawValue> raw;
  std::optional<json::Value> data;
  // The two ranges differ, 0 to 4294967295 and -128 to 127, so one pair covers an unsigned and a
  // signed bound.
  std::optional<std::pair<std::uint32_t, std::int8_t>> pair;
  std::vector<Event> events;
};

}  // namespace

// The specialisations belong to json's templates, so the unnamed namespace closes before them and
// opens again after. They must stand ahead of the round_trip calls that use them.
template <>
struct json::Enum<Mode> {
  static constexpr std::array value{json::name(Mode::Fast, "Fast"), json::name(Mode::Slow, "Slow")};
};
template <>
struct json::Fields<Track> {
  static constexpr std::string_view name = "Track";
  static constexpr bool accepts_array = true;
  // The member is is_default because "default" is a C++ keyword; the JSON key keeps the plain
  // word.
  static constexpr auto value =
      std::tuple{json::field("url", &Track::url).alias("src"), json::field("lang", &Track::lang),
                 json::field("default", &Track::is_default).with_default()};
};
template <>
struct json::Fields<Start> {
  static constexpr auto value =
      std::tuple{json::field("position", &Start::position), json::field("mode", &Start::mode)};
};
template <>
struct json::Fields<Halt> {
  static constexpr auto value = std::tuple{};
};
// Halt has no fields of its own, so the "type" tag is what tells the two alternatives apart.
template <>
struct json::Variants<Event> {
  static constexpr std::string_view name = "Event";
  static constexpr std::string_view tag = "type";
  static constexpr auto value =
      std::tuple{json::alternative<Start>("Start"), json::alternative<Halt>("Halt")};
};
// The plain containers are marked with_default, while the fields without that mark are all
// std::optional.
template <>
struct json::Fields<Sample> {
  using T = Sample;
  static constexpr std::string_view name = "Sample";
  static constexpr auto value = std::tuple{json::field("ids", &T::ids).with_default(),
                                           json::field("size", &T::size),
                                           json::field("tracks", &T::tracks).with_default(),
                                           json::field("weights", &T::weights).with_default(),
                                           json::field("raw", &T::raw),
                                           json::field("data", &T::data),
                                           json::field("pair", &T::pair),
                                           json::field("events", &T::events).with_default()};
};

namespace {

void check(bool ok) {
  // Unlike assert, the trap stays in builds with NDEBUG.
  if (!ok) __builtin_trap();
}

// Compares texts and not values, so T needs no operator==. The input itself is never compared with
// what is written, since spacing may differ; only the first written text has to come back
// unchanged from a second reading.
template <class T>
void round_trip(std::string_view input) {
  auto first = json::from_str<T>(input);
  if (!first) {
    // Every failure carries a position inside the input.
    check(first.error().has_position());
    // Lines count from 1, and this holds for an empty input that is refused too.
    check(first.error().line() >= 1);
    check(!first.error().message().empty());
    // A refusal ends the check for this T only; the caller goes on with the next type.
    return;
  }
  std::string written = json::to_string(*first);
  auto second = json::from_str<T>(written);
  check(second.has_value());
  check(json::to_string(*second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  round_trip<json::Value>(input);
  round_trip<Sample>(input);
  // An array of events at the top level reaches the variant without the fuzzer first having to
  // build a Sample around it.
  round_trip<std::vector<Event>>(input);
  round_trip<json::RawValue>(input);
  // The raw text of a value reads as the same value (raw text is only checked for its form, so
  // a number beyond the double range fails both readings).
  if (auto raw = json::from_str<json::RawValue>(input)) {
    auto a = json::parse(input);
    auto b = json::parse(raw->text);
    // Both readings succeed or both fail, which also makes it sound to dereference b below after
    // testing only a.
    check(a.has_value() == b.has_value());
    if (a) check(json::to_string(*a) == json::to_string(*b));
  }
  return 0;
}
