#include "webview/top_frame_rules.hpp"

#include <string_view>

#include <fmt/format.h>

#include "json/string_literal.hpp"

namespace desktop {
namespace {

// The engine's rules match URLs with a small regular-expression language: every character it
// gives a meaning stands for itself here.
std::string literal_pattern(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(R"(\.^$*+?()[]{}|)").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string top_document_rule(std::string_view pattern, std::string_view action) {
  return fmt::format(
      R"({{"trigger":{{"url-filter":{},"resource-type":["document"],"load-context":["top-frame"]}},)"
      R"("action":{{"type":"{}"}}}})",
      json::string_literal(pattern), action);
}

}  // namespace

std::string top_frame_rules(const TrustedOrigins& trusted) {
  // Other schemes send nothing anywhere; the response check refuses them.
  std::string rules = "[" + top_document_rule("^https?:", "block");
  // The trailing slash keeps "http://localhost:5225" from admitting "http://localhost:52250".
  for (const auto& origin : trusted.all())
    rules += "," + top_document_rule("^" + literal_pattern(origin) + "/", "ignore-previous-rules");
  return rules + "]";
}

}  // namespace desktop
