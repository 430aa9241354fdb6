// Files that pages of the main window download: written to a private folder of the agent under a
// name of its own while they run, then moved into the user's Downloads folder under the page's
// plain file name with an offer to open them.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace desktop {

// What the handler needs of the window and the desktop.
class DownloadUi {
 public:
  virtual ~DownloadUi() = default;
  // Runs `script` in the page that started the download; false when it cannot be handed over.
  virtual bool run_script(const std::string& script) = 0;
  virtual void show_error(const std::string& title, const std::string& message) = 0;
  // A Yes/No question; `answered(true)` on Yes. Does not wait.
  virtual void ask(const std::string& title, const std::string& message,
                   std::function<void(bool)> answered) = 0;
  // Opens the file with the application the desktop associates with it.
  [[nodiscard]] virtual std::expected<void, std::string> open_file(const std::filesystem::path& path) = 0;
};

// The plain file name of `path`: its last component; nullopt for "", "." and "..".
std::optional<std::string> plain_file_name(const std::filesystem::path& path);

// A copy of `source` made as a new file `dir/name`, or "name (1).ext", "name (2).ext", ... when
// anything has that name already (a file, a folder, a link, dangling or not): the file is made
// anew, never written through a link and never replacing one. The name is cut at the end of its
// stem to the 255 bytes a file name may have; the copy keeps the source's owner permissions.
// The copy's path, or the error of the first step that failed (then no copy is left).
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> copy_to_free_name(
    const std::filesystem::path& source, const std::filesystem::path& dir, const std::string& name);

// The script that shows `text` as a toast for a second; the text goes in as a string literal.
std::string toast_script(const std::string& text);

// True for files that opening would run: executables and scripts (exec bit or program type).
bool opening_would_run(const std::filesystem::path& path);

// Removes the files of downloads that never finished (a run that ended while they ran) from
// `temp_dir`; call it before any download starts.
void remove_unfinished_downloads(const std::filesystem::path& temp_dir);

class DownloadHandler {
 public:
  // `temp_dir`: the private folder the running downloads go to, made 0700 when missing.
  // `downloads_dir` is resolved per download (nullopt: no Downloads folder).
  DownloadHandler(DownloadUi& ui, std::filesystem::path temp_dir,
                  std::function<std::optional<std::filesystem::path>()> downloads_dir);

  // A download was requested with the web view's proposed destination; returns the destination
  // to use instead, a fresh file in the private folder (nullopt: the proposal has no plain file
  // name, or the folder cannot be made, and the download is refused).
  std::optional<std::filesystem::path> requested(const std::string& url,
                                                 const std::filesystem::path& proposed);

  // A download ended; `saved` is the path the web view reports, when it reports one. A file
  // that cannot be put into Downloads is removed and the error shown instead of the question.
  void finished(const std::string& url, const std::optional<std::filesystem::path>& saved, bool success);

 private:
  DownloadUi& ui_;
  std::filesystem::path temp_dir_;
  std::function<std::optional<std::filesystem::path>()> downloads_dir_;
  std::mutex mutex_;
  std::map<std::string, std::filesystem::path> download_paths_;  // under mutex_
  // The page's plain file name of each running download, by its destination; under mutex_.
  std::map<std::filesystem::path, std::string> file_names_;
};

}  // namespace desktop
