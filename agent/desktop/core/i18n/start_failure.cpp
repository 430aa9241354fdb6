/*
 * Words the message for a start that failed: a measured shortage of disk space takes precedence
 * over the error text, which is then not shown, and an unknown free space counts as no shortage.
 */
#include "i18n/start_failure.hpp"

#include <fmt/format.h>

#include "i18n/messages.hpp"

namespace desktop {
namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

}  // namespace

StartFailureText start_failure_text(std::string_view locale, const std::filesystem::path& data_dir,
                                    std::string_view error, std::optional<std::uint64_t> free_bytes) {
  auto text = [locale](std::string_view key) { return translate(locale, key).value_or(std::string(key)); };
  StartFailureText out{.title = text("Cannot start"), .message = {}, .detail = {}};
  if (free_bytes && *free_bytes < kStartSpaceBytes) {
    out.message = text("The disk is full.");
    // Both sizes round down: 10485760 bytes free reads as 10 MB left of the 50 needed. A
    // translation must keep the numbered placeholders.
    out.detail =
        fmt::format(fmt::runtime(text("The data folder {0} needs at least {1} MB of free space; its disk has "
                                      "{2} MB left.")),
                    data_dir.string(), kStartSpaceBytes / kMegabyte, *free_bytes / kMegabyte) +
        " " + text("Free up space there and start again.");
    return out;
  }
  out.message = text("The app could not start.");
  out.detail = std::string(error);
  return out;
}

}  // namespace desktop
