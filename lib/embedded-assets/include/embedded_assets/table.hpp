#pragma once

// An embedded asset table, as tools/embed-assets generates it: paths from the root of a folder
// ("/index.html"), each with its file compressed as one brotli stream, sorted by path.

#include <span>
#include <string_view>

namespace embedded_assets {

struct Entry {
  std::string_view key;
  std::span<const unsigned char> compressed;
};

// The built web pages (build/ui/www at configure time; empty when that folder was absent).
std::span<const Entry> ui_assets();

// The shell's own scripts (build/ui/shell): injected into pages, never served.
std::span<const Entry> shell_scripts();

// The build's hashes of the pages' inline scripts (build/ui/policy/inline-script-hashes.json,
// {"/updater/index.html": ["'sha256-…'"], …}): never served.
std::span<const Entry> page_policy();

}  // namespace embedded_assets
