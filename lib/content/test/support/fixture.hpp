#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "content/manager.hpp"
#include "test_support/start.hpp"
#include "test_support/temp_dir.hpp"
#include "url/base64.hpp"

namespace content_test {

// Opens content.db in a fresh data directory (with its "content" directory for media).
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(media_dir());
    manager = open();
  }

  std::shared_ptr<content::ContentManager> open() {
    auto m = sync(content::ContentManager::create(db_path()));
    EXPECT_TRUE(m.has_value()) << m.error().debug();
    return m ? *m : nullptr;
  }

  std::filesystem::path db_path() const { return dir / "content.db"; }
  std::filesystem::path media_dir() const { return dir / "content"; }

  // A media file in the content directory and its file URL.
  url::Url media_file(const std::string& name, const std::string& bytes = "0123456789") const {
    auto path = media_dir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return *url::file_url_from_path(path);
  }

  SQLite::Database raw() const { return SQLite::Database(db_path().string(), SQLite::OPEN_READWRITE); }

  TempDir dir;
  std::shared_ptr<content::ContentManager> manager;
};

// Records every event it hears, in order.
struct EventLog {
  std::mutex mutex;
  std::vector<content::ContentEvent> events;

  content::Listener listener() {
    return [this](content::ContentEvent e) -> boost::asio::awaitable<void> {
      std::lock_guard lock(mutex);
      events.push_back(e);
      co_return;
    };
  }
  std::vector<content::ContentEvent> take() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

inline url::Url parse(std::string_view text) { return *url::Url::parse(text); }

// An access token of the form the library reads: header.claims.signature.
inline std::string token(const std::string& claims_json) {
  return url::base64url_encode(std::string(R"({"alg":"none"})")) + "." + url::base64url_encode(claims_json) +
         ".c2ln";
}

}  // namespace content_test
