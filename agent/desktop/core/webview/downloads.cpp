#include "webview/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "base/file_name.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "i18n/messages.hpp"
#include "json/writer.hpp"
#include "log/log.hpp"
#include "runtime/uuid.hpp"
#include "state/private_dir.hpp"

namespace desktop {
namespace {

constexpr std::string_view kTarget = "agent_app";
// A longer part after the last dot is taken for part of the name, not an extension.
constexpr std::size_t kMaxExtensionBytes = 32;
// The files of running downloads in the private folder.
constexpr const char* kRunningExtension = ".part";
// What one read of a finished download takes on its way into Downloads.
constexpr std::size_t kCopyBufferBytes = 256 * 1024;

// The names to try in `dir` for `name`: "name.ext", then "name (1).ext", "name (2).ext", ...
class FreeNames {
 public:
  FreeNames(const std::filesystem::path& dir, const std::string& name) : dir_(dir) {
    const std::filesystem::path as_path(name);
    stem_ = as_path.stem().string();
    extension_ = as_path.extension().string();
    // So long a part after the last dot is no extension: it is cut like the rest of the name.
    if (extension_.size() > kMaxExtensionBytes) {
      stem_ = name;
      extension_.clear();
    }
  }

  std::filesystem::path next() {
    const std::string tail = (tried_ == 0 ? "" : fmt::format(" ({})", tried_)) + extension_;
    ++tried_;
    // The stem gives way to the number and the extension: the name fits the file system.
    return dir_ / base::fit_file_name(stem_, tail);
  }

 private:
  const std::filesystem::path& dir_;
  std::string stem_;
  std::string extension_;
  int tried_ = 0;
};

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code copy_bytes(int from, int to) {
  std::vector<char> buffer(kCopyBufferBytes);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return {};
    if (!base::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return last_error();
  }
}

}  // namespace

std::optional<std::string> plain_file_name(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::expected<std::filesystem::path, std::error_code> copy_to_free_name(const std::filesystem::path& source,
                                                                        const std::filesystem::path& dir,
                                                                        const std::string& name) {
  base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(last_error());
  struct stat info{};
  if (::fstat(in.get(), &info) != 0) return std::unexpected(last_error());
  const mode_t mode = (info.st_mode & S_IRWXU) | S_IRUSR | S_IWUSR;
  FreeNames names(dir, name);
  for (;;) {
    auto target = names.next();
    // Made here or not at all: whatever has the name already (a link above all) is left alone.
    base::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno == EEXIST) continue;
    if (!out) return std::unexpected(last_error());
    std::error_code failed = copy_bytes(in.get(), out.get());
    if (!failed && ::fchmod(out.get(), mode) != 0) failed = last_error();
    if (!failed && ::close(out.release()) != 0) failed = last_error();
    if (failed) {
      ::unlink(target.c_str());
      return std::unexpected(failed);
    }
    return target;
  }
}

std::string toast_script(const std::string& text) {
  json::Writer literal;
  literal.string(text);
  return fmt::format("vantelo.showToast({}, 1000);", std::move(literal).str());
}

bool opening_would_run(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

void remove_unfinished_downloads(const std::filesystem::path& temp_dir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp_dir, ec)) {
    if (entry.path().extension() != kRunningExtension) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

DownloadHandler::DownloadHandler(DownloadUi& ui, std::filesystem::path temp_dir,
                                 std::function<std::optional<std::filesystem::path>()> downloads_dir)
    : ui_(ui), temp_dir_(std::move(temp_dir)), downloads_dir_(std::move(downloads_dir)) {}

std::optional<std::filesystem::path> DownloadHandler::requested(const std::string& url,
                                                                const std::filesystem::path& proposed) {
  if (!ui_.run_script(toast_script(tr("Download Starting")))) {
    AGENT_LOG_ERROR(kTarget, "", logging::field("e", "the page cannot run the toast script"));
  }
  auto name = plain_file_name(proposed);
  if (!name) {
    AGENT_LOG_ERROR(kTarget, "failed to get file name");
    return std::nullopt;
  }
  if (auto made = make_private_dir(temp_dir_); !made) {
    AGENT_LOG_ERROR(kTarget, "", logging::field("e", made.error()));
    return std::nullopt;
  }
  // The page names the file in Downloads only: while it runs it has a name of the agent's.
  auto destination = temp_dir_ / (runtime::uuid_v4() + kRunningExtension);
  std::lock_guard lock(mutex_);
  download_paths_[url] = destination;
  file_names_[destination] = std::move(*name);
  return destination;
}

void DownloadHandler::finished(const std::string& url, const std::optional<std::filesystem::path>& saved,
                               bool success) {
  if (!success) {
    ui_.show_error(tr("Error"), tr("Failed to download the file."));
    return;
  }
  std::filesystem::path source;
  std::optional<std::string> name;
  {
    std::lock_guard lock(mutex_);
    if (saved) {
      source = *saved;
    } else {
      auto entry = download_paths_.find(url);
      if (entry == download_paths_.end()) return;
      source = std::move(entry->second);
      download_paths_.erase(entry);
    }
    if (auto known = file_names_.find(source); known != file_names_.end()) {
      name = std::move(known->second);
      file_names_.erase(known);
    }
  }
  // The file leaves the private folder whatever happens: in Downloads or nowhere.
  const auto fail = [&] {
    std::error_code ignored;
    std::filesystem::remove(source, ignored);
    ui_.show_error(tr("Error"), tr("Failed to download the file."));
  };
  auto downloads = downloads_dir_();
  if (!downloads) {
    AGENT_LOG_ERROR(kTarget, "failed to get downloads dir");
    return fail();
  }
  if (!name) name = plain_file_name(source);
  if (!name) {
    AGENT_LOG_ERROR(kTarget, "failed to get file name");
    return;
  }
  // A file of the same name already in Downloads is the user's; the new one gets a free name.
  auto copied = copy_to_free_name(source, *downloads, *name);
  if (!copied) {
    AGENT_LOG_ERROR(kTarget, "failed to copy the download", logging::field("e", copied.error().message()),
                    logging::field("dir", downloads->string()));
    return fail();
  }
  const auto target = std::move(*copied);
  std::error_code ec;
  std::filesystem::remove(source, ec);
  ui_.ask(tr("Download Finished"), tr("Would you like to open the downloaded file?"),
          [this, target](bool yes) {
            if (!yes) return;
            // A downloaded program is never started from here.
            if (opening_would_run(target) || !ui_.open_file(target)) {
              ui_.show_error(tr("Error"), tr("Failed to open the file."));
            }
          });
}

}  // namespace desktop
