/*
 * Compiles patterns into PCRE2 code and runs them over byte strings. A find fills the match data,
 * from which the offset and group readers then take their answers, so they have meaning only after
 * a find that returned true and until the next search.
 */
#include "regex.hpp"

#include <cstdlib>
#include <new>
#include <string>

namespace subtitle::regex {

Pattern::Pattern(std::string_view pattern) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (context == nullptr) std::abort();
  // "." stops at a line feed only.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                        PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code_ == nullptr) std::abort();
  // Without JIT the interpreter runs the same pattern.
  (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Pattern::~Pattern() { pcre2_code_free(code_); }

int Pattern::group(const char* name) const {
  int n = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
  // A negative number means the name is not a unique group of this pattern.
  if (n < 0) std::abort();
  return n;
}

Matcher::Matcher(const Pattern& pattern) : pattern_(pattern) {
  data_ = pcre2_match_data_create_from_pattern(pattern.code(), nullptr);
  if (data_ == nullptr) throw std::bad_alloc();
}

Matcher::~Matcher() { pcre2_match_data_free(data_); }

bool Matcher::find(std::string_view subject, std::size_t from) {
  subject_ = subject;
  // An offset equal to the size still runs, so an empty match at the very end can be found.
  if (from > subject.size()) return false;
  auto run = [&](uint32_t options) {
    return pcre2_match(pattern_.code(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       options, data_, nullptr);
  };
  int rc = run(0);
  // The interpreter keeps its frames on the heap and gets past what the JIT stack cannot.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
  // No match and a matching error both come out as false.
  return rc > 0;
}

std::size_t Matcher::begin(int n) const {
  // Offsets lie in pairs: group 2 has its begin at index 4 and its end at 5. A group that took no
  // part reads as 0 and 0, hence an empty view.
  PCRE2_SIZE v = pcre2_get_ovector_pointer(data_)[2 * n];
  return v == PCRE2_UNSET ? 0 : v;
}

std::size_t Matcher::end(int n) const {
  PCRE2_SIZE v = pcre2_get_ovector_pointer(data_)[2 * n + 1];
  return v == PCRE2_UNSET ? 0 : v;
}

std::string_view Matcher::group(int n) const {
  std::size_t b = begin(n);
  return subject_.substr(b, end(n) - b);
}

}  // namespace subtitle::regex
