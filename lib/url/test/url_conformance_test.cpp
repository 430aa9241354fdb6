// Runs the shared URL conformance data (loaded at test time) through the parser.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support/read_file.hpp"
#include "url/url.hpp"

namespace {

using nlohmann::json;

unsigned hex4(const std::string& s, std::size_t at) {
  return static_cast<unsigned>(std::stoul(s.substr(at, 4), nullptr, 16));
}

// The data holds lone UTF-16 surrogates, which a browser turns into U+FFFD before parsing;
// do the same at the JSON text level so the JSON reader accepts them.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] != 'u' || i + 5 >= text.size()) {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    const unsigned unit = hex4(text, i + 2);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 11 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const unsigned next = hex4(text, i + 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out += "\\uFFFD";
    } else {
      out.append(text, i, 6);
    }
    i += 5;
  }
  return out;
}

json load_cases() {
  const auto text = test_support::read_file(std::string(AGENT_SHARED_DIR) + "/testdata/url/urltestdata.json");
  if (text.empty()) return json::array();
  return json::parse(replace_lone_surrogates(text));
}

std::string describe(const json& c) {
  std::string out = "input=" + c["input"].dump();
  if (c.contains("base")) out += " base=" + c["base"].dump();
  return out;
}

TEST(UrlConformance, EveryCaseOfTheSharedData) {
  const json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  ASSERT_GT(cases.size(), 100u) << "conformance data not found";
  int checked = 0;
  int failed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // comments
    ++checked;
    const std::string input = c["input"].get<std::string>();
    std::optional<url::Url> base;
    if (c.contains("base") && !c["base"].is_null()) {
      auto parsed = url::Url::parse(c["base"].get<std::string>());
      if (!parsed) {
        ADD_FAILURE() << "base does not parse: " << describe(c);
        ++failed;
        continue;
      }
      base = std::move(*parsed);
    }
    const auto result = url::Url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      if (result) {
        ADD_FAILURE() << "expected failure: " << describe(c) << " got " << result->href();
        ++failed;
      }
      continue;
    }
    if (!result) {
      ADD_FAILURE() << "unexpected failure (" << result.error().debug() << "): " << describe(c);
      ++failed;
      continue;
    }
    const url::Url& u = *result;
    bool ok = true;
    auto check = [&](const char* key, std::string_view actual) {
      if (!c.contains(key)) return;
      const auto expected = c[key].get<std::string>();
      if (expected != actual) {
        ADD_FAILURE() << key << ": expected " << json(expected).dump() << " got "
                      << json(std::string(actual)).dump() << " for " << describe(c);
        ok = false;
      }
    };
    check("href", u.href());
    check("origin", u.origin());
    check("protocol", u.protocol());
    check("username", u.username());
    check("password", u.password());
    check("host", u.host());
    check("hostname", u.hostname());
    check("port", u.port());
    check("pathname", u.pathname());
    check("search", u.search());
    check("hash", u.hash());
    if (c.contains("searchParams")) {
      std::string serialized = url::form_urlencoded_serialize(u.query_pairs());
      check("searchParams", serialized);
    }
    // Serialisation is a fixed point of parsing.
    const auto again = url::Url::parse(u.href());
    if (!again || again->href() != u.href()) {
      ADD_FAILURE() << "href does not re-parse to itself: " << u.href();
      ok = false;
    }
    if (!ok) ++failed;
  }
  RecordProperty("cases", checked);
  EXPECT_EQ(failed, 0) << "of " << checked << " cases";
  std::printf("url conformance: %d of %d cases pass\n", checked - failed, checked);
}

}  // namespace
