#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace subtitle::sami {

// The matches of "(?<name>\w*)\s*=\s*(?<value>\w*)" in `text`, left to right without
// overlap, with \w the Unicode word class and \s White_Space. Hand-written so that a
// long run of word characters costs linear time.
std::vector<std::pair<std::string_view, std::string_view>> attribute_matches(std::string_view text);

// The value of the last attribute whose upper-cased name is `upper_name`.
std::optional<std::string_view> find_attribute(std::string_view text, std::string_view upper_name);

}  // namespace subtitle::sami
