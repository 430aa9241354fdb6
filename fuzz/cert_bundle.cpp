// Bundle text and gzip streams of any shape through decryption, the validity test and the TLS
// configuration. The harness encrypts the input itself, so that the fuzzer reaches the layers
// below the cipher: the first byte chooses whether the rest is the text (packed here) or the
// packed stream.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cert/bundle.hpp"
#include "cert/tls_server_config.hpp"
#include "fake_cert_host/bundle_maker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fake_cert_host::TestSecret secret{std::string(32, '\x11'), std::string(16, '\x22')};
  static const auto bundle_secret = cert::BundleSecret::from_hex(secret.key_hex(), secret.iv_hex());
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string packed = data[0] & 1 ? std::string(rest) : fake_cert_host::gzip(rest);
  const auto bundle = cert::decrypt_bundle(
      fake_cert_host::encrypt_blocks(fake_cert_host::pkcs7_pad(packed), secret), *bundle_secret);
  if (!bundle) return 0;
  for (const auto& key : bundle->keys)
    if (key.tag != "PRIVATE KEY" || !key.headers.empty()) __builtin_trap();
  (void)cert::is_certificate_valid(*bundle);
  const std::string certs = cert::certs_pem(*bundle);
  // What is written reads back the same.
  const auto again = cert::decrypt_bundle(
      fake_cert_host::make_bundle_file(certs + cert::key_pem(*bundle), secret), *bundle_secret);
  if (!again || again->certs != bundle->certs || again->keys != bundle->keys) __builtin_trap();
  (void)cert::TlsServerConfig::build(certs, cert::key_pem(*bundle));
  return 0;
}
