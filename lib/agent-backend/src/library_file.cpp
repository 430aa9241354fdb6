#include "library_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/try.hpp"
#include "file_reader/local_file.hpp"
#include "runtime/blocking.hpp"

namespace agent_backend {
namespace {

namespace fs = std::filesystem;

// The path with every link and dot segment resolved, as far as it exists.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  auto out = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Strictly below `folder`, component by component.
bool lies_below(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (f != folder.end() && !(std::next(f) == folder.end() && f->empty())) return false;
  for (; p != path.end(); ++p) {
    if (!p->empty()) return true;
  }
  return false;
}

// The content folder with every link and dot segment resolved: from the kernel's caches when
// they hold it, else on the blocking pool.
boost::asio::awaitable<std::optional<fs::path>> resolved_folder(const content::ContentManager& library) {
  const auto& folder = library.content_dir();
  if (!folder) co_return std::nullopt;
  if (auto found = co_await file_reader::find_local_file(*folder)) co_return std::move(found->real_path);
  auto job = [folder = *folder] { return resolved(folder); };
  co_return co_await runtime::spawn_blocking(std::move(job));
}

// Whether `target`, a path with its links and dot segments resolved, is a file of the library.
boost::asio::awaitable<bool> library_holds(content::ContentManager& library, const fs::path& target) {
  const auto folder = co_await resolved_folder(library);
  if (folder && lies_below(target, *folder)) co_return true;

  // Outside the folder only a file that a record names; the records are read only then.
  auto records = co_await library.list();
  if (!records) co_return false;
  std::vector<fs::path> named;
  for (const auto& record : *records) {
    if (auto path = url::path_from_file_url(record.url)) named.push_back(std::move(*path));
  }
  auto any_is_target = [named = std::move(named), target] {
    return std::ranges::any_of(named, [&](const fs::path& path) { return resolved(path) == target; });
  };
  co_return co_await runtime::spawn_blocking(std::move(any_is_target));
}

}  // namespace

boost::asio::awaitable<bool> names_library_file(content::ContentManager& library, const url::Url& file_url) {
  auto file = url::path_from_file_url(file_url);
  if (!file) co_return false;
  auto resolve = [file = std::move(*file)] { return resolved(file); };
  const auto target = co_await runtime::spawn_blocking(std::move(resolve));
  if (!target) co_return false;
  co_return co_await library_holds(library, *target);
}

boost::asio::awaitable<std::optional<std::expected<file_reader::OpenedSource, file_reader::IoError>>>
open_served_media(content::ContentManager& library, const file_reader::FileReader& reader,
                  playback::PlaybackSession& session, std::uint64_t first, std::uint64_t end) {
  const url::Url& media = session.url();
  if (media.scheme() != "file") co_return co_await file_reader::open_media_source(reader, media, first, end);
  if (auto kept = session.served_file()) {
    if (auto size = co_await file_reader::kept_file_size(*kept))
      co_return file_reader::read_kept_file(*kept, *size, first, end);
    // Moved, replaced or changed: found and judged again.
    session.keep_served_file(nullptr);
  }
  if (auto path = url::path_from_file_url(media)) {
    if (auto found = co_await file_reader::find_local_file(*path)) {
      if (!co_await library_holds(library, found->real_path)) co_return std::nullopt;
      AGENT_CO_ASSIGN_OR_RETURN(auto kept,
                                co_await file_reader::keep_local_file(std::move(*path), std::move(*found)));
      auto shared = std::make_shared<const file_reader::KeptFile>(std::move(kept));
      session.keep_served_file(shared);
      co_return file_reader::read_kept_file(*shared, shared->size_when_kept, first, end);
    }
  }
  // A file that cannot be found now (missing, or behind a folder that may not be entered) is
  // judged by its path alone, and answered as the reader answers its open.
  if (!co_await names_library_file(library, media)) co_return std::nullopt;
  co_return co_await file_reader::open_media_source(reader, media, first, end);
}

}  // namespace agent_backend
