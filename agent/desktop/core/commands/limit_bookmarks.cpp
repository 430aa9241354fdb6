/*
 * Cuts a bookmark list and its titles to fixed limits. Titles are counted in grapheme clusters,
 * roughly what a reader sees as one character, so that a cut does not split an accented letter or
 * a joined emoji.
 */
#include "commands/limit_bookmarks.hpp"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace desktop {

std::string first_grapheme_clusters(const std::string& text, std::size_t max_clusters) {
  // A title shorter than this many bytes cannot hold more clusters than it has bytes.
  if (text.size() <= max_clusters) return text;
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a working break iterator the title is returned whole; the UText is closed by hand on
  // this way out too.
  if (U_FAILURE(status) || !clusters) {
    utext_close(utext);
    return text;
  }
  clusters->setText(utext, status);
  std::size_t seen = 0;
  int32_t boundary = clusters->first();
  std::string result = text;
  while (boundary != icu::BreakIterator::DONE) {
    boundary = clusters->next();
    if (boundary == icu::BreakIterator::DONE) break;
    // With a limit of 2, an e with a combining accent (3 bytes) followed by ab has boundaries at
    // 3, 4 and 5, and is cut at byte 4.
    if (++seen == max_clusters) {
      // UTF-8 UText indexes are byte offsets.
      result = text.substr(0, static_cast<std::size_t>(boundary));
      break;
    }
  }
  utext_close(utext);
  return result;
}

std::vector<service_records::Bookmark> limit_bookmarks(std::vector<service_records::Bookmark> bookmarks) {
  if (bookmarks.size() > kMaxBookmarks) bookmarks.resize(kMaxBookmarks);
  for (auto& bookmark : bookmarks) {
    if (bookmark.title) bookmark.title = first_grapheme_clusters(*bookmark.title, kMaxTitleClusters);
  }
  return bookmarks;
}

}  // namespace desktop
