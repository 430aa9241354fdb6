// The transfer of one claimed item into its download file and the final rename.
#include "download_item.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "base/private_dirs.hpp"
#include "base/try.hpp"
#include "base/unique_fd.hpp"
#include "chunk_ring.hpp"
#include "file_reader/file_op.hpp"
#include "file_reader/file_reader.hpp"
#include "log/log.hpp"
#include "runtime/start_blocking.hpp"

namespace download {
namespace {

namespace asio = boost::asio;
using file_reader::ErrorKind;
using file_reader::IoError;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "download::manager";
// What the network may receive ahead of the chunk ring while a job writes and counts, so the
// socket is rarely paused between two jobs.
constexpr std::size_t kNetworkReadAhead = 4 * 1024 * 1024;

// Shared with blocking jobs, which may outlive the run when its task is dropped.
using FileHandle = base::UniqueFd;

struct OpenedFile {
  std::shared_ptr<FileHandle> handle;
  std::uint64_t resume_at = 0;
};

// What one job of stored chunks ended with.
struct StoreOutcome {
  std::uint64_t downloaded = 0;        // the count after the chunks written and counted
  std::optional<IoError> write_error;  // the write that failed, nothing counted for it
  std::optional<QueueError> answer;    // the first answer that was not InProgress
};

std::unexpected<DownloadItemError> logged(DownloadItemError error) {
  if (stopped_by_command(error)) {
    AGENT_LOG_INFO(kTarget, "download stopped by a command",
                   logging::debug_field("e", *error.get<QueueError>()));
  } else if (const auto* io = error.get<IoError>()) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", *io));
  } else {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", *error.get<QueueError>()));
  }
  return std::unexpected(std::move(error));
}

// A failure seen while the run is being dropped is the drop's echo, not an error of the run.
asio::awaitable<void> stop_if_dropped() {
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted);
  }
}

std::expected<void, IoError> make_download_dir(const std::filesystem::path& dir) {
  if (auto ec = base::create_private_directories(dir))
    return std::unexpected(IoError::from_errno(ec.value()));
  return {};
}

std::expected<OpenedFile, IoError> open_download_file(const std::filesystem::path& path,
                                                      std::optional<Progress> progress) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  auto handle = std::make_shared<FileHandle>(fd);
  // The user's alone, also when an earlier version left the file readable by others.
  if (::fchmod(fd, 0600) != 0) return std::unexpected(IoError::from_errno(errno));
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(IoError::from_errno(errno));
  const std::uint64_t resume_at = resume_offset(progress, static_cast<std::uint64_t>(info.st_size));
  if (::ftruncate(fd, static_cast<off_t>(resume_at)) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  if (::lseek(fd, static_cast<off_t>(resume_at), SEEK_SET) < 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  return OpenedFile{std::move(handle), resume_at};
}

// The download file, made or opened while the queue's connection is held and the item is still
// this run's: a removal comes either before (no file is made) or after, and then the route that
// removed the item finds the file to delete.
std::expected<std::expected<OpenedFile, IoError>, QueueError> open_own_download_file(
    ClaimSession& session, const std::filesystem::path& path, std::optional<Progress> progress) {
  if (auto current = session.check_in_progress(); !current)
    return std::unexpected(std::move(current.error()));
  return open_download_file(path, progress);
}

// The file's data is synced in the background every kSyncStep, one sync at a time, beside the
// transfer: the sync before the final rename then finds little left to make durable, instead of
// a whole file's worth at the end, and the queue's checkpoints, which sync too, wait for less.
// A failure is left to the final sync, which reports it.
constexpr std::uint64_t kSyncStep = 32 * 1024 * 1024;

std::expected<void, IoError> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

// As rename_file, but an existing `to` fails it (AlreadyExists) instead of being replaced; on a
// file system that cannot tell, the rename replaces.
std::expected<void, IoError> rename_file_unless_taken(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS) return rename_file(from, to);
  return std::unexpected(IoError::from_errno(errno));
}

// Whether `other` is a finished download of the same content as `self` whose file is `path`.
bool same_content_file(const Item& self, const Item& other, const std::filesystem::path& path) {
  return other.id != self.id && other.status == ItemStatus::Completed && other.path == path &&
         final_name_source(other) == final_name_source(self);
}

// The other item (if any) whose recorded file or download file is `path`. The finished file of
// an item of the same content is no other's: the later download replaces it, so the content
// keeps one file.
std::optional<ItemId> owner_of(const std::vector<Item>& items, const Item& self,
                               const std::filesystem::path& dir, const std::filesystem::path& path) {
  for (const auto& other : items) {
    if (other.id == self.id) continue;
    if (dir / other.file_name() == path) return other.id;
    if (other.path == path && !same_content_file(self, other, path)) return other.id;
  }
  return std::nullopt;
}

enum class NameUse { Free, SameContent, Taken };

// Whether `path` is free for the content `key`: missing, or a finished file of the same key.
// A file of unknown origin, or whose key cannot be read, is another content's.
std::expected<NameUse, IoError> use_of(const std::filesystem::path& path, const std::string& key) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? NameUse::Free : NameUse::Taken;
  std::string stored(key.size() + 1, '\0');
  const ssize_t n = ::getxattr(path.c_str(), kContentKeyAttribute, stored.data(), stored.size());
  const bool same =
      n >= 0 && static_cast<std::size_t>(n) == key.size() && stored.compare(0, key.size(), key) == 0;
  return same ? NameUse::SameContent : NameUse::Taken;
}

struct FinalPath {
  std::filesystem::path path;
  // A file there may be replaced: it is this content's, or the name is this item's own variant.
  // Otherwise the name was free, and a file that took it since is another download's.
  bool may_replace = false;
};

// The final name, or "name (id).ext" when the name is taken: by a file of another item, or by a
// file on disk of other content (the library's file of an item that has left the queue).
asio::awaitable<std::expected<FinalPath, DownloadItemError>> choose_final_path(const Item& item,
                                                                               const ManagerShared& shared) {
  const std::filesystem::path wanted = shared.dir / final_file_name(item);
  auto items = co_await shared.queue.list();
  if (!items) co_return std::unexpected(DownloadItemError(std::move(items.error())));
  bool taken = owner_of(*items, item, shared.dir, wanted).has_value();
  // An item of this content that finished into the name vouches for the file even where the
  // file system keeps no key with it.
  const bool vouched =
      std::ranges::any_of(*items, [&](const Item& other) { return same_content_file(item, other, wanted); });
  if (!taken && vouched) co_return FinalPath{wanted, true};
  if (!taken) {
    auto test_use = [path = wanted, key = final_name_source(item)] { return use_of(path, key); };
    const auto use = (co_await file_reader::run_file_op(std::move(test_use))).value_or(NameUse::Taken);
    if (use != NameUse::Taken) co_return FinalPath{wanted, use == NameUse::SameContent};
  }
  const std::filesystem::path variant = shared.dir / own_variant(final_file_name(item), item.id);
  if (auto owner = owner_of(*items, item, shared.dir, variant)) {
    co_return std::unexpected(DownloadItemError(
        IoError(ErrorKind::AlreadyExists,
                fmt::format("file name {} is taken by item {}", variant.filename().string(), *owner))));
  }
  co_return FinalPath{variant, true};
}

// The value of the file's extended attribute `name`; none where it has none or cannot have any.
std::optional<std::string> attribute_of(const std::filesystem::path& path, const char* name) {
  const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// A store job lets go of the queue's connection after this long, so that other statements and
// the run's progress events wait no longer; long enough that the hops to and from the blocking
// thread, a millisecond or more on a busy machine, are a small part of it.
constexpr auto kStoreJobTime = std::chrono::milliseconds(50);
// The chunks of one file write and one commit of their counts: few enough that the file grows
// steadily and a process killed meanwhile leaves its count at most 256 KiB behind the file.
constexpr std::size_t kChunksPerCommit = 16;

// Writes the chunks [first, first + count) of the ring with as few calls as the kernel allows.
std::expected<void, IoError> write_chunks(const FileHandle& file, const detail::ChunkRing& ring,
                                          std::uint64_t first, std::size_t count) {
  std::array<iovec, kChunksPerCommit> parts;
  for (std::size_t i = 0; i < count; ++i) {
    const auto bytes = ring.chunk(first + i);
    parts[i] = iovec{const_cast<char*>(bytes.data()), bytes.size()};
  }
  std::span<iovec> rest(parts.data(), count);
  while (!rest.empty()) {
    const ssize_t written = ::writev(file.get(), rest.data(), static_cast<int>(rest.size()));
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (written == 0) return std::unexpected(IoError(ErrorKind::WriteZero, "failed to write whole buffer"));
    auto left = static_cast<std::size_t>(written);
    while (!rest.empty() && left >= rest.front().iov_len) {
      left -= rest.front().iov_len;
      rest = rest.subspan(1);
    }
    if (left > 0) {
      rest.front().iov_base = static_cast<char*>(rest.front().iov_base) + left;
      rest.front().iov_len -= left;
    }
  }
  return {};
}

// Writes the buffered chunks and stores the count after each, one statement per chunk, until
// the chunks run out (including those filled while it runs), an answer is not InProgress or the
// job has held the connection for kStoreJobTime. Runs on a blocking thread with the queue file's
// locks held from one statement to the next. Up to kChunksPerCommit buffered chunks go to the
// file in one write, are freed at once, so the task reads on into their slots, and their counts
// are then committed together: no count is stored before the file holds the bytes it covers.
StoreOutcome store_chunks(ClaimSession& session, const FileHandle& file, detail::ChunkRing& ring,
                          std::uint64_t downloaded) {
  StoreOutcome outcome;
  outcome.downloaded = downloaded;
  const auto deadline = Clock::now() + kStoreJobTime;
  const auto held = session.hold_locks();
  std::array<std::size_t, kChunksPerCommit> sizes;
  while (ring.filled() > 0) {
    const std::uint64_t first = ring.consumed();
    const std::size_t count = std::min(ring.filled(), kChunksPerCommit);
    if (auto written = write_chunks(file, ring, first, count); !written) {
      outcome.write_error = std::move(written.error());
      return outcome;
    }
    for (std::size_t i = 0; i < count; ++i) {
      sizes[i] = ring.chunk(first + i).size();
      ring.consume_one();
    }
    auto counts = session.begin_transaction();
    for (std::size_t i = 0; i < count; ++i) {
      outcome.downloaded += sizes[i];
      auto stored = session.set_downloaded(outcome.downloaded);
      if (!stored && !outcome.answer) outcome.answer = std::move(stored.error());
    }
    counts.commit();
    if (outcome.answer || Clock::now() >= deadline) break;
  }
  return outcome;
}

// Syncs the file, renames it to its final name and records Completed with that path, all while
// the queue's connection is held, so no command lands between the check and the record. An item
// no longer InProgress keeps its download file; a record that fails (an answer or a throw, as a
// commit on a full disk throws) renames the file back, where the item's path names it.
std::expected<std::optional<IoError>, QueueError> finish_file(ClaimSession& session, const FileHandle& file,
                                                              const std::string& key,
                                                              const std::filesystem::path& from,
                                                              const FinalPath& final_path) {
  const std::filesystem::path& to = final_path.path;
  if (auto current = session.check_in_progress(); !current)
    return std::unexpected(std::move(current.error()));
  // Without the key (a file system without extended attributes) the file is simply never
  // replaced by a later download of the same content.
  (void)::fsetxattr(file.get(), kContentKeyAttribute, key.data(), key.size(), 0);
  if (::fsync(file.get()) != 0) return IoError::from_errno(errno);
  auto renamed = final_path.may_replace ? rename_file(from, to) : rename_file_unless_taken(from, to);
  if (!renamed) return std::move(renamed.error());
  std::expected<void, QueueError> recorded;
  try {
    recorded = session.complete(to);
  } catch (...) {
    (void)rename_file(to, from);
    throw;
  }
  if (!recorded) {
    (void)rename_file(to, from);
    return std::unexpected(std::move(recorded.error()));
  }
  return std::nullopt;
}

// Where the transfer of one run stands.
struct Transfer {
  const Item& item;
  const Claim& claim;
  ManagerShared& shared;
  runtime::Sender<ItemId>& stop;
  std::shared_ptr<FileHandle> file;
  file_reader::OpenedSource source;
  std::uint64_t filesize = 0;
  std::uint64_t downloaded = 0;
};

// The loop of one run: buffered chunks go to the file and the queue in one blocking job while
// the network reads on into the ring; ends when the source is exhausted. Returns the count.
asio::awaitable<std::expected<std::uint64_t, DownloadItemError>> transfer_chunks(Transfer& t) {
  using namespace asio::experimental::awaitable_operators;
  const ItemId id = t.item.id;
  auto ring = std::make_shared<detail::ChunkRing>();
  auto event_clock = Clock::now();
  bool source_ended = false;
  std::optional<IoError> read_error;
  auto syncing = std::make_shared<std::atomic<bool>>(false);  // a background sync runs
  std::uint64_t synced_to = t.downloaded;
  // Reads into free slots until the source ends or `enough` is set after a read; on a full ring
  // it waits until the store job has freed slots, or has ended.
  auto read_ahead = [&](const std::atomic<bool>& enough) -> asio::awaitable<void> {
    while (!source_ended && !read_error) {
      if (ring->full()) {
        if (enough.load()) break;
        co_await ring->room();
        continue;
      }
      auto n = co_await t.source.reader->read(ring->free_slot());
      if (!n) {
        read_error = std::move(n.error());
      } else if (*n == 0) {
        source_ended = true;
      } else {
        ring->commit_fill(*n);
      }
      if (enough.load()) break;
    }
  };

  for (;;) {
    if (ring->filled() == 0) {
      if (source_ended) break;
      std::atomic<bool> enough{true};
      co_await read_ahead(enough);  // one read: nothing is buffered
    } else {
      std::atomic<bool> enough{false};
      auto store = [handle = t.file, ring, downloaded = t.downloaded](ClaimSession& session) {
        return std::expected<StoreOutcome, QueueError>(store_chunks(session, *handle, *ring, downloaded));
      };
      auto store_then_stop_reading = [&]() -> asio::awaitable<std::expected<StoreOutcome, QueueError>> {
        auto outcome = co_await t.shared.queue.with_claim(t.claim, std::move(store));
        enough.store(true);
        ring->wake_producer();
        co_return outcome;
      };
      auto outcome = co_await (store_then_stop_reading() && read_ahead(enough));
      if (!outcome) co_return logged(std::move(outcome.error()));
      t.downloaded = outcome->downloaded;
      if (outcome->write_error) {
        co_await stop_if_dropped();
        co_return logged(std::move(*outcome->write_error));
      }
      if (outcome->answer) {
        const DownloadItemError error = *outcome->answer;
        (void)logged(error);
        if (!stopped_by_command(error)) co_return std::unexpected(error);
        co_await t.stop.send(id);  // the worker drops this run at its next wait
      }
      if (t.downloaded - synced_to >= kSyncStep && !syncing->exchange(true)) {
        auto sync = [file = t.file, syncing] {
          const int result = ::fdatasync(file->get());
          syncing->store(false);
          return result;
        };
        (void)runtime::start_blocking(std::move(sync));  // nothing waits for it
        synced_to = t.downloaded;
      }
      if (!outcome->answer && Clock::now() - event_clock >= kProgressInterval) {
        event::Downloading progress{id, t.downloaded, t.filesize};
        co_await t.shared.dispatch_progress(std::move(progress));
        event_clock = Clock::now();
      }
    }
    if (read_error) {
      co_await stop_if_dropped();
      co_return logged(std::move(*read_error));
    }
  }
  co_return t.downloaded;
}

// The validator (ETag or Last-Modified) of the answer whose bytes the download file holds, kept
// with the file: a resume asks for the rest of that very version of the resource.
constexpr const char* kValidatorAttribute = "user.source_validator";

std::expected<std::optional<std::string>, IoError> read_validator(const FileHandle& file) {
  const ssize_t size = ::fgetxattr(file.get(), kValidatorAttribute, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(size), '\0');
  const ssize_t n = ::fgetxattr(file.get(), kValidatorAttribute, value.data(), value.size());
  if (n < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(n));
  return value;
}

// Kept on the file too: a download begun by an earlier version has its validator only there.
std::expected<void, IoError> keep_validator(const FileHandle& file,
                                            const std::optional<std::string>& validator) {
  if (validator) {
    (void)::fsetxattr(file.get(), kValidatorAttribute, validator->data(), validator->size(), 0);
  } else {
    (void)::fremovexattr(file.get(), kValidatorAttribute);
  }
  return {};
}

// Why the bytes in the file are not the start of what the source now serves, if they are not:
// it now ends before them (the answer 416 to the resume), its size changed, or (when the file
// keeps the validator of its first answer) the answer to the conditional resume is the whole
// resource or another version of it.
std::optional<std::string> changed_source(const Item& item, std::uint64_t resume_at,
                                          const std::expected<file_reader::OpenedSource, IoError>& opened,
                                          const std::optional<std::string>& kept) {
  if (!opened) {
    const auto& cause = opened.error().cause();
    if (cause && cause->status() == 416) return fmt::format("ends before byte {}", resume_at);
    return std::nullopt;
  }
  if (opened->total_size != item.progress->filesize) {
    return fmt::format("changed size from {} to {} bytes", item.progress->filesize, opened->total_size);
  }
  if (kept && (opened->whole_resource || opened->validator != kept)) return "changed its version";
  return std::nullopt;
}

// Cuts the download file back to nothing, for a transfer from the first byte.
asio::awaitable<std::expected<void, IoError>> empty_file(std::shared_ptr<FileHandle> file) {
  auto restart = [handle = std::move(file)]() -> std::expected<void, IoError> {
    if (::ftruncate(handle->get(), 0) != 0 || ::lseek(handle->get(), 0, SEEK_SET) < 0)
      return std::unexpected(IoError::from_errno(errno));
    return {};
  };
  co_return co_await file_reader::run_file_op(std::move(restart));
}

// The validator the bytes in the file were fetched under: the one the queue keeps with the item,
// else (a download begun by an earlier version) the one the file keeps; none when neither keeps
// one, and then nothing tells which version of the source the bytes are of.
asio::awaitable<std::optional<KeptValidator>> resume_validator(const Item& item, const ManagerShared& shared,
                                                               std::shared_ptr<FileHandle> file) {
  auto kept = co_await shared.queue.kept_validator(item.id);
  if (!kept) AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", kept.error()));
  if (kept && *kept) co_return **kept;
  auto read_kept = [handle = std::move(file)] { return read_validator(*handle); };
  auto on_file = (co_await file_reader::run_file_op(std::move(read_kept))).value_or(std::nullopt);
  if (on_file) co_return KeptValidator{std::move(on_file)};
  co_return std::nullopt;
}

// Opens the source at `resume_at` and transfers the rest; a source that changed since the bytes
// in the file were fetched is another resource, so the file then starts anew.
asio::awaitable<std::expected<std::uint64_t, DownloadItemError>> fetch(
    const Item& item, const Claim& claim, ManagerShared& shared, runtime::Sender<ItemId>& stop,
    const DownloadOptions& options, std::shared_ptr<FileHandle> file, std::uint64_t resume_at) {
  auto reader =
      file_reader::FileReader::create(file_reader::ReaderOptions{.stall_timeout = options.stall_timeout,
                                                                 .stream_buffer = kNetworkReadAhead,
                                                                 .ca_file = options.ca_file,
                                                                 .address_filter = options.address_filter});
  if (!reader) co_return logged(std::move(reader.error()));
  std::optional<std::string> kept;
  if (resume_at > 0) {
    if (auto basis = co_await resume_validator(item, shared, file)) {
      kept = std::move(basis->value);
    } else {
      // Resuming blind could append another version's bytes to these.
      AGENT_LOG_INFO(kTarget, fmt::format("no validator kept for {}, downloading anew", item.id));
      if (auto cut = co_await empty_file(file); !cut) {
        co_await stop_if_dropped();
        co_return logged(std::move(cut.error()));
      }
      resume_at = 0;
    }
  }
  auto source =
      co_await file_reader::open_media_source(*reader, item.url, resume_at, file_reader::kOpenEnd, kept);
  if (auto change =
          resume_at > 0 && item.progress ? changed_source(item, resume_at, source, kept) : std::nullopt) {
    AGENT_LOG_INFO(kTarget, fmt::format("source of {} {}, downloading anew", item.id, *change));
    if (auto cut = co_await empty_file(file); !cut) {
      co_await stop_if_dropped();
      co_return logged(std::move(cut.error()));
    }
    resume_at = 0;
    // A whole answer to the conditional resume already serves the new version from byte 0.
    if (!source || source->start != 0) {
      source = co_await file_reader::open_media_source(*reader, item.url, 0, file_reader::kOpenEnd);
    }
  }
  if (!source) {
    co_await stop_if_dropped();
    co_return logged(std::move(source.error()));
  }
  if (resume_at == 0) {
    auto keep = [handle = file, validator = source->validator] { return keep_validator(*handle, validator); };
    (void)co_await file_reader::run_file_op(std::move(keep));
    // Not kept, a later resume of this file starts anew instead.
    if (auto stored = co_await shared.queue.keep_validator(claim, source->validator); !stored)
      AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", stored.error()));
  }
  const std::uint64_t filesize = source->total_size;
  if (filesize < resume_at) {
    co_return logged(IoError(ErrorKind::InvalidData,
                             fmt::format("source of {} bytes is shorter than the {} bytes already downloaded",
                                         filesize, resume_at)));
  }
  if (auto stored = co_await shared.queue.set_filesize(claim, filesize); !stored) {
    co_return logged(std::move(stored.error()));
  }
  Transfer t{item, claim, shared, stop, std::move(file), std::move(*source), filesize, resume_at};
  AGENT_CO_ASSIGN_OR_RETURN(auto downloaded, co_await transfer_chunks(t));
  // A source that ends before its announced size leaves a file to resume, not a finished one.
  if (downloaded < filesize) {
    co_return logged(IoError(ErrorKind::UnexpectedEof,
                             fmt::format("source ended after {} of {} bytes", downloaded, filesize)));
  }
  co_return downloaded;
}

// A run that failed before the source's first byte (a refused address, a scheme the reader does
// not serve) leaves no empty file behind: only bytes already fetched are worth keeping for a
// resume. The file is removed only while it is still this run's empty file.
asio::awaitable<void> remove_if_empty(std::shared_ptr<FileHandle> file, std::filesystem::path path) {
  auto remove = [handle = std::move(file), path = std::move(path)]() -> std::expected<void, IoError> {
    struct stat held{};
    struct stat named{};
    if (::fstat(handle->get(), &held) == 0 && held.st_size == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      (void)::unlink(path.c_str());
    return {};
  };
  (void)co_await file_reader::run_file_op(std::move(remove));
}

// Whether `path` is the complete file that a run renamed from `download_file`: that file gone,
// this one a regular file of `size` bytes whose validator and content key, where it keeps them,
// are the item's.
std::expected<bool, IoError> holds_renamed_download(const std::filesystem::path& download_file,
                                                    const std::filesystem::path& path, std::uint64_t size,
                                                    const std::optional<std::string>& validator,
                                                    const std::string& key) {
  struct stat info{};
  if (::lstat(download_file.c_str(), &info) == 0 || errno != ENOENT) return false;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<std::uint64_t>(info.st_size) != size) return false;
  auto kept = attribute_of(path, kValidatorAttribute);
  if (kept && validator && *kept != *validator) return false;
  auto named = attribute_of(path, kContentKeyAttribute);
  return !named || *named == key;
}

// The final file (the plain name or the item's own variant) of an earlier run that was stopped
// between its rename and its record of Completed: the count recorded whole, no download file
// left, and a file of that size under the name that no other item claims.
asio::awaitable<std::expected<std::optional<std::filesystem::path>, DownloadItemError>>
renamed_by_earlier_run(const Item& item, const ManagerShared& shared,
                       const std::filesystem::path& download_path) {
  using Found = std::optional<std::filesystem::path>;
  if (!item.progress || item.progress->downloaded != item.progress->filesize) co_return Found{};
  auto kept = co_await shared.queue.kept_validator(item.id);
  if (!kept) co_return std::unexpected(DownloadItemError(std::move(kept.error())));
  auto items = co_await shared.queue.list();
  if (!items) co_return std::unexpected(DownloadItemError(std::move(items.error())));
  const std::string name = final_file_name(item);
  const std::filesystem::path candidates[] = {shared.dir / name, shared.dir / own_variant(name, item.id)};
  for (const auto& candidate : candidates) {
    if (owner_of(*items, item, shared.dir, candidate)) continue;
    auto check = [download_path, candidate, size = item.progress->filesize,
                  validator = *kept ? (*kept)->value : std::nullopt, key = final_name_source(item)] {
      return holds_renamed_download(download_path, candidate, size, validator, key);
    };
    if ((co_await file_reader::run_file_op(std::move(check))).value_or(false)) co_return Found{candidate};
  }
  co_return Found{};
}

}  // namespace

boost::asio::awaitable<std::expected<std::filesystem::path, DownloadItemError>> download_item(
    const Item& item, const Claim& claim, std::shared_ptr<ManagerShared> shared, runtime::Sender<ItemId> stop,
    DownloadOptions options) {
  const ItemId id = item.id;
  const std::filesystem::path download_path = shared->dir / item.file_name();

  auto make_dir = [dir = shared->dir] { return make_download_dir(dir); };
  if (auto made = co_await file_reader::run_file_op(std::move(make_dir)); !made) {
    co_await stop_if_dropped();
    co_return logged(std::move(made.error()));
  }

  // Such a file is completed as it lies, not downloaded again into another name.
  auto renamed = co_await renamed_by_earlier_run(item, *shared, download_path);
  if (!renamed) co_return logged(std::move(renamed.error()));
  if (*renamed) {
    DownloadEvent resumed = event::Resumed{id};
    co_await shared->dispatch_event(std::move(resumed));
    auto complete = [to = **renamed](ClaimSession& session) { return session.complete(to); };
    if (auto recorded = co_await shared->queue.with_claim(claim, std::move(complete)); !recorded) {
      co_await stop_if_dropped();
      co_return logged(std::move(recorded.error()));
    }
    AGENT_LOG_INFO(kTarget, fmt::format("download {} completed from the file an earlier run finished", id));
    co_return std::move(**renamed);
  }

  // The download file must not be another item's finished file, which the cut below would empty.
  {
    auto items = co_await shared->queue.list();
    if (!items) co_return logged(std::move(items.error()));
    for (const auto& other : *items) {
      if (other.id != id && other.path && *other.path == download_path) {
        co_return logged(
            IoError(ErrorKind::AlreadyExists, fmt::format("download file {} is the file of item {}",
                                                          download_path.filename().string(), other.id)));
      }
    }
  }

  auto test_exists = [path = download_path]() -> std::expected<bool, IoError> {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
  };
  const auto exists = co_await file_reader::run_file_op(std::move(test_exists));
  // An existing file is this item's only when an earlier run of it recorded the file; any other
  // file of that name (a library file named like a download file) is left alone.
  const bool ours = item.progress || item.path == download_path;
  if (exists.value_or(false) && !ours) {
    co_return logged(IoError(ErrorKind::AlreadyExists,
                             fmt::format("download file {} exists and belongs to no earlier run of item {}",
                                         download_path.filename().string(), id)));
  }
  // Only now is the file the item's own: a path recorded before the test above would make a
  // file this run refused look like an earlier run's on the next Resume. Unrecorded, the file
  // would be no one's (a removal leaves it), so a run that cannot record it stops here.
  if (auto stored = co_await shared->queue.set_path(claim, download_path); !stored) {
    co_return logged(std::move(stored.error()));
  }
  DownloadEvent begun =
      exists.value_or(false) ? DownloadEvent(event::Resumed{id}) : DownloadEvent(event::Started{id});
  co_await shared->dispatch_event(std::move(begun));

  auto open_file = [path = download_path, progress = item.progress](ClaimSession& session) {
    return open_own_download_file(session, path, progress);
  };
  auto opened = co_await shared->queue.with_claim(claim, std::move(open_file));
  if (!opened) co_return logged(std::move(opened.error()));
  auto& file = *opened;
  if (!file) {
    co_await stop_if_dropped();
    co_return logged(std::move(file.error()));
  }

  // A file that already holds every byte of its recorded size (a stop that came after the last
  // chunk) needs no transfer, only its finish.
  const bool whole = item.progress && file->resume_at > 0 && file->resume_at == item.progress->filesize;
  if (!whole) {
    auto fetched = co_await fetch(item, claim, *shared, stop, options, file->handle, file->resume_at);
    if (!fetched) {
      co_await remove_if_empty(file->handle, download_path);
      co_return std::unexpected(std::move(fetched.error()));
    }
  }

  // A free name that another download finished into meanwhile (the names of two media can be
  // alike once cut to fit) is chosen again: that download's file is then on record, and this one
  // takes its own variant of the name.
  for (int choice = 1;; ++choice) {
    auto final_path = co_await choose_final_path(item, *shared);
    if (!final_path) co_return logged(std::move(final_path.error()));
    auto finish = [handle = file->handle, key = final_name_source(item), from = download_path,
                   to = *final_path](ClaimSession& session) {
      return finish_file(session, *handle, key, from, to);
    };
    auto finished = co_await shared->queue.with_claim(claim, std::move(finish));
    if (!finished) {
      co_await stop_if_dropped();
      co_return logged(std::move(finished.error()));
    }
    if (!*finished) co_return std::move(final_path->path);
    const bool taken_meanwhile = !final_path->may_replace && (*finished)->kind() == ErrorKind::AlreadyExists;
    if (!taken_meanwhile || choice == 2) {
      co_await stop_if_dropped();
      co_return logged(std::move(**finished));
    }
  }
}

}  // namespace download
