#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sys_info {

// Processor architecture codes as the native system information reports them.
inline constexpr std::uint16_t kArchitectureX86 = 0;
inline constexpr std::uint16_t kArchitectureArm = 5;
inline constexpr std::uint16_t kArchitectureIa64 = 6;
inline constexpr std::uint16_t kArchitectureX64 = 9;
inline constexpr std::uint16_t kArchitectureArm64 = 12;
inline constexpr std::uint16_t kArchitectureUnknown = 0xFFFF;

// Directory paths of this many units or more do not fit the system-directory buffer.
inline constexpr std::uint32_t kMaxSystemDirectoryUnits = 260;

struct SystemDirectory {
  std::uint32_t units = 0;  // units the system wrote; 0 when it has no such directory
  std::string path;         // UTF-8
};

// The product version of a version resource as its two 32-bit words.
struct ProductVersion {
  std::uint32_t ms = 0;  // major << 16 | minor
  std::uint32_t ls = 0;  // build << 16 | revision
};

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// The platform queries the texts are worked out from. None of them changes anything.
class SystemSource {
 public:
  virtual ~SystemSource() = default;
  // The word that starts the OS version text ("Windows", "Linux").
  virtual std::string platform_name() const = 0;
  virtual SystemDirectory system_directory() const = 0;
  // The product version of the file's version resource; empty when the file has none or it
  // cannot be read.
  virtual std::optional<ProductVersion> product_version(const std::string& file) const = 0;
  // The OS's own version query; empty when it fails.
  virtual std::optional<VersionTriple> fallback_version() const = 0;
  virtual std::uint16_t native_processor_architecture() const = 0;
};

// "{name} {major}.{minor}.{build}.{revision}" from the product version of "kernel32.dll" in the
// system directory; otherwise "{name} {major}.{minor}.{build}" from the fallback query; when
// that fails too, "{name} 0.0.0", keeping the numeric form that peers read.
std::string compute_os_version(const SystemSource& source);

// 9 "x64", 0 "x86", 12 "arm64", 5 "arm", 6 "ia64", anything else "Unknown".
std::string_view architecture_text(std::uint16_t code);

// The two texts of one source, each computed once on first use from any thread; later reads
// take no lock.
class SystemInfo {
 public:
  explicit SystemInfo(const SystemSource& source) : source_(source) {}
  SystemInfo(const SystemInfo&) = delete;
  SystemInfo& operator=(const SystemInfo&) = delete;

  std::string_view os_version();
  std::string_view os_architecture();

 private:
  const SystemSource& source_;
  std::once_flag version_once_;
  std::string version_;
  std::once_flag architecture_once_;
  std::string_view architecture_;
};

// The source of the running system (uname on Linux), created once.
const SystemSource& platform_source();

}  // namespace sys_info
