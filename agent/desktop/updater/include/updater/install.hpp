// Installing a downloaded package: verified first, then written over the program file
// atomically (a temporary file beside it, flushed to disk, renamed over it, its mode kept), so a
// failure at any step leaves the old program in place.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/package_file.hpp"

namespace updater {

// The program file replaced by `bytes`. The error text names the step that failed.
[[nodiscard]] std::expected<void, std::string> replace_program(const std::filesystem::path& program,
                                                               std::string_view bytes);

// Verifies `package` with the signature (base64 of a minisign signature file) and the public key
// text, then replaces the program. Nothing is written unless the signature holds; the error is
// the message for the updater page.
[[nodiscard]] std::expected<void, std::string> install_package(const std::filesystem::path& program,
                                                               std::string_view package,
                                                               std::string_view signature_b64,
                                                               std::string_view public_key);

// The same for a downloaded package file: verified from the file, then copied over the program.
[[nodiscard]] std::expected<void, std::string> install_package_file(const std::filesystem::path& program,
                                                                    const PackageFile& package,
                                                                    std::string_view signature_b64,
                                                                    std::string_view public_key);

// The public key this build was configured with.
std::string_view configured_public_key();

}  // namespace updater
