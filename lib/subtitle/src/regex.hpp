#pragma once

// A thin PCRE2 wrapper: a pattern compiled once (JIT when available) and shared by
// every thread, and a per-call matcher that owns the match data.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include <pcre2.h>

namespace subtitle::regex {

// White_Space and the Unicode word class, spelled out so that the engine's own
// notion of \s and \w does not matter.
inline constexpr std::string_view kSpaceClass =
    R"([\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])";
inline constexpr std::string_view kWordClass = R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}])";

// Pieces of a pattern joined into one.
inline std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

class Pattern {
 public:
  // `pattern` is a constant of this library; a pattern that fails to compile aborts.
  explicit Pattern(std::string_view pattern);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const pcre2_code* code() const { return code_; }
  // The number of a named group.
  int group(const char* name) const;

 private:
  pcre2_code* code_ = nullptr;
};

class Matcher {
 public:
  explicit Matcher(const Pattern& pattern);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Searches `subject` from byte offset `from`; true when a match was found.
  bool find(std::string_view subject, std::size_t from = 0);

  // Offsets of group `n` (0: the whole match) of the last successful find.
  std::size_t begin(int n = 0) const;
  std::size_t end(int n = 0) const;
  std::string_view group(int n = 0) const;

 private:
  const Pattern& pattern_;
  pcre2_match_data* data_ = nullptr;
  std::string_view subject_;
};

}  // namespace subtitle::regex
