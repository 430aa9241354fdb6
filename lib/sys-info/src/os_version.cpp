/*
 * Turns the answers of a SystemSource into the two texts and keeps them for the process. The free
 * functions share one SystemInfo over platform_source(), and its once flags put off each query
 * until the first call. Later calls return views of the same stored text.
 */
#include <fmt/format.h>

#include "sys_info/system_source.hpp"

namespace sys_info {

std::string compute_os_version(const SystemSource& source) {
  const std::string name = source.platform_name();
  const SystemDirectory dir = source.system_directory();
  // A count of 259 passes; 0 or 260 skips the resource and goes to the fallback query.
  if (dir.units != 0 && dir.units < kMaxSystemDirectoryUnits) {
    std::string file = dir.path;
    if (!file.empty() && file.back() != '\\' && file.back() != '/') file += '\\';
    file += "kernel32.dll";
    if (const auto v = source.product_version(file)) {
      // Each word holds two 16-bit halves: ms 0x000A0000 prints as "10.0".
      return fmt::format("{} {}.{}.{}.{}", name, v->ms >> 16, v->ms & 0xFFFF, v->ls >> 16, v->ls & 0xFFFF);
    }
  }
  const VersionTriple v = source.fallback_version().value_or(VersionTriple{});
  return fmt::format("{} {}.{}.{}", name, v.major, v.minor, v.build);
}

std::string_view architecture_text(std::uint16_t code) {
  switch (code) {
    case kArchitectureX64: return "x64";
    case kArchitectureX86: return "x86";
    case kArchitectureArm64: return "arm64";
    case kArchitectureArm: return "arm";
    case kArchitectureIa64: return "ia64";
    default: return "Unknown";
  }
}

std::string_view SystemInfo::os_version() {
  std::call_once(version_once_, [this] { version_ = compute_os_version(source_); });
  return version_;
}

std::string_view SystemInfo::os_architecture() {
  std::call_once(architecture_once_,
                 [this] { architecture_ = architecture_text(source_.native_processor_architecture()); });
  return architecture_;
}

namespace {

// Never deleted, so views handed out stay valid even while static objects are being destroyed at
// exit.
SystemInfo& process_info() {
  static auto* const info = new SystemInfo(platform_source());
  return *info;
}

}  // namespace

std::string_view os_version() { return process_info().os_version(); }

std::string_view os_architecture() { return process_info().os_architecture(); }

}  // namespace sys_info
