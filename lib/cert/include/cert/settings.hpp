// Where the certificate bundle comes from and how it is read: the build's hosts and secret, and
// the time limits of fetching and refreshing. Tests replace them with set_cert_settings.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cert {

// The bundle's AES-256 key and CBC IV. A secret: it has no text form and is never logged.
class BundleSecret {
 public:
  using Key = std::array<unsigned char, 32>;
  using Iv = std::array<unsigned char, 16>;

  // From 64 and 32 hexadecimal digits (either case), two digits a byte, high half first. None
  // when a text has another length or a character that is not a hex digit.
  static std::optional<BundleSecret> from_hex(std::string_view key_hex, std::string_view iv_hex);

  BundleSecret(const BundleSecret&) = default;
  BundleSecret& operator=(const BundleSecret&) = default;
  ~BundleSecret();

  const Key& key() const { return key_; }
  const Iv& iv() const { return iv_; }

 private:
  BundleSecret() = default;
  Key key_{};
  Iv iv_{};
};

struct CertSettings {
  // None when the build's key or IV setting is empty or malformed: no bundle decrypts then.
  std::optional<BundleSecret> secret;
  // The host name the certificate names; the bundle's file name is made from it.
  std::string local_tls_host;
  // The two hosts that publish the bundle, asked in this order ("name" or "name:port").
  std::string cdn_host;
  std::string app_host;
  // Trust these authorities instead of the system store (tests only).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds request_timeout{30000};
  // Pause after a failed download while the agent has no bundle at all.
  std::chrono::steady_clock::duration acquire_retry_pause = std::chrono::seconds(10);
  // Pause between refreshes while the bundle in use is valid.
  std::chrono::steady_clock::duration refresh_period = std::chrono::hours(24);
  // While the bundle in use is not valid (it came expired, or expired meanwhile), the refresh
  // tries again sooner: first after this pause, doubling after each further try, never more
  // than refresh_retry_max (nor the period).
  std::chrono::steady_clock::duration refresh_retry_first = std::chrono::seconds(10);
  std::chrono::steady_clock::duration refresh_retry_max = std::chrono::hours(1);

  // The values this program was built with.
  static CertSettings from_build();
};

// The settings in force: the build's until set_cert_settings replaces them.
std::shared_ptr<const CertSettings> cert_settings();
void set_cert_settings(CertSettings settings);

}  // namespace cert
