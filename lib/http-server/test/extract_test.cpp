/*
 * Checks with tables of inputs how the parts of a request become typed values or refusals: a JSON
 * body, a query string and a path parameter. Each test builds a Request in memory, calls the
 * extractor and compares either the value or the status and text of the refusal. The input types
 * below describe themselves to the extractors, one through a json::Fields specialization and the
 * other through from_query.
 */
#include "http_server/extract.hpp"

#include <gtest/gtest.h>

namespace {

struct IdsInput {
  std::vector<std::int64_t> ids;
};

// Each take gives a result in two layers: the outer one fails for a refused value or a repeated
// key, and the inner one is empty when the key is absent, which here becomes an empty session or
// false.
struct FlagQuery {
  std::string session;
  bool pd = false;
  static std::expected<FlagQuery, http_server::QueryError> from_query(const http_server::QueryPairs& q) {
    FlagQuery out;
    auto session = q.take("playback-session");
    if (!session) return std::unexpected(session.error());
    out.session = session->value_or("");
    auto pd = q.take_bool("pd");
    if (!pd) return std::unexpected(pd.error());
    out.pd = pd->value_or(false);
    return out;
  }
};

}  // namespace

template <>
struct json::Fields<IdsInput> {
  static constexpr std::string_view name = "IdsInput";
  // Lets the struct also be written as an array of its field values: `[[4,5]]` gives ids 4 and 5,
  // while `[]` is refused for having no element.
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("ids", &IdsInput::ids)};
};

namespace http_server {
namespace {

Request json_request(std::string content_type, std::string body) {
  Request req;
  req.method = "POST";
  req.target = "/x";
  // An empty content type adds no header at all, which is how the table covers a request without
  // one.
  if (!content_type.empty()) req.headers.add("Content-Type", std::move(content_type));
  req.body = std::move(body);
  return req;
}

// The refusals fall into three groups: 415 for the content type, 400 for text that is not valid
// JSON, and 422 for valid JSON that does not fit IdsInput.
TEST(JsonBody, AcceptsOrRefusesWithTheStatusAndReason) {
  struct Case {
    std::string content_type;
    std::string body;
    int status;  // 0: accepted
    std::string reason_or_ids;
  };
  // Columns count from 1. In `{"ids":[1]} x` the object closes at column 11 and the stray `x`
  // stands at 13; in `{"ids":["7"]}` the refused string ends at column 11. The integer
  // 9223372036854775808 is one more than an i64 can hold, so it is good JSON and fails only for
  // its type, with 422.
  const Case cases[] = {
      {"application/json", R"({"ids":[1,2]})", 0, "1,2"},
      {"application/json; charset=utf-8", R"( {"ids":[]} )", 0, ""},
      {"application/ld+json", R"({"ids":[3],"other":{"a":[1]}})", 0, "3"},
      {"Application/JSON", R"([[4,5]])", 0, "4,5"},
      {"", R"({"ids":[1]})", 415, "Expected request with `Content-Type: application/json`"},
      {"text/plain", R"({"ids":[1]})", 415, "Expected request with `Content-Type: application/json`"},
      {"application/jsonx", R"({"ids":[1]})", 415, "Expected request with `Content-Type: application/json`"},
      {"application/json", R"({"ids":[1])", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 10"},
      {"application/json", R"({"ids":[1]} x)", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 13"},
      // The text is judged whole before its values: a cut or a tail after a value that does not
      // fit is still a syntax error.
      {"application/json", R"({"ids":["7"])", 400,
       "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 12"},
      {"application/json", R"({"ids":"x"} ])", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 13"},
      {"application/json", R"([{"ids":[1]}, tru)", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 17"},
      {"application/json", R"({})", 422,
       "Failed to deserialize the JSON body into the target type: missing field `ids` at line 1 column 2"},
      {"application/json", R"({"ids":[],"ids":[]})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `ids` at line 1 column 15"},
      {"application/json", R"([])", 422,
       "Failed to deserialize the JSON body into the target type: invalid length 0, expected struct "
       "IdsInput with 1 element at line 1 column 2"},
      {"application/json", R"({"ids":["7"]})", 422,
       "Failed to deserialize the JSON body into the target type: ids[0]: invalid type: string \"7\", "
       "expected i64 at line 1 column 11"},
      {"application/json", R"({"ids":[9223372036854775808]})", 422,
       "Failed to deserialize the JSON body into the target type: ids[0]: invalid value: integer "
       "`9223372036854775808`, expected i64 at line 1 column 27"},
      {"application/json", R"(7)", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: integer `7`, expected "
       "struct IdsInput at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto got = json_body<IdsInput>(json_request(c.content_type, c.body));
    if (c.status == 0) {
      // The message is built only when the assertion fails, so error() is not called on a result
      // that holds a value.
      ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error().body;
      std::string ids;
      // Joins the ids with commas: 1 and 2 compare as `1,2`, and an empty list as an empty string.
      for (auto id : got->ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
      EXPECT_EQ(ids, c.reason_or_ids) << c.body;
    } else {
      // Must stop the test here, since the checks below read error().
      ASSERT_FALSE(got.has_value()) << c.body;
      EXPECT_EQ(got.error().status, c.status) << c.body;
      EXPECT_EQ(got.error().body, c.reason_or_ids) << c.body;
      EXPECT_EQ(got.error().headers.get("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(JsonBody, ABodyPastTheLimitIs413) {
  Request req = json_request("application/json", "");
  // The content type is right and the body is empty, which would otherwise be a syntax error, so a
  // 413 can come only from this state.
  req.body_state = BodyState::TooLarge;
  auto got = json_body<IdsInput>(req);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().status, 413);
  // Only the start of the text is checked, so its ending may change without breaking the test.
  EXPECT_TRUE(got.error().body.starts_with("Failed to buffer the request body"));
}

TEST(Query, ReadsKeysOnceAndRefusesWith400) {
  struct Case {
    std::optional<std::string> query;
    std::string expect;  // "session|pd" or the refusal text
  };
  // Both `%20` and `+` decode to a space. The repeated `other` passes because from_query never
  // takes it, while the repeated `pd` is refused. A flag must be exactly `true` or `false`: `1`,
  // `True` and an empty value are errors, but an absent key is not.
  const Case cases[] = {
      {std::nullopt, "|0"},
      {"playback-session=a%20b+c&other=1&other=2", "a b c|0"},
      {"pd=true&playback-session=", "|1"},
      {"pd=1", "Failed to deserialize query string: pd: provided string was not `true` or `false`"},
      {"pd=", "Failed to deserialize query string: pd: provided string was not `true` or `false`"},
      {"pd=True", "Failed to deserialize query string: pd: provided string was not `true` or `false`"},
      {"pd=true&pd=false", "Failed to deserialize query string: duplicate field `pd`"},
  };
  for (const auto& c : cases) {
    Request req;
    req.method = "GET";
    // A row without a query gives a target with no `?` at all.
    req.target = c.query ? "/s?" + *c.query : "/s";
    auto got = query<FlagQuery>(req);
    // No row says which outcome it expects. A wrong one still fails, because a value such as `|1`
    // never equals a refusal text.
    if (got) {
      EXPECT_EQ(got->session + "|" + (got->pd ? "1" : "0"), c.expect) << req.target;
    } else {
      EXPECT_EQ(got.error().status, 400) << req.target;
      EXPECT_EQ(got.error().body, c.expect) << req.target;
    }
  }
}

TEST(PathParameter, ReadsA64BitIntegerOrRefuses) {
  struct Case {
    std::string value;
    std::optional<std::int64_t> expect;
  };
  // The second row is the smallest i64, and the third is one past the largest. One leading plus is
  // accepted, so `+5` gives 5, but a digit must follow it: `+`, `+-5` and `++5` are refused.
  const Case cases[] = {{"42", 42},
                        {"-9223372036854775808", INT64_MIN},
                        {"9223372036854775808", std::nullopt},
                        {"abc", std::nullopt},
                        {"", std::nullopt},
                        {"1.5", std::nullopt},
                        {"+5", 5},
                        {"+", std::nullopt},
                        {"+-5", std::nullopt},
                        {"++5", std::nullopt}};
  for (const auto& c : cases) {
    Request req;
    // Stores the parameter directly, so no route matching takes part in the test.
    req.params.emplace_back("id", c.value);
    auto got = path_i64(req, "id");
    if (c.expect) {
      // A refusal would turn into 0 here, which no row expects, so it still fails the comparison.
      EXPECT_EQ(got.value_or(0), *c.expect) << c.value;
    } else {
      ASSERT_FALSE(got.has_value()) << c.value;
      EXPECT_EQ(got.error().status, 400);
      // The refusal repeats the value as it was given; for the empty one, nothing stands between
      // the backquotes.
      EXPECT_EQ(got.error().body, "Invalid URL: Cannot parse `" + c.value + "` to a `i64`");
    }
  }
}

}  // namespace
}  // namespace http_server
