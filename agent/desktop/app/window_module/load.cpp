#include "window_module/load.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/embed_file.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "startup/fatal.hpp"

// Newer than this system's headers.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// The module's file, copied into the program's read-only data when the program is linked. Its
// pages are read only when a window opens.
AGENT_EMBED_FILE(agent_window_module, AGENT_WINDOW_MODULE, 4096);

namespace desktop {
namespace {

std::string system_error(std::string_view call) { return fmt::format("{}: {}", call, std::strerror(errno)); }

// Kernels set to make anonymous files non-executable by default (vm.memfd_noexec = 1) keep one
// executable when asked; older kernels know no such flag and refuse it (EINVAL), and kernels
// that allow no executable one (vm.memfd_noexec = 2) refuse the request (EACCES), though they
// still map a file made without it for the loader.
int executable_anonymous_file(const char* name, AnonymousFileCall create) {
  const int fd = create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd >= 0 || (errno != EINVAL && errno != EACCES)) return fd;
  return create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

}  // namespace

std::expected<desktop::RunDesktop*, std::string> load_window_module() {
  return load_window_module(::memfd_create);
}

std::expected<desktop::RunDesktop*, std::string> load_window_module(AnonymousFileCall create) {
  // An anonymous file that nobody else can name, sealed once written, so that what the loader
  // maps is exactly the bytes of this program.
  base::UniqueFd file{executable_anonymous_file("window-module", create)};
  if (!file) return std::unexpected(system_error("memfd_create"));
  const std::string_view module_bytes(reinterpret_cast<const char*>(agent_window_module_begin),
                                      agent_window_module_end - agent_window_module_begin);
  if (!base::write_all(file.get(), module_bytes)) return std::unexpected(system_error("write"));
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return std::unexpected(system_error("fcntl(F_ADD_SEALS)"));

  const std::string path = fmt::format("/proc/self/fd/{}", file.get());
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return std::unexpected(std::string(::dlerror()));
  void* entry = ::dlsym(module, "agent_window_run");
  if (!entry) return std::unexpected(std::string(::dlerror()));
  return reinterpret_cast<decltype(&agent_window_run)>(entry);
}

desktop::RunDesktop& window_module_or_exit() {
  auto loaded = load_window_module();
  if (!loaded) fatal("Failed to open the window: " + loaded.error());
  return **loaded;
}

}  // namespace desktop
