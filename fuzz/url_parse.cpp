// Parses arbitrary bytes as a URL, alone or against a base, and checks that the serialisation
// is a fixed point: parsing an href gives the same href, and writing back a URL's own query,
// fragment or pathname changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_fixed_point(const url::Url& u) {
  const auto again = url::Url::parse(u.href());
  require(again.has_value());
  require(again->href() == u.href());

  url::Url copy = u;
  copy.set_query(u.query());
  require(copy == u);
  copy.set_fragment(u.fragment());
  require(copy == u);
  copy.set_pathname(u.pathname());
  require(copy == u);

  url::Url paired = u;
  paired.set_query_pairs(u.query_pairs());
  const auto reparsed = url::Url::parse(paired.href());
  require(reparsed.has_value() && *reparsed == paired);

  if (u.scheme() == "file") {
    if (auto path = url::path_from_file_url(u)) {
      const auto back = url::file_url_from_path(*path);
      require(back.has_value());
      require(url::path_from_file_url(*back).value() == *path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A NUL splits the input into a base and a relative part.
  const auto split = bytes.find('\0');
  if (split == std::string_view::npos) {
    if (auto u = url::Url::parse(bytes)) check_fixed_point(*u);
    return 0;
  }
  const auto base = url::Url::parse(bytes.substr(0, split));
  if (!base) return 0;
  check_fixed_point(*base);
  if (auto u = url::Url::parse(bytes.substr(split + 1), &*base)) check_fixed_point(*u);
  return 0;
}
