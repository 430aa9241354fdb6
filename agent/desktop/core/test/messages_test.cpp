/*
 * Follows the user's language from the environment variables to the words on screen.
 * preferred_ui_languages makes a list of languages, ui_locale_from picks one locale from it, and
 * that locale decides the texts and the language named in the main page's address. translate,
 * main_page_path and start_failure_text take the locale as an argument, while tr reads the one set
 * by set_ui_locale. That setting outlives a test, so the tests that change it end by setting "en"
 * again.
 */
#include "i18n/messages.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/main_page.hpp"
#include "i18n/start_failure.hpp"
#include "i18n/ui_locale.hpp"

namespace desktop {
namespace {

TEST(UiLocale, PosixLocalesBecomeLanguageTagsBeforeTheCut) {
  struct Env {
    std::map<std::string, std::string> vars;
    std::string locale;
  };
  // The rows fix the order of the variables: LANGUAGE wins over LANG, and so do LC_ALL and
  // LC_MESSAGES. The encoding after "." and the modifier after "@" are dropped, so "sr_RS@latin"
  // gives "sr-rs". In "de:ko" no table speaks German, so the walk goes on to Korean; in "ja:de_AT"
  // none fits and the first entry stays.
  static const std::vector<Env> cases = {
      {{}, "en"},
      {{{"LANG", "ko_KR.UTF-8"}}, "ko-kr"},
      {{{"LANG", "C.UTF-8"}}, "en"},
      {{{"LANG", "POSIX"}}, "en"},
      {{{"LANG", "en_US.UTF-8"}}, "en-us"},
      {{{"LANG", "sr_RS@latin"}}, "sr-rs"},
      {{{"LC_ALL", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ko-kr"},
      {{{"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, "de-de"},
      // A bare language finds the table of its region form; the list is walked to a language
      // some table speaks, as gettext walks LANGUAGE.
      {{{"LANGUAGE", "ko:en"}, {"LANG", "en_US.UTF-8"}}, "ko-kr"},
      {{{"LANGUAGE", "ko:en"}, {"LANG", "ko_KR.UTF-8"}}, "ko-kr"},
      {{{"LANGUAGE", "ko"}}, "ko-kr"},
      {{{"LANGUAGE", "ko_KR"}}, "ko-kr"},
      {{{"LANG", "ko.UTF-8"}}, "ko-kr"},
      {{{"LANGUAGE", "de:ko"}, {"LANG", "de_DE.UTF-8"}}, "ko-kr"},
      {{{"LANGUAGE", "en:ko"}, {"LANG", "ko_KR.UTF-8"}}, "en"},
      {{{"LANGUAGE", "ja:de_AT"}}, "ja"},
      {{{"LANGUAGE", "kor"}}, "kor"},
  };
  for (const auto& c : cases) {
    // The lambda captures nothing, so it can pass as a plain function pointer like getenv; this
    // static pointer is how it reaches the current case.
    static const std::map<std::string, std::string>* vars;
    vars = &c.vars;
    auto getenv = [](const char* name) -> const char* {
      auto it = vars->find(name);
      // Null stands for an unset variable, as with the real getenv.
      return it == vars->end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ui_locale_from(preferred_ui_languages(getenv)), c.locale)
        << (c.vars.empty() ? "" : c.vars.begin()->second);
  }
  // The system's own rule still cuts at "_" when a name carries one.
  EXPECT_EQ(ui_locale_from({"en_US"}), "en");
  // Cut to "ko", which then finds the Korean table: the region in the result is the table's, not
  // the name's.
  EXPECT_EQ(ui_locale_from({"ko_KR"}), "ko-kr");
  // What the shell and the main page then speak.
  set_ui_locale(ui_locale_from({"ko"}));
  EXPECT_EQ(tr("Error"), "오류");
  EXPECT_EQ(main_page_path(ui_locale()), "index.html?locale=ko-kr");
  set_ui_locale("en");
}

// Only the part before the first "-" counts, so "ko-kp" finds "ko-kr". It must match as a whole
// and in lower case: "k", "kor" and "KO" find nothing.
TEST(Messages, ALanguageFindsTheTableThatSpeaksIt) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ko", "ko-kr"},       {"ko-kr", "ko-kr"}, {"ko-kr-x-a", "ko-kr"}, {"en-us", "en"},
      {"en", "en"},          {"ko-kp", "ko-kr"}, {"ja", std::nullopt},   {"k", std::nullopt},
      {"kor", std::nullopt}, {"", std::nullopt}, {"KO", std::nullopt},
  };
  for (const auto& [language, table] : cases) EXPECT_EQ(table_for_language(language), table) << language;
}

TEST(Messages, LookupFollowsTheLocaleThenItsShorterFormsThenEnglish) {
  struct Lookup {
    std::string locale;
    std::string key;
    std::optional<std::string> text;
  };
  // translate shortens a locale but never lengthens it: "ko-kr-x-a" reaches "ko-kr", while a bare
  // "ko" falls through to English. The English table is a real one, where the key "Download
  // Starting" reads "Download Started". A key that neither table has gives nullopt.
  const std::vector<Lookup> cases = {
      {"ko-kr", "Download Finished", "다운로드 완료"},
      {"ko-kr", "Download Starting", "다운로드 시작가 시작됩니다."},
      {"ko-kr", "Error", "오류"},
      {"ko-kr", "Failed to open the file.", "파일을 열 수 없습니다."},
      {"ko-kr", "Would you like to open the downloaded file?", "다운로드한 파일을 열겠습니까?"},
      {"ko-kr-x-a", "Error", "오류"},
      {"ko", "Error", "Error"},
      {"KO-KR", "Error", "Error"},
      {"en-us", "Download Starting", "Download Started"},
      {"ja-jp", "Download Finished", "Download Finished"},
      {"en", "Failed to download the file.", std::nullopt},
      {"ko-kr", "Failed to download the file.", std::nullopt},
      {"en", "_version", "1"},
      {"ko-kr", "_version", "1"},
      {"en", "error", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(translate(c.locale, c.key), c.text) << c.locale << " " << c.key;
}

// Where translate gives nullopt, tr returns the key, so the user sees readable English instead of
// nothing.
TEST(Messages, TheUiLocaleDecidesAndMissingKeysShowThemselves) {
  set_ui_locale("ko-kr");
  EXPECT_EQ(tr("Error"), "오류");
  EXPECT_EQ(tr("Failed to download the file."), "Failed to download the file.");
  set_ui_locale("en");
  EXPECT_EQ(tr("Error"), "Error");
}

// The pages hear of the table the shell's own texts come from, whatever form the locale has.
TEST(Messages, TheMainPageIsToldTheLanguageOfTheShellsTexts) {
  // "ko" gives "en" here because its lookups end in the English table; table_for_language would
  // answer "ko-kr".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ko-kr", "index.html?locale=ko-kr"}, {"ko-kr-x-a", "index.html?locale=ko-kr"},
      {"ko", "index.html?locale=en"},       {"en-us", "index.html?locale=en"},
      {"de-de", "index.html?locale=en"},    {"", "index.html?locale=en"},
  };
  for (const auto& [locale, path] : cases) EXPECT_EQ(main_page_path(locale), path) << locale;
}

// A start on a disk without room names the folder and the space in the user's language; any
// other failure, or a disk whose free space is unknown or enough, shows the setup's own words.
TEST(StartFailure, AFullDiskIsNamedWithItsFolderAndTheSpaceItNeeds) {
  const std::filesystem::path folder = "/home/u/.local/share/app";
  // The same error goes into each case, so its wording does not decide which text appears; the
  // free space does.
  const std::string error = "database or disk is full";
  struct Case {
    std::string locale;
    std::optional<std::uint64_t> free_bytes;
    StartFailureText text;
  };
  // 3 * 1024 * 1024 + 5 bytes shows as 3MB, so the figure is rounded down. Zero is a known amount
  // and counts as full, unlike nullopt. Exactly kStartSpaceBytes is already enough.
  const Case cases[] = {
      {"ko-kr",
       3u * 1024 * 1024 + 5,
       {"시작할 수 없음", "디스크가 가득 찼습니다.",
        "데이터 폴더 /home/u/.local/share/app에는 최소 50MB의 여유 공간이 필요하지만 디스크에 3MB만 남아 "
        "있습니다. 여유 공간을 확보한 뒤 다시 시작하세요."}},
      {"en",
       0,
       {"Cannot start", "The disk is full.",
        "The data folder /home/u/.local/share/app needs at least 50 MB of free space; its disk has 0 MB "
        "left. "
        "Free up space there and start again."}},
      {"en", kStartSpaceBytes, {"Cannot start", "The app could not start.", error}},
      {"ko-kr", std::nullopt, {"시작할 수 없음", "앱을 시작할 수 없습니다.", error}},
  };
  for (const auto& c : cases) {
    const auto text = start_failure_text(c.locale, folder, error, c.free_bytes);
    EXPECT_EQ(text.title, c.text.title) << c.locale;
    EXPECT_EQ(text.message, c.text.message) << c.locale;
    EXPECT_EQ(text.detail, c.text.detail) << c.locale;
  }
}

}  // namespace
}  // namespace desktop
