// Bundle files of any shape through decryption, the padding check, unpacking, the validity test
// and the TLS configuration. The first byte chooses what the rest is, so that the fuzzer reaches
// each layer: 0 the bundle text (packed, padded and encrypted here), 1 the packed stream (padded
// and encrypted here), 2 the decrypted blocks, padding included (encrypted here, cut to whole
// blocks), 3 the file itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cert/bundle.hpp"
#include "cert/tls_server_config.hpp"
#include "fake_cert_host/bundle_maker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fake_cert_host::TestSecret secret{std::string(32, '\x11'), std::string(16, '\x22')};
  static const auto bundle_secret = cert::BundleSecret::from_hex(secret.key_hex(), secret.iv_hex());
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string file;
  switch (data[0] % 4) {
    case 0:
      file = fake_cert_host::encrypt_blocks(fake_cert_host::pkcs7_pad(fake_cert_host::gzip(rest)), secret);
      break;
    case 1:
      file = fake_cert_host::encrypt_blocks(fake_cert_host::pkcs7_pad(std::string(rest)), secret);
      break;
    case 2:
      file = fake_cert_host::encrypt_blocks(rest.substr(0, rest.size() - rest.size() % 16), secret);
      break;
    default: file = rest; break;
  }
  const auto bundle = cert::decrypt_bundle(file, *bundle_secret);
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
