// The Transfer-Encoding fields of a request, as the server judges how they frame its body. A
// line break splits the input into fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "http_server/framing.hpp"
#include "http_server/request.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

bool names_chunked_last(std::string_view value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == ','))
    value.remove_suffix(1);
  return value.size() >= 7 && http_server::iequals(value.substr(value.size() - 7), "chunked");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    fields.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  const auto coding = http_server::transfer_coding(fields);
  require((coding == http_server::TransferCoding::None) == fields.empty());
  // A body is read as chunked only when the last coding named is chunked.
  if (coding == http_server::TransferCoding::Chunked || coding == http_server::TransferCoding::Unsupported) {
    std::size_t last = fields.size();
    while (last > 0 && fields[last - 1].find_first_not_of(" \t,") == std::string_view::npos) --last;
    require(last > 0 && names_chunked_last(fields[last - 1]));
  }
  return 0;
}
