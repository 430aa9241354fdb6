#pragma once

// Making certificate bundle files for tests: PEM text with certificates and keys, packed with
// gzip and encrypted with AES-256-CBC under a test key and IV.
//
//   auto secret = fake_cert_host::TestSecret::random();
//   auto leaf = ca.issue({.dns_names = {"local.test"}, .ip_addresses = {"127.0.0.1"}});
//   std::string text = "bundle of local.test\n" + ca.ca_cert_pem() + leaf.leaf_pem + leaf.key_pem;
//   std::string file = fake_cert_host::make_bundle_file(text, secret);

#include <string>
#include <string_view>

namespace fake_cert_host {

// A test key (32 bytes) and IV (16 bytes), raw, with their hexadecimal forms.
struct TestSecret {
  std::string key;
  std::string iv;

  static TestSecret random();
  std::string key_hex() const;
  std::string iv_hex() const;
};

// One gzip member of `data`.
std::string gzip(std::string_view data);
// `data` with PKCS#7 padding to a multiple of 16 bytes (a whole block when already aligned).
std::string pkcs7_pad(std::string data);
// AES-256-CBC of `plaintext`, whose length must be a multiple of 16, with no padding added.
std::string encrypt_blocks(std::string_view plaintext, const TestSecret& secret);
// encrypt_blocks(pkcs7_pad(gzip(text))): a bundle file as the hosts publish it.
std::string make_bundle_file(std::string_view text, const TestSecret& secret);

// The forms a private key is published in.
enum class KeyForm {
  Pkcs8,            // "PRIVATE KEY"
  Legacy,           // "RSA PRIVATE KEY" or "EC PRIVATE KEY"
  EncryptedPkcs8,   // "ENCRYPTED PRIVATE KEY" under a password
  EncryptedLegacy,  // legacy label with Proc-Type and DEK-Info headers
};
// The PKCS#8 key PEM of a TlsIdentity written in another form.
std::string key_in_form(std::string_view pkcs8_pem, KeyForm form);

}  // namespace fake_cert_host
