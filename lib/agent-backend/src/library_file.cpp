#include "library_file.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "runtime/blocking.hpp"

namespace agent_backend {
namespace {

namespace fs = std::filesystem;

// The path with every link and dot segment resolved, as far as it exists.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  auto out = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Strictly below `folder`, component by component.
bool lies_below(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  if (f != folder.end() && !(std::next(f) == folder.end() && f->empty())) return false;
  for (; p != path.end(); ++p) {
    if (!p->empty()) return true;
  }
  return false;
}

}  // namespace

boost::asio::awaitable<bool> names_library_file(content::ContentManager& library, const url::Url& file_url) {
  auto file = url::path_from_file_url(file_url);
  if (!file) co_return false;
  struct Place {
    std::optional<fs::path> target;
    bool in_folder = false;
  };
  auto place_of = [file = std::move(*file), folder = library.content_dir()] {
    Place place{resolved(file)};
    if (place.target && folder) {
      const auto resolved_folder = resolved(*folder);
      place.in_folder = resolved_folder && lies_below(*place.target, *resolved_folder);
    }
    return place;
  };
  const Place place = co_await runtime::spawn_blocking(std::move(place_of));
  if (!place.target) co_return false;
  if (place.in_folder) co_return true;

  // Outside the folder only a file that a record names; the records are read only then.
  auto records = co_await library.list();
  if (!records) co_return false;
  std::vector<fs::path> named;
  for (const auto& record : *records) {
    if (auto path = url::path_from_file_url(record.url)) named.push_back(std::move(*path));
  }
  auto any_is_target = [named = std::move(named), target = *place.target] {
    return std::ranges::any_of(named, [&](const fs::path& path) { return resolved(path) == target; });
  };
  co_return co_await runtime::spawn_blocking(std::move(any_is_target));
}

}  // namespace agent_backend
