/*
 * Answers the SystemSource queries from a single uname call made in the constructor. The strings
 * are copied then and parsed on each later query, so the answers stay fixed for the object's life.
 */
#include "uname_source.hpp"

#include <sys/utsname.h>

#include <charconv>

namespace sys_info {

std::optional<VersionTriple> parse_release(std::string_view release) {
  std::uint32_t parts[3] = {0, 0, 0};
  const char* p = release.data();
  const char* const end = release.data() + release.size();
  for (int i = 0; i < 3; ++i) {
    const auto [next, ec] = std::from_chars(p, end, parts[i]);
    // Covers a missing number and one that overflows 32 bits. Only a bad first part fails the
    // parse; a bad later one keeps its 0, so "6.x" gives 6, 0, 0.
    if (ec != std::errc()) {
      if (i == 0) return std::nullopt;
      break;
    }
    p = next;
    if (p == end || *p != '.') break;
    ++p;
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

std::uint16_t machine_architecture(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return kArchitectureX64;
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return kArchitectureX86;
  }
  if (machine == "aarch64" || machine == "arm64") return kArchitectureArm64;
  // Has to follow the "arm64" test, which this prefix would also match; it takes names such as
  // "armv7l".
  if (machine.starts_with("arm")) return kArchitectureArm;
  if (machine == "ia64") return kArchitectureIa64;
  return kArchitectureUnknown;
}

UnameSource::UnameSource() {
  // When uname fails, ok_ stays false and the queries fall back to "Linux", no version and the
  // unknown code.
  struct utsname u{};
  if (::uname(&u) == 0) {
    ok_ = true;
    sysname_ = u.sysname;
    release_ = u.release;
    machine_ = u.machine;
  }
}

std::string UnameSource::platform_name() const { return ok_ && !sysname_.empty() ? sysname_ : "Linux"; }

std::optional<VersionTriple> UnameSource::fallback_version() const {
  if (!ok_) return std::nullopt;
  return parse_release(release_);
}

std::uint16_t UnameSource::native_processor_architecture() const {
  return ok_ ? machine_architecture(machine_) : kArchitectureUnknown;
}

const SystemSource& platform_source() {
  static const auto* const source = new UnameSource;
  return *source;
}

}  // namespace sys_info
