#pragma once

#include <string>
#include <vector>

#include "service_records/playback_log.hpp"

namespace desktop {

inline constexpr std::size_t kMaxBookmarks = 100;
inline constexpr std::size_t kMaxTitleClusters = 100;

// The first 100 bookmarks, each title cut to its first 100 extended grapheme clusters.
std::vector<service_records::Bookmark> limit_bookmarks(std::vector<service_records::Bookmark> bookmarks);

// The first `max_clusters` extended grapheme clusters of UTF-8 `text`.
std::string first_grapheme_clusters(const std::string& text, std::size_t max_clusters);

}  // namespace desktop
