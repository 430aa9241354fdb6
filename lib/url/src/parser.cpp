// The basic URL parser, state by state, over the UTF-8 bytes of the input. Non-ASCII bytes are
// always percent-encoded or handed to host parsing, so working on bytes gives the same result
// as working on code points.
#include <cstdint>

#include "base/try.hpp"
#include "encode_sets.hpp"
#include "host.hpp"
#include "record.hpp"

namespace url {

// Expects a lower-case scheme. "file" is special but has no default port, so it gives nullopt like
// an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

namespace {

using Kind = ParseError::Kind;
constexpr int kEof = -1;

// An absolute URL with an authority runs from the scheme states through slashes, kAuthority, kHost
// and perhaps kPort to kPathStart and kPath. References without a scheme go through kNoScheme to
// kRelative or kFile, which copy parts of the base. kQuery and kFragment close the run.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Setting bit 0x20 folds upper case onto lower case. kEof stays -1 under it and fails the range
// test, so the end of input needs no check of its own.
constexpr bool is_alpha(int c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr char lower(int c) noexcept { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter pair must be a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The escaped forms count as dots as well, because '%' is not in the path set and "%2e" therefore
// reaches the segment buffer unchanged.
bool is_single_dot(std::string_view s) noexcept { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// The first segment of a serialised list path.
std::string_view first_segment(std::string_view path) noexcept {
  if (path.empty()) return {};
  // The search starts at 1 to pass over the leading '/': in "/C:/a" the next slash is at 3, which
  // gives "C:".
  const auto end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Drops the last segment: "/a/b" becomes "/a", and "/a" becomes empty. A file path that is just a
// drive, such as "/C:", is kept, so ".." can't climb above it. A path that is not empty must hold
// a '/', since the result of rfind goes straight to erase.
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(url.path).substr(1))) {
    return;
  }
  if (!url.path.empty()) url.path.erase(url.path.rfind('/'));
}

bool is_c0_or_space(unsigned char c) noexcept { return c <= 0x20; }
bool is_tab_or_newline(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

// Removes tab and newline bytes; returns `input` untouched (no copy) when there are none.
std::string_view strip_tabs_and_newlines(std::string_view input, std::string& storage) {
  bool any = false;
  for (const char c : input) any = any || is_tab_or_newline(c);
  if (!any) return input;
  // The returned view points into `storage` from here on, so the caller must keep that string
  // alive and unchanged while it uses the view.
  storage.reserve(input.size());
  for (const char c : input) {
    if (!is_tab_or_newline(c)) storage += c;
  }
  return storage;
}

// A state machine that writes straight into the caller's record. It is meant for one run, as the
// pointer, buffer and flags are not reset. The input, the base and the record must outlive it,
// because it holds views and references to them. After an error the record may be partly filled.
class Parser {
 public:
  Parser(std::string_view input, const UrlView* base, UrlRecord& url) : in_(input), base_(base), url_(url) {}

  // Runs from `state`; with `override_path` set, behaves as the pathname setter's run.
  std::expected<void, ParseError> run(State state, bool override_path);

 private:
  // The cast to unsigned char keeps a 0xFF byte apart from kEof, which is -1.
  int at(std::size_t k) const noexcept { return k < in_.size() ? static_cast<unsigned char>(in_[k]) : kEof; }
  std::string_view remaining() const noexcept {
    return p_ + 1 < in_.size() ? in_.substr(p_ + 1) : std::string_view{};
  }
  std::string_view rest_from_pointer() const noexcept {
    return p_ < in_.size() ? in_.substr(p_) : std::string_view{};
  }
  bool special() const noexcept { return special_; }
  void end_path_segment(int c);

  std::string_view in_;
  const UrlView* base_;
  UrlRecord& url_;
  std::size_t p_ = 0;
  // Text gathered for the part being read: scheme, credentials, host, port digits or one path
  // segment. A state that hands over to another clears it, unless the next state is meant to go on
  // with it.
  std::string buffer_;
  // Cached from url_.scheme, so it has to be refreshed wherever the scheme changes.
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Set at the first ':' of the credentials; from then on, text up to a further '@' belongs to the
  // password.
  bool password_token_seen_ = false;
  bool override_ = false;
  // Tells "h:" from "h:0". Leading zeros are not buffered, so the buffer is empty in both cases.
  bool has_port_digits_ = false;
};

// Adds the finished segment in buffer_ to the path and empties the buffer. `c` is the byte that
// ended it, or kEof.
void Parser::end_path_segment(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (is_double_dot(buffer_)) {
    shorten_path(url_);
    // A dot segment at the end of the path leaves an empty last segment, so "/a/b/.." gives "/a/"
    // and "/a/." gives "/a/". If a slash follows, the next segment brings its own '/'.
    if (!slash) url_.path += '/';
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path += '/';
  } else {
    // A drive letter is normalised as the first segment of a file path, so "C|" is stored as "C:".
    // shorten_path relies on that form.
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
      buffer_[1] = ':';
    }
    url_.path += '/';
    url_.path += buffer_;
  }
  buffer_.clear();
}

std::expected<void, ParseError> Parser::run(State state, bool override_path) {
  override_ = override_path;
  special_ = is_special_scheme(url_.scheme);
  const auto fail = [](Kind kind) { return std::unexpected(ParseError(kind)); };
  // `p_` walks one past the end so that every state sees the end of input once.
  for (;; ++p_) {
    const int c = at(p_);
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer_ += lower(c);
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          // Stepping back cancels the ++p_ of the loop, so the next state sees the same byte. At
          // position 0 the unsigned value wraps to its maximum and the increment brings it back to
          // 0.
          --p_;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower(c);
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          // A moved-from string has an unspecified value, and the next states expect an empty
          // buffer.
          buffer_.clear();
          special_ = is_special_scheme(url_.scheme);
          if (url_.scheme == "file") {
            state = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
            // With a base of the same special scheme, "http:foo" is a relative reference; without
            // one, it names the host foo.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p_ + 1) == '/') {
            // The slash after the ':' is consumed here, so the next state looks at what follows
            // it: another '/' starts an authority, anything else a path.
            state = State::kPathOrAuthority;
            ++p_;
          } else {
            // No slash after a scheme that is not special, as in "mailto:x", makes the path one
            // opaque string instead of a list of segments.
            url_.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state = State::kNoScheme;
          p_ = static_cast<std::size_t>(-1);  // start over from the first byte
        }
        break;

      case State::kNoScheme:
        // Without a base there is nothing to resolve against, and a base with an opaque path has
        // no segments to resolve, so it accepts just a fragment.
        if (base_ == nullptr || (base_->opaque_path && c != '#')) {
          return fail(Kind::kMissingScheme);
        }
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          special_ = is_special_scheme(url_.scheme);
          url_.path = base_->path;
          url_.opaque_path = true;
          if (base_->query) url_.query = std::string(*base_->query);
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (base_->scheme != "file") {
          state = State::kRelative;
          --p_;
        } else {
          state = State::kFile;
          --p_;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p_ + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::kRelative;
          --p_;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p_;
        }
        break;

      case State::kRelative:
        url_.scheme = base_->scheme;
        special_ = is_special_scheme(url_.scheme);
        if (c == '/') {
          state = State::kRelativeSlash;
        } else if (special() && c == '\\') {
          state = State::kRelativeSlash;
        } else {
          // Start from the whole base except its fragment, then drop what the reference replaces.
          // Empty input thus keeps the path and query of the base, '#' keeps both, and '?' keeps
          // the path.
          url_.username = base_->username;
          url_.password = base_->password;
          if (base_->host) url_.host = std::string(*base_->host);
          url_.port = base_->port;
          url_.path = base_->path;
          if (base_->query) url_.query = std::string(*base_->query);
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            // A relative path replaces the last segment and the query: "c" against "/a/b?q"
            // shortens the path to "/a" and ends as "/a/c".
            url_.query.reset();
            shorten_path(url_);
            state = State::kPath;
            --p_;
          }
        }
        break;

      case State::kRelativeSlash:
        // A second slash means that the reference brings its own authority. Otherwise the base
        // supplies the authority, and the path starts afresh from the root.
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          if (base_->host) url_.host = std::string(*base_->host);
          url_.port = base_->port;
          state = State::kPath;
          --p_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p_ + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p_;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p_;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turns out to be part of the credentials, so it is put back in escaped
          // form: "u@v@h" gives the username "u%40v". The userinfo set does not hold '%', so the
          // escape is not encoded twice.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          // Split the buffer at its first ':' into username and password.
          std::string_view buf = buffer_;
          // `buf` is a view of buffer_, so it must be used up before buffer_ is cleared below.
          // Encoded text is appended, because a further '@' can add to the username or password.
          if (!password_token_seen_) {
            const auto colon = buf.find(':');
            percent_encode_to(url_.username, buf.substr(0, colon), EncodeSet::kUserinfo);
            if (colon != std::string_view::npos) {
              password_token_seen_ = true;
              buf = buf.substr(colon + 1);
            } else {
              buf = {};
            }
          }
          if (password_token_seen_) {
            // Later colons belong to the password and are encoded.
            percent_encode_to(url_.password, buf, EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return fail(Kind::kInvalidCredentials);
          p_ -= buffer_.size() + 1;
          buffer_.clear();
          state = State::kHost;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Colons inside brackets belong to an IPv6 address and do not start a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return fail(Kind::kEmptyHost);
          auto host = parse_host(buffer_, !special());
          if (!host) return std::unexpected(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p_;
          if (special() && buffer_.empty()) return fail(Kind::kEmptyHost);
          auto host = parse_host(buffer_, !special());
          if (!host) return std::unexpected(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          // Leading zeros don't count; more than five significant digits is out of range.
          if (!(buffer_.empty() && c == '0')) buffer_ += static_cast<char>(c);
          // Refusing a sixth digit here also keeps the sum below within 99999, so it can't
          // overflow.
          if (buffer_.size() > 5) return fail(Kind::kInvalidPort);
          has_port_digits_ = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (has_port_digits_) {
            unsigned value = 0;
            for (const char d : buffer_) value = value * 10 + static_cast<unsigned>(d - '0');
            if (value > 65535) return fail(Kind::kInvalidPort);
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = port;
            }
            buffer_.clear();
          }
          state = State::kPathStart;
          --p_;
        } else {
          return fail(Kind::kInvalidPort);
        }
        break;

      case State::kFile:
        url_.scheme = "file";
        special_ = true;
        // A file URL starts with a host that is present but empty; a base may replace it below.
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme == "file") {
          if (base_->host) {
            url_.host = std::string(*base_->host);
          } else {
            url_.host.reset();
          }
          url_.path = base_->path;
          if (base_->query) url_.query = std::string(*base_->query);
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state = State::kPath;
            --p_;
          }
        } else {
          state = State::kPath;
          --p_;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            if (base_->host) {
              url_.host = std::string(*base_->host);
            } else {
              url_.host.reset();
            }
            const auto first = first_segment(base_->path);
            if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                is_normalized_windows_drive_letter(first) && !base_->path.empty()) {
              url_.path += '/';
              url_.path += first;
            }
          }
          state = State::kPath;
          --p_;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            // The buffer is kept: it becomes the first path segment.
            state = State::kPath;
          } else if (buffer_.empty()) {
            url_.host.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return std::unexpected(host.error());
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer_.clear();
            state = State::kPathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p_;
        } else if (!override_ && c == '?') {
          url_.query.emplace();
          state = State::kQuery;
        } else if (!override_ && c == '#') {
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p_;
        } else if (override_ && !url_.host) {
          // An empty pathname becomes "/" if there is no host, while a URL with a host may have an
          // empty path.
          url_.path += '/';
        }
        break;

      case State::kPath:
        // In the setter's run '?' and '#' do not end the path; they reach the encoding branch and
        // become "%3F" and "%23".
        if (c == kEof || c == '/' || (special() && c == '\\') || (!override_ && (c == '?' || c == '#'))) {
          end_path_segment(c);
          if (c == '?') {
            url_.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          const auto byte = static_cast<unsigned char>(c);
          if (encode_table(EncodeSet::kPath)[byte]) {
            percent_encode_byte(buffer_, byte);
          } else {
            buffer_ += static_cast<char>(c);
          }
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before '?' or '#' is escaped because it ends the path. If the query and
          // fragment were later removed, a literal space would be trimmed when the URL is parsed
          // again.
          const int next = at(p_ + 1);
          if (next == '?' || next == '#') {
            url_.path += "%20";
          } else {
            url_.path += ' ';
          }
        } else if (c != kEof) {
          const auto byte = static_cast<unsigned char>(c);
          if (encode_table(EncodeSet::kC0Control)[byte]) {
            percent_encode_byte(url_.path, byte);
          } else {
            url_.path += static_cast<char>(c);
          }
        }
        break;

      case State::kQuery: {
        // The whole query up to '#' is encoded in one go.
        const auto end = in_.find('#', p_);
        // The pointer may equal the input size here, which substr allows; "a?" then gives a query
        // that is present but empty.
        const auto text = in_.substr(p_, end == std::string_view::npos ? std::string_view::npos : end - p_);
        percent_encode_to(*url_.query, text, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        if (end == std::string_view::npos) return {};
        // Leaves the pointer on the '#', and the loop moves it to the first byte of the fragment.
        p_ = end;
        url_.fragment.emplace();
        state = State::kFragment;
        break;
      }

      case State::kFragment: {
        // Takes the rest of the input; a further '#' is kept as it is, since the fragment set does
        // not hold it.
        if (p_ < in_.size()) percent_encode_to(*url_.fragment, in_.substr(p_), EncodeSet::kFragment);
        return {};
      }
    }
    // Done once a step has left the pointer on the end of input (a step that stepped back
    // from the end sees it again).
    if (p_ != static_cast<std::size_t>(-1) && p_ >= in_.size()) return {};
  }
}

}  // namespace

std::expected<UrlRecord, ParseError> parse_record(std::string_view input, const UrlView* base) {
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front()))) {
    input.remove_prefix(1);
  }
  while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back()))) {
    input.remove_suffix(1);
  }
  std::string storage;
  input = strip_tabs_and_newlines(input, storage);
  UrlRecord url;
  Parser parser(input, base, url);
  AGENT_TRY(parser.run(State::kSchemeStart, false));
  return url;
}

// Keeps the scheme and host of `url`, which steer how the path is read, and clears the old path
// because the parser appends to it. The ends are not trimmed, so a leading space becomes "%20".
// The result can be ignored: this run stays in kPathStart and kPath, which have no failing exit.
void parse_pathname_into(UrlRecord& url, std::string_view input) {
  std::string storage;
  input = strip_tabs_and_newlines(input, storage);
  url.path.clear();
  Parser parser(input, nullptr, url);
  (void)parser.run(State::kPathStart, true);
}

}  // namespace url
