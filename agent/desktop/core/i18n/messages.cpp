/*
 * Holds the shell's own texts per locale and finds the best one for a requested locale. A locale
 * is tried as given and then in ever shorter forms. Looking up a text falls back key by key and
 * ends at English, while choosing a table looks only at which tables exist.
 */
#include "i18n/messages.hpp"

#include <map>
#include <vector>

#include "i18n/ui_locale.hpp"

namespace desktop {
namespace {

using Table = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Built once on first use (thread-safe static), read without locking afterwards.
const Table& translations() {
  // Keys are identifiers even where they read like English: "Download Starting" shows "Download
  // Started". Placeholders such as {0} are returned unfilled, so a translation must keep them for
  // the caller.
  static const Table table = {
      {"en",
       {
           {"Download Finished", "Download Finished"},
           {"Download Starting", "Download Started"},
           {"Cannot start", "Cannot start"},
           {"Error", "Error"},
           {"Failed to open the file.", "Failed to open the file."},
           {"Free up space there and start again.", "Free up space there and start again."},
           {"The app could not start.", "The app could not start."},
           {"The data folder {0} needs at least {1} MB of free space; its disk has {2} MB left.",
            "The data folder {0} needs at least {1} MB of free space; its disk has {2} MB left."},
           {"The disk is full.", "The disk is full."},
           {"The file is no longer there: it was moved or deleted.",
            "The file is no longer there: it was moved or deleted."},
           {"Would you like to open the downloaded file?", "Would you like to open the downloaded file?"},
           {"_version", "1"},
       }},
      {"ko-kr",
       {
           {"Download Finished", "다운로드 완료"},
           {"Download Starting", "다운로드 시작가 시작됩니다."},
           {"Cannot start", "시작할 수 없음"},
           {"Error", "오류"},
           {"Failed to open the file.", "파일을 열 수 없습니다."},
           {"Free up space there and start again.", "여유 공간을 확보한 뒤 다시 시작하세요."},
           {"The app could not start.", "앱을 시작할 수 없습니다."},
           {"The data folder {0} needs at least {1} MB of free space; its disk has {2} MB left.",
            "데이터 폴더 {0}에는 최소 {1}MB의 여유 공간이 필요하지만 디스크에 {2}MB만 남아 있습니다."},
           {"The disk is full.", "디스크가 가득 찼습니다."},
           {"The file is no longer there: it was moved or deleted.",
            "파일이 더 이상 없습니다. 옮겨졌거나 삭제되었습니다."},
           {"Would you like to open the downloaded file?", "다운로드한 파일을 열겠습니까?"},
           {"_version", "1"},
       }},
  };
  return table;
}

// Empty both for an unknown locale and for a key its table lacks. Names are compared exactly, so a
// locale has to be in lower case to match "ko-kr".
std::optional<std::string> lookup(std::string_view locale, std::string_view key) {
  const auto& table = translations();
  const auto texts = table.find(locale);
  if (texts == table.end()) return std::nullopt;
  const auto text = texts->second.find(key);
  if (text == texts->second.end()) return std::nullopt;
  return text->second;
}

// The locale itself, then the locale cut at each last "-" (trailing "-x" parts removed).
std::vector<std::string> candidates(std::string_view locale) {
  std::vector<std::string> forms{std::string(locale)};
  std::string shorter(locale);
  while (true) {
    const auto dash = shorter.rfind('-');
    if (dash == std::string::npos) break;
    // For "ko-kr-x-y" the cut leaves "ko-kr-x", the dangling "-x" goes too, and the forms are
    // "ko-kr-x-y", "ko-kr" and "ko".
    shorter.resize(dash);
    while (shorter.size() >= 2 && shorter.ends_with("-x")) shorter.resize(shorter.size() - 2);
    forms.push_back(shorter);
  }
  return forms;
}

}  // namespace

std::optional<std::string> translate(std::string_view locale, std::string_view key) {
  for (const auto& form : candidates(locale)) {
    if (auto text = lookup(form, key)) return text;
  }
  // Reached when no form has the key; the result is empty only if English lacks it as well.
  return lookup("en", key);
}

std::string texts_locale(std::string_view locale) {
  const auto& table = translations();
  for (const auto& form : candidates(locale)) {
    if (table.contains(form)) return form;
  }
  // English has a table of its own, so the result names an existing table whatever the input.
  return "en";
}

// Unlike texts_locale, this gives nothing when no table fits, and it also accepts another region
// of the same language: "ko" and "ko-jp" both lead to "ko-kr".
std::optional<std::string> table_for_language(std::string_view language) {
  const auto& table = translations();
  for (const auto& form : candidates(language)) {
    if (table.contains(form)) return form;
  }
  const auto bare = language.substr(0, language.find('-'));
  if (bare.empty()) return std::nullopt;
  for (const auto& [name, texts] : table) {
    // The "-" must follow directly, so "k" does not match "ko-kr". Among several regions the first
    // in name order wins, as the map is sorted.
    if (name.starts_with(bare) && name.size() > bare.size() && name[bare.size()] == '-') return name;
  }
  return std::nullopt;
}

// A key without any text is shown as itself, so a missing entry still gives the user something to
// read.
std::string tr(std::string_view key) { return translate(ui_locale(), key).value_or(std::string(key)); }

}  // namespace desktop
