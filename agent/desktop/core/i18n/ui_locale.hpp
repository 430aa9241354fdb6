// The language of the shell's own texts, chosen once at start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// A POSIX locale name as a BCP-47 language tag: "ko_KR.UTF-8" -> "ko-KR", "sr_RS@latin" ->
// "sr-RS"; nullopt for "C", "POSIX" and empty names.
std::optional<std::string> bcp47_from_posix_locale(std::string_view posix);

// The user's preferred UI languages as language tags, most preferred first: the entries of
// LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, as gettext consults them. `getenv` is injectable
// for tests.
std::vector<std::string> preferred_ui_languages(const char* (*getenv)(const char*) = nullptr);

// The first preferred language (cut before its first "_", lower-cased) that a text table serves,
// a bare language named as its table ("ko" -> "ko-kr"); when none is served, the first one;
// "en" for an empty list.
std::string ui_locale_from(const std::vector<std::string>& preferred);

// Process-wide UI locale: set once at start, read by the message lookups.
void set_ui_locale(std::string locale);
const std::string& ui_locale();

}  // namespace desktop
