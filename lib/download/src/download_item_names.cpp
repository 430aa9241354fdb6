// File names of a download: the sanitized final name and the resume offset of its file.
#include <algorithm>

#include "download_item.hpp"

namespace download {

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
      case '\0': out += '_'; break;
      default: out += c;
    }
  }
  // "", "." and ".." would name the directory itself or its parent.
  if (out.empty() || out == "." || out == "..") out.assign(std::max<std::size_t>(out.size(), 1), '_');
  return out;
}

std::string final_file_name(const Item& item) {
  const auto& cfg = item.metadata.item_cfg;
  if (cfg && cfg->metadata && cfg->metadata->download_path) {
    return sanitize_file_name(*cfg->metadata->download_path);
  }
  return sanitize_file_name(item.url.pathname());
}

std::uint64_t resume_offset(const std::optional<Progress>& progress, std::uint64_t file_length) {
  if (!progress) return 0;
  return std::min(progress->downloaded, file_length & ~std::uint64_t{1023});
}

std::string DownloadItemError::to_string() const {
  return std::visit([](const auto& error) { return error.to_string(); }, value());
}

std::string DownloadItemError::debug() const {
  if (const auto* io = get<Io>()) return "Io(" + io->debug() + ")";
  return "Queue(" + get<Queue>()->debug() + ")";
}

}  // namespace download
