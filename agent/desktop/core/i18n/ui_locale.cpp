#include "i18n/ui_locale.hpp"

#include <cstdlib>

#include "i18n/messages.hpp"

namespace desktop {
namespace {

std::string& locale_slot() {
  static std::string locale = "en";
  return locale;
}

const char* system_getenv(const char* name) { return std::getenv(name); }

// A preferred language as the system's rule gives it: cut before its first "_", lower-cased.
std::string lowered_language(std::string_view name) {
  std::string language(name.substr(0, name.find('_')));
  for (char& c : language) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return language;
}

}  // namespace

std::optional<std::string> bcp47_from_posix_locale(std::string_view posix) {
  const auto end = posix.find_first_of(".@");
  std::string tag(posix.substr(0, end));
  if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::vector<std::string> preferred_ui_languages(const char* (*getenv)(const char*)) {
  if (!getenv) getenv = system_getenv;
  std::vector<std::string> languages;
  auto add = [&](std::string_view name) {
    if (auto tag = bcp47_from_posix_locale(name)) languages.push_back(std::move(*tag));
  };
  if (const char* list = getenv("LANGUAGE")) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = getenv(variable); value && *value) {
      add(value);
      break;  // the first one set decides, as for the C library
    }
  }
  return languages;
}

std::string ui_locale_from(const std::vector<std::string>& preferred) {
  for (const auto& name : preferred) {
    const std::string language = lowered_language(name);
    // A form the lookup walks down to its table stays as it is ("en-us"); a bare language
    // becomes the table that speaks it ("ko" -> "ko-kr").
    if (auto table = table_for_language(language)) return language.starts_with(*table) ? language : *table;
  }
  // No table speaks any of them: the first, whose lookups fall back to English.
  return preferred.empty() ? "en" : lowered_language(preferred.front());
}

void set_ui_locale(std::string locale) { locale_slot() = std::move(locale); }

const std::string& ui_locale() { return locale_slot(); }

}  // namespace desktop
