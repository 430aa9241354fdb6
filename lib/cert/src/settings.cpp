/*
 * Keeps the settings shared by the whole process, filled from the build's constants on first use.
 * Readers get a shared pointer to a constant value, and a change swaps the pointer under the
 * mutex, so a reader keeps a consistent set for as long as it holds it.
 */
#include "cert/settings.hpp"

#include <mutex>

#include <openssl/crypto.h>

#include "build_settings/build_settings.hpp"

namespace cert {
namespace {

std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Needs exactly two digits per byte: "f0" becomes 15 << 4 | 0 = 240. On failure `out` may be
// partly written.
template <std::size_t N>
bool decode_hex(std::string_view text, std::array<unsigned char, N>& out) {
  if (text.size() != 2 * N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    const auto high = hex_digit(text[2 * i]);
    const auto low = hex_digit(text[2 * i + 1]);
    if (!high || !low) return false;
    out[i] = static_cast<unsigned char>(*high << 4 | *low);
  }
  return true;
}

struct SettingsSlot {
  std::mutex mutex;
  std::shared_ptr<const CertSettings> value =
      std::make_shared<const CertSettings>(CertSettings::from_build());
};

SettingsSlot& settings_slot() {
  // Never deleted, so that code running while static objects are destroyed can still read the
  // settings.
  static auto* const slot = new SettingsSlot;
  return *slot;
}

}  // namespace

std::optional<BundleSecret> BundleSecret::from_hex(std::string_view key_hex, std::string_view iv_hex) {
  BundleSecret secret;
  // Both halves must decode. A half-filled secret is wiped by its destructor on the way out.
  if (!decode_hex(key_hex, secret.key_) || !decode_hex(iv_hex, secret.iv_)) return std::nullopt;
  return secret;
}

BundleSecret::~BundleSecret() {
  // A plain memset on memory about to die may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(key_.data(), key_.size());
  OPENSSL_cleanse(iv_.data(), iv_.size());
}

CertSettings CertSettings::from_build() {
  CertSettings settings;
  settings.secret =
      BundleSecret::from_hex(build_settings::kCertBundleKeyHex, build_settings::kCertBundleIvHex);
  settings.local_tls_host = std::string(build_settings::kLocalTlsHost);
  settings.cdn_host = std::string(build_settings::kCertCdnHost);
  settings.app_host = std::string(build_settings::kServiceAppHost);
  return settings;
}

std::shared_ptr<const CertSettings> cert_settings() {
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  return slot.value;
}

void set_cert_settings(CertSettings settings) {
  // Built before the lock is taken, so readers do not wait for the allocation.
  auto value = std::make_shared<const CertSettings>(std::move(settings));
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(value);
}

}  // namespace cert
