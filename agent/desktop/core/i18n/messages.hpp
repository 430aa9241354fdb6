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

// translate() in the process's UI locale, or the key itself when no table has it.
std::string tr(std::string_view key);

}  // namespace desktop
