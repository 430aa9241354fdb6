#pragma once

// A test setting for the local certificate: where the bundle comes from and the secret it is
// read with, for black-box tests against fake bundle hosts. Without it the build's settings hold.

#include <expected>
#include <string>

namespace desktop {

// When VANTELO_DEV_CERT_SETTINGS names a file, its "name=value" lines replace the build's
// certificate settings: key and iv (hex), cdn_host, app_host, ca_file, and the pauses
// acquire_retry_pause_ms, refresh_period_ms, refresh_retry_first_ms. The file holds a secret:
// it must be a regular file of this user that no one else may read. The error names the
// fault, never a value.
[[nodiscard]] std::expected<void, std::string> apply_dev_cert_settings();

}  // namespace desktop
