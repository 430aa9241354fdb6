#include "webview/own_load.hpp"

#include "url/url.hpp"

namespace desktop {
namespace {

// The address as the engine serializes it, without its fragment.
std::string comparable(std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::string(address);
  parsed->set_fragment(std::nullopt);
  return std::string(parsed->href());
}

}  // namespace

void OwnLoad::mark(std::string_view url) { marked_ = comparable(url); }

bool OwnLoad::take(std::string_view url) {
  if (!marked_ || *marked_ != comparable(url)) return false;
  marked_.reset();
  return true;
}

}  // namespace desktop
