/*
 * Covers the life of a playback log that waits on disk until it can be reported. save_offline_log
 * writes it to a file named after user, application and media URL, open_offline_log reads it back
 * and adds a run, and send_offline_playback_logs posts it, then keeps or removes the file by the
 * answer. Trouble with a single file shows up as error records under agent_backend::session rather
 * than as a failed call, so the tests count those records and clear them where earlier ones would
 * disturb the count.
 */
#include "playback/offline_logs.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "test_support/read_file.hpp"

namespace playback::test {
namespace {

namespace fs = std::filesystem;
using service_records::OfflinePlaybackLog;

// Callers pass the user first, as in the file name, but the aggregate begins with the application,
// so the two change places here.
OfflinePlaybackLog record(std::string user, std::string app, std::string media) {
  return OfflinePlaybackLog{std::move(app), std::move(user), std::nullopt, parse(media), {}, "token"};
}

void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A stored record of app-1 whose token names app-1 in the default environment.
std::string stored_record(std::string media = "https://media.example/v/a.mp4") {
  return R"({"appId":"app-1","userId":"user-1","mediaUrl":")" + media +
         R"(","items":[{"sessionId":"s-1"}],"authKey":")" + token(R"({"appId":"app-1","userId":"user-1"})") +
         R"("})";
}

TEST(OfflineLogNameTest, CharactersReplacedAndLongNamesCut) {
  // Dots survive, while each colon or slash becomes one underscore: the colon and three slashes
  // before C give four, the pair after it two.
  EXPECT_EQ(offline_log_file_name(record("u1", "app", "file:///C:/media/a.mp4")),
            "u1_app_file____C__media_a.mp4.off");
  EXPECT_EQ(offline_log_file_name(record("a/b", "c:d", "file:///p")), "a_b_c_d_file____p.off");
  // Uncut, the name would take 4 bytes for u_a_, 18 for the start of the URL, 300 for the x's and
  // 4 for .off, 326 in all.
  const auto long_name =
      offline_log_file_name(record("u", "a", "https://m.example/" + std::string(300, 'x')));
  EXPECT_LE(long_name.size(), 255u);
  EXPECT_TRUE(long_name.starts_with("u_a_https___m.example_xxx"));
  EXPECT_TRUE(long_name.ends_with(".off"));
  // The extra x lies beyond the cut, so a name that was merely shortened would be the same for
  // both media; the hash keeps them apart.
  EXPECT_NE(long_name, offline_log_file_name(record("u", "a", "https://m.example/" + std::string(301, 'x'))));
}

using OfflineLogFileTest = PlaybackTest;

TEST_F(OfflineLogFileTest, OpeningLoadsTheStoredRunsWithTheNewToken) {
  auto stored = record("user-1", "app-1", "https://media.example/v/a.mp4");
  stored.user_data = json::Value{{"k", 1}};
  stored.items = {{"run-1"}, {"run-2"}};
  stored.auth_key = "expired-token";
  run(save_offline_log(logs_dir(), stored));

  // Two stored runs and the one beginning now make three. The new run goes last, with a generated
  // id as long as a UUID in text form, and the token of this call replaces the stored one.
  auto opened = run(open_offline_log(logs_dir(), "app-1", "user-1", std::nullopt,
                                     parse("https://media.example/v/a.mp4"), "fresh-token"));
  ASSERT_EQ(opened.items.size(), 3u);
  EXPECT_EQ(opened.items[0].session_id, "run-1");
  EXPECT_EQ(opened.items[2].session_id.size(), 36u);
  EXPECT_EQ(opened.user_data, stored.user_data) << "the stored caller data stays";
  EXPECT_EQ(opened.auth_key, "fresh-token");
  EXPECT_TRUE(logs.records("agent_backend::session", logging::Level::Error).empty());

  // A file that cannot be parsed must not stop playback: the log starts over with just the new
  // run. The error count needs no clearing first, because the check above found none.
  write_text(offline_log_path(logs_dir(), stored), "{not json");
  auto fresh = run(open_offline_log(logs_dir(), "app-1", "user-1", std::nullopt,
                                    parse("https://media.example/v/a.mp4"), "fresh-token"));
  EXPECT_EQ(fresh.items.size(), 1u);
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), 1u);
}

TEST_F(OfflineLogFileTest, MediaWhoseNamesCollideKeepFilesOfTheirOwn) {
  // The question mark becomes an underscore, so both URLs give u_a_file____p_q.off. If the name
  // alone decided the file, the second save would overwrite the first and the run "first" would be
  // gone.
  auto first = record("u", "a", "file:///p?q");
  first.items = {{"first"}};
  auto second = record("u", "a", "file:///p_q");
  second.items = {{"second"}};
  ASSERT_EQ(offline_log_file_name(first), offline_log_file_name(second));
  run(save_offline_log(logs_dir(), first));
  run(save_offline_log(logs_dir(), second));

  auto reopened = run(open_offline_log(logs_dir(), "a", "u", std::nullopt, parse("file:///p?q"), "t"));
  EXPECT_EQ(reopened.items.front().session_id, "first");
  auto other = run(open_offline_log(logs_dir(), "a", "u", std::nullopt, parse("file:///p_q"), "t"));
  EXPECT_EQ(other.items.front().session_id, "second");
}

TEST_F(OfflineLogFileTest, SavingIntoAPlainFileFailsWithoutHarm) {
  // With a file standing where the folder belongs, creating the folder fails, and the save still
  // goes on to try the record itself, hence two errors.
  write_text(logs_dir(), "not a directory");
  run(save_offline_log(logs_dir(), record("u", "a", "https://m.example/a")));
  EXPECT_EQ(test_support::read_file(logs_dir()), "not a directory");
  const auto errors = logs.records("agent_backend::session", logging::Level::Error);
  ASSERT_EQ(errors.size(), 2u) << "the directory, then the file";
  EXPECT_NE(errors[0].fields.at(0).value.find("create directory"), std::string::npos);
}

TEST_F(OfflineLogFileTest, NamesAsLongAsANameMayBeAreStored) {
  // "u_a_" + the media URL + ".off": 243 bytes; past 255 the name is cut and hashed to 255.
  const auto plain = record("u", "a", "https://m.example/" + std::string(217, 'x'));
  // Uncut this would be 426 bytes. A 255-byte name leaves no room for a suffix on file systems
  // with that limit, so a save cannot derive its temporary name from it; .{uuid}.tmp takes 41
  // bytes whatever the record is called.
  const auto hashed = record("u", "a", "https://m.example/" + std::string(400, 'x'));
  ASSERT_EQ(offline_log_file_name(plain).size(), 243u);
  ASSERT_EQ(offline_log_file_name(hashed).size(), 255u);
  for (auto stored : {plain, hashed}) {
    stored.items = {{"stored-run"}};
    logs.clear();
    run(save_offline_log(logs_dir(), stored));
    EXPECT_TRUE(logs.records("agent_backend::session", logging::Level::Error).empty())
        << offline_log_file_name(stored).size();
    EXPECT_TRUE(fs::exists(offline_log_path(logs_dir(), stored)));
    auto opened =
        run(open_offline_log(logs_dir(), stored.app_id, stored.user_id, std::nullopt, stored.media_url, "t"));
    EXPECT_EQ(opened.items.front().session_id, "stored-run") << offline_log_file_name(stored).size();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(logs_dir()), {}), 2) << "no temporary file left";
}

TEST_F(OfflineLogFileTest, TheStartSweepsOnlyTheTemporaryFilesOfCutShortSaves) {
  run(remove_unfinished_saves(logs_dir()));  // no folder yet: nothing to do, nothing logged
  // A dot, a lower-case UUID and .tmp together mark a leftover. Several of the names below miss
  // that pattern in one point, so a looser match would delete them.
  const std::vector<std::string> swept{".0b6f3a52-9c1d-4e7a-8f20-3d5c6b7a8e91.tmp"};
  const std::vector<std::string> kept{
      "u_a_https___m.example_a.off",
      ".0b6f3a52-9c1d-4e7a-8f20-3d5c6b7a8e91.off",  // a record's name, not a save's
      ".0B6F3A52-9C1D-4E7A-8F20-3D5C6B7A8E91.tmp",  // not a name a save makes
      ".0b6f3a52-9c1d-4e7a-8f20-3d5c6b7a8e9.tmp",   // one digit short
      "0b6f3a52-9c1d-4e7a-8f20-3d5c6b7a8e91.tmp",   // no leading dot
      ".0b6f3a52x9c1d-4e7a-8f20-3d5c6b7a8e91.tmp",  // no hyphen in its place
      "notes.tmp",
  };
  for (const auto& name : swept) write_text(logs_dir() / name, R"({"appId":)");
  for (const auto& name : kept) write_text(logs_dir() / name, "kept");
  run(remove_unfinished_saves(logs_dir()));
  for (const auto& name : swept) EXPECT_FALSE(fs::exists(logs_dir() / name)) << name;
  for (const auto& name : kept) EXPECT_EQ(test_support::read_file(logs_dir() / name), "kept") << name;
  EXPECT_TRUE(logs.records("agent_backend::session", logging::Level::Error).empty());
}

class OfflineLogSenderTest : public PlaybackTest {};

TEST_F(OfflineLogSenderTest, EachFileIsKeptOrRemovedByWhatBecameOfIt) {
  struct Case {
    const char* name;
    std::string text;
    test_http::Reply answer;
    bool kept;
    std::size_t errors;
  };
  const test_http::Reply ok = test_http::Reply::text(200, R"({"result":"Ok"})");
  // A file goes once it is delivered, or when another try cannot help, as with an empty record or
  // a 404. It stays where a later run may succeed: 503, 429, 408 and 401. Status 200 is not enough
  // for a delivery; the body must say Ok, so the last row keeps its file.
  const Case cases[] = {
      {"delivered", stored_record(), ok, false, 0},
      {"two dots", stored_record(), ok, false, 0},
      {"empty file", "", ok, false, 1},
      {"empty object", "{}", ok, false, 1},
      {"invalid UTF-8", "{\"appId\":\"\xff\"}", ok, true, 1},
      {"refused for good", stored_record(), test_http::Reply::text(404, "gone"), false, 1},
      {"server busy", stored_record(), test_http::Reply::text(503, "busy"), true, 1},
      {"too many requests", stored_record(), test_http::Reply::text(429, "later"), true, 1},
      {"timed out", stored_record(), test_http::Reply::text(408, "later"), true, 1},
      {"credential refused", stored_record(), test_http::Reply::text(401, "who"), true, 1},
      {"another answer", stored_record(), test_http::Reply::text(200, "{}"), true, 1},
  };
  for (const auto& c : cases) {
    fs::remove_all(logs_dir());
    const auto file = logs_dir() / (std::string(c.name) == "two dots" ? "a.b.off" : "x.off");
    write_text(file, c.text);
    callbacks.script(c.answer);
    logs.clear();
    // The run succeeds as a whole even when its file failed; only the log tells of it.
    ASSERT_TRUE(run(send_offline_playback_logs(logs_dir()))) << c.name;
    EXPECT_EQ(fs::exists(file), c.kept) << c.name;
    EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Error).size(), c.errors) << c.name;
  }
}

TEST_F(OfflineLogSenderTest, OtherFilesAndMissingSettingsAreLeftAlone) {
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir()))) << "no directory: success";
  // ".{uuid}.tmp" is how a record being saved is named until it is complete.
  for (const auto* name :
       {"a.txt", "b.OFF", ".off", "noext", ".x.off.1234.tmp", ".7d1f3c2a-5b6e-4f80-9a1b-2c3d4e5f6a7b.tmp"})
    write_text(logs_dir() / name, stored_record());
  // A directory is passed over even with the right extension. To std::filesystem the name .off has
  // no extension at all, and b.OFF differs in case. Six files and this directory make the seven
  // entries.
  fs::create_directories(logs_dir() / "d.off");
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir())));
  EXPECT_TRUE(callbacks.requests().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(logs_dir()), {}), 7);

  // Without settings there is nowhere to post, so the record waits for a later run, and no error
  // is logged.
  service.set_callback_settings("prod", "app-1", "null");
  write_text(logs_dir() / "x.off", stored_record());
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir())));
  EXPECT_TRUE(fs::exists(logs_dir() / "x.off"));
  EXPECT_TRUE(logs.records("agent_backend::session", logging::Level::Error).empty());
}

TEST_F(OfflineLogSenderTest, SettingsAreAskedForOncePerApplicationAndRun) {
  for (int i = 0; i < 3; ++i)
    write_text(logs_dir() / ("f" + std::to_string(i) + ".off"),
               stored_record("https://media.example/v/" + std::to_string(i) + ".mp4"));
  ASSERT_TRUE(run(send_offline_playback_logs(logs_dir())));
  EXPECT_EQ(service.requests_to("/prod/app/app-1/callback").size(), 1u);
  const auto posts = reports("NotifyOfflinePlaybackLog");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].header("authorization"), "Bearer cb-secret");
  // Directory listings have no fixed order, so posts[0] may belong to any of the three files; the
  // checks leave out the number in the URL. Fields the record lacks are sent as null.
  EXPECT_TRUE(
      posts[0].body.starts_with(R"({"type":"NotifyOfflinePlaybackLog","appId":"app-1","userId":"user-1",)"
                                R"("userData":null,"mediaUrl":"https://media.example/v/)"));
  EXPECT_TRUE(
      posts[0].body.ends_with(R"(","items":[{"sessionId":"s-1","startedAt":null,"stoppedAt":null,)"
                              R"("position":null,"duration":null,"progress":null,"finishReason":null}]})"));
  EXPECT_EQ(logs.records("agent_backend::session", logging::Level::Info).size(), 3u);
}

TEST_F(OfflineLogSenderTest, RunsNeverOverlap) {
  write_text(logs_dir() / "x.off", stored_record());
  // The delay holds the first run at its post while the second starts, and waiting for the request
  // proves that the first has already picked up the file. An overlapping second run would still
  // see x.off and post it again, making two requests.
  callbacks.script(test_http::Reply::text(200, R"({"result":"Ok"})").delay_head(300ms));
  auto first = runtime::spawn(send_offline_playback_logs(logs_dir()));
  ASSERT_TRUE(callbacks.wait_for_requests(1, 5s));
  auto second = runtime::spawn(send_offline_playback_logs(logs_dir()));
  EXPECT_TRUE(run(first.join()).has_value());
  EXPECT_TRUE(run(second.join()).has_value());
  EXPECT_EQ(callbacks.requests().size(), 1u) << "the second run lists afresh and finds the file gone";
}

}  // namespace
}  // namespace playback::test
