/*
 * Checks the text a link's signature covers and the rules by which a signed link is accepted at a
 * given time. The helpers play the signing page: they build a link from a query, take its signed
 * text, hash it with SHA-256 and append the base64url digest as `s`. The check then gets that link
 * together with an explicit time, so no result depends on the clock. The worked examples fix the
 * text itself as literals, since links signed through signed_text would agree with the check even
 * if both changed together.
 */
#include "deep_links/signature.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "url/base64.hpp"

namespace deep_links {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

Clock::time_point at(std::int64_t unix_seconds) { return Clock::time_point(seconds(unix_seconds)); }

// The result has 43 characters, as a 32-byte digest is written without padding.
std::string sha256_b64(std::string_view text) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return url::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// The query goes in as it stands, so callers must percent-encode values themselves.
url::Url link_of(std::string_view query) {
  return url::Url::parse("x-vantelo-agent://app.link.test/stream?" + std::string(query)).value();
}

// The query with `s` added as the page would sign it.
url::Url signed_link(std::string query) {
  // The query needs a usable `t`, or there is no text to sign. In that case the expectation
  // reports the query and value_or keeps the helper from throwing.
  const auto text = signed_text(link_of(query));
  EXPECT_TRUE(text.has_value()) << query;
  return link_of(query + "&s=" + sha256_b64(text.value_or("")));
}

// The text is made of the pairs without `s`, sorted by key and form-encoded again, then "." and
// the time as a number. In the first row v, os, e, t, width become e, os, t, v, width, followed by
// ".1000".
TEST(SignedText, WorkedExamples) {
  struct Case {
    std::string query;
    std::string text;
  };
  const Case cases[] = {
      {"v=1&os=Windows&e=60&t=1000&width=1200&s=x", "e=60&os=Windows&t=1000&v=1&width=1200.1000"},
      // A leading plus: the pair keeps its text, the time is written as the number.
      {"v=1&os=Windows&e=60&t=%2B1000", "e=60&os=Windows&t=%2B1000&v=1.1000"},
      // Equal keys keep their link order; values take no part in the order.
      {"url=b&t=5&url=a", "t=5&url=b&url=a.5"},
      {"t=5&url=https%3A%2F%2Fh%2Fa%26b%3Dc%25", "t=5&url=https%3A%2F%2Fh%2Fa%26b%3Dc%25.5"},
      // A plus in a value is a space, written back as "+"; "*" stays and "~" is encoded.
      {"t=5&title=a+b*~", "t=5&title=a+b*%7E.5"},
      // A key that is a prefix of another comes first.
      {"ab=1&a=2&t=5", "a=2&ab=1&t=5.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_text(link_of(c.query)), c.text) << c.query;
  // Without a `t`, or with a negative one, there is no signed text at all.
  EXPECT_EQ(signed_text(link_of("v=1")), std::nullopt);
  EXPECT_EQ(signed_text(link_of("t=-1")), std::nullopt);
}

TEST(SignLinkCheck, WorkedExampleIsAccepted) {
  // The signed text is spelled out here instead of taken from signed_text, which ties the check to
  // the format itself.
  const auto link = link_of("v=1&os=Windows&e=60&t=1000&width=1200&s=" +
                            sha256_b64("e=60&os=Windows&t=1000&v=1&width=1200.1000"));
  EXPECT_TRUE(sign_link_check(link, at(1000)));
  EXPECT_TRUE(sign_link_check(link, at(1060)));
}

TEST(SignLinkCheck, ValidUntilExpiryInclusive) {
  const auto link = signed_link("v=1&os=Windows&e=60&t=1000&url=https%3A%2F%2Fm%2Fa");
  EXPECT_TRUE(sign_link_check(link, at(1059)));
  EXPECT_TRUE(sign_link_check(link, at(1060)));
  // The expiry is t + e = 1000 + 60 = 1060. One millisecond later is already too late, so the
  // current time must not be cut to whole seconds before comparing.
  EXPECT_FALSE(sign_link_check(link, at(1060) + std::chrono::milliseconds(1)));
  EXPECT_FALSE(sign_link_check(link, at(1061)));
}

TEST(SignLinkCheck, SigningTimeMayLieAheadOnlyALittle) {
  const SignCheckOptions options;
  const auto link = signed_link("v=1&os=Windows&e=60&t=10000");
  // The limit itself is still accepted, one second beyond it is not.
  EXPECT_TRUE(sign_link_check(link, at(10000) - options.max_time_ahead, options));
  EXPECT_FALSE(sign_link_check(link, at(10000) - options.max_time_ahead - seconds(1), options));
  // This `t` fits an unsigned 64-bit number but no signed one. It has to count as far ahead and
  // must not wrap to a time in the past.
  const auto far = signed_link("v=1&os=Windows&e=60&t=18446744073709551000");
  EXPECT_FALSE(sign_link_check(far, at(1000)));
}

TEST(SignLinkCheck, PlatformOfTheServiceOrOfThisMachine) {
  // The letter case of the platform name does not matter.
  for (const auto* os : {"Windows", "WINDOWS", "windows"}) {
    EXPECT_TRUE(sign_link_check(signed_link(std::string("v=1&e=60&t=1000&os=") + os), at(1000))) << os;
  }
  const auto here = std::string(running_platform());
  EXPECT_TRUE(sign_link_check(signed_link("v=1&e=60&t=1000&os=" + here), at(1000)));
  for (const auto* os : {"macOS", "", "windows10", "W%C4%B0NDOWS"}) {
    EXPECT_FALSE(sign_link_check(signed_link(std::string("v=1&e=60&t=1000&os=") + os), at(1000))) << os;
  }
}

TEST(SignLinkCheck, MalformedOrAlteredLinksAreRefused) {
  const std::string good = "v=1&os=Windows&e=60&t=1000&url=https%3A%2F%2Fm%2Fa";
  const auto sig = sha256_b64(signed_text(link_of(good)).value());
  // Shows that the unaltered link passes, so that the refusals below come from what each row
  // changes.
  ASSERT_TRUE(sign_link_check(link_of(good + "&s=" + sig), at(1000)));

  std::string standard_alphabet = sig;
  for (auto& c : standard_alphabet) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // Rows with a signature reuse the digest of `good`, whole, cut or extended, instead of signing
  // their own query.
  const std::string cases[] = {
      good,                                                       // no signature
      good + "&s=" + sig + "%3D",                                 // padding
      good + "&s=" + sig.substr(0, 42),                           // too short
      good + "&s=" + sig + "AAAA",                                // too long
      good + "&s=" + sig + "&width=1",                            // a key added after signing
      good + "&s=" + sig + "&s=" + sig.substr(1),                 // the last s counts
      "os=Windows&e=60&t=1000&url=https%3A%2F%2Fm%2Fa&s=" + sig,  // no v
      "v=1&e=60&t=1000&url=https%3A%2F%2Fm%2Fa&s=" + sig,         // no os
      "v=1&os=Windows&t=1000&url=https%3A%2F%2Fm%2Fa&s=" + sig,   // no e
      "v=1&os=Windows&e=60&t=1000&url=https%3A%2F%2Fm%2Fb&s=" + sig,
      "v=1&os=Windows&e=-60&t=1000&url=https%3A%2F%2Fm%2Fa&s=" + sig,
      "v=1&os=Windows&e=6x&t=1000&url=https%3A%2F%2Fm%2Fa&s=" + sig,
      "v=1&os=Windows&e=60&t=%2B&url=https%3A%2F%2Fm%2Fa&s=" + sig,
      "v=1&os=Windows&e=18446744073709551616&t=1000&s=" + sig,
      "v=1&os=Windows&e=18446744073709551615&t=1000&s=" + sig,
  };
  for (const auto& query : cases) EXPECT_FALSE(sign_link_check(link_of(query), at(1000))) << query;
  // A digest with neither "-" nor "_" reads the same in both alphabets, which leaves nothing to
  // refuse. Otherwise the value is percent-encoded, because a bare "+" in a query would be read as
  // a space.
  if (standard_alphabet != sig) {
    EXPECT_FALSE(sign_link_check(
        link_of(good + "&s=" + url::percent_encode(standard_alphabet, url::EncodeSet::kComponent)),
        at(1000)));
  }
}

TEST(SignLinkCheck, TwoSignaturesCompareTheLast) {
  const std::string good = "v=1&os=Windows&e=60&t=1000";
  const auto sig = sha256_b64(signed_text(link_of(good)).value());
  // The signed text leaves out both `s` pairs, so the wrong first one does not disturb the digest.
  EXPECT_TRUE(sign_link_check(link_of(good + "&s=wrong&s=" + sig), at(1000)));
}

TEST(SignLinkCheck, UrlOrderIsSigned) {
  const auto link = signed_link("v=1&os=Windows&e=60&t=1000&url=a&url=b");
  auto swapped = link;
  auto query = std::string(*link.query());
  const auto a = query.find("url=a&url=b");
  // Both texts are 11 characters long. Sorting by key keeps equal keys in link order, so the swap
  // changes the signed text although the set of pairs is the same.
  query.replace(a, 11, "url=b&url=a");
  swapped.set_query(query);
  EXPECT_TRUE(sign_link_check(link, at(1000)));
  EXPECT_FALSE(sign_link_check(swapped, at(1000)));
}

}  // namespace
}  // namespace deep_links
