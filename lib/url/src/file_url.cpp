#include "encode_sets.hpp"
#include "url/url.hpp"

namespace url {

std::string_view to_string(FileUrlError error) noexcept {
  switch (error) {
    case FileUrlError::kRelativePath: return "path is not absolute";
    case FileUrlError::kNotFileScheme: return "not a file URL";
    case FileUrlError::kRemoteHost: return "file URL names a remote host";
    case FileUrlError::kEncodedNul: return "file URL path holds an encoded NUL";
    case FileUrlError::kEncodedSeparator: return "file URL path holds an encoded separator";
  }
  return "invalid file URL";
}

namespace {

constexpr bool is_alpha(char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Bytes of a path segment that a file URL must escape: the path set, plus '%' (so that escapes
// read back as the bytes they were) and '\' (a separator in special URLs).
bool needs_escape(unsigned char byte) {
  return encode_table(EncodeSet::kPath)[byte] || byte == '%' || byte == '\\';
}

}  // namespace

std::expected<Url, FileUrlError> file_url_from_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.empty() || native.front() != '/') return std::unexpected(FileUrlError::kRelativePath);
  std::string text = "file://";
  text.reserve(text.size() + native.size());
  for (std::size_t i = 0; i < native.size(); ++i) {
    const auto byte = static_cast<unsigned char>(native[i]);
    // A first segment like "C:" or "C|" would be read as a Windows drive letter.
    const bool drive_letter_mark = i == 2 && (byte == ':' || byte == '|') && is_alpha(native[1]) &&
                                   (native.size() == 3 || native[3] == '/');
    if (needs_escape(byte) || drive_letter_mark) {
      percent_encode_byte(text, byte);
    } else {
      text += static_cast<char>(byte);
    }
  }
  auto url = Url::parse(text);
  // Everything that could make the parser fail is escaped above.
  if (!url) return std::unexpected(FileUrlError::kRelativePath);
  return std::move(*url);
}

std::expected<std::filesystem::path, FileUrlError> path_from_file_url(const Url& url) {
  if (url.scheme() != "file") return std::unexpected(FileUrlError::kNotFileScheme);
  const auto host = url.hostname();
  if (!host.empty() && host != "localhost") return std::unexpected(FileUrlError::kRemoteHost);
  std::string_view rest = url.pathname();
  std::string out;
  out.reserve(rest.size());
  // Decode segment by segment, so that an escaped '/' can't pass for a separator.
  while (!rest.empty()) {
    const auto slash = rest.find('/', 1);
    const auto segment = rest.substr(1, slash == std::string_view::npos ? rest.npos : slash - 1);
    const std::string decoded = percent_decode(segment);
    if (decoded.find('\0') != std::string::npos) {
      return std::unexpected(FileUrlError::kEncodedNul);
    }
    if (decoded.find('/') != std::string::npos) {
      return std::unexpected(FileUrlError::kEncodedSeparator);
    }
    out += '/';
    out += decoded;
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (out.empty()) out += '/';
  return std::filesystem::path(std::move(out));
}

}  // namespace url
