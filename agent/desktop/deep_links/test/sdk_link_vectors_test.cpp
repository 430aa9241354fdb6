// Launch links as the web SDK writes them, signed by this side's rules and kept in a vector file
// that the SDK's own tests read: both sides must write the same signed text, or links are refused.
// AGENT_WRITE_TEST_VECTORS=1 rewrites the file from the table below.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "deep_links/signature.hpp"
#include "test_support/read_file.hpp"
#include "url/base64.hpp"

namespace deep_links {
namespace {

using Clock = std::chrono::system_clock;
using test_support::read_file;

// AGENT_SOURCE_DIR has to be a string literal, since the two parts are joined at compile time. The
// path points into the source tree, so a rewrite changes the kept file itself.
constexpr const char* kVectorFile =
    AGENT_SOURCE_DIR "/agent/desktop/deep_links/test/data/sdk-link-vectors.json";

// One row before signing: `pairs` holds decoded keys and values in link order, and `base` has no
// query yet.
struct Vector {
  std::string name;
  std::string base;
  url::QueryPairs pairs;
};

// What the SDK appends after its launch parameters on a desktop.
url::QueryPairs with_sdk_keys(url::QueryPairs pairs, std::string os) {
  // The time is fixed, which keeps the generated text the same on each run. With t=1767225600 and
  // e=60 the links are valid until 1767225660.
  pairs.insert(pairs.end(), {{"t", "1767225600"}, {"e", "60"}, {"os", std::move(os)}, {"v", "1"}});
  return pairs;
}

// The order of the rows is the order of the entries in the file.
std::vector<Vector> vectors() {
  const std::string streaming = "x-vantelo-agent-alt://link.service.invalid/streaming";
  const std::string download = "x-vantelo-agent-alt://link.service.invalid/downloading";
  auto windows = [](url::QueryPairs pairs) {
    auto all = with_sdk_keys(std::move(pairs), "Windows");
    all.emplace_back("res_domain", "app.service.invalid");
    return all;
  };
  return {
      {"streaming with a window size", streaming,
       windows({{"url",
                 "https://media.example/course/"
                 "a.mp4?_kxvo_item_cfg_=eyJvcmlnaW4iOiJodHRwczovL3NpdGUuZXhhbXBsZSJ9"},
                {"width", "1200"},
                {"height", "900"}})},
      {"tilde, star and space in values", streaming,
       windows({{"url", "https://media.example/~teacher/a*b.mp4?q=a%20b&r=x y"}, {"title", "a b*c~d"}})},
      {"two downloads keep their order", download,
       windows({{"url", "https://media.example/b.mp4"}, {"url", "https://media.example/a.mp4"}})},
      {"a link code instead of the URLs", download, windows({{"link", "Ab3_-x"}})},
      {"keys with characters to encode", streaming,
       with_sdk_keys({{"url", "https://m.example/x"}, {"k~e y*", "1"}, {"env", "dev"}, {"e2", "x"}},
                     "Windows")},
      {"non-ASCII text", streaming,
       windows({{"url", "https://m.example/%EA%B0%95%EC%9D%98.mp4"}, {"title", "강의 1/2 & 3=4%"}})},
  };
}

// EVP_Digest sets `size` to 32, and 32 bytes make 43 base64url characters without padding.
std::string sha256_b64(std::string_view text) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return url::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// ordered_json keeps members in insertion order, where plain json would sort them. The file is
// compared as text, so reordering the assignments below changes it.
nlohmann::ordered_json build_vectors() {
  auto all = nlohmann::ordered_json::array();
  for (const auto& v : vectors()) {
    // The link is serialised and parsed first, so the signed text comes from a link as the
    // receiver sees it, not from the raw pairs.
    const auto unsigned_link =
        url::Url::parse(v.base + "?" + url::form_urlencoded_serialize(v.pairs)).value();
    const auto text = signed_text(unsigned_link).value();
    auto pairs = nlohmann::ordered_json::array();
    // Pairs are arrays and not members of an object, because `url` may repeat and its order is
    // signed.
    for (const auto& [key, value] : v.pairs) pairs.push_back(nlohmann::ordered_json::array({key, value}));
    nlohmann::ordered_json entry;
    entry["name"] = v.name;
    entry["base"] = v.base;
    entry["pairs"] = pairs;
    entry["signedText"] = text;
    // `s` is added after the text was taken, as it is no part of what it signs. The base64url
    // alphabet needs no escaping in a query.
    entry["link"] = std::string(unsigned_link.href()) + "&s=" + sha256_b64(text);
    all.push_back(std::move(entry));
  }
  return all;
}

TEST(SdkLinkVectors, FileMatchesThisSide) {
  const auto expected = build_vectors().dump(2) + "\n";
  // The temporary stream closes at the end of its statement, so the read below sees the complete
  // new file.
  if (std::getenv("AGENT_WRITE_TEST_VECTORS")) {
    std::ofstream(kVectorFile, std::ios::binary) << expected;
  }
  EXPECT_EQ(read_file(kVectorFile), expected)
      << "run with AGENT_WRITE_TEST_VECTORS=1 to rewrite " << kVectorFile;
}

TEST(SdkLinkVectors, EveryLinkIsAcceptedAndRefusedWithOneByteChanged) {
  // The signing time in the vectors, used in place of the clock, so the links do not expire as the
  // test ages.
  const auto at = Clock::time_point(std::chrono::seconds(1767225600));
  for (const auto& vector : build_vectors()) {
    const auto text = vector["link"].get<std::string>();
    EXPECT_TRUE(sign_link_check(url::Url::parse(text).value(), at)) << text;
    // One byte of the first value changed (the character after the first "=").
    auto changed = text;
    // `base` holds no "=", so the first one belongs to the first pair. The "h" of "https" becomes
    // "H", and the "A" of the link code becomes "h": either way the byte really changes while the
    // link still parses.
    auto& byte = changed[changed.find('=') + 1];
    byte = byte == 'h' ? 'H' : 'h';
    EXPECT_FALSE(sign_link_check(url::Url::parse(changed).value(), at)) << changed;
  }
}

}  // namespace
}  // namespace deep_links
