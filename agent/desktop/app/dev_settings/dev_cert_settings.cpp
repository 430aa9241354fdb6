/*
 * Reads an optional name=value file and lays its entries over the certificate settings of the
 * build. The environment variable picks the file; unset or empty, nothing changes. The entries
 * pass through a map into a local copy of the settings, which is installed only after they have
 * all been read, so an error leaves the current settings as they were. Names that nobody looks up
 * are ignored.
 */
#include "dev_settings/dev_cert_settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>

#include <openssl/crypto.h>

#include "cert/settings.hpp"

namespace desktop {
namespace {

using Values = std::map<std::string, std::string>;

std::expected<Values, std::string> read_values(const std::string& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::unexpected("VANTELO_DEV_CERT_SETTINGS: not a regular file");
  // The mask covers all group and other bits: mode 0600 passes, 0640 is refused.
  if (info.st_uid != ::getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return std::unexpected(
        "VANTELO_DEV_CERT_SETTINGS: the file must belong to this user and be private to it");
  std::ifstream in(path);
  Values values;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#') continue;
    if (eq == std::string::npos) return std::unexpected("VANTELO_DEV_CERT_SETTINGS: a line without '='");
    // Only the first '=' splits, so "a=b=c" gives "a" the value "b=c". Nothing is trimmed, and a
    // repeated name keeps its last value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
    OPENSSL_cleanse(line.data(), line.size());
  }
  return values;
}

std::expected<void, std::string> read_millis(const Values& values, const std::string& name,
                                             std::chrono::steady_clock::duration& out) {
  const auto it = values.find(name);
  if (it == values.end()) return {};
  long long ms = 0;
  const auto& text = it->second;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // "250ms" stops at the 'm' and is refused, as are an empty text and "-5"; 0 is accepted. An
  // absent name has already returned, leaving `out` at the build's value.
  if (ec != std::errc() || end != text.data() + text.size() || ms < 0)
    return std::unexpected("VANTELO_DEV_CERT_SETTINGS: " + name + " is not a number of milliseconds");
  out = std::chrono::milliseconds(ms);
  return {};
}

}  // namespace

std::expected<void, std::string> apply_dev_cert_settings() {
  const char* path = std::getenv("VANTELO_DEV_CERT_SETTINGS");
  if (path == nullptr || *path == '\0') return {};
  auto values = read_values(path);
  if (!values) return std::unexpected(values.error());
  // Declared after `values`, so it is destroyed first and clears the strings on every return
  // below, errors included.
  struct Wipe {
    Values& values;
    ~Wipe() {
      for (auto& [name, value] : values) OPENSSL_cleanse(value.data(), value.size());
    }
  } wipe{*values};

  cert::CertSettings settings = cert::CertSettings::from_build();
  if (values->contains("key") || values->contains("iv")) {
    settings.secret = cert::BundleSecret::from_hex((*values)["key"], (*values)["iv"]);
    if (!settings.secret)
      return std::unexpected("VANTELO_DEV_CERT_SETTINGS: key or iv is not 64 or 32 hex digits");
  }
  if (values->contains("cdn_host")) settings.cdn_host = (*values)["cdn_host"];
  if (values->contains("app_host")) settings.app_host = (*values)["app_host"];
  if (values->contains("ca_file")) settings.ca_file = std::filesystem::path((*values)["ca_file"]);
  for (auto [name, field] : {std::pair{"acquire_retry_pause_ms", &settings.acquire_retry_pause},
                             std::pair{"refresh_period_ms", &settings.refresh_period},
                             std::pair{"refresh_retry_first_ms", &settings.refresh_retry_first}}) {
    if (auto read = read_millis(*values, name, *field); !read) return read;
  }
  cert::set_cert_settings(std::move(settings));
  return {};
}

}  // namespace desktop
