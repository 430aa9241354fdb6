#pragma once

#include <string_view>

#include "sys_info/system_source.hpp"

namespace sys_info {

// The leading numeric "major.minor.patch" of a kernel release ("6.1.0-13-amd64" -> 6, 1, 0;
// "5.15" -> 5, 15, 0); empty when the release does not start with a number.
std::optional<VersionTriple> parse_release(std::string_view release);

// The architecture code of a uname machine name ("x86_64" -> 9, "aarch64" -> 12, ...).
std::uint16_t machine_architecture(std::string_view machine);

// Linux has no system directory and no version resources: the version text always comes from
// the fallback, which reads the kernel release, and names the system uname reports.
class UnameSource final : public SystemSource {
 public:
  UnameSource();
  std::string platform_name() const override;
  SystemDirectory system_directory() const override { return {}; }
  std::optional<ProductVersion> product_version(const std::string&) const override { return std::nullopt; }
  std::optional<VersionTriple> fallback_version() const override;
  std::uint16_t native_processor_architecture() const override;

 private:
  bool ok_ = false;
  std::string sysname_;
  std::string release_;
  std::string machine_;
};

}  // namespace sys_info
