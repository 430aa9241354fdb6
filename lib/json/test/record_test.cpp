/*
 * Checks how structs are read from and written to JSON through json::Fields specialisations, each
 * listing keys, member pointers and options in a tuple. json::from_str and json::to_string work
 * from that list, and error_of joins them so that a table row can state either the JSON written
 * back or the full error with its path. The structs live in unnamed namespaces that are closed
 * before each specialisation, because a specialisation of a json template cannot be declared
 * inside them. Codecs and the read hook show how one field or one whole record can depart from the
 * standard form.
 */
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/try.hpp"
#include "json/json.hpp"

namespace {

// The shape of a request body: one required list.
struct RemoveInput {
  std::vector<std::int64_t> ids;
};

// An absent size and a null size both read as empty, and an empty size is left out when writing.
struct Inner {
  std::string name;
  std::optional<std::uint32_t> size;
};

// Seconds as a double on the wire, whole milliseconds in the record.
struct Millis {
  std::uint64_t ms = 0;
  friend bool operator==(const Millis&, const Millis&) = default;
};
// Reading multiplies by 1000 and the cast drops any fraction of a millisecond; writing divides
// again. 1.5 on the wire is 1500 in the record and goes back out as 1.5.
struct SecondsCodec {
  static json::Result<Millis> read(json::Reader& r) {
    AGENT_ASSIGN_OR_RETURN(auto v, r.read_f64("a number of seconds"));
    // Tested before the cast, since a negative double outside the unsigned range has no defined
    // conversion. The error is made without a position, yet from_str reports it with one, as the
    // elapsed row in FieldErrors shows.
    if (v < 0) return std::unexpected(json::Error("negative duration"));
    return Millis{static_cast<std::uint64_t>(v * 1000)};
  }
  static void write(json::Writer& w, const Millis& m) { w.f64(static_cast<double>(m.ms) / 1000); }
};

struct Everything {
  std::string url;
  std::optional<std::string> title;
  // with_default() without an argument falls back on this initializer: an absent key reads as
  // true, where a plain bool would start as false.
  bool seekable = true;
  // The field list names 3u as its default, which wins over this 0 when the key is absent from the
  // text. A record made in code keeps the 0.
  std::uint32_t retries = 0;
  std::vector<std::string> tags;
  std::map<std::string, std::int64_t> sizes;
  std::optional<Inner> inner;
  std::optional<json::RawValue> raw;
  std::optional<json::Value> data;
  // Read from an array of exactly two numbers; one or three are errors.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::optional<Millis> elapsed;
  std::string token;   // read, never written
  std::string origin;  // written, never read
};

// Every key always written, absent values as null.
struct Row {
  std::int64_t id = 0;
  std::optional<std::string> path;
  std::optional<std::string> note;
};

// An older stored form: a bare string is read as {"name": string}.
struct Legacy {
  std::string name;
  std::optional<std::uint32_t> size;
};

}  // namespace

template <>
struct json::Fields<RemoveInput> {
  // Appears in messages, as in "expected struct RemoveInput".
  static constexpr std::string_view name = "RemoveInput";
  // Lets the record also be given as an array holding its fields in tuple order. In [[4,5]] the
  // outer brackets are the record and the inner ones are ids.
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("ids", &RemoveInput::ids)};
};

template <>
struct json::Fields<Inner> {
  static constexpr std::string_view name = "Inner";
  // The trailing optional may be left off in array form, so ["a"] is enough and ["a",5] fills
  // both.
  static constexpr bool accepts_array = true;
  static constexpr auto value =
      std::tuple{json::field("name", &Inner::name), json::field("size", &Inner::size)};
};

template <>
struct json::Fields<Everything> {
  using T = Everything;
  static constexpr std::string_view name = "Everything";
  // An alias is a second key for reading, while writing uses the first name. skip_write_if drops a
  // key whose value passes the test: retries of 3 is not written, and its absence reads back as 3.
  // The default for tags is a function because a filled vector cannot be stored in a constexpr
  // tuple. write_null keeps progress in the output as null when empty, where the other optionals
  // vanish.
  static constexpr auto value = std::tuple{
      json::field("url", &T::url).alias("src"),
      json::field("title", &T::title),
      json::field("seekable", &T::seekable).with_default(),
      json::field("retries", &T::retries).with_default(3u).skip_write_if([](auto v) { return v == 3; }),
      json::field("tags", &T::tags).with_default([] { return std::vector<std::string>{"new"}; }),
      json::field("sizes", &T::sizes).with_default().skip_write_if([](const auto& m) { return m.empty(); }),
      json::field("inner", &T::inner),
      json::field("raw", &T::raw),
      json::field("data", &T::data),
      json::field("progress", &T::progress).write_null(),
      json::field("elapsed", &T::elapsed).with_codec(SecondsCodec{}),
      json::field("token", &T::token).with_default().read_only(),
      json::field("origin", &T::origin).with_default().write_only(),
  };
};

template <>
struct json::Fields<Row> {
  static constexpr std::string_view name = "Row";
  // Applies to the whole record, so an empty path is written as null; omit_null takes note out of
  // that rule.
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{json::field("id", &Row::id), json::field("path", &Row::path),
                                           json::field("note", &Row::note).omit_null()};
};

template <>
struct json::Fields<Legacy> {
  static constexpr std::string_view name = "Legacy";
  static constexpr auto value =
      std::tuple{json::field("name", &Legacy::name), json::field("size", &Legacy::size)};
  // Takes the place of the normal field reading for this type. peek leaves the value unread, so
  // read_fields still sees all of it when the kind is not a string, and reports wrong kinds in the
  // usual way.
  static json::Result<Legacy> read(json::Reader& r) {
    AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
    if (kind != json::Kind::String) return json::read_fields<Legacy>(r);
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string());
    return Legacy{std::string(s), std::nullopt};
  }
};

namespace {

// Reads the text as T and gives either "ok: " with the record written back or the error. The path
// goes in front only when there is one: an unknown shape at the top level has none, while a bad
// list element gives "ids[0]: ".
template <class T>
std::string error_of(std::string_view text) {
  auto v = json::from_str<T>(text);
  if (v) return "ok: " + json::to_string(*v);
  std::string path = v.error().path();
  return (path.empty() ? "" : path + ": ") + v.error().to_string();
}

// Scalars of the wrong type are reported at their last byte, so "7" gives column 11, its closing
// quote. A map in place of a list is reported one byte earlier than its brace, which has not been
// consumed yet. A duplicate is noticed at the second key, before its value is read, so the row
// with the invalid x gives the same error as the row with [2].
TEST(Record, RequestBodyTable) {
  struct Case {
    const char* input;
    const char* expected;
  };
  // 9223372036854775808 is one too large for i64 but still an unsigned integer, so it is an
  // invalid value. -9223372036854775809 fits no integer type, was read as a double and is
  // therefore an invalid type. 1e2 is refused for the same reason, although it is a whole number.
  const Case cases[] = {
      {R"({"ids":[4,5]})", R"(ok: {"ids":[4,5]})"},
      {R"({"ids":[]})", R"(ok: {"ids":[]})"},
      {R"({"x":{"deep":[1,{"y":null}]},"ids":[7,7],"z":"s"})", R"(ok: {"ids":[7,7]})"},
      {R"([[4,5]])", R"(ok: {"ids":[4,5]})"},
      {R"([])", "invalid length 0, expected struct RemoveInput with 1 element at line 1 column 2"},
      {R"([[1],[2]])", "trailing characters at line 1 column 6"},
      {R"({})", "missing field `ids` at line 1 column 2"},
      {"{\n  \"other\": 1\n}", "missing field `ids` at line 3 column 1"},
      {R"({"ids":[1],"ids":[2]})", "duplicate field `ids` at line 1 column 16"},
      {R"({"ids":[1],"ids":x})", "duplicate field `ids` at line 1 column 16"},
      {R"({"ids":["7"]})", R"(ids[0]: invalid type: string "7", expected i64 at line 1 column 11)"},
      {R"({"ids":[1,2.5]})", "ids[1]: invalid type: floating point `2.5`, expected i64 at line 1 column 13"},
      {R"({"ids":[1e2]})", "ids[0]: invalid type: floating point `100.0`, expected i64 at line 1 column 11"},
      {R"({"ids":[9223372036854775807,-9223372036854775808]})",
       R"(ok: {"ids":[9223372036854775807,-9223372036854775808]})"},
      {R"({"ids":[9223372036854775808]})",
       "ids[0]: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"ids":[-9223372036854775809]})",
       "ids[0]: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 28"},
      {R"({"ids":{}})", "ids: invalid type: map, expected a sequence at line 1 column 7"},
      {R"({"ids":null})", "ids: invalid type: null, expected a sequence at line 1 column 11"},
      {R"("x")", R"(invalid type: string "x", expected struct RemoveInput at line 1 column 3)"},
      {R"(null)", "invalid type: null, expected struct RemoveInput at line 1 column 4"},
      {R"(true)", "invalid type: boolean `true`, expected struct RemoveInput at line 1 column 4"},
      {R"(-7)", "invalid type: integer `-7`, expected struct RemoveInput at line 1 column 2"},
      {R"({"ids":[1]} x)", "trailing characters at line 1 column 13"},
      {R"({"ids":[1])", "EOF while parsing an object at line 1 column 10"},
      {R"({"ids":[1],})", "trailing comma at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<RemoveInput>(c.input), c.expected) << c.input;
}

// 4294967295 is the largest size that fits; one more is an error and does not wrap to 0. In array
// form the path holds the position, so a bad name in [5] is reported under [0].
TEST(Record, UnsignedRanges) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"name":"a","size":4294967295})", R"(ok: {"name":"a","size":4294967295})"},
      {R"({"name":"a","size":4294967296})",
       "size: invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"name":"a","size":-1})", "size: invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"name":"a","size":"1"})", R"(size: invalid type: string "1", expected u32 at line 1 column 22)"},
      {R"({"name":"a","size":null})", R"(ok: {"name":"a"})"},
      {R"({"name":7})", "name: invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"(["a"])", R"(ok: {"name":"a"})"},
      {R"(["a",5])", R"(ok: {"name":"a","size":5})"},
      {R"(["a",5,6])", "trailing characters at line 1 column 8"},
      {R"([5])", "[0]: invalid type: integer `5`, expected a string at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Inner>(c.input), c.expected) << c.input;
}

// Unknown keys are skipped at both levels, "extra" inside inner included. The repeated "b" in
// sizes keeps the later 3, and the map puts "a" first on output. raw loses its blanks but keeps
// the order of its text, while data is rebuilt with sorted keys. token is read but missing from
// the output; origin in the text is ignored and goes out empty.
TEST(Record, EveryFieldKindReadsAndWrites) {
  auto v = json::from_str<Everything>(R"({
    "src": "http://a/", "title": null, "seekable": false, "retries": 5,
    "tags": ["x", "y"], "sizes": {"b": 2, "a": -1, "b": 3},
    "inner": {"name": "n", "size": 9, "extra": [1, {"k": "v"}]},
    "raw": { "k" : [ 1 , "a b" ] }, "data": {"z": 1.0, "a": [true, null]},
    "progress": [500, 900], "elapsed": 1.5, "token": "t", "origin": "o", "unknown": 1
  })");
  // The checks below dereference v, so the test has to end here on failure.
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->url, "http://a/");
  EXPECT_FALSE(v->title);
  EXPECT_EQ(v->token, "t");
  EXPECT_EQ(v->origin, "");  // never read
  EXPECT_EQ(json::to_string(*v),
            R"({"url":"http://a/","seekable":false,"retries":5,"tags":["x","y"],"sizes":{"a":-1,"b":3},)"
            R"("inner":{"name":"n","size":9},"raw":{"k":[1,"a b"]},"data":{"a":[true,null],"z":1.0},)"
            R"("progress":[500,900],"elapsed":1.5,"origin":""})");
}

// url is the one key this record cannot do without. The optionals stay empty and the rest take
// their defaults.
TEST(Record, AbsentKeysTakeDefaults) {
  auto v = json::from_str<Everything>(R"({"url":"u"})");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_TRUE(v->seekable);
  EXPECT_EQ(v->retries, 3u);
  EXPECT_EQ(v->tags, std::vector<std::string>{"new"});
  EXPECT_FALSE(v->inner || v->raw || v->data || v->progress || v->elapsed);
  // tags is written although it equals its default, since only fields with skip_write_if are
  // compared. retries is 3 and sizes is empty, so both are dropped.
  EXPECT_EQ(json::to_string(*v), R"({"url":"u","seekable":true,"tags":["new"],"progress":null,"origin":""})");
  // Nothing was read here, so only the member initializers count: retries is 0, which differs from
  // 3 and is written, and tags is an empty list.
  Everything fresh;
  fresh.origin = "o";
  EXPECT_EQ(json::to_string(fresh),
            R"({"url":"","seekable":true,"retries":0,"tags":[],"progress":null,"origin":"o"})");
}

// A default stands in for an absent key, not for null: seekable and tags both refuse null. A key
// and its alias are one field, so using both, or one twice, is a duplicate of url. Paths join
// members with dots and elements with brackets, as in inner.size and tags[1], and map keys are
// treated like members, as in sizes.k.
TEST(Record, FieldErrors) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"title":"t"})", "missing field `url` at line 1 column 13"},
      {R"({"url":"a","src":"b"})", "duplicate field `url` at line 1 column 16"},
      {R"({"src":"a","src":"b"})", "duplicate field `url` at line 1 column 16"},
      {R"({"url":"a","seekable":null})",
       "seekable: invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"url":"a","seekable":"true"})",
       R"(seekable: invalid type: string "true", expected a boolean at line 1 column 28)"},
      {R"({"url":"a","tags":null})", "tags: invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"url":"a","tags":["x",1]})",
       "tags[1]: invalid type: integer `1`, expected a string at line 1 column 24"},
      {R"({"url":"a","inner":{}})", "inner: missing field `name` at line 1 column 21"},
      {R"({"url":"a","inner":{"name":"n","size":1.5}})",
       "inner.size: invalid type: floating point `1.5`, expected u32 at line 1 column 41"},
      {R"({"url":"a","sizes":{"k":"v"}})",
       R"(sizes.k: invalid type: string "v", expected i64 at line 1 column 27)"},
      {R"({"url":"a","progress":[1]})",
       "progress: invalid length 1, expected a tuple of size 2 at line 1 column 25"},
      {R"({"url":"a","progress":[1,2,3]})", "progress: trailing characters at line 1 column 28"},
      {R"({"url":"a","elapsed":-1})", "elapsed: negative duration at line 1 column 23"},
      {R"({"url":"a","elapsed":"1"})",
       R"(elapsed: invalid type: string "1", expected a number of seconds at line 1 column 24)"},
      {R"({"url":"a","raw":[1,})", "raw: expected value at line 1 column 21"},
      {R"({"url":"a","data":[1 2]})", "data: expected `,` or `]` at line 1 column 22"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Everything>(c.input), c.expected) << c.input;
}

// The last row shows that an explicit null for note reads as empty, so the key is gone when the
// record is written back.
TEST(Record, WriteNullsAndOmitNull) {
  EXPECT_EQ(json::to_string(Row{5, std::nullopt, std::nullopt}), R"({"id":5,"path":null})");
  EXPECT_EQ(json::to_string(Row{5, "p", "n"}), R"({"id":5,"path":"p","note":"n"})");
  EXPECT_EQ(error_of<Row>(R"({"id":1,"path":null,"note":null})"), R"(ok: {"id":1,"path":null})");
}

// The old string form is written back as an object. An array is refused because Legacy does not
// set accepts_array, and column 0 shows that nothing had been consumed by then.
TEST(Record, ReadHookForOlderForm) {
  EXPECT_EQ(error_of<Legacy>(R"("old")"), R"(ok: {"name":"old"})");
  EXPECT_EQ(error_of<Legacy>(R"({"name":"new","size":2})"), R"(ok: {"name":"new","size":2})");
  EXPECT_EQ(error_of<Legacy>(R"([1])"), "invalid type: sequence, expected struct Legacy at line 1 column 0");
}

// One bad record fails the list instead of being left out. The path names its index, and column 24
// is the closing brace where name was found to be missing.
TEST(Record, ListsOfRecordsFailWhole) {
  auto list = json::from_str<std::vector<Inner>>(R"([{"name":"a"},{"size":1}])");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().path(), "[1]");
  EXPECT_EQ(list.error().to_string(), "missing field `name` at line 1 column 24");
  EXPECT_EQ(json::to_string(std::vector<Inner>{}), "[]");
}

}  // namespace

namespace {

TEST(Record, EscapedKeysMatchAndNameThePath) {
  EXPECT_EQ(error_of<Inner>(R"({"n\u0061me":"a","s\u0069ze":"b\u0069g"})"),
            R"(size: invalid type: string "big", expected u32 at line 1 column 39)");
  EXPECT_EQ(error_of<Inner>(R"({"Name":"a"})"), "missing field `name` at line 1 column 12");
}

}  // namespace

namespace {

// The optional member comes before the required one, so the array form cannot be shortened: pos is
// reached only as the second element.
struct Mark {
  std::optional<std::string> title;
  double pos = 0;
};

}  // namespace

template <>
struct json::Fields<Mark> {
  static constexpr std::string_view name = "Mark";
  static constexpr bool accepts_array = true;
  static constexpr auto value =
      std::tuple{json::field("title", &Mark::title), json::field("pos", &Mark::pos)};
};

namespace {

// The length in the message is the number of elements given, not the index of the field that lacks
// one. null holds the place of title in [null,2], and the empty title is then left out on output.
TEST(Record, ArrayFormCountsElementsGiven) {
  EXPECT_EQ(error_of<Mark>("[]"),
            "invalid length 0, expected struct Mark with 2 elements at line 1 column 2");
  EXPECT_EQ(error_of<Mark>(R"(["t"])"),
            "invalid length 1, expected struct Mark with 2 elements at line 1 column 5");
  EXPECT_EQ(error_of<Mark>(R"([null,2])"), R"(ok: {"pos":2.0})");
  EXPECT_EQ(error_of<Mark>(R"([null,"x"])"),
            R"([1]: invalid type: string "x", expected f64 at line 1 column 9)");
}

}  // namespace

namespace {

// A member without a default constructor: the record is built from its fields.
class Handle {
 public:
  // Declaring this constructor removes the implicit default one, so a Handle can exist only with a
  // value.
  explicit Handle(std::string value) : value_(std::move(value)) {}
  const std::string& value() const { return value_; }

 private:
  std::string value_;
};
// The text passed to read_string becomes the expected part of the message: 7 gives "invalid type:
// integer `7`, expected a handle".
struct HandleCodec {
  static json::Result<Handle> read(json::Reader& r) {
    AGENT_ASSIGN_OR_RETURN(auto s, r.read_string("a handle"));
    return Handle(std::string(s));
  }
  static void write(json::Writer& w, const Handle& h) { w.string(h.value()); }
};

// The Handle member leaves Track without a default constructor as well, so a reader cannot start
// from an empty Track and fill it in.
struct Track {
  Handle handle;
  std::optional<std::string> label;
  std::int32_t weight = 1;
};

// Every element given, optionals as null.
struct Span {
  std::optional<std::int32_t> from;
  std::optional<std::int32_t> to;
};

}  // namespace

template <>
struct json::Fields<Track> {
  static constexpr std::string_view name = "Track";
  static constexpr bool accepts_array = true;
  // Elements after the first may be left off: ["a"] gives no label and a weight of 1. Messages
  // then state the range, "1 to 3 elements".
  static constexpr std::size_t array_min = 1;
  static constexpr auto value = std::tuple{
      json::field("handle", &Track::handle).alias("h").with_codec(HandleCodec{}),
      json::field("label", &Track::label),
      json::field("weight", &Track::weight).with_default(1),
  };
};

template <>
struct json::Fields<Span> {
  static constexpr std::string_view name = "Span";
  static constexpr bool accepts_array = true;
  // Both fields are optional, yet the array form must give both, with null for an empty one.
  // Objects are not bound by this, so {} is still accepted.
  static constexpr std::size_t array_min = 2;
  static constexpr auto value = std::tuple{json::field("from", &Span::from), json::field("to", &Span::to)};
};

namespace {

// With array_min set, surplus elements are read past and counted: ["a",null,2,[0]] is reported as
// length 4 at the closing bracket. Inner has no array_min, and there a surplus element gives
// "trailing characters" at once. The trailing comma keeps its own message, since no fourth element
// follows it.
TEST(Record, BuildsWithoutDefaultConstructorAndBoundsCountedArrays) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case tracks[] = {
      {R"({"h":"a"})", R"(ok: {"handle":"a","weight":1})"},
      {R"({"label":"x","handle":"a","weight":3})", R"(ok: {"handle":"a","label":"x","weight":3})"},
      {R"(["a"])", R"(ok: {"handle":"a","weight":1})"},
      {R"(["a",null,2])", R"(ok: {"handle":"a","weight":2})"},
      {R"({"label":"x"})", "missing field `handle` at line 1 column 13"},
      {R"({"h":"a","handle":"b"})", "duplicate field `handle` at line 1 column 17"},
      {R"({"h":7})", "handle: invalid type: integer `7`, expected a handle at line 1 column 6"},
      {R"([])", "invalid length 0, expected struct Track with 1 to 3 elements at line 1 column 2"},
      {R"(["a",null,2,[0]])",
       "invalid length 4, expected struct Track with 1 to 3 elements at line 1 column 16"},
      {R"(["a",null,2,])", "trailing comma at line 1 column 13"},
  };
  for (const auto& c : tracks) EXPECT_EQ(error_of<Track>(c.input), c.expected) << c.input;

  // Minimum and maximum are both 2 here, so the message gives a single number instead of a range.
  const Case spans[] = {
      {R"([null,2])", R"(ok: {"to":2})"},
      {R"({})", R"(ok: {})"},
      {R"([1])", "invalid length 1, expected struct Span with 2 elements at line 1 column 3"},
      {R"([1,2,3])", "invalid length 3, expected struct Span with 2 elements at line 1 column 7"},
  };
  for (const auto& c : spans) EXPECT_EQ(error_of<Span>(c.input), c.expected) << c.input;
}

}  // namespace
