#include "download/stray_files.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <unordered_set>

#include "download_item.hpp"
#include "runtime/blocking.hpp"

namespace download {
namespace {

using Found = std::vector<std::filesystem::path>;

// The id of a name "<id>.<extension>" as Item::file_name writes it (decimal, no sign, no
// leading zero), or none.
std::optional<std::int64_t> download_file_id(std::string_view name) {
  // Its extension is what follows the last dot of the URL's last segment: it holds no dot.
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || name.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  if (name[0] < '1' || name[0] > '9') return std::nullopt;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dot, id);
  if (error != std::errc() || end != name.data() + dot) return std::nullopt;
  return id;
}

// A run stopped between its final rename and its record finds the renamed file under one of
// these names at its next start.
bool names_file(const Item& item, std::string_view name) {
  if (item.path && item.path->filename() == name) return true;
  if (item.file_name() == name) return true;
  const std::string final_name = final_file_name(item);
  return final_name == name || own_variant(final_name, item.id) == name;
}

// Every name the items give a file in the download folder (as names_file tells them), and
// their ids: made once for a whole folder.
class ItemNames {
 public:
  explicit ItemNames(const std::vector<Item>& items) {
    for (const Item& item : items) {
      ids_.insert(item.id.value);
      if (item.path) names_.insert(item.path->filename().native());
      names_.insert(item.file_name());
      std::string final_name = final_file_name(item);
      names_.insert(own_variant(final_name, item.id));
      names_.insert(std::move(final_name));
    }
  }

  bool names(const std::string& name) const { return names_.contains(name); }

  // Whether `name` is the download file of an item that is gone (is_stray_download_file).
  bool is_stray(const std::string& name, ItemId last_issued) const {
    const auto id = download_file_id(name);
    return id && *id <= last_issued.value && !ids_.contains(*id) && !names(name);
  }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_set<std::int64_t> ids_;
};

// The regular files (no link) of `dir` that no item names: stray when unmarked and named as a
// removed item's download file, unnamed media when they carry the content key of a finished
// download. No folder yet, or a listing cut short: nothing (more) found.
LeftoverFiles leftovers_in(const std::filesystem::path& dir, const std::vector<Item>& items,
                           ItemId last_issued) {
  const ItemNames named(items);
  LeftoverFiles found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // The listing tells the type of most entries: no call of their own.
    std::error_code type_error;
    if (it->is_symlink(type_error) || !it->is_regular_file(type_error)) continue;
    const auto& path = it->path();
    const std::string name = path.filename().native();
    if (named.names(name)) continue;
    // A finished download carries its content key: it is media, whatever its name.
    if (::getxattr(path.c_str(), kContentKeyAttribute, nullptr, 0) >= 0) found.unnamed_media.push_back(path);
    else if (named.is_stray(name, last_issued)) found.stray.push_back(path);
  }
  return found;
}

}  // namespace

bool is_stray_download_file(std::string_view name, const std::vector<Item>& items, ItemId last_issued) {
  return ItemNames(items).is_stray(std::string(name), last_issued);
}

boost::asio::awaitable<std::expected<LeftoverFiles, QueueError>> find_leftover_files(
    const DownloadQueue& queue, std::filesystem::path dir) {
  // The last id before the items: an item added meanwhile has a higher one and is left alone.
  auto last = co_await queue.last_issued_id();
  if (!last) co_return std::unexpected(std::move(last.error()));
  auto items = co_await queue.list();
  if (!items) co_return std::unexpected(std::move(items.error()));
  auto scan = [dir = std::move(dir), items = std::move(*items), last = *last] {
    return leftovers_in(dir, items, last);
  };
  co_return co_await runtime::spawn_blocking(std::move(scan));
}

boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> find_stray_files(
    const DownloadQueue& queue, std::filesystem::path dir) {
  auto found = co_await find_leftover_files(queue, std::move(dir));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return std::move(found->stray);
}

boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> find_unnamed_media(
    const DownloadQueue& queue, std::filesystem::path dir) {
  auto found = co_await find_leftover_files(queue, std::move(dir));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return std::move(found->unnamed_media);
}

boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> find_left_media(
    const DownloadQueue& queue, std::filesystem::path dir, Item removed) {
  auto items = co_await queue.list();
  if (!items) co_return std::unexpected(std::move(items.error()));
  auto check = [dir = std::move(dir), items = std::move(*items), removed = std::move(removed)] {
    Found found;
    const std::string key = final_name_source(removed);
    const std::string final_name = final_file_name(removed);
    for (const std::string& name : {final_name, own_variant(final_name, removed.id)}) {
      const auto path = dir / name;
      struct stat info{};
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      std::string kept(key.size() + 1, '\0');
      const ssize_t n = ::getxattr(path.c_str(), kContentKeyAttribute, kept.data(), kept.size());
      if (n < 0 || std::string_view(kept.data(), static_cast<std::size_t>(n)) != key) continue;
      if (std::ranges::any_of(items, [&](const Item& item) { return names_file(item, name); })) continue;
      found.push_back(path);
    }
    return found;
  };
  co_return co_await runtime::spawn_blocking(std::move(check));
}

}  // namespace download
