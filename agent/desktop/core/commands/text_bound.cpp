/*
 * Holds the texts that pages send to a size limit, either by cutting a text or by wording the
 * rejection of a call. Sizes are counted in bytes, not characters.
 */
#include "commands/text_bound.hpp"

#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "commands/command_error.hpp"
#include "json/string_literal.hpp"

namespace desktop {
namespace {

// The size of the longest text in `value`; walked without recursion, however deep it nests.
std::size_t longest_text(const json::Value& value) {
  std::size_t longest = 0;
  // An explicit stack of pointers into `value`, which must not change during the walk. The order
  // of visits does not matter, as only the maximum is kept.
  std::vector<const json::Value*> pending{&value};
  while (!pending.empty()) {
    const json::Value* next = pending.back();
    pending.pop_back();
    if (next->is_string()) {
      longest = std::max(longest, next->get_ref<const std::string&>().size());
    } else if (next->is_structured()) {
      for (const auto& member : *next) pending.push_back(&member);
    }
  }
  return longest;
}

}  // namespace

std::string_view within_page_text_bound(std::string_view text) {
  return base::utf8_prefix(text, kMaxPageTextBytes);
}

std::string overlong_call_rejection() {
  return json::string_literal(
      fmt::format("the call is longer than the {} bytes a command takes", kMaxCallBytes));
}

std::optional<std::string> overlong_text_rejection(std::string_view command, const CommandArgs& args) {
  const json::Value* object = args.object();
  // Arguments that are not an object have no key to name, so nothing is rejected here.
  if (!object) return std::nullopt;
  for (const auto& [key, value] : object->items()) {
    // A text of exactly 65536 bytes passes and one of 65537 is rejected. The first key over the
    // bound ends the search.
    if (const auto longest = longest_text(value); longest > kMaxPageTextBytes) {
      return argument_rejection(key, command,
                                fmt::format("a text of {} bytes is longer than the {} bytes a command takes",
                                            longest, kMaxPageTextBytes));
    }
  }
  return std::nullopt;
}

}  // namespace desktop
