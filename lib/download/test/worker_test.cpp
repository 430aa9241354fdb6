#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "download_item.hpp"
#include "file_reader/file_reader.hpp"
#include "log/log.hpp"
#include "support/worker_harness.hpp"
#include "test_http/server.hpp"

namespace download {
namespace {

using namespace std::chrono_literals;
using test::pattern;
using test::read_file;
using test::WorkerHarness;
using test_http::Reply;

constexpr auto kWait = 20s;

bool is_worker_event(const std::string& name) {
  return name == "Started" || name == "Resumed" || name == "Downloading" || name == "Completed" ||
         name == "Failed" || name == "Paused";
}

std::vector<std::string> worker_events(WorkerHarness& h, ItemId id) {
  auto names = h.events().names(id);
  std::erase_if(names, [](const std::string& n) { return !is_worker_event(n); });
  return names;
}

std::vector<test::RecordedEvent> events_of(WorkerHarness& h, ItemId id, std::string_view name) {
  auto all = h.events().all();
  std::erase_if(all, [&](const test::RecordedEvent& e) {
    return event_item_id(e.event) != id || event_name(e.event) != name;
  });
  return all;
}

// The download manager's ERROR records, message and fields.
std::vector<std::string> errors_logged(const logging::CaptureForTest& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records("download::manager", logging::Level::Error)) {
    std::string line = record.message;
    for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
    lines.push_back(std::move(line));
  }
  return lines;
}

TEST(WorkerTest, DownloadsIntoTheContentDirectoryWithThrottledProgress) {
  const std::string data = pattern(300'000);
  test_http::Server server;
  server.route("/v/clip.mp4", Reply::bytes(data).throttle(400'000));
  WorkerHarness h;

  const ItemId id = h.add(server.url("/v/clip.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));

  const auto names = worker_events(h, id);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.front(), "Started");
  EXPECT_EQ(names.back(), "Completed");
  for (std::size_t i = 1; i + 1 < names.size(); ++i) EXPECT_EQ(names[i], "Downloading");

  const auto started = events_of(h, id, "Started").at(0).at;
  auto previous = started;
  std::uint64_t last_count = 0;
  const auto progress = events_of(h, id, "Downloading");
  ASSERT_FALSE(progress.empty());
  for (const auto& recorded : progress) {
    const auto& downloading = std::get<event::Downloading>(recorded.event);
    EXPECT_EQ(downloading.filesize, data.size());
    EXPECT_GT(downloading.downloaded, last_count);
    EXPECT_GE(recorded.at - previous, 250ms);  // at most one every 250 ms
    last_count = downloading.downloaded;
    previous = recorded.at;
  }

  const auto item = h.get(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->status, ItemStatus::Completed);
  EXPECT_EQ(item->path, h.content_dir() / "_v_clip.mp4");
  EXPECT_EQ(item->progress, (Progress{data.size(), data.size()}));
  EXPECT_EQ(read_file(h.content_dir() / "_v_clip.mp4"), data);
  EXPECT_FALSE(std::filesystem::exists(h.content_dir() / item->file_name()));

  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].header("range"), "bytes=0-");
  EXPECT_EQ(server.requests()[0].header("user-agent"), file_reader::user_agent());
}

// Several times the read-ahead, at full speed: the reader fills slots as the store frees them,
// so the file is right only if every chunk is written once, in order, from the slot it came in.
TEST(WorkerTest, AFileLargerThanTheReadAheadArrivesWhole) {
  const std::string data = pattern(12 * 1024 * 1024 + 123);
  test_http::Server server;
  server.route("/v/film.mp4", Reply::bytes(data));
  WorkerHarness h;

  const ItemId id = h.add(server.url("/v/film.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Completed", 60s));
  const auto item = h.get(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->progress, (Progress{data.size(), data.size()}));
  EXPECT_TRUE(read_file(h.content_dir() / "_v_film.mp4") == data);
}

TEST(WorkerTest, PausedDownloadResumesFromItsFile) {
  const std::string data = pattern(400'000);
  test_http::Server server;
  server.route("/ranged.mp4", Reply::bytes(data).throttle(300'000));
  // A server that ignores Range: the resumed run must not append the source's first bytes.
  server.route("/whole.mp4", Reply::bytes(data).throttle(300'000).ignore_ranges());

  for (const char* path : {"/ranged.mp4", "/whole.mp4"}) {
    SCOPED_TRACE(path);
    WorkerHarness h;
    logging::CaptureForTest capture;
    const auto before = server.request_count();
    const ItemId id = h.add(server.url(path));
    ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
    h.pause(id);
    ASSERT_TRUE(h.events().wait_for(id, "Paused", kWait));

    const auto paused = h.get(id);
    ASSERT_TRUE(paused && paused->progress);
    EXPECT_EQ(paused->status, ItemStatus::Paused);
    const auto file = h.content_dir() / paused->file_name();
    const std::uint64_t length = std::filesystem::file_size(file);
    EXPECT_EQ(length, paused->progress->downloaded);  // the file keeps what was written
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, data.size());
    const std::uint64_t resume_at = resume_offset(paused->progress, length);

    h.resume(id);
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
    const auto names = worker_events(h, id);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Paused"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Resumed"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Failed"), 0);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests.back().header("range"), "bytes=" + std::to_string(resume_at) + "-");
    EXPECT_EQ(read_file(h.content_dir() / sanitize_file_name(path)), data);
    EXPECT_EQ(errors_logged(capture), std::vector<std::string>{}) << "a pause is no error";
  }
}

TEST(WorkerTest, PauseAndResumeBetweenTwoProgressWritesStillFinishesOnce) {
  const std::string data = pattern(300'000);
  test_http::Server server;
  server.route("/v.mp4", Reply::bytes(data).throttle(300'000));
  WorkerHarness h;
  logging::CaptureForTest capture;
  const ItemId id = h.add(server.url("/v.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
  h.pause(id);
  h.resume(id);
  ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
  EXPECT_EQ(errors_logged(capture), std::vector<std::string>{}) << "the first run was stopped, not failed";

  const auto names = worker_events(h, id);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Completed"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Failed"), 0);
  EXPECT_EQ(h.get(id)->status, ItemStatus::Completed);
  EXPECT_EQ(read_file(h.content_dir() / "_v.mp4"), data);
}

TEST(WorkerTest, RemovedDownloadStopsAndKeepsItsFile) {
  const std::string data = pattern(400'000);
  test_http::Server server;
  server.route("/v.mp4", Reply::bytes(data).throttle(200'000));
  WorkerHarness h;
  const ItemId id = h.add(server.url("/v.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
  const auto file = h.content_dir() / h.get(id)->file_name();
  h.remove(id);

  EXPECT_TRUE(server.wait_for_aborted(1, kWait));  // the transfer was abandoned
  std::this_thread::sleep_for(300ms);
  const auto names = h.events().names(id);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "Canceled");
  EXPECT_EQ(names.back(), "Removed");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(h.get(id));
}

TEST(WorkerTest, FailuresAreLoggedOnceAndCarriedByTheFailedEvent) {
  const std::string data = pattern(100'000);
  test_http::Server server;
  server.route("/cut.mp4", Reply::bytes(data).cut(30'000));
  server.route("/stalls.mp4", Reply::bytes(data).stall(30'000));
  // Announces 1000 bytes in all but the answer ends after 500: not a finished file.
  server.route("/short.mp4",
               Reply::text(206, data.substr(0, 500)).header("Content-Range", "bytes 0-999/1000"));
  WorkerHarness h({.stall_timeout = 300ms});

  struct Case {
    std::string url;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {server.url("/missing.mp4"), std::nullopt},
      {server.url("/cut.mp4"), std::nullopt},
      {server.url("/stalls.mp4"), std::nullopt},
      {server.url("/short.mp4"), "source ended after 500 of 1000 bytes"},
      {"ftp://127.0.0.1/v.mp4", "Unsupported scheme: ftp"},
  };
  logging::CaptureForTest capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ItemId id = h.add(c.url);
    ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait));
    const auto failed = std::get<event::Failed>(events_of(h, id, "Failed").at(0).event);
    const std::string text = failed.error->to_string();
    if (c.text) {
      EXPECT_EQ(text, *c.text);
    }

    const std::string line = "download failed " + id.to_string() + ": ";
    std::vector<std::string> lines;
    for (const auto& record : capture.records("download::manager", logging::Level::Error)) {
      if (record.message.starts_with(line)) lines.push_back(record.message);
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line + text);
    EXPECT_EQ(h.get(id)->status, ItemStatus::Failed);
    EXPECT_EQ(worker_events(h, id).back(), "Failed");
  }
}

// A download that fails before its first byte leaves no file of its own in the content folder; one
// that fails after some bytes keeps them for a resume.
TEST(WorkerTest, AFailureBeforeTheFirstByteLeavesNoFile) {
  const std::string data = pattern(100'000);
  test_http::Server server;
  server.route("/cut.mp4", Reply::bytes(data).cut(30'000));
  const std::uint16_t open_port = server.port();
  // Only the test's server may be reached: any other loopback port stands for a refused address.
  WorkerHarness h(
      {.stall_timeout = 300ms,
       .address_filter = [open_port](const http_client::SocketAddress& a) { return a.port == open_port; }});
  const struct {
    std::string url;
    bool keeps_file;
  } cases[] = {
      {"http://127.0.0.1:1/refused.mp4", false},
      {"data:video/mp4;base64,AAAA", false},
      {"ftp://127.0.0.1/v.mp4", false},
      {server.url("/missing.mp4"), false},
      {server.url("/cut.mp4"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ItemId id = h.add(c.url);
    ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait));
    const auto item = h.get(id);
    ASSERT_TRUE(item);
    const auto file = h.content_dir() / item->file_name();
    if (c.keeps_file) {
      // The whole chunks that arrived before the cut.
      EXPECT_GT(std::filesystem::file_size(file), 0u);
      EXPECT_LE(std::filesystem::file_size(file), 30'000u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }
  // A resume of a download whose file is gone fetches it from the start.
  const ItemId again = h.add(server.url("/missing.mp4"));
  ASSERT_TRUE(h.events().wait_for(again, "Failed", kWait));
  server.route("/missing.mp4", Reply::bytes(data));
  h.resume(again);
  ASSERT_TRUE(h.events().wait_for(again, "Completed", kWait));
  EXPECT_EQ(read_file(*h.get(again)->path), data);
}

TEST(WorkerTest, FinalNamesNeverReplaceAnotherItemsFile) {
  const std::string first = pattern(5000);
  const std::string second = std::string(7000, 'x');
  test_http::Server server;
  server.route("/a.mp4", Reply::bytes(first));
  server.route("/b.mp4", Reply::bytes(second));
  WorkerHarness h;

  // Two contents whose keys come out as one name, the first still in the queue.
  const ItemId a = h.add(server.url("/a.mp4"), "same:x.mp4");
  ASSERT_TRUE(h.events().wait_for(a, "Completed", kWait));
  const ItemId b = h.add(server.url("/b.mp4"), "same?x.mp4");
  ASSERT_TRUE(h.events().wait_for(b, "Completed", kWait));
  EXPECT_EQ(read_file(h.content_dir() / "same_x.mp4"), first);
  EXPECT_EQ(h.get(b)->path, h.content_dir() / ("same_x (" + b.to_string() + ").mp4"));
  EXPECT_EQ(read_file(*h.get(b)->path), second);

  // A key that names the directory's parent stays inside the directory.
  const ItemId up = h.add(server.url("/a.mp4"), "..");
  ASSERT_TRUE(h.events().wait_for(up, "Completed", kWait));
  EXPECT_EQ(h.get(up)->path, h.content_dir() / "__");
  EXPECT_EQ(read_file(h.content_dir() / "__"), first);
}

// The files in the content directory, by name.
std::vector<std::string> content_files(WorkerHarness& h) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(h.content_dir()))
    names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

TEST(WorkerTest, TheSameContentDownloadedAgainKeepsOneFile) {
  const std::string first = pattern(5000), again = std::string(7000, 'g'), third = std::string(3000, 't');
  test_http::Server server;
  server.route("/v/a.mp4", Reply::bytes(first));
  server.route("/v/again.mp4", Reply::bytes(again));
  WorkerHarness h;
  // By the content key, while the first item is still in the queue.
  const ItemId a = h.add(server.url("/v/a.mp4"), "film.mp4");
  ASSERT_TRUE(h.events().wait_for(a, "Completed", kWait));
  const ItemId b = h.add(server.url("/v/again.mp4"), "film.mp4");
  ASSERT_TRUE(h.events().wait_for(b, "Completed", kWait));
  EXPECT_EQ(h.get(b)->path, h.content_dir() / "film.mp4");
  EXPECT_EQ(read_file(h.content_dir() / "film.mp4"), again);

  // By the URL path, the one left when there is no key.
  const ItemId c = h.add(server.url("/v/a.mp4"));
  ASSERT_TRUE(h.events().wait_for(c, "Completed", kWait));
  server.route("/v/a.mp4", Reply::bytes(third));
  const ItemId d = h.add(server.url("/v/a.mp4"));
  ASSERT_TRUE(h.events().wait_for(d, "Completed", kWait));
  EXPECT_EQ(h.get(d)->path, h.content_dir() / "_v_a.mp4");
  EXPECT_EQ(read_file(h.content_dir() / "_v_a.mp4"), third);
  EXPECT_EQ(content_files(h), (std::vector<std::string>{"_v_a.mp4", "film.mp4"}));
}

TEST(WorkerTest, ThreeWorkersShareFiveItems) {
  test_http::Server server;
  const std::string data = pattern(60'000);
  server.route("/v.mp4", Reply::bytes(data).throttle(200'000));
  WorkerHarness h;
  std::vector<ItemId> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(h.add(server.url("/v.mp4"), "v" + std::to_string(i)));
  for (auto id : ids) ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));

  // Never more than three items between Started and Completed at once.
  int running = 0, most = 0;
  for (const auto& recorded : h.events().all()) {
    const auto name = event_name(recorded.event);
    if (name == "Started") most = std::max(most, ++running);
    if (name == "Completed") --running;
  }
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read_file(h.content_dir() / ("v" + std::to_string(i))), data);
}

}  // namespace
}  // namespace download

namespace download {
namespace {

TEST(WorkerTest, DownloadsLocalFilesIncludingAnEmptyOne) {
  WorkerHarness h;
  const auto source_dir = h.data_dir() / "sources";
  std::filesystem::create_directories(source_dir);
  const std::string data = pattern(50'000);
  {
    std::ofstream(source_dir / "full.mp4", std::ios::binary) << data;
    std::ofstream(source_dir / "empty.mp4", std::ios::binary);
  }
  const auto url_of = [&](const char* name) {
    return std::string(url::file_url_from_path(source_dir / name).value().href());
  };
  const ItemId full = h.add(url_of("full.mp4"), "full.mp4");
  const ItemId empty = h.add(url_of("empty.mp4"), "empty.mp4");
  ASSERT_TRUE(h.events().wait_for(full, "Completed", kWait));
  ASSERT_TRUE(h.events().wait_for(empty, "Completed", kWait));
  EXPECT_EQ(read_file(h.content_dir() / "full.mp4"), data);
  EXPECT_EQ(std::filesystem::file_size(h.content_dir() / "empty.mp4"), 0u);
  EXPECT_EQ(worker_events(h, empty), (std::vector<std::string>{"Started", "Completed"}));
  EXPECT_FALSE(h.get(empty)->progress);  // no chunk, so no byte count was written
}

}  // namespace
}  // namespace download

namespace download {
namespace {

namespace fs = std::filesystem;

bool was_logged(logging::CaptureForTest& capture, std::string_view text, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& record : capture.records("download::manager")) {
      for (const auto& field : record.fields) {
        if (field.value.find(text) != std::string::npos) return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The command lands after the last progress write answered InProgress: a trigger pauses or
// removes the row right after that write, as the command loop would.
TEST(WorkerTest, AStopAfterTheLastProgressWriteLeavesRowPathAndFilesInAgreement) {
  const std::string data = pattern(100 * 1024);  // a whole number of KiB: nothing to fetch again
  test_http::Server server;
  server.route("/v.mp4", Reply::bytes(data));
  struct Case {
    const char* name;
    const char* action;
  };
  for (const Case c : {Case{"paused", "UPDATE download SET status = 'Paused' WHERE id = NEW.id"},
                       Case{"removed", "DELETE FROM download WHERE id = NEW.id"}}) {
    SCOPED_TRACE(c.name);
    WorkerHarness h;
    logging::CaptureForTest capture;
    h.queue_sql(std::string("CREATE TRIGGER stop_at_end AFTER UPDATE OF downloaded ON download "
                            "WHEN NEW.downloaded = NEW.filesize BEGIN ") +
                c.action + "; END");
    const ItemId id = h.add(server.url("/v.mp4"));
    const fs::path download_file = h.content_dir() / (id.to_string() + ".mp4");
    const fs::path final_file = h.content_dir() / "_v.mp4";

    if (std::string_view(c.name) == "paused") {
      ASSERT_TRUE(h.events().wait_for(id, "Paused", kWait));
      const auto item = h.get(id);
      ASSERT_TRUE(item);
      EXPECT_EQ(item->status, ItemStatus::Paused);
      EXPECT_EQ(item->path, download_file);
      EXPECT_EQ(read_file(download_file), data);
      EXPECT_FALSE(fs::exists(final_file));

      // The file is whole: the resume finishes it without asking the source again.
      h.queue_sql("DROP TRIGGER stop_at_end");
      const auto requests = server.request_count();
      h.resume(id);
      ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
      EXPECT_EQ(h.get(id)->path, final_file);
      EXPECT_EQ(read_file(final_file), data);
      EXPECT_FALSE(fs::exists(download_file));
      EXPECT_EQ(server.request_count(), requests);
    } else {
      ASSERT_TRUE(was_logged(capture, "ItemNotFound", kWait));
      std::this_thread::sleep_for(100ms);
      EXPECT_FALSE(h.get(id));
      EXPECT_EQ(read_file(download_file), data) << "the download file stays, as after any removal";
      EXPECT_FALSE(fs::exists(final_file)) << "no orphaned final file";
      const auto names = worker_events(h, id);
      EXPECT_EQ(std::count(names.begin(), names.end(), "Completed"), 0);
    }
    EXPECT_EQ(errors_logged(capture), std::vector<std::string>{}) << "a command's stop is no error";
  }
}

// Until the trigger disk_full is dropped, the queue cannot store a move to the listed statuses,
// as on a full disk.
void fill_disk_for_moves_to(WorkerHarness& h, const std::string& statuses) {
  h.queue_sql("CREATE TRIGGER disk_full BEFORE UPDATE OF status ON download WHEN NEW.status IN (" + statuses +
              ") BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
}

TEST(WorkerTest, AFailureTheQueueCannotRecordStillReachesTheListenersAndIsStoredOnceItCan) {
  test_http::Server server;
  WorkerHarness h;
  fill_disk_for_moves_to(h, "'Failed'");
  const ItemId id = h.add(server.url("/missing.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait));
  EXPECT_EQ(h.get(id)->status, ItemStatus::InProgress);

  // Once the queue can store it, the failure is stored without a restart, and a Resume takes
  // the item up again.
  h.queue_sql("DROP TRIGGER disk_full");
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (h.get(id)->status != ItemStatus::Failed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_EQ(h.get(id)->status, ItemStatus::Failed);
  EXPECT_EQ(events_of(h, id, "Failed").size(), 1u) << "the listeners heard of it once";
  h.resume(id);
  ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait, 2));
  EXPECT_EQ(h.get(id)->status, ItemStatus::Failed);
}

// A Resume that comes while the failure waits to be stored: it fails while the queue still cannot
// store anything, and once it can, it stores the failure and the resume at once and the item is
// downloaded again, with no second press.
TEST(WorkerTest, AResumeWhileTheFailureWaitsToBeStoredTakesEffectOrFails) {
  const std::string data = pattern(50'000);
  test_http::Server server;
  WorkerHarness h;
  fill_disk_for_moves_to(h, "'Failed', 'Pending'");
  const ItemId id = h.add(server.url("/late.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait));

  const auto refused = h.try_resume(id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().get<QueueError>() &&
              refused.error().get<QueueError>()->is<QueueError::DatabaseFailure>())
      << refused.error().debug();
  EXPECT_EQ(h.get(id)->status, ItemStatus::InProgress);

  server.route("/late.mp4", Reply::bytes(data));
  h.queue_sql("DROP TRIGGER disk_full");
  h.resume(id);
  EXPECT_NE(h.get(id)->status, ItemStatus::Failed);
  ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
  EXPECT_EQ(events_of(h, id, "Failed").size(), 1u);
  EXPECT_EQ(read_file(h.content_dir() / "_late.mp4"), data);
}

// The record of Completed fails after the rename, as its commit does on a full disk: the file
// goes back under the download file's name, which the item's path names (and a removal
// deletes), and no medium is left under the final name that nothing records.
TEST(WorkerTest, AFinishThatCannotBeRecordedLeavesTheFileWhereTheItemNamesIt) {
  const std::string data = pattern(50'000);
  test_http::Server server;
  server.route("/v.mp4", Reply::bytes(data));
  WorkerHarness h;
  fill_disk_for_moves_to(h, "'Completed'");
  const ItemId id = h.add(server.url("/v.mp4"));
  ASSERT_TRUE(h.events().wait_for(id, "Failed", kWait));
  const fs::path download_file = h.content_dir() / (id.to_string() + ".mp4");
  const auto failed = h.get(id);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, ItemStatus::Failed);
  EXPECT_EQ(failed->path, download_file);
  EXPECT_TRUE(read_file(download_file) == data) << "the whole medium";
  EXPECT_FALSE(fs::exists(h.content_dir() / "_v.mp4"));

  // Once there is room, a Resume finishes the file as it lies.
  h.queue_sql("DROP TRIGGER disk_full");
  h.resume(id);
  ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
  EXPECT_TRUE(read_file(h.content_dir() / "_v.mp4") == data);
  EXPECT_FALSE(fs::exists(download_file));
}

TEST(WorkerTest, AFileSizeLimitFailsTheDownloadNotTheProcess) {
  const std::string data = pattern(3 * 1024 * 1024);
  test_http::Server server;
  server.route("/big.mp4", Reply::bytes(data));
  WorkerHarness h;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 1024 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const ItemId id = h.add(server.url("/big.mp4"));
  const bool failed = h.events().wait_for(id, "Failed", kWait);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(failed);
  EXPECT_EQ(h.get(id)->status, ItemStatus::Failed);
}

// The source changed its size while the item was paused: the bytes in the file are of another
// resource, whether the new one still has a byte at the resume offset or ends before it (416).
TEST(WorkerTest, AResumedSourceOfAnotherSizeStartsTheFileAnew) {
  const std::string before = pattern(400'000);
  for (const std::string& after : {std::string(250'000, 'n') + pattern(50'000), std::string(1'000, 's')}) {
    test_http::Server server;
    server.route("/v.mp4", Reply::bytes(before).throttle(300'000));
    WorkerHarness h;
    const ItemId id = h.add(server.url("/v.mp4"));
    ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
    h.pause(id);
    ASSERT_TRUE(h.events().wait_for(id, "Paused", kWait));
    ASSERT_GT(h.get(id)->progress->downloaded, 1024u);

    server.route("/v.mp4", Reply::bytes(after));
    h.resume(id);
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait))
        << after.size() << ": " << ::testing::PrintToString(h.events().names(id));
    EXPECT_EQ(read_file(*h.get(id)->path), after);
    EXPECT_EQ(h.get(id)->progress, (Progress{after.size(), after.size()}));
  }
}

// A resource served the way servers answer If-Range: the asked range while the validator names
// the current version, else the whole current version.
class VersionedSource {
 public:
  VersionedSource(test_http::Server& server, std::string path, std::string validator_header)
      : header_(std::move(validator_header)) {
    server.route(std::move(path), [this](const test_http::RecordedRequest& r) {
      std::lock_guard lock(mutex_);
      Reply reply = Reply::bytes(body_);
      if (rate_ > 0) reply.throttle(rate_);
      if (!header_.empty()) reply.header(header_, validator_);
      if (auto asked = r.header("if-range"); asked && *asked != validator_) reply.ignore_ranges();
      return reply;
    });
  }
  void serve(std::string body, std::string validator, std::size_t rate) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    validator_ = std::move(validator);
    rate_ = rate;
  }

 private:
  std::mutex mutex_;
  std::string header_;
  std::string body_;
  std::string validator_;
  std::size_t rate_ = 0;
};

TEST(WorkerTest, AResumeAsksForTheRestOfTheVersionItBegan) {
  const std::string before = pattern(400'000);
  const std::string after = std::string(400'000, 'n');  // another version of the same size
  enum class Outcome { Anew, Resumed, Mixed };
  struct Case {
    std::string header, first, second;    // the validator's header, of the first and second answer
    std::optional<std::string> if_range;  // what the resume sent
    Outcome outcome;
  };
  const std::string monday = "Mon, 01 Jun 2026 10:00:00 GMT";
  const Case cases[] = {
      {"ETag", R"("v1")", R"("v2")", R"("v1")", Outcome::Anew},
      {"ETag", R"("v1")", R"("v1")", R"("v1")", Outcome::Resumed},
      {"Last-Modified", monday, "Tue, 02 Jun 2026 10:00:00 GMT", monday, Outcome::Anew},
      {"Last-Modified", monday, monday, monday, Outcome::Resumed},
      // A weak ETag may not stand in If-Range, and without a validator the size check is the
      // only one: the rest of the other version follows the bytes of the first.
      {"ETag", R"(W/"weak")", R"(W/"weak2")", std::nullopt, Outcome::Mixed},
      {"", "", "", std::nullopt, Outcome::Mixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " " + c.first + " -> " + c.second);
    test_http::Server server;
    VersionedSource source(server, "/v.mp4", c.header);
    source.serve(before, c.first, 300'000);
    WorkerHarness h;
    const ItemId id = h.add(server.url("/v.mp4"));
    ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
    h.pause(id);
    ASSERT_TRUE(h.events().wait_for(id, "Paused", kWait));
    const std::uint64_t kept = resume_offset(
        h.get(id)->progress, std::filesystem::file_size(h.content_dir() / h.get(id)->file_name()));
    ASSERT_GT(kept, 0u);
    const auto first_run = server.request_count();

    source.serve(c.outcome == Outcome::Resumed ? before : after, c.second, 0);
    h.resume(id);
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), first_run + 1) << "a whole answer to the resume is the new version's bytes";
    EXPECT_EQ(requests[first_run].header("range"), "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(requests[first_run].header("if-range"), c.if_range);
    const std::string expected = c.outcome == Outcome::Anew ? after
                                 : c.outcome == Outcome::Resumed
                                     ? before
                                     : before.substr(0, kept) + after.substr(kept);
    EXPECT_TRUE(read_file(*h.get(id)->path) == expected);
  }
}

// A content folder on ramfs, which keeps no user extended attributes, with the queue beside it on
// the usual file system. Mounting needs root; elsewhere the tests that need it are skipped.
class FolderWithoutXattrs {
 public:
  FolderWithoutXattrs() {
    std::filesystem::create_directories(path());
    mounted_ = ::mount("none", path().c_str(), "ramfs", 0, "mode=0700") == 0;
  }
  ~FolderWithoutXattrs() {
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
  }
  FolderWithoutXattrs(const FolderWithoutXattrs&) = delete;
  FolderWithoutXattrs& operator=(const FolderWithoutXattrs&) = delete;

  bool mounted() const { return mounted_; }
  std::filesystem::path path() const { return dir_ / "content"; }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

TEST(WorkerTest, WithoutExtendedAttributesAResumeStillAsksForTheVersionItBegan) {
  if (!FolderWithoutXattrs().mounted()) GTEST_SKIP() << "mounting ramfs needs root";
  const std::string before = pattern(400'000);
  const std::string after = std::string(400'000, 'n');  // another version of the same size
  struct Case {
    const char* name;
    const char* second;  // the source's ETag at the resume; `after` is served unless it is "v1"
    bool forget;         // the queue lost what it kept (as for a download begun by an earlier version)
    std::optional<std::string> if_range;
    bool from_start;  // the resume asks for the whole resource
  };
  const Case cases[] = {
      {"changed version", R"("v2")", false, R"("v1")", false},
      {"same version", R"("v1")", false, R"("v1")", false},
      {"nothing kept", R"("v2")", true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool same = std::string_view(c.second) == R"("v1")";
    FolderWithoutXattrs folder;
    test_http::Server server;
    VersionedSource source(server, "/v.mp4", "ETag");
    source.serve(before, R"("v1")", 300'000);
    WorkerHarness h({}, folder.path());
    const ItemId id = h.add(server.url("/v.mp4"));
    ASSERT_TRUE(h.events().wait_for(id, "Downloading", kWait));
    h.pause(id);
    ASSERT_TRUE(h.events().wait_for(id, "Paused", kWait));
    const auto download_file = h.content_dir() / h.get(id)->file_name();
    ASSERT_LT(::getxattr(download_file.c_str(), "user.source_validator", nullptr, 0), 0)
        << "the file system keeps nothing with the file";
    const std::uint64_t kept = resume_offset(h.get(id)->progress, std::filesystem::file_size(download_file));
    ASSERT_GT(kept, 0u);
    if (c.forget) h.queue_sql("DELETE FROM download_validator");
    const auto first_run = server.request_count();

    source.serve(same ? before : after, c.second, 0);
    h.resume(id);
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
    const auto resumed = server.requests().at(first_run);
    EXPECT_EQ(resumed.header("if-range"), c.if_range);
    EXPECT_EQ(resumed.header("range"), "bytes=" + std::to_string(c.from_start ? 0 : kept) + "-");
    EXPECT_TRUE(read_file(*h.get(id)->path) == (same ? before : after)) << "never a mix of two versions";
  }
}

// The state a process killed between the final rename and the record of Completed leaves: the
// item InProgress with its whole count, no download file, the complete file under its final name.
TEST(WorkerTest, AFileRenamedBeforeAKillIsCompletedAtTheNextStartNotFetchedAgain) {
  if (!FolderWithoutXattrs().mounted()) GTEST_SKIP() << "mounting ramfs needs root";
  const std::string data = pattern(50'000);
  struct Case {
    const char* name;
    bool xattrs;
    // What happened to the final file meanwhile; empty: nothing.
    std::function<void(const std::filesystem::path&)> tamper;
    bool completed_from_file;
  };
  const Case cases[] = {
      {"without extended attributes", false, nullptr, true},
      {"with extended attributes", true, nullptr, true},
      {"another size under the name", false,
       [](const std::filesystem::path& file) { std::filesystem::resize_file(file, 1000); }, false},
      {"another version under the name", true,
       [](const std::filesystem::path& file) {
         ASSERT_EQ(::setxattr(file.c_str(), "user.source_validator", "\"v0\"", 4, 0), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_http::Server server;
    server.route("/v/a.mp4", Reply::bytes(data).header("ETag", R"("v1")"));
    TempDir usual;
    FolderWithoutXattrs without;
    WorkerHarness h({}, c.xattrs ? usual / "content" : without.path());
    const ItemId id = h.add(server.url("/v/a.mp4"));
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait));
    const auto final_path = *h.get(id)->path;
    ASSERT_EQ(final_path, h.content_dir() / "_v_a.mp4");
    if (c.tamper) c.tamper(final_path);
    h.queue_sql(fmt::format("UPDATE download SET status = 'InProgress', path = '{}' WHERE id = {}",
                            (h.content_dir() / h.get(id)->file_name()).string(), id.value));
    const auto before_restart = server.request_count();

    h.restart();
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait, 2));
    EXPECT_EQ(server.request_count(), before_restart + (c.completed_from_file ? 0 : 1));
    EXPECT_EQ(h.get(id)->status, ItemStatus::Completed);
    EXPECT_TRUE(read_file(*h.get(id)->path) == data);
    if (c.completed_from_file) {
      EXPECT_EQ(h.get(id)->path, final_path);
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(h.content_dir()))
        files.push_back(entry.path().filename().string());
      EXPECT_EQ(files, std::vector<std::string>{"_v_a.mp4"}) << "no second copy, no download file";
    }
  }
}

// Korean titles in a URL path take nine bytes a character there: 40 and 80 of them make final
// names far past what a file name may be.
TEST(WorkerTest, MediaWithNamesTooLongForAFileAreDownloadedUnderFittingNames) {
  std::string path40 = "/v/", path80 = "/v/";
  for (int i = 0; i < 80; ++i) (i < 40 ? path40 : path80) += "%ED%95%9C";
  path40 += ".mp4";
  path80 = path40.substr(0, path40.size() - 4) + path80.substr(3) + ".mp4";
  // Two content keys that differ only past the cut.
  const std::string key(300, 'k');
  test_http::Server server;
  for (const auto& path : {path40, path80, std::string("/a.mp4"), std::string("/b.mp4")})
    server.route(path, Reply::bytes(pattern(3000) + path));
  WorkerHarness h;
  const ItemId by_path40 = h.add(server.url(path40));
  const ItemId by_path80 = h.add(server.url(path80));
  const ItemId by_key_a = h.add(server.url("/a.mp4"), key + "a.mp4");
  const ItemId by_key_b = h.add(server.url("/b.mp4"), key + "b.mp4");

  std::set<std::filesystem::path> finals;
  for (const ItemId id : {by_path40, by_path80, by_key_a, by_key_b}) {
    ASSERT_TRUE(h.events().wait_for(id, "Completed", kWait)) << id.value;
    const auto item = h.get(id);
    const std::string name = item->path->filename();
    EXPECT_LE(name.size(), 255u) << name;
    EXPECT_TRUE(name.ends_with(".mp4")) << name;
    EXPECT_EQ(item->path->parent_path(), h.content_dir());
    EXPECT_TRUE(read_file(*item->path).ends_with(item->url.pathname())) << name;
    finals.insert(*item->path);
  }
  EXPECT_EQ(finals.size(), 4u) << "each medium keeps a file of its own";
  // The two paths are alike for the 251 bytes before the extension; the one that finished
  // second is kept apart by its id.
  std::string stem = "_v_";
  for (int i = 0; i < 27; ++i) stem += "%ED%95%9C";
  stem += "%ED%9";  // 251 bytes
  for (const ItemId id : {by_path40, by_path80}) {
    const std::string name = h.get(id)->path->filename();
    const std::string tail = " (" + std::to_string(id.value) + ").mp4";
    EXPECT_TRUE(name == stem + ".mp4" || name == stem.substr(0, 255 - tail.size()) + tail) << name;
  }
}

TEST(WorkerTest, ALibraryFileNamedLikeADownloadFileIsNeverOpened) {
  const std::string library = pattern(5000);
  test_http::Server server;
  server.route("/a.mp4", Reply::bytes(library));
  server.route("/b.mp4", Reply::bytes(std::string(9000, 'b')));
  WorkerHarness h;
  // Item 1 finishes under the content key "2.mp4", then leaves the queue (its content record
  // keeps the file); item 2 would download into "2.mp4".
  const ItemId first = h.add(server.url("/a.mp4"), "2.mp4");
  ASSERT_TRUE(h.events().wait_for(first, "Completed", kWait));
  h.remove(first);
  const ItemId second = h.add(server.url("/b.mp4"));
  ASSERT_EQ(second.value, 2);
  ASSERT_TRUE(h.events().wait_for(second, "Failed", kWait));
  EXPECT_EQ(read_file(h.content_dir() / "2.mp4"), library);

  // A Resume finds the file just as foreign as the first run did.
  h.resume(second);
  ASSERT_TRUE(h.events().wait_for(second, "Failed", kWait, 2));
  EXPECT_EQ(read_file(h.content_dir() / "2.mp4"), library);
  EXPECT_EQ(h.get(second)->path, std::nullopt);
}

TEST(WorkerTest, AFinalNameReplacesOnlyAFileOfTheSameContent) {
  test_http::Server server;
  const std::string first = pattern(5000), other = std::string(6000, 'o'), again = std::string(7000, 'g');
  server.route("/first.mp4", Reply::bytes(first));
  server.route("/other.mp4", Reply::bytes(other));
  server.route("/again.mp4", Reply::bytes(again));
  WorkerHarness h;
  const ItemId a = h.add(server.url("/first.mp4"), "a:b");
  ASSERT_TRUE(h.events().wait_for(a, "Completed", kWait));
  h.remove(a);  // the content record keeps "a_b"

  // Another key that comes out as the same name.
  const ItemId b = h.add(server.url("/other.mp4"), "a?b");
  ASSERT_TRUE(h.events().wait_for(b, "Completed", kWait));
  EXPECT_EQ(h.get(b)->path, h.content_dir() / ("a_b (" + b.to_string() + ")"));
  EXPECT_EQ(read_file(h.content_dir() / "a_b"), first);

  // The same key again: its new file replaces its old one.
  const ItemId c = h.add(server.url("/again.mp4"), "a:b");
  ASSERT_TRUE(h.events().wait_for(c, "Completed", kWait));
  EXPECT_EQ(h.get(c)->path, h.content_dir() / "a_b");
  EXPECT_EQ(read_file(h.content_dir() / "a_b"), again);
}

}  // namespace
}  // namespace download
