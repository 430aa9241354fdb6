#include "i18n/messages.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/main_page.hpp"
#include "i18n/ui_locale.hpp"

namespace desktop {
namespace {

TEST(UiLocale, PosixLocalesBecomeLanguageTagsBeforeTheCut) {
  struct Env {
    std::map<std::string, std::string> vars;
    std::string locale;
  };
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
    static const std::map<std::string, std::string>* vars;
    vars = &c.vars;
    auto getenv = [](const char* name) -> const char* {
      auto it = vars->find(name);
      return it == vars->end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ui_locale_from(preferred_ui_languages(getenv)), c.locale)
        << (c.vars.empty() ? "" : c.vars.begin()->second);
  }
  // The system's own rule still cuts at "_" when a name carries one.
  EXPECT_EQ(ui_locale_from({"en_US"}), "en");
  EXPECT_EQ(ui_locale_from({"ko_KR"}), "ko-kr");
  // What the shell and the main page then speak.
  set_ui_locale(ui_locale_from({"ko"}));
  EXPECT_EQ(tr("Error"), "오류");
  EXPECT_EQ(main_page_path(ui_locale()), "index.html?locale=ko-kr");
  set_ui_locale("en");
}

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

TEST(Messages, TheUiLocaleDecidesAndMissingKeysShowThemselves) {
  set_ui_locale("ko-kr");
  EXPECT_EQ(tr("Error"), "오류");
  EXPECT_EQ(tr("Failed to download the file."), "Failed to download the file.");
  set_ui_locale("en");
  EXPECT_EQ(tr("Error"), "Error");
}

// The pages hear of the table the shell's own texts come from, whatever form the locale has.
TEST(Messages, TheMainPageIsToldTheLanguageOfTheShellsTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ko-kr", "index.html?locale=ko-kr"}, {"ko-kr-x-a", "index.html?locale=ko-kr"},
      {"ko", "index.html?locale=en"},       {"en-us", "index.html?locale=en"},
      {"de-de", "index.html?locale=en"},    {"", "index.html?locale=en"},
  };
  for (const auto& [locale, path] : cases) EXPECT_EQ(main_page_path(locale), path) << locale;
}

}  // namespace
}  // namespace desktop
