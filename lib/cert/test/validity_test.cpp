/*
 * Tests which certificate of a bundle decides its validity and how the time bounds are compared.
 * The fixture issues a leaf with a known two-hour window, and the cases vary either the moment
 * asked about or the order of the PEM blocks.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cert/bundle.hpp"
#include "support/cert_env.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

class ValidityTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  // Whole seconds, as certificates store them.
  Clock::time_point start = std::chrono::floor<std::chrono::seconds>(Clock::now()) - 1h;
  // The window spans about an hour on each side of now: at 12:00:00.4 it runs from 11:00:00 to
  // 13:00:00. Checks against the current time therefore pass without depending on how fast the
  // test runs.
  Clock::time_point end = start + 2h;
  test_http::TlsIdentity leaf = env.issue({.not_before = start, .not_after = end});

  cert::CertBundle bundle_of(const std::string& text) const {
    return *cert::decrypt_bundle(env.encrypt(text));
  }
};

TEST_F(ValidityTest, TheFirstCertificateThatIsNotACaDecidesWithBothBoundsIncluded) {
  const auto ca_then_leaf = bundle_of(env.ca.ca_cert_pem() + leaf.leaf_pem);
  struct Case {
    const char* name;
    Clock::time_point now;
    bool valid;
  };
  // The microsecond case catches a comparison that first cuts the time to whole seconds, which
  // would still accept end + 1us.
  const std::vector<Case> cases = {
      {"inside", start + 30min, true},
      {"at notBefore", start, true},
      {"a second before notBefore", start - 1s, false},
      {"at notAfter", end, true},
      {"a second after notAfter", end + 1s, false},
      {"a microsecond after notAfter", end + 1us, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cert::is_certificate_valid(ca_then_leaf, c.now), c.valid) << c.name;
  EXPECT_TRUE(cert::is_certificate_valid(ca_then_leaf));
}

TEST_F(ValidityTest, BundlesWithoutAReadableLeafAreNotValid) {
  const auto expired = env.expired();
  const std::string garbage = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // Order matters: the first certificate that is not a CA settles the answer. A valid leaf cannot
  // rescue an expired or unreadable one before it, and garbage after a valid leaf does no harm.
  const std::vector<Case> cases = {
      {"no certificate", leaf.key_pem, false},
      {"CA only", env.ca.ca_cert_pem(), false},
      {"expired leaf", expired.leaf_pem + env.ca.ca_cert_pem(), false},
      {"expired leaf first, valid one after", expired.leaf_pem + leaf.leaf_pem, false},
      {"garbage before the leaf", garbage + leaf.leaf_pem, false},
      {"garbage after the leaf", leaf.leaf_pem + garbage, true},
  };
  for (const auto& c : cases) EXPECT_EQ(cert::is_certificate_valid(bundle_of(c.text)), c.valid) << c.name;
}

}  // namespace
