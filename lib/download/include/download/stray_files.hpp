// The download files that a removal cut short (a process killed between the removal's commit
// and the file's deletion) leaves in the download folder with nothing naming them, and the
// finished media of removed items that nothing names either.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "download/item.hpp"
#include "download/item_id.hpp"
#include "download/queue.hpp"

namespace download {

// Whether the file named `name` in the download folder is the download file of an item that is
// gone: named as a run names the file it writes ("<id>.<extension>", Item::file_name) with an
// id the queue has issued (at most `last_issued`) that no item of `items` has, and named by none
// of them either as its path or as a final name its download may take.
[[nodiscard]] bool is_stray_download_file(std::string_view name, const std::vector<Item>& items,
                                          ItemId last_issued);

// What one read of the download folder finds that no item names.
struct LeftoverFiles {
  std::vector<std::filesystem::path> stray;          // as find_stray_files finds them
  std::vector<std::filesystem::path> unnamed_media;  // as find_unnamed_media finds them
};

// The stray download files and the unnamed media of `dir`, the download folder of `queue`, in
// one read of the folder.
[[nodiscard]] boost::asio::awaitable<std::expected<LeftoverFiles, QueueError>> find_leftover_files(
    const DownloadQueue& queue, std::filesystem::path dir);

// The stray download files in `dir`, the download folder of `queue`: regular files only (no
// link), and none that carries the mark of a finished download.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>>
find_stray_files(const DownloadQueue& queue, std::filesystem::path dir);

// The finished media in `dir` that no item of `queue` names (as its path, download file or a
// final name its download may take): files that carry the content key a download writes before
// its final rename, left by an item removed while its medium lay under a name it had not
// recorded. Read before any item can be added: a new item's file would be among them.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>>
find_unnamed_media(const DownloadQueue& queue, std::filesystem::path dir);

// The finished medium `removed` (an item just removed from `queue`) may have left in `dir` under
// a name it never recorded: its final name or own variant, renamed before the record of its
// finish failed or was cut short. Only a regular file with `removed`'s own content key that no
// item of `queue` names.
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>>
find_left_media(const DownloadQueue& queue, std::filesystem::path dir, Item removed);

}  // namespace download
