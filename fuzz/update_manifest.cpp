// Update manifests of any shape through what the update check does with one: reading the release
// for this platform, comparing its version with the running one, judging the offer, and checking
// the package against the signature the manifest carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "updater/check.hpp"
#include "updater/package_signature.hpp"
#include "updater/version.hpp"
#include "url/url.hpp"

namespace {

constexpr std::string_view kTarget = "linux-x86_64";
constexpr std::string_view kRunning = "1.0.35";

void require(bool ok) {
  if (!ok) std::abort();
}

void check_version(std::string_view text) {
  const auto version = updater::parse_version(text);
  if (!version) return;
  // A version equals itself, and is never newer than itself.
  require(*version == *version);
  const auto newer = updater::is_newer(text, text);
  require(newer.has_value() && !*newer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_version(bytes);
  const auto release = updater::read_manifest(bytes, kTarget);
  if (!release) {
    require(!release.error().empty());
    return 0;
  }
  check_version(release->version);
  (void)updater::is_newer(release->version, kRunning);
  (void)updater::is_forced(release->version);
  for (const std::optional<std::string>& min_ver :
       {std::optional<std::string>{}, std::optional<std::string>{"latest"},
        std::optional{release->version}}) {
    (void)updater::judge_offer(release->version, kRunning, min_ver, false);
    (void)updater::judge_offer(release->version, kRunning, min_ver, true);
  }
  (void)url::Url::parse(release->url);
  // No key signs a package with an all-zero public key.
  const updater::PublicKey key{};
  require(!updater::verify_package_b64(release->url, release->signature, key).has_value());
  if (auto file = updater::decode_base64(release->signature))
    require(!updater::verify_package(release->url, *file, key).has_value());
  (void)updater::PublicKey::parse(release->signature);
  return 0;
}
