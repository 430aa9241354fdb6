/*
 * Builds encrypted bundle files by hand and checks what decrypt_bundle makes of them, then how the
 * PEM text is sorted into certificates and keys and written out again. Inputs are made from the
 * inside out: PEM text, gzip, padding to 16-byte blocks, encryption under the environment's
 * secret. Spoiling one layer while the layers around it stay sound shows which kind of error that
 * layer reports. The environment installs its secret in the library's settings, which is why most
 * calls pass only the file.
 */
#include "cert/bundle.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cert_env.hpp"

namespace {

using fake_cert_host::encrypt_blocks;
using fake_cert_host::gzip;
using fake_cert_host::pkcs7_pad;

// The order of the members matters: leaf is issued by env's CA, so env has to be constructed
// first.
class BundleTest : public ::testing::Test {
 protected:
  cert_test::CertEnv env;
  test_http::TlsIdentity leaf = env.issue();
};

// The gzip member of `text` with its trailer's CRC damaged.
std::string gzip_with_bad_crc(std::string_view text) {
  std::string packed = gzip(text);
  // A gzip member ends in eight bytes, the CRC-32 and then the length, so size - 8 is the first
  // CRC byte. Flipping one bit there leaves the compressed data and the length intact, and only
  // the checksum comparison can fail.
  packed[packed.size() - 8] ^= 0x01;
  return packed;
}

TEST_F(BundleTest, JudgesEachLayerOfTheFile) {
  const std::string text = env.bundle_text(leaf);
  struct Case {
    const char* name;
    std::string file;
    cert_test::CertErrorKind error;  // null: decrypts
  };
  // Encrypts the plaintext without adding padding, so a case decides for itself what the last
  // bytes are.
  auto with_plaintext = [&](std::string plain) { return encrypt_blocks(plain, env.secret); };
  const std::string packed = gzip(text);
  // The packed text, filler, then `tail` as the last bytes of the last block.
  auto ending = [&](std::string_view tail) {
    // The filler brings the total to a multiple of 16: with 100 packed bytes and a tail of 1,
    // eleven 'x' are added and the plaintext is 112 bytes long.
    std::string plain = packed;
    while ((plain.size() + tail.size()) % 16 != 0) plain += 'x';
    return plain + std::string(tail);
  };
  const fake_cert_host::TestSecret other = fake_cert_host::TestSecret::random();
  // Ordered from the outer layer inwards. Seventeen bytes are not whole blocks. A padding length
  // must be 1 to 16, so 0 and 0x11 fail, and in 04 03 04 04 the last byte claims four padding
  // bytes of which one differs. Padding of 16 is a whole block of its own. Cutting 12 bytes
  // removes the gzip trailer and four bytes before it. The byte 0xe9 followed by a newline is not
  // valid UTF-8. The last three cases pass every outer layer and fail in the PEM text.
  const std::vector<Case> cases = {
      {"empty", "", cert_test::kDecrypt},
      {"17 bytes", std::string(17, 'a'), cert_test::kDecrypt},
      {"last byte 0", with_plaintext(ending(std::string(1, '\0'))), cert_test::kDecrypt},
      {"last byte above 16", with_plaintext(ending("\x11")), cert_test::kDecrypt},
      {"last byte 4 after other bytes", with_plaintext(ending("\x04\x03\x04\x04")), cert_test::kDecrypt},
      {"padding 16", with_plaintext(ending(std::string(16, '\x10'))), nullptr},
      {"good", env.encrypt(text), nullptr},
      {"bytes after the gzip member", with_plaintext(pkcs7_pad(packed + "trailing bytes")), nullptr},
      {"a second gzip member", with_plaintext(pkcs7_pad(packed + gzip("-----BEGIN JUNK"))), nullptr},
      {"truncated gzip", with_plaintext(pkcs7_pad(packed.substr(0, packed.size() - 12))), cert_test::kIo},
      {"gzip trailer mismatch", with_plaintext(pkcs7_pad(gzip_with_bad_crc(text))), cert_test::kIo},
      {"not gzip", with_plaintext(pkcs7_pad(text)), cert_test::kIo},
      {"not UTF-8", env.encrypt("caf\xe9\n" + text), cert_test::kIo},
      {"block without end", env.encrypt(text + "-----BEGIN CERTIFICATE-----\nAAAA\n"), cert_test::kPem},
      {"end label differs", env.encrypt("-----BEGIN CERTIFICATE-----\nAAAA\n-----END KEY-----\n"),
       cert_test::kPem},
      {"body not base64", env.encrypt("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n"),
       cert_test::kPem},
  };
  for (const auto& c : cases) {
    const auto result = cert::decrypt_bundle(c.file);
    if (!c.error) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().debug();
      // The text holds the leaf, the CA certificate and one key; what follows the first gzip
      // member must not change these counts.
      EXPECT_EQ(result->certs.size(), 2u) << c.name;
      EXPECT_EQ(result->keys.size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      // The case holds a pointer to a member function, so this asks the error whether it is of the
      // expected kind.
      EXPECT_TRUE((result.error().*c.error)()) << c.name << ": " << result.error().debug();
    }
  }
  EXPECT_EQ(cert::decrypt_bundle("").error().to_string(), "decrypt error: Unpad Error");
  // Only failure is checked, not its kind: under a wrong key the padding still checks out about
  // once in 256 times, and then a later layer reports the error.
  EXPECT_FALSE(cert::decrypt_bundle(env.encrypt(text),
                                    *cert::BundleSecret::from_hex(other.key_hex(), other.iv_hex())));
}

TEST_F(BundleTest, SortsBlocksAndRelabelsEveryKindOfKey) {
  // The same key in a second form, with PEM headers and an encrypted body, so one bundle carries
  // two differently labelled keys.
  const std::string legacy =
      fake_cert_host::key_in_form(leaf.key_pem, fake_cert_host::KeyForm::EncryptedLegacy);
  const std::string text =
      "Certificates for the local host.\n" + env.ca.ca_cert_pem() + "between\n" + leaf.leaf_pem +
      "-----BEGIN X509 CERTIFICATE-----\nAAAA\n-----END X509 CERTIFICATE-----\n"
      "-----BEGIN certificate-----\nAAAA\n-----END certificate-----\n" +
      leaf.key_pem + legacy + "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\nthe end";
  const auto bundle = cert::decrypt_bundle(env.encrypt(text));
  ASSERT_TRUE(bundle) << bundle.error().debug();

  // Of the seven blocks four are kept. The match on the certificate label is exact, so "X509
  // CERTIFICATE" and the lower-case "certificate" are passed over, as are the public key and the
  // prose between blocks.
  ASSERT_EQ(bundle->certs.size(), 2u);
  EXPECT_EQ(bundle->certs[0].tag, "CERTIFICATE");
  ASSERT_EQ(bundle->keys.size(), 2u);
  for (const auto& key : bundle->keys) {
    EXPECT_EQ(key.tag, "PRIVATE KEY");
    EXPECT_TRUE(key.headers.empty());
  }
  // The legacy key's headers are gone but its body is the encrypted one, as it stood.
  EXPECT_NE(legacy.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_NE(bundle->keys[0].body, bundle->keys[1].body);
  // Written back, the text reads the same again.
  const auto again = cert::decrypt_bundle(env.encrypt(cert::certs_pem(*bundle) + cert::key_pem(*bundle)));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *bundle);
}

TEST_F(BundleTest, WritesPemWithCrLfLinesOf64AndAnEmptyLineBetweenBlocks) {
  cert::CertBundle bundle;
  // 100 bytes become 136 base64 characters, written as lines of 64, 64 and 8. Three bytes of 0x01
  // encode as "AQEB", so sixteen of these fill a line, and the single byte left over gives "AQ==".
  bundle.certs.push_back({"CERTIFICATE", {}, std::string(100, '\x01')});
  bundle.certs.push_back({"CERTIFICATE", {"Comment: second"}, std::string(3, '\x02')});
  std::string quads;
  for (int i = 0; i < 16; ++i) quads += "AQEB";
  EXPECT_EQ(cert::certs_pem(bundle), "-----BEGIN CERTIFICATE-----\r\n" + quads + "\r\n" + quads + "\r\n" +
                                         "AQEBAQ==\r\n"
                                         "-----END CERTIFICATE-----\r\n"
                                         "\r\n"
                                         "-----BEGIN CERTIFICATE-----\r\n"
                                         "Comment: second\r\n"
                                         "\r\n"
                                         "AgIC\r\n"
                                         "-----END CERTIFICATE-----\r\n");
  EXPECT_EQ(cert::key_pem(bundle), "");
}

// Text that decrypts but holds no block is a success, so callers must test validity themselves:
// the empty bundle counts as not valid.
TEST_F(BundleTest, TextWithoutBlocksIsAnEmptyBundle) {
  const auto bundle = cert::decrypt_bundle(env.encrypt("nothing to see here\n"));
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->certs.empty());
  EXPECT_TRUE(bundle->keys.empty());
  EXPECT_FALSE(cert::is_certificate_valid(*bundle));
  EXPECT_EQ(cert::certs_pem(*bundle), "");
  EXPECT_EQ(cert::key_pem(*bundle), "");
}

TEST(BundleSecretTest, DecodesHexOfExactLengthInEitherCase) {
  const std::string key(64, 'a');
  const std::string iv(32, '0');
  struct Case {
    std::string key_hex, iv_hex;
    bool ok;
  };
  // A key is 64 hex digits (32 bytes) and an IV 32 digits (16 bytes). The "g" and the space each
  // replace one digit, so the length stays right and only the digit check can refuse them.
  const std::vector<Case> cases = {
      {key, iv, true},
      {"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff", "0F" + std::string(30, 'f'), true},
      {key.substr(1), iv, false},
      {key + "00", iv, false},
      {key, iv.substr(2), false},
      {"g" + key.substr(1), iv, false},
      {key, " " + iv.substr(1), false},
      {"", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cert::BundleSecret::from_hex(c.key_hex, c.iv_hex).has_value(), c.ok)
        << c.key_hex << " / " << c.iv_hex;
  // The second case mixes upper and lower case: byte 10 comes from the digits "AA" and byte 31
  // from "ff".
  const auto secret = cert::BundleSecret::from_hex(cases[1].key_hex, cases[1].iv_hex);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->key()[0], 0x00);
  EXPECT_EQ(secret->key()[10], 0xAA);
  EXPECT_EQ(secret->key()[31], 0xFF);
  EXPECT_EQ(secret->iv()[0], 0x0F);
}

}  // namespace
