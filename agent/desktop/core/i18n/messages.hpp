// The shell's own native texts in English and Korean, looked up by their English key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The text of `key` for `locale`: the locale itself, then the locale cut at each last "-" (with
// trailing "-x" parts removed), then "en". Exact, case-sensitive comparisons; never fails.
std::optional<std::string> translate(std::string_view locale, std::string_view key);

// The table that translate() takes a locale's texts from ("ko-kr", "en"), which the pages are
// told so that they speak as the shell does.
std::string texts_locale(std::string_view locale);

// The table that serves a language the user named: translate()'s own walk from the region form
// to the language, else the table of the same language with a region ("ko" -> "ko-kr"), since a
// desktop often names the bare language. Nullopt when no table speaks it.
std::optional<std::string> table_for_language(std::string_view language);

// translate() in the process's UI locale, or the key itself when no table has it.
std::string tr(std::string_view key);

}  // namespace desktop
