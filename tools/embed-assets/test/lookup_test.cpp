// The lookup over a table embedded at build time from test/fixture.
#include "embedded_assets/lookup.hpp"

#include <string>

#include <gtest/gtest.h>

#include "test_support/read_file.hpp"

namespace embedded_assets {
// Declared by hand, so the name and namespace must match the table generated by the build or the
// test does not link.
std::span<const Entry> fixture_assets();

namespace {

// Keys start with a slash, so they append directly to the fixture folder.
std::string fixture_file(const std::string& key) { return test_support::read_file(FIXTURE_DIR + key); }

TEST(AssetLookup, EveryFileIsEmbeddedCompressedAndComesBackWhole) {
  const auto table = fixture_assets();
  // Without this count an empty table would pass, since the loop would check nothing. Adding or
  // removing a fixture file means changing it.
  ASSERT_EQ(table.size(), 10u);
  for (const auto& entry : table) {
    auto asset = lookup(table, entry.key);
    ASSERT_TRUE(asset) << entry.key;
    // Catches a lookup that falls back to the main page: the next check reads the file of the
    // returned key, so it would pass for the wrong asset too.
    EXPECT_EQ(asset->key, entry.key);
    EXPECT_EQ(asset->bytes, fixture_file(asset->key)) << entry.key;
  }
}

TEST(AssetLookup, PathsResolveByTheFallbackRules) {
  struct Case {
    std::string path;
    std::string key;
  };
  // A leading slash is optional, a folder resolves to its index.html with or without the trailing
  // slash, and an unknown path gets the main page. Matching is case-sensitive, as ASSETS/app.js
  // shows. Percent escapes are decoded first: %C3%A9 is the UTF-8 of é and finds /café.html
  // without its extension, while %E9 alone matches no key.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"tessaro/", "/tessaro/index.html"},
      {"/tessaro", "/tessaro/index.html"},
      {"updater", "/updater/index.html"},
      {"assets/app.js", "/assets/app.js"},
      {"video", "/index.html"},
      {"command/streaming", "/index.html"},
      {"assets/missing.png", "/index.html"},
      {"ASSETS/app.js", "/index.html"},
      {"caf%C3%A9", "/café.html"},
      {"caf%E9", "/index.html"},
      {"@lib/browser@4", "/@lib/browser@4"},
  };
  for (const auto& c : cases) {
    auto asset = lookup(fixture_assets(), c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
}

TEST(AssetLookup, MimeTypesFollowTheExtensionElseTheContent) {
  struct Case {
    std::string path;
    std::string type;
  };
  const Case cases[] = {
      {"index.html", "text/html"},         {"assets/app.js", "text/javascript"},
      {"assets/style.css", "text/css"},    {"icon.svg", "image/svg+xml"},
      {"tessaro/sprite.png", "image/png"}, {".gitignore", "text/plain"},
      {"@lib/browser@4", "text/plain"},
  };
  for (const auto& c : cases) {
    auto asset = lookup(fixture_assets(), c.path);
    ASSERT_TRUE(asset) << c.path;
    EXPECT_EQ(asset->mime_type, c.type) << c.path;
  }
  // These names have no extension, so the type must come from the bytes.
  EXPECT_EQ(mime_type_of("/logo", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(mime_type_of("/page", "<!DOCTYPE html><p>"), "text/html");
  // The explicit length is needed because the first byte is NUL; a plain literal would become an
  // empty string.
  EXPECT_EQ(mime_type_of("/blob", std::string("\x00\x01\xff", 3)), "application/octet-stream");
}

// A file of neither extension nor signature is text only when it is whole UTF-8 without NUL.
TEST(AssetLookup, UnknownContentIsTextOnlyWhenItIsValidUtf8) {
  // The accepted accents and symbols cover sequences of two, three and four bytes. ED A0 80 has
  // the shape of a three-byte sequence but encodes the surrogate U+D800, which UTF-8 forbids. The
  // NUL case passes its length, 3 + 1 + 6 = 10, to keep the bytes after the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain words\n", "text/plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "text/plain"},
      // A four-byte sequence cut after three bytes: as long as the replacement character.
      {"smile \xF0\x9F\x98", "application/octet-stream"},
      {"\xF0\x9F\x98 smile", "application/octet-stream"},
      {"cut \xE2\x82", "application/octet-stream"},
      {"lone \x80", "application/octet-stream"},
      {"\xED\xA0\x80 surrogate", "application/octet-stream"},
      {std::string("nul\0inside", 10), "application/octet-stream"},
  };
  for (const auto& [bytes, type] : cases) EXPECT_EQ(mime_type_of("/notes", bytes), type) << bytes;
}

TEST(AssetLookup, WithoutAMainPageAnUnknownPathFindsNothing) {
  const auto table = fixture_assets();
  // Only the root page is left out, so tessaro/ still finds its own index.html while paths that
  // relied on the fallback find nothing.
  std::vector<Entry> without_index;
  for (const auto& e : table)
    if (e.key != "/index.html") without_index.push_back(e);
  EXPECT_FALSE(lookup(without_index, "video"));
  EXPECT_FALSE(lookup(without_index, ""));
  EXPECT_TRUE(lookup(without_index, "tessaro/"));
  EXPECT_FALSE(lookup({}, "index.html"));
}

}  // namespace
}  // namespace embedded_assets
