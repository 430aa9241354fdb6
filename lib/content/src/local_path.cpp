#include "content/local_path.hpp"

#include <string>

#include <fmt/format.h>

namespace content {

std::optional<std::filesystem::path> local_path_from_url(const url::Url& u) {
  if (u.has_opaque_path()) return std::nullopt;
  auto host = u.hostname();
  if (!host.empty() && host != "localhost") return std::nullopt;
  if (u.scheme() == "file") {
    auto path = url::path_from_file_url(u);
    if (!path) return std::nullopt;
    return *path;
  }
  // The scheme plays no part for a local host: read the path as a file URL's.
  auto as_file = url::Url::parse(fmt::format("file://{}", u.pathname()));
  if (!as_file) return std::nullopt;
  auto path = url::path_from_file_url(*as_file);
  if (!path) return std::nullopt;
  return *path;
}

}  // namespace content
