/*
 * Pins down how the JSON library maps structs, enums and variants to text, down to the wording and
 * column of its errors. Small value types come first, then the json::Fields, json::Variants and
 * json::Enum specialisations that describe them, then the tests. The case tables go through
 * outcome(), which parses a text and writes the value again, so one expected string checks both
 * directions. The description picks the shape: a tag alone puts the fields beside it, a tag with
 * content puts them under a second key, and neither makes the alternative's name the key. Adjacent
 * tagging is checked only through the writer.
 */
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace {

struct Playing {
  // The default does not make the key optional: {"type":"Playing"} is refused with a missing field
  // error.
  double position = 0;
};
struct Paused {
  double position = 0;
  // May be missing from the input, and is left out of the output when empty, since Fields<Paused>
  // does not ask for nulls.
  std::optional<std::string> reason;
};
// Has no fields, so the tag is its whole JSON form: {"type":"Stopped"}.
struct Stopped {};
using PlayerEvent = std::variant<Playing, Paused, Stopped>;

struct Play {
  std::string url;
};
// Without fields it is written as the bare string "Stop", while reading also takes {"Stop":{}}.
struct Stop {};
using Command = std::variant<Play, Stop>;

enum class Status { Pending, InProgress };
// A single enumerator reaches the error wording for one choice, which says "expected `Only`"
// without "one of".
enum class Single { Only };

struct Job {
  Status status = Status::Pending;
  std::optional<Status> previous;
  // Read with a default, so a job without this key gets an empty list, which is still written as
  // [].
  std::vector<PlayerEvent> events;
};

// Unlike Status, its description carries a name, and a value of the wrong type is then reported as
// "expected enum Mode" instead of "expected value".
enum class Mode { Auto, Off };
// Also read as ["Playing",1.5].
using Step = std::variant<Playing, Stopped>;

// Written only: messages that name their kind, and steps whose values are objects of their own.
struct Moved {
  double to = 0;
  std::optional<double> from;
};
struct Ended {};
struct Seen {
  std::int64_t id = 0;
};
struct Began {
  // The tests write 18446744073709551615 here, the largest 64-bit value, which a double could not
  // hold exactly.
  std::optional<std::uint64_t> size;
};
using Notice = std::variant<Moved, Ended>;
using Progressed = std::variant<Began, Moved, Ended>;

}  // namespace

// The unnamed namespace is closed first because a specialisation of a json template has to sit in
// a namespace that encloses json, as the global one does. Each must also be declared before
// anything instantiates the template for that type.
template <>
struct json::Fields<Moved> {
  static constexpr auto value = std::tuple{json::field("to", &Moved::to), json::field("from", &Moved::from)};
};
template <>
struct json::Fields<Ended> {
  static constexpr auto value = std::tuple{};
};
template <>
struct json::Fields<Seen> {
  static constexpr std::string_view name = "Seen";
  // Seen has no member for this pair, so it is the same for every value and cannot be set at run
  // time.
  static constexpr json::MessageKind kind{"type", "seen"};
  static constexpr auto value = std::tuple{json::field("id", &Seen::id)};
};
template <>
struct json::Fields<Began> {
  // Writes an empty size as "size":null. Moved has no such setting, so its empty `from` is left
  // out altogether.
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{json::field("size", &Began::size)};
};
template <>
struct json::Variants<Notice> {
  static constexpr std::string_view name = "Notice";
  // The key differs from the tag's because both land in one object:
  // {"source":"player","type":"Ended"}.
  static constexpr json::MessageKind kind{"source", "player"};
  static constexpr std::string_view tag = "type";
  static constexpr auto value =
      std::tuple{json::alternative<Moved>("Moved"), json::alternative<Ended>("Ended")};
};
template <>
struct json::Variants<Progressed> {
  static constexpr std::string_view name = "Progressed";
  static constexpr std::string_view tag = "step";
  // Together with the tag this moves the fields one level down, so the same Moved looks different
  // here than in Notice: {"step":"Moved","data":{"to":2.0,"from":1.0}}.
  static constexpr std::string_view content = "data";
  static constexpr auto value =
      std::tuple{json::alternative<Began>("Began"), json::alternative<Moved>("Moved"),
                 json::alternative<Ended>("Ended")};
};

template <>
struct json::Fields<Playing> {
  static constexpr std::string_view name = "Playing";
  static constexpr auto value = std::tuple{json::field("position", &Playing::position)};
};
template <>
struct json::Fields<Paused> {
  static constexpr std::string_view name = "Paused";
  static constexpr auto value =
      std::tuple{json::field("position", &Paused::position), json::field("reason", &Paused::reason)};
};
template <>
struct json::Fields<Stopped> {
  static constexpr std::string_view name = "Stopped";
  static constexpr auto value = std::tuple{};
};
template <>
struct json::Variants<PlayerEvent> {
  static constexpr std::string_view name = "PlayerEvent";
  // With no content key the fields share the object with this tag, so a field called "type" would
  // collide with it.
  static constexpr std::string_view tag = "type";
  static constexpr auto value =
      std::tuple{json::alternative<Playing>("Playing"), json::alternative<Paused>("Paused"),
                 json::alternative<Stopped>("Stopped")};
};

template <>
struct json::Fields<Play> {
  static constexpr std::string_view name = "Play";
  static constexpr auto value = std::tuple{json::field("url", &Play::url)};
};
template <>
struct json::Fields<Stop> {
  static constexpr std::string_view name = "Stop";
  static constexpr auto value = std::tuple{};
};
// With neither tag nor content the alternative's name becomes the key, as in {"Play":{"url":"u"}}.
template <>
struct json::Variants<Command> {
  static constexpr std::string_view name = "Command";
  static constexpr auto value = std::tuple{json::alternative<Play>("Play"), json::alternative<Stop>("Stop")};
};

template <>
struct json::Enum<Status> {
  static constexpr std::array value{json::name(Status::Pending, "Pending"),
                                    json::name(Status::InProgress, "InProgress")};
};
template <>
struct json::Enum<Single> {
  static constexpr std::array value{json::name(Single::Only, "Only")};
};

template <>
struct json::Enum<Mode> {
  static constexpr std::string_view name = "Mode";
  // The JSON spelling need not match the enumerator, and case counts: "off" is Mode::Off, but
  // "Off" is an unknown variant.
  static constexpr std::array value{json::name(Mode::Auto, "auto"), json::name(Mode::Off, "off")};
};
template <>
struct json::Variants<Step> {
  static constexpr std::string_view name = "Step";
  static constexpr std::string_view tag = "type";
  // Lets the value also come as an array of the tag followed by the field values in Fields order.
  // PlayerEvent does not set this and rejects [] as a sequence.
  static constexpr bool accepts_array = true;
  static constexpr auto value =
      std::tuple{json::alternative<Playing>("Playing"), json::alternative<Stopped>("Stopped")};
};

template <>
struct json::Fields<Job> {
  static constexpr std::string_view name = "Job";
  static constexpr auto value =
      std::tuple{json::field("status", &Job::status), json::field("previous", &Job::previous),
                 json::field("events", &Job::events).with_default()};
};

namespace {

// Gives one string for either result: "ok: " and the value written again, or the error with its
// path in front when it has one. Rewriting shows what reading normalises: unknown keys vanish,
// fields follow the order in Fields, and the integer 2 comes back as 2.0.
template <class T>
std::string outcome(std::string_view text) {
  auto v = json::from_str<T>(text);
  if (v) return "ok: " + json::to_string(*v);
  std::string path = v.error().path();
  return (path.empty() ? "" : path + ": ") + v.error().to_string();
}

struct Case {
  const char* input;
  const char* expected;
};

// The columns show two stages. Tag and syntax errors point at the spot, so a second "type" is
// reported at column 24, where that key ends. Errors in the alternative's fields carry the column
// of the closing brace, as the tag that decides how to read them may come last, like in the second
// row. A repeated position is therefore reported at 44, although its key ends at 41.
TEST(Variant, InternallyTagged) {
  const Case cases[] = {
      {R"({"type":"Playing","position":1.5})", R"(ok: {"type":"Playing","position":1.5})"},
      {R"({"position":2,"x":[1],"type":"Paused"})", R"(ok: {"type":"Paused","position":2.0})"},
      {R"({"type":"Paused","reason":"user","position":0.25})",
       R"(ok: {"type":"Paused","position":0.25,"reason":"user"})"},
      {R"( { "type" : "Stopped" } )", R"(ok: {"type":"Stopped"})"},
      {R"({"type":"paused","position":1})",
       "unknown variant `paused`, expected one of `Playing`, `Paused`, `Stopped` at line 1 column 16"},
      {R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"type":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"position":1})", "missing field `type` at line 1 column 14"},
      {R"({"type":"Playing"})", "missing field `position` at line 1 column 18"},
      {R"({"type":"Playing","position":"x"})",
       R"(position: invalid type: string "x", expected f64 at line 1 column 33)"},
      {R"({"type":"Stopped","type":"Stopped"})", "duplicate field `type` at line 1 column 24"},
      {R"({"type":"Playing","position":1,"position":2})", "duplicate field `position` at line 1 column 44"},
      {R"({"type":"Playing","position":1,})", "trailing comma at line 1 column 32"},
      {R"("Playing")",
       R"(invalid type: string "Playing", expected internally tagged enum PlayerEvent at line 1 column 9)"},
      {R"([])", "invalid type: sequence, expected internally tagged enum PlayerEvent at line 1 column 0"},
  };
  // Prints the input on failure, since the two compared strings may not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(outcome<PlayerEvent>(c.input), c.expected) << c.input;
}

// The object must hold exactly one key. In {"Play":{"url":"u"},"x":1} the error is at column 19,
// the brace ending the inner object, before "x" is looked at. A bare string is enough only for the
// alternative without fields.
TEST(Variant, ExternallyTagged) {
  const Case cases[] = {
      {R"({"Play":{"url":"u"}})", R"(ok: {"Play":{"url":"u"}})"},
      {R"("Stop")", R"(ok: "Stop")"},
      {R"({"Stop":{}})", R"(ok: "Stop")"},
      {R"("Play")", "invalid type: unit variant, expected struct variant at line 1 column 6"},
      {R"("Jump")", "unknown variant `Jump`, expected one of `Play`, `Stop` at line 1 column 6"},
      {R"({"Jump":{}})", "unknown variant `Jump`, expected one of `Play`, `Stop` at line 1 column 7"},
      {R"({"Play":{"url":"u"},"x":1})", "expected value at line 1 column 19"},
      {R"({"Play":{}})", "Play: missing field `url` at line 1 column 10"},
      {R"({})", "expected value at line 1 column 2"},
      {R"(7)", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Command>(c.input), c.expected) << c.input;
}

// The path tells where nested reading failed: in the last row events[1] is the second element,
// counted from zero, and column 63 is the closing quote of "Gone". An empty string is treated as
// just another unknown name.
TEST(Variant, EnumsAsStrings) {
  const Case cases[] = {
      {R"({"status":"InProgress","previous":"Pending"})",
       R"(ok: {"status":"InProgress","previous":"Pending","events":[]})"},
      {R"({"status":"Pending","previous":null})", R"(ok: {"status":"Pending","events":[]})"},
      {R"({"status":"pending"})",
       "status: unknown variant `pending`, expected one of `Pending`, `InProgress` at line 1 column 19"},
      {R"({"status":""})",
       "status: unknown variant ``, expected one of `Pending`, `InProgress` at line 1 column 12"},
      {R"({"status":1})", "status: expected value at line 1 column 11"},
      {R"({"status":"Pending","events":[{"type":"Stopped"},{"type":"Gone"}]})",
       "events[1]: unknown variant `Gone`, expected one of `Playing`, `Paused`, `Stopped` at line 1 column "
       "63"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Job>(c.input), c.expected) << c.input;
  EXPECT_EQ(outcome<Single>(R"("Other")"), "unknown variant `Other`, expected `Only` at line 1 column 7");
  EXPECT_EQ(json::enum_name(Status::InProgress), "InProgress");
  // Looks up a bare name without any JSON around it; an unknown name gives nullopt instead of an
  // error.
  EXPECT_EQ(json::enum_from_name<Status>("Pending"), Status::Pending);
  EXPECT_EQ(json::enum_from_name<Status>("PENDING"), std::nullopt);
}

// A named enum is read from a plain string or from an object with the name as its only key and
// null as its value. Two keys are reported at column 18, the end of the second key, and an empty
// object at column 1, its opening brace.
TEST(Variant, NamedEnumsReadAsUnitVariants) {
  const Case cases[] = {
      {R"("off")", R"(ok: "off")"},
      {R"({"auto":null})", R"(ok: "auto")"},
      {R"("Off")", "unknown variant `Off`, expected one of `auto`, `off` at line 1 column 5"},
      {R"({"off":1})", "invalid type: integer `1`, expected unit variant at line 1 column 8"},
      {R"({})", "invalid length 0, expected a map with a single key at line 1 column 1"},
      {R"({"auto":null,"off":null})",
       "invalid length 2, expected a map with a single key at line 1 column 18"},
      {R"(3)", "invalid type: integer `3`, expected enum Mode at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Mode>(c.input), c.expected) << c.input;
  EXPECT_EQ(json::parse_enum<Mode>("off"), Mode::Off);
  // The error has no line or column here, because parse_enum is given a name and not a JSON text.
  EXPECT_EQ(json::parse_enum<Mode>("x").error().to_string(),
            "unknown variant `x`, expected one of `auto`, `off`");
}

// Lengths leave out the tag, but paths count it: ["Playing",1,2] has length 2 where 1 is expected,
// while the bad value in ["Playing","x"] is at [1].
TEST(Variant, InternallyTaggedFromAnArray) {
  const Case cases[] = {
      {R"(["Playing",1.5])", R"(ok: {"type":"Playing","position":1.5})"},
      {R"([ "Stopped" ])", R"(ok: {"type":"Stopped"})"},
      {R"({"type":"Stopped"})", R"(ok: {"type":"Stopped"})"},
      {R"([])", "invalid length 0, expected tuple variant of Step at line 1 column 2"},
      {R"(["Playing"])",
       "invalid length 0, expected tuple variant Step::Playing with 1 element at line 1 column 11"},
      {R"(["Playing",1,2])",
       "invalid length 2, expected tuple variant Step::Playing with 1 element at line 1 column 15"},
      {R"(["Playing","x"])", R"([1]: invalid type: string "x", expected f64 at line 1 column 14)"},
      {R"(["Jump",1])", "unknown variant `Jump`, expected one of `Playing`, `Stopped` at line 1 column 7"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Step>(c.input), c.expected) << c.input;
}

// A kind goes first in the object, before a variant's tag, and is left to whoever writes the
// object: the members alone are the tag and the alternative's fields. Reading a record skips
// its kind like an unknown key.
TEST(Variant, KindsAreWrittenFirstAndOnlyWithTheObject) {
  // Supplies the braces itself, like a caller that already has an object open, so the result shows
  // exactly what write_members puts inside.
  const auto members_of = [](const auto& v) {
    json::Writer w;
    w.begin_object();
    json::write_members(w, v);
    w.end_object();
    return std::move(w).str();
  };
  EXPECT_EQ(json::to_string(Notice{Moved{1.5, std::nullopt}}),
            R"({"source":"player","type":"Moved","to":1.5})");
  EXPECT_EQ(json::to_string(Notice{Ended{}}), R"({"source":"player","type":"Ended"})");
  EXPECT_EQ(members_of(Notice{Moved{1.5, 0.5}}), R"({"type":"Moved","to":1.5,"from":0.5})");
  // Within an array to_string still writes the element's object itself, so the kind is there.
  EXPECT_EQ(json::to_string(std::vector{Seen{3}}), R"([{"type":"seen","id":3}])");
  EXPECT_EQ(members_of(Seen{3}), R"({"id":3})");
  EXPECT_EQ(outcome<Seen>(R"({"type":"seen","id":4})"), R"(ok: {"type":"seen","id":4})");
  // The name comes from the variant's description; Moved and Ended have none in their own Fields.
  EXPECT_EQ(json::variant_name(Notice{Ended{}}), "Ended");
  EXPECT_EQ(json::variant_name(Progressed{Moved{}}), "Moved");
}

// An adjacently tagged variant holds the alternative's fields under its content key, and an
// alternative without fields writes the tag alone.
TEST(Variant, AdjacentlyTaggedIsWrittenWithItsValuesApart) {
  // An empty size still produces a data object, since Began has a field and asks for nulls.
  EXPECT_EQ(json::to_string(Progressed{Began{std::nullopt}}), R"({"step":"Began","data":{"size":null}})");
  EXPECT_EQ(json::to_string(Progressed{Began{18446744073709551615ull}}),
            R"({"step":"Began","data":{"size":18446744073709551615}})");
  EXPECT_EQ(json::to_string(Progressed{Moved{2, 1}}), R"({"step":"Moved","data":{"to":2.0,"from":1.0}})");
  EXPECT_EQ(json::to_string(Progressed{Ended{}}), R"({"step":"Ended"})");
}

}  // namespace
