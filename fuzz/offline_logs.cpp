// Offline playback log files of any content, as the agent reads them back: the record a file
// holds, the identity its stored token names, the name it is filed under and the report it is
// delivered as; and the same bytes as the stored file of a session's owner, opened the way a new
// session opens it and saved back.
#include "playback/offline_logs.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "content/access_token.hpp"
#include "runtime/runtime.hpp"
#include "service_api/callback.hpp"
#include "service_records/offline_log.hpp"
#include "url/url.hpp"

namespace {

namespace fs = std::filesystem;
using service_records::OfflinePlaybackLog;

void require(bool ok) {
  if (!ok) std::abort();
}

void read_back(std::string_view text) {
  if (!base::is_valid_utf8(text)) return;
  auto log = service_records::read_offline_playback_log(text);
  if (!log) return;
  (void)content::read_access_token(log->auth_key);
  const std::string name = playback::offline_log_file_name(*log);
  require(name.size() <= 255 && name.find('/') == std::string::npos && name.ends_with(".off"));
  const auto written = service_records::write_offline_playback_log(*log, service_records::Secrets::kInclude);
  const auto again = service_records::read_offline_playback_log(written);
  require(again.has_value() && *again == *log);
  (void)service_api::write_callback_request(service_api::NotifyOfflinePlaybackLog{
      log->app_id, log->user_id, log->user_data, std::string(log->media_url.href()), log->items});
}

// A logs folder of its own for the time of one input.
struct LogsDir {
  fs::path path = fs::temp_directory_path() / ("offline-logs-fuzz-" + std::to_string(::getpid()));
  LogsDir() { fs::create_directories(path); }
  ~LogsDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

void open_stored(std::string_view bytes) {
  const url::Url media = *url::Url::parse("https://m.example/v");
  const OfflinePlaybackLog owner{"a", "u", std::nullopt, media, {}, "k"};
  const LogsDir dir;
  const fs::path path = playback::offline_log_path(dir.path, owner);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto log =
      runtime::block_on(playback::open_offline_log(dir.path, "a", "u", std::nullopt, media, "k2"));
  // Whatever the file held, the session gets its owner's record with a run of its own.
  require(log.app_id == "a" && log.user_id == "u" && log.media_url == media && log.auth_key == "k2");
  require(!log.items.empty());
  runtime::block_on(playback::save_offline_log(dir.path, log));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_back(bytes);
  open_stored(bytes);
  return 0;
}
