#include "i18n/ui_locale.hpp"

#include <cstdlib>

namespace desktop {
namespace {

std::string& locale_slot() {
  static std::string locale = "en";
  return locale;
}

const char* system_getenv(const char* name) { return std::getenv(name); }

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
  if (preferred.empty()) return "en";
  std::string locale = preferred.front().substr(0, preferred.front().find('_'));
  for (char& c : locale) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return locale;
}

void set_ui_locale(std::string locale) { locale_slot() = std::move(locale); }

const std::string& ui_locale() { return locale_slot(); }

}  // namespace desktop
