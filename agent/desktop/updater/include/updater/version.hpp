// Semantic versions (2.0.0): major.minor.patch, optional pre-release and build metadata.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // identifiers after "-"
  std::vector<std::string> build;  // identifiers after "+"

  // Precedence (major, minor, patch, then pre-release, a version without one ranking higher),
  // then build metadata compared the same way, so that only equal texts are equal.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// The error text names what is wrong ("unexpected end of input while parsing minor version
// number", ...).
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

}  // namespace updater
