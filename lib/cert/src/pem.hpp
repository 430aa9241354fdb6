// PEM text (RFC 7468): reading every block of a text, and writing blocks back.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cert/bundle.hpp"

namespace cert::detail {

// Every block of `text` in order; text outside blocks is skipped. A block without its end
// line, with a mismatched end label or a body that is not base64 fails the whole text with a
// description of the fault.
std::expected<std::vector<PemBlock>, std::string> parse_pem(std::string_view text);

// The blocks framed with their tags, header lines then an empty line when there are headers,
// the body in base64 lines of 64 characters, CR LF after every line and between blocks.
std::string write_pem(const std::vector<PemBlock>& blocks);

}  // namespace cert::detail
