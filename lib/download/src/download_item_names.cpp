// File names of a download: the sanitized final name and the resume offset of its file.
#include <algorithm>

#include <fmt/format.h>

#include "base/file_name.hpp"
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

namespace {

// `name` with `insert` before its extension, cut to fit a file name. The extension (from the
// last dot) is kept whole unless the dot begins the name or the extension with `insert` would
// leave no room for the rest; the name is then cut at its end.
std::string fitted_name(std::string_view name, std::string_view insert) {
  auto dot = name.rfind('.');
  if (dot == 0 ||
      (dot != std::string_view::npos && name.size() - dot + insert.size() >= base::kMaxFileNameBytes)) {
    dot = std::string_view::npos;
  }
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  return base::fit_file_name(name.substr(0, name.size() - extension.size()),
                             std::string(insert).append(extension));
}

}  // namespace

std::string final_name_source(const Item& item) {
  const auto& cfg = item.metadata.item_cfg;
  if (cfg && cfg->metadata && cfg->metadata->download_path) return *cfg->metadata->download_path;
  return std::string(item.url.pathname());
}

std::string final_file_name(const Item& item) {
  const auto& cfg = item.metadata.item_cfg;
  if (cfg && cfg->metadata && cfg->metadata->download_path) {
    return fitted_name(sanitize_file_name(*cfg->metadata->download_path), "");
  }
  return fitted_name(sanitize_file_name(item.url.pathname()), "");
}

std::string own_variant(std::string_view name, ItemId id) {
  return fitted_name(name, fmt::format(" ({})", id));
}

std::uint64_t resume_offset(const std::optional<Progress>& progress, std::uint64_t file_length) {
  if (!progress) return 0;
  return std::min(progress->downloaded, file_length & ~std::uint64_t{1023});
}

std::string DownloadItemError::to_string() const {
  return std::visit([](const auto& error) { return error.to_string(); }, value());
}

bool stopped_by_command(const DownloadItemError& error) {
  const QueueError* queue = error.get<QueueError>();
  return queue && (queue->is<QueueError::ItemNotFound>() || queue->is<QueueError::ItemNotInProgress>());
}

std::string DownloadItemError::debug() const {
  if (const auto* io = get<Io>()) return "Io(" + io->debug() + ")";
  return "Queue(" + get<Queue>()->debug() + ")";
}

}  // namespace download
