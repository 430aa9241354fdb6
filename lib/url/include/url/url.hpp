// WHATWG URL parsing and serialisation, application/x-www-form-urlencoded pairs and the
// conversion between file URLs and POSIX paths.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.hpp"

namespace url {

// Why a parse failed. The URL Standard only knows "failure"; the kind says which step gave up.
class ParseError {
 public:
  enum class Kind : std::uint8_t {
    kMissingScheme,       // relative input without a (usable) base
    kInvalidCredentials,  // "@" with no host after it
    kEmptyHost,           // a special URL whose host is empty
    kInvalidHost,         // forbidden code point, failed domain-to-ASCII, bad opaque host
    kInvalidIpv4,
    kInvalidIpv6,
    kInvalidPort,
    kTooLong,  // the serialisation would pass 4 GiB
  };

  constexpr explicit ParseError(Kind kind) noexcept : kind_(kind) {}
  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::string_view to_string() const noexcept;
  [[nodiscard]] std::string debug() const;
  friend constexpr bool operator==(ParseError, ParseError) noexcept = default;

 private:
  Kind kind_;
};

// A parsed URL. The serialisation (href) is kept as one string; every getter is a view into it
// and stays valid until the Url is modified or destroyed.
class Url {
 public:
  // Parses `input` (UTF-8) against an optional base, as the URL Standard's basic URL parser.
  [[nodiscard]] static std::expected<Url, ParseError> parse(std::string_view input,
                                                            const Url* base = nullptr);

  [[nodiscard]] std::string_view href() const noexcept { return href_; }
  // Serialised ASCII origin: "scheme://host[:port]" for http(s)/ws(s)/ftp (and blob: URLs whose
  // path is one of those), "null" otherwise.
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::string_view protocol() const noexcept;  // "https:"
  [[nodiscard]] std::string_view scheme() const noexcept;    // "https"
  [[nodiscard]] std::string_view username() const noexcept;
  [[nodiscard]] std::string_view password() const noexcept;
  [[nodiscard]] std::string_view host() const noexcept;      // hostname[:port], "" when null
  [[nodiscard]] std::string_view hostname() const noexcept;  // "" when the host is null
  [[nodiscard]] bool has_host() const noexcept { return has_host_; }
  [[nodiscard]] std::string port() const;  // "" when none or default
  [[nodiscard]] std::optional<std::uint16_t> port_number() const noexcept { return port_; }
  [[nodiscard]] std::string_view pathname() const noexcept;
  [[nodiscard]] std::string_view search() const noexcept;  // "?q" or "" (also for an empty query)
  [[nodiscard]] std::optional<std::string_view> query() const noexcept;  // without "?"
  [[nodiscard]] std::string_view hash() const noexcept;  // "#f" or "" (also for an empty fragment)
  [[nodiscard]] std::optional<std::string_view> fragment() const noexcept;  // without "#"
  [[nodiscard]] bool is_special() const noexcept { return special_; }
  [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }

  // Sets the query: nullopt removes it (and the "?"), "" keeps a bare "?". A leading "?" is part
  // of the value (unlike the `search` setter of the URL API). Percent-encodes with the (special-)
  // query set, as the parser's query state does.
  void set_query(std::optional<std::string_view> query);
  // Same for the fragment (fragment percent-encode set); nullopt removes the "#".
  void set_fragment(std::optional<std::string_view> fragment);
  // The URL API's pathname setter: ignored for URLs with an opaque path.
  void set_pathname(std::string_view pathname);

  // The query decoded as application/x-www-form-urlencoded; no query gives an empty list.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Replaces the query with the form-urlencoded serialisation of `pairs`, as a URLSearchParams
  // update does: an empty list leaves no query at all (no "?"). To keep a bare "?", use
  // set_query(form_urlencoded_serialize(pairs)).
  void set_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  Url() = default;

  std::string href_;
  // Offsets into href_. Absent components are empty ranges.
  std::uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = 0;     // after '?', valid when has_query_
  std::uint32_t fragment_begin_ = 0;  // after '#', valid when has_fragment_
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
};

// The percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,  // application/x-www-form-urlencoded set (space still becomes %20 here)
};

// Percent-encodes every byte of `bytes` in `set` (and every non-ASCII byte) as %XX, upper-case.
[[nodiscard]] std::string percent_encode(std::string_view bytes, EncodeSet set);
// Appends the encoding to `out` instead.
void percent_encode_to(std::string& out, std::string_view bytes, EncodeSet set);
// Decodes %XX escapes to bytes; a '%' not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view input);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded parser: split at '&', skip empty pieces, split at the first
// '=', '+' -> space, percent-decode, then UTF-8 decode with U+FFFD for invalid sequences.
[[nodiscard]] QueryPairs form_urlencoded_parse(std::string_view input);
// Serializer: pairs joined by '&', "name=value", space -> '+', everything but ASCII alphanumerics
// and "*-._" percent-encoded (upper-case hex). Names and values are taken as UTF-8.
[[nodiscard]] std::string form_urlencoded_serialize(const QueryPairs& pairs);

// Why a file URL <-> path conversion failed.
enum class FileUrlError : std::uint8_t {
  kRelativePath,      // only absolute paths have a file URL
  kNotFileScheme,     // the URL's scheme is not "file"
  kRemoteHost,        // host other than "" or "localhost"
  kEncodedNul,        // "%00" in the path
  kEncodedSeparator,  // "%2F" inside a segment would change the path's structure
};
[[nodiscard]] std::string_view to_string(FileUrlError error) noexcept;

// "file:///a%20b/c" for "/a b/c". The path is written as it stands (no normalisation of ".."
// beyond what the URL parser does to "." and ".." segments).
[[nodiscard]] std::expected<Url, FileUrlError> file_url_from_path(const std::filesystem::path& path);
// The POSIX path a file URL names: host empty or "localhost", path percent-decoded.
[[nodiscard]] std::expected<std::filesystem::path, FileUrlError> path_from_file_url(const Url& url);

}  // namespace url

template <>
struct fmt::formatter<url::Url> : fmt::formatter<std::string_view> {
  auto format(const url::Url& u, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(u.href(), ctx);
  }
};

template <>
struct std::hash<url::Url> {
  std::size_t operator()(const url::Url& u) const noexcept { return std::hash<std::string_view>{}(u.href()); }
};
