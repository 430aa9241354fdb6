#include "url/url.hpp"

#include "base/try.hpp"
#include "encode_sets.hpp"
#include "record.hpp"

namespace url {

std::string_view ParseError::to_string() const noexcept {
  switch (kind_) {
    case Kind::kMissingScheme: return "relative URL without a base";
    case Kind::kInvalidCredentials: return "invalid credentials";
    case Kind::kEmptyHost: return "empty host";
    case Kind::kInvalidHost: return "invalid host";
    case Kind::kInvalidIpv4: return "invalid IPv4 address";
    case Kind::kInvalidIpv6: return "invalid IPv6 address";
    case Kind::kInvalidPort: return "invalid port number";
    case Kind::kTooLong: return "URL too long";
  }
  return "invalid URL";
}

std::string ParseError::debug() const {
  switch (kind_) {
    case Kind::kMissingScheme: return "MissingScheme";
    case Kind::kInvalidCredentials: return "InvalidCredentials";
    case Kind::kEmptyHost: return "EmptyHost";
    case Kind::kInvalidHost: return "InvalidHost";
    case Kind::kInvalidIpv4: return "InvalidIpv4";
    case Kind::kInvalidIpv6: return "InvalidIpv6";
    case Kind::kInvalidPort: return "InvalidPort";
    case Kind::kTooLong: return "TooLong";
  }
  return "ParseError";
}

namespace {
std::uint32_t offset(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }
}  // namespace

Url UrlBuilder::build(const UrlRecord& r) {
  Url u;
  std::string& h = u.href_;
  h.reserve(r.scheme.size() + r.username.size() + r.password.size() + (r.host ? r.host->size() : 0) +
            r.path.size() + (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 16);
  h += r.scheme;
  u.scheme_end_ = offset(h);
  h += ':';
  u.special_ = is_special_scheme(r.scheme);
  u.opaque_path_ = r.opaque_path;
  u.port_ = r.port;
  if (r.host) {
    h += "//";
    u.has_host_ = true;
    u.username_begin_ = offset(h);
    h += r.username;
    u.username_end_ = offset(h);
    u.password_begin_ = u.password_end_ = offset(h);
    if (!r.password.empty()) {
      h += ':';
      u.password_begin_ = offset(h);
      h += r.password;
      u.password_end_ = offset(h);
    }
    if (!r.username.empty() || !r.password.empty()) h += '@';
    u.host_begin_ = offset(h);
    h += *r.host;
    u.host_end_ = offset(h);
    if (r.port) {
      h += ':';
      h += std::to_string(*r.port);
    }
  } else {
    u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = offset(h);
    u.host_begin_ = u.host_end_ = offset(h);
    // Keeps "//x" in a host-less path from reading back as a host.
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') h += "/.";
  }
  u.path_begin_ = offset(h);
  h += r.path;
  u.path_end_ = offset(h);
  if (r.query) {
    h += '?';
    u.has_query_ = true;
    u.query_begin_ = offset(h);
    h += *r.query;
  }
  if (r.fragment) {
    h += '#';
    u.has_fragment_ = true;
    u.fragment_begin_ = offset(h);
    h += *r.fragment;
  }
  return u;
}

UrlView UrlBuilder::view_of(const Url& u) {
  UrlView v;
  v.scheme = u.scheme();
  v.username = u.username();
  v.password = u.password();
  if (u.has_host_) v.host = u.hostname();
  v.port = u.port_;
  v.path = u.pathname();
  v.opaque_path = u.opaque_path_;
  v.query = u.query();
  return v;
}

UrlRecord UrlBuilder::record_of(const Url& u) {
  UrlRecord r;
  r.scheme = u.scheme();
  r.username = u.username();
  r.password = u.password();
  if (u.has_host_) r.host = std::string(u.hostname());
  r.port = u.port_;
  r.path = u.pathname();
  r.opaque_path = u.opaque_path_;
  if (auto q = u.query()) r.query = std::string(*q);
  if (auto f = u.fragment()) r.fragment = std::string(*f);
  return r;
}

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  std::optional<UrlView> base_view;
  if (base != nullptr) base_view = UrlBuilder::view_of(*base);
  AGENT_ASSIGN_OR_RETURN(auto record, parse_record(input, base_view ? &*base_view : nullptr));
  // Offsets into the serialisation are 32-bit.
  const std::uint64_t size = std::uint64_t{record.scheme.size()} + record.username.size() +
                             record.password.size() + (record.host ? record.host->size() : 0) +
                             record.path.size() + (record.query ? record.query->size() : 0) +
                             (record.fragment ? record.fragment->size() : 0) + 32;
  if (size > UINT32_MAX) return std::unexpected(ParseError(ParseError::Kind::kTooLong));
  return UrlBuilder::build(record);
}

std::string_view Url::protocol() const noexcept { return std::string_view(href_).substr(0, scheme_end_ + 1); }
std::string_view Url::scheme() const noexcept { return std::string_view(href_).substr(0, scheme_end_); }
std::string_view Url::username() const noexcept {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}
std::string_view Url::password() const noexcept {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}
std::string_view Url::host() const noexcept {
  if (!has_host_) return {};
  // The port, when there is one, sits between the host and the path.
  return std::string_view(href_).substr(host_begin_, path_begin_ - host_begin_);
}
std::string_view Url::hostname() const noexcept {
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }
std::string_view Url::pathname() const noexcept {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::optional<std::string_view> Url::query() const noexcept {
  if (!has_query_) return std::nullopt;
  const std::uint32_t end = has_fragment_ ? fragment_begin_ - 1 : offset(href_);
  return std::string_view(href_).substr(query_begin_, end - query_begin_);
}
std::string_view Url::search() const noexcept {
  const auto q = query();
  if (!q || q->empty()) return {};
  return std::string_view(href_).substr(query_begin_ - 1, q->size() + 1);
}
std::optional<std::string_view> Url::fragment() const noexcept {
  if (!has_fragment_) return std::nullopt;
  return std::string_view(href_).substr(fragment_begin_);
}
std::string_view Url::hash() const noexcept {
  if (!has_fragment_ || fragment_begin_ == href_.size()) return {};
  return std::string_view(href_).substr(fragment_begin_ - 1);
}

std::string Url::origin() const {
  const auto s = scheme();
  if (s == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (special_ && s != "file") {
    std::string out(s);
    out += "://";
    out += host();
    return out;
  }
  return "null";
}

void Url::set_query(std::optional<std::string_view> query) {
  UrlRecord r = UrlBuilder::record_of(*this);
  if (query) {
    r.query.emplace();
    percent_encode_to(*r.query, *query, special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
  } else {
    r.query.reset();
  }
  *this = UrlBuilder::build(r);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  UrlRecord r = UrlBuilder::record_of(*this);
  if (fragment) {
    r.fragment.emplace();
    percent_encode_to(*r.fragment, *fragment, EncodeSet::kFragment);
  } else {
    r.fragment.reset();
  }
  *this = UrlBuilder::build(r);
}

void Url::set_pathname(std::string_view pathname) {
  if (opaque_path_) return;
  UrlRecord r = UrlBuilder::record_of(*this);
  parse_pathname_into(r, pathname);
  *this = UrlBuilder::build(r);
}

QueryPairs Url::query_pairs() const { return form_urlencoded_parse(query().value_or("")); }

void Url::set_query_pairs(const QueryPairs& pairs) {
  if (pairs.empty()) {
    set_query(std::nullopt);
  } else {
    set_query(form_urlencoded_serialize(pairs));
  }
}

}  // namespace url
