// What the user is told when the app cannot start: in their language, and for a disk without
// room, which folder needs how much.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Free space below this stops a start: the databases, the certificate and the web view's data
// are made or grown in the data folder before the window opens.
inline constexpr std::uint64_t kStartSpaceBytes = 50ull * 1024 * 1024;

struct StartFailureText {
  std::string title;
  std::string message;  // what is wrong
  std::string detail;   // where, and what to do
};

// The texts for a start that failed with `error` (the setup's own words), in `locale`: a disk
// with less than kStartSpaceBytes free (`free_bytes`, when known) is named as full, with the
// data folder and the space it needs; any other failure gives the error as it stands.
[[nodiscard]] StartFailureText start_failure_text(std::string_view locale,
                                                  const std::filesystem::path& data_dir,
                                                  std::string_view error,
                                                  std::optional<std::uint64_t> free_bytes);

}  // namespace desktop
