#include "download/stray_files.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "download_item.hpp"
#include "runtime/blocking.hpp"

namespace download {
namespace {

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

}  // namespace

bool is_stray_download_file(std::string_view name, const std::vector<Item>& items, ItemId last_issued) {
  const auto id = download_file_id(name);
  if (!id || *id > last_issued.value) return false;
  return std::ranges::none_of(
      items, [&](const Item& item) { return item.id.value == *id || names_file(item, name); });
}

namespace {

using Found = std::vector<std::filesystem::path>;

// The regular files (no link) of `dir` for which pick(name, keyed) holds, keyed telling whether
// the file carries the content key of a finished download. No folder yet, or a listing cut
// short: nothing (more) found.
template <class Pick>
Found files_of(const std::filesystem::path& dir, const Pick& pick) {
  Found found;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const auto& path = it->path();
    std::error_code type_error;
    if (it->symlink_status(type_error).type() != std::filesystem::file_type::regular) continue;
    const bool keyed = ::getxattr(path.c_str(), kContentKeyAttribute, nullptr, 0) >= 0;
    if (pick(path.filename().native(), keyed)) found.push_back(path);
  }
  return found;
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> find_stray_files(
    const DownloadQueue& queue, std::filesystem::path dir) {
  // The last id before the items: an item added meanwhile has a higher one and is left alone.
  auto last = co_await queue.last_issued_id();
  if (!last) co_return std::unexpected(std::move(last.error()));
  auto items = co_await queue.list();
  if (!items) co_return std::unexpected(std::move(items.error()));
  auto scan = [dir = std::move(dir), items = std::move(*items), last = *last] {
    // A finished download carries its content key: it is media, whatever its name.
    return files_of(dir, [&](std::string_view name, bool keyed) {
      return !keyed && is_stray_download_file(name, items, last);
    });
  };
  co_return co_await runtime::spawn_blocking(std::move(scan));
}

boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> find_unnamed_media(
    const DownloadQueue& queue, std::filesystem::path dir) {
  auto items = co_await queue.list();
  if (!items) co_return std::unexpected(std::move(items.error()));
  auto scan = [dir = std::move(dir), items = std::move(*items)] {
    return files_of(dir, [&](std::string_view name, bool keyed) {
      return keyed && std::ranges::none_of(items, [&](const Item& item) { return names_file(item, name); });
    });
  };
  co_return co_await runtime::spawn_blocking(std::move(scan));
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
