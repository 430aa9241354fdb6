#include "playback/offline_logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "base/file_name.hpp"
#include "base/private_dirs.hpp"
#include "base/quote.hpp"
#include "base/utf8.hpp"
#include "base/write_all.hpp"
#include "content/access_token.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/mutex.hpp"
#include "runtime/uuid.hpp"
#include "service_api/api_client.hpp"
#include "service_api/callback.hpp"
#include "service_api/endpoint.hpp"

namespace playback {
namespace {

namespace fs = std::filesystem;
using service_records::OfflinePlaybackLog;

constexpr std::string_view kTarget = "agent_backend::session";

struct IoError {
  std::error_code code;
  std::string what;  // the operation and its path
  std::string debug() const {
    return fmt::format("Os {{ code: {}, message: {}, operation: {} }}", code.value(),
                       base::debug_quote(code.message()), base::debug_quote(what));
  }
};

void log_io_error(std::error_code code, std::string what) {
  AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", IoError{code, std::move(what)}));
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string sanitized(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case ':':
      case '/':
      case '\\':
      case '?':
      case '*':
      case '"':
      case '<':
      case '>':
      case '|': c = '_'; break;
      default: break;
    }
  }
  return out;
}

// FNV-1a: stable across runs and builds, which the names of stored files need.
std::uint64_t name_hash(const OfflinePlaybackLog& log) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::string_view text) {
    for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ 0xff) * 0x100000001b3ull;  // separator: no two splits of one text hash alike
  };
  mix(log.user_id);
  mix(log.app_id);
  mix(log.media_url.href());
  return h;
}

std::string plain_name(const OfflinePlaybackLog& log) {
  return fmt::format("{}_{}_{}", sanitized(log.user_id), sanitized(log.app_id),
                     sanitized(log.media_url.href()));
}

// The plain name cut to fit, with the hash of the three texts, so that it names only this record.
std::string hashed_name(const OfflinePlaybackLog& log) {
  const std::string suffix = fmt::format("~{:016x}.off", name_hash(log));
  return base::fit_file_name(plain_name(log), suffix);
}

// Where the record may be stored, preferred first: the plain name when it fits, then the hashed
// name (taken when the plain one is too long or holds another media's record).
std::vector<fs::path> candidate_paths(const fs::path& logs_dir, const OfflinePlaybackLog& log) {
  std::vector<fs::path> out;
  const auto plain = plain_name(log) + ".off";
  if (plain.size() <= base::kMaxFileNameBytes) out.push_back(logs_dir / plain);
  out.push_back(logs_dir / hashed_name(log));
  return out;
}

bool same_owner(const OfflinePlaybackLog& a, const OfflinePlaybackLog& b) {
  return a.app_id == b.app_id && a.user_id == b.user_id && a.media_url == b.media_url;
}

enum class ReadFailure { CannotOpen, NotRegular, Io };

std::expected<std::string, ReadFailure> read_file(const fs::path& path, std::error_code& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = last_error();
    return std::unexpected(ReadFailure::CannotOpen);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(ReadFailure::NotRegular);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = last_error();
      ::close(fd);
      return std::unexpected(ReadFailure::Io);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The stored record of `fresh`'s owner, if a candidate file holds one. Unreadable files are
// logged and skipped.
std::optional<OfflinePlaybackLog> load_stored(const fs::path& logs_dir, const OfflinePlaybackLog& fresh) {
  for (const auto& path : candidate_paths(logs_dir, fresh)) {
    std::error_code error;
    auto text = read_file(path, error);
    if (!text) {
      if (text.error() == ReadFailure::Io) log_io_error(error, "read " + path.string());
      continue;
    }
    auto stored = service_records::read_offline_playback_log(*text);
    if (!stored) {
      AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", stored.error()));
      return std::nullopt;
    }
    if (same_owner(*stored, fresh)) return std::move(*stored);
  }
  return std::nullopt;
}

// The file to write `log` to: the first candidate that is free, unreadable, or holds the same
// owner's record.
fs::path save_path(const fs::path& logs_dir, const OfflinePlaybackLog& log) {
  auto candidates = candidate_paths(logs_dir, log);
  for (const auto& path : candidates) {
    std::error_code error;
    auto text = read_file(path, error);
    if (!text) return path;
    auto stored = service_records::read_offline_playback_log(*text);
    if (!stored || same_owner(*stored, log)) return path;
  }
  return candidates.back();
}

// Held for a save's rename and for the sender's check-and-remove of a file it delivered, so that
// the sender never removes a record saved after it read the file.
std::mutex& files_mutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

// A save writes beside the file under a name the sender passes over, ".{uuid}.tmp": short
// whatever the final name, which may already take the longest a name may be.
constexpr std::string_view kTemporaryPrefix = ".";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string temporary_name() {
  return std::string(kTemporaryPrefix) + runtime::uuid_v4() + std::string(kTemporarySuffix);
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  return is_uuid_text(name);
}

void write_log_file(const fs::path& logs_dir, const OfflinePlaybackLog& log) {
  if (const auto failed = base::create_private_directories(logs_dir))
    log_io_error(failed, "create directory " + logs_dir.string());
  const auto path = save_path(logs_dir, log);
  // Written beside the file, then renamed over it in one step, so a sender run never reads a
  // half-written record.
  const auto temporary = logs_dir / temporary_name();
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_io_error(last_error(), "create " + temporary.string());
    return;
  }
  const std::string text =
      service_records::write_offline_playback_log(log, service_records::Secrets::kInclude);
  bool ok = base::write_all(fd, text);
  if (!ok) log_io_error(last_error(), "write " + temporary.string());
  if (ok && ::fsync(fd) != 0) {
    log_io_error(last_error(), "sync " + temporary.string());
    ok = false;
  }
  ::close(fd);
  if (ok) {
    std::lock_guard lock(files_mutex());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      log_io_error(last_error(), "rename " + temporary.string());
      ok = false;
    }
  }
  if (!ok) ::unlink(temporary.c_str());
}

// Removes the file the sender is done with, unless it no longer holds `read`, the text the sender
// took from it: a record saved since then holds runs that were never delivered.
void remove_offline_log_file(const fs::path& path, const std::string& read) {
  std::lock_guard lock(files_mutex());
  std::error_code error;
  auto now = read_file(path, error);
  if (!now || *now != read) return;
  if (!fs::remove(path, error) && error) log_io_error(error, "remove " + path.string());
}

boost::asio::awaitable<void> remove_delivered_file(const fs::path& path, std::string read) {
  auto job = [path, read = std::move(read)] { remove_offline_log_file(path, read); };
  co_await runtime::spawn_blocking(std::move(job));
}

// Whether an answer of this status tells that the report will never be taken: every client
// error except those that say "later" or "with other credentials".
bool is_final_refusal(int status) {
  if (status < 400 || status > 499) return false;
  return status != 401 && status != 408 && status != 429;
}

bool is_offline_log_name(const std::string& name) {
  auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && name.substr(dot + 1) == "off";
}

runtime::Semaphore& sender_permit() {
  static auto* const permit = new runtime::Semaphore(1);
  return *permit;
}

struct Listing {
  std::vector<fs::path> entries;
  std::error_code error;  // set when fetching an entry failed after the listing opened
  bool opened = false;
};

Listing list_logs_dir(const fs::path& logs_dir) {
  Listing out;
  std::error_code error;
  fs::directory_iterator it(logs_dir, error);
  if (error) return out;
  out.opened = true;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    out.entries.push_back(it->path());
  }
  out.error = error;
  return out;
}

// The application and environment the stored token was issued for, with the token.
service_records::DrmCfg token_identity(const OfflinePlaybackLog& log) {
  service_records::DrmCfg drm;
  drm.user_id = log.user_id;
  if (auto claims = content::read_access_token(log.auth_key)) {
    drm.app_id = claims->app_id;
    drm.env = claims->env;
  } else {
    drm.app_id = log.app_id;
  }
  return drm;
}

using SettingsCache = std::map<std::string, service_records::CallbackSettings>;

boost::asio::awaitable<void> deliver_file(const fs::path& path, SettingsCache& cache) {
  auto job = [path] {
    std::error_code error;
    auto text = read_file(path, error);
    return std::pair{std::move(text), error};
  };
  auto [text, error] = co_await runtime::spawn_blocking(std::move(job));
  if (!text) {
    if (text.error() == ReadFailure::Io) log_io_error(error, "read " + path.string());
    co_return;
  }
  if (!base::is_valid_utf8(*text)) {
    log_io_error(std::make_error_code(std::errc::illegal_byte_sequence), "read " + path.string());
    co_return;
  }
  auto log = service_records::read_offline_playback_log(*text);
  if (!log) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", log.error()));
    co_await remove_delivered_file(path, std::move(*text));
    co_return;
  }

  const auto drm = token_identity(*log);
  const auto key = service_api::discovery_key(drm.app_id, drm.env);
  auto cached = cache.find(key);
  if (cached == cache.end()) {
    auto settings = co_await service_api::get_callback_settings(drm, log->auth_key);
    if (!settings) {
      AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", settings.error()));
      co_return;
    }
    if (!*settings) co_return;
    cached = cache.emplace(key, std::move(**settings)).first;
  }

  const service_api::CallbackRequest request = service_api::NotifyOfflinePlaybackLog{
      log->app_id, log->user_id, log->user_data, std::string(log->media_url.href()), log->items};
  AGENT_LOG_INFO(kTarget, "",
                 logging::display_field("request", service_api::write_callback_request(request)));
  auto sent = co_await service_api::send_callback(cached->second, request);
  if (sent) {
    co_await remove_delivered_file(path, std::move(*text));
    co_return;
  }
  AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", sent.error()));
  const auto* transport = sent.error().get<service_api::SessionApiError::Transport>();
  if (transport && transport->status() && is_final_refusal(*transport->status()))
    co_await remove_delivered_file(path, std::move(*text));
}

}  // namespace

std::string offline_log_file_name(const OfflinePlaybackLog& log) {
  return candidate_paths({}, log).front().filename().string();
}

fs::path offline_log_path(const fs::path& logs_dir, const OfflinePlaybackLog& log) {
  return candidate_paths(logs_dir, log).front();
}

boost::asio::awaitable<OfflinePlaybackLog> open_offline_log(fs::path logs_dir, std::string app_id,
                                                            std::string user_id,
                                                            std::optional<json::Value> user_data,
                                                            url::Url media_url, std::string access_token) {
  OfflinePlaybackLog fresh{
      std::move(app_id),      std::move(user_id), std::move(user_data), std::move(media_url), {},
      std::move(access_token)};
  auto job = [logs_dir, fresh] { return load_stored(logs_dir, fresh); };
  auto stored = co_await runtime::spawn_blocking(std::move(job));
  OfflinePlaybackLog log = std::move(fresh);
  if (stored) {
    // The stored runs and caller data, with this session's token: a token stored by an earlier run
    // may have expired since.
    stored->auth_key = std::move(log.auth_key);
    log = std::move(*stored);
  }
  log.items.push_back(service_records::OfflinePlaybackLogItem{runtime::uuid_v4()});
  co_return log;
}

boost::asio::awaitable<void> save_offline_log(fs::path logs_dir, const OfflinePlaybackLog& log) {
  auto job = [logs_dir = std::move(logs_dir), log] { write_log_file(logs_dir, log); };
  co_await runtime::spawn_blocking(std::move(job));
}

boost::asio::awaitable<void> remove_unfinished_saves(fs::path logs_dir) {
  auto job = [logs_dir = std::move(logs_dir)] {
    std::error_code error;  // no logs folder yet, or a listing cut short: nothing (more) to sweep
    for (fs::directory_iterator it(logs_dir, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      const fs::path& path = it->path();
      if (!is_temporary_name(path.filename().native())) continue;
      if (::unlink(path.c_str()) != 0) log_io_error(last_error(), "remove " + path.string());
    }
  };
  co_await runtime::spawn_blocking(std::move(job));
}

std::string send_error_debug(const std::error_code& error) {
  return fmt::format("Os {{ code: {}, message: {} }}", error.value(), base::debug_quote(error.message()));
}

boost::asio::awaitable<std::expected<void, std::error_code>> send_offline_playback_logs(fs::path logs_dir) {
  auto permit = co_await sender_permit().acquire();
  SettingsCache cache;
  auto job = [logs_dir] { return list_logs_dir(logs_dir); };
  auto listing = co_await runtime::spawn_blocking(std::move(job));
  if (!listing.opened) co_return std::expected<void, std::error_code>{};
  for (const auto& path : listing.entries) {
    if (!is_offline_log_name(path.filename().string())) continue;
    co_await deliver_file(path, cache);
  }
  if (listing.error) co_return std::unexpected(listing.error);
  co_return std::expected<void, std::error_code>{};
}

}  // namespace playback
