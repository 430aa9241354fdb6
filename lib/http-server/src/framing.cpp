/*
 * Works out from the transfer coding fields how a body is framed, treating all their values as one
 * ordered list without empty elements.
 */
#include "http_server/framing.hpp"

#include <vector>

#include "blanks.hpp"
#include "http_server/request.hpp"

namespace http_server {

TransferCoding transfer_coding(std::span<const std::string_view> field_values) {
  std::vector<std::string_view> codings;
  for (std::string_view value : field_values) {
    while (true) {
      const auto comma = value.find(',');
      if (const auto coding = trim_blanks(value.substr(0, comma)); !coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
  if (field_values.empty()) return TransferCoding::None;
  // "chunked" must be last and appear once: "gzip, chunked" is Unsupported, "chunked, gzip" and
  // "chunked, chunked" are Unframed, as is a lone ",".
  if (codings.empty() || !iequals(codings.back(), "chunked")) return TransferCoding::Unframed;
  codings.pop_back();
  for (const auto coding : codings) {
    if (iequals(coding, "chunked")) return TransferCoding::Unframed;
  }
  return codings.empty() ? TransferCoding::Chunked : TransferCoding::Unsupported;
}

}  // namespace http_server
