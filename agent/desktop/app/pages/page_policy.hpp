#pragma once

// The content security policy of the pages of the shell's own windows.
//
//   std::string html = page;
//   auto policy = put_under_policy("/updater/index.html", html, hashes);
//   // html: its nonce placeholders filled; policy: "default-src 'self'; …; style-src 'self' 'nonce-…'"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

// The policy header text: the configured directives, then script-src with the page's
// inline-script hashes and style-src with the nonce, both beside the default sources.
std::string policy_header(std::span<const std::string> script_hashes, std::string_view nonce);

// For a page that is sent under the policy (by its asset key): fills the nonce placeholders of
// `html` with a fresh random nonce and returns the header text. None for every other page.
std::optional<std::string> put_under_policy(std::string_view key, std::string& html,
                                            std::span<const std::string> script_hashes);

}  // namespace desktop
