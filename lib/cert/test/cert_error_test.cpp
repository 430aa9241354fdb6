#include "cert/cert_error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cert/tls_server_config.hpp"

namespace {

// The debug forms quote their detail as every other error of the agent does, so that a detail
// taken from a server or a file can neither forge nor garble a line.
TEST(CertErrorForms, DebugFormsQuoteTheirDetail) {
  struct Case {
    std::string debug;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {cert::CertError::fetch("timed out").debug(), R"(Fetch("timed out"))"},
      {cert::CertError::io("a \"b\"\n\x1b[31m").debug(), R"(Io("a \"b\"\n\u{1b}[31m"))"},
      {cert::CertError::decrypt().debug(), R"(Decrypt("Unpad Error"))"},
      {cert::CertError::pem(std::string("x\0y\x7f", 4)).debug(), R"(Pem("x\u{0}y\u{7f}"))"},
      {cert::TlsConfigError::context("bad\tkey\\").debug(), R"(Context("bad\tkey\\"))"},
      {cert::TlsConfigError::no_private_key().debug(), "NoPrivateKey"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.debug, c.expected);
}

}  // namespace
