/*
 * Turns the raw text of a URL host into its serialised form, or an error. A leading '[' means
 * IPv6, an opaque host is checked and percent-encoded, and anything else is percent-decoded,
 * mapped to an ASCII domain and checked for forbidden bytes. After that the last label is
 * examined, and a numeric one sends the name to the IPv4 parser. The order matters, because
 * decoding and mapping can yield a forbidden byte or an address that the raw input does not show.
 * The one piece of shared state is the ICU instance, opened on first need.
 */
#include "host.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include <unicode/uidna.h>

#include "encode_sets.hpp"

namespace url {
namespace {

using Kind = ParseError::Kind;

constexpr bool is_forbidden_host(unsigned char c) noexcept {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Adds '%' to the opaque set because a domain has been decoded by the time it is tested, while an
// opaque host may still carry escapes.
constexpr bool is_forbidden_domain(unsigned char c) noexcept {
  return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- IPv6 ----

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads up to eight pieces from left to right. compress is the index just after the "::" gap, or
// -1 without one. The gap counts as one piece while reading and gets its full width at the end. A
// second gap, a ninth piece or a single ':' at either end gives nullopt.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t k) -> int { return k < in.size() ? in[k] : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex are really the first decimal part of an embedded IPv4 address,
      // so step back and read them again. The address fills two pieces, hence the limit of 6 on
      // the starting index.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          // The value is -1 until a digit is seen. A digit after a leading 0 is refused, so "0"
          // passes and "01" does not.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts share one piece: 192 and then 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces read after the gap to the end, last one first, which leaves zeros between.
    // For "1::2" piece is 3 and compress is 2, so a single swap carries the 2 from index 2 to
    // index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // The piece before the run has already written its ':', so one more completes the "::"; at
      // index 0 both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---- IPv4 ----

// Values above 2^32 saturate: they fail the range checks anyway.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;

// Reads one part as hex after "0x", as octal after another leading 0, and as decimal otherwise.
// "0x10" gives 16, "010" gives 8, and "08" gives nullopt because 8 is not an octal digit. A bare
// "0x" has no digits left and counts as 0.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char c : in) {
    const int d = hex_digit(c);
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Capping in the loop keeps the next multiplication within 64 bits however long the input is.
    if (value > kTooBig) value = kTooBig;
  }
  return value;
}

bool ends_in_number(std::string_view in) {
  if (!in.empty() && in.back() == '.') {
    if (in.size() == 1) return false;
    in.remove_suffix(1);
  }
  const auto dot = in.rfind('.');
  const auto last = dot == std::string_view::npos ? in : in.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (const char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// Takes one to four parts, where the last fills the bytes the others leave. "192.168.257" has
// three parts, so the limit for the last is 2^16, and 257 spreads over two bytes to give
// 192.168.1.1.
std::expected<std::string, ParseError> parse_ipv4(std::string_view in) {
  if (!in.empty() && in.back() == '.') in.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (;;) {
    const auto dot = in.find('.');
    const auto part = in.substr(0, dot);
    if (count == 4) return std::unexpected(ParseError(Kind::kInvalidIpv4));
    const auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(ParseError(Kind::kInvalidIpv4));
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    in.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected(ParseError(Kind::kInvalidIpv4));
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::unexpected(ParseError(Kind::kInvalidIpv4));
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (ipv4 >> 24) & 0xFF, (ipv4 >> 16) & 0xFF, (ipv4 >> 8) & 0xFF,
                     ipv4 & 0xFF);
}

// ---- domains ----

const UIDNA* uts46() {
  // Opened once, on the first call, and kept. A failed open is remembered as nullptr and not tried
  // again.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
    return U_FAILURE(status) ? nullptr : idna;
  }();
  return instance;
}

// ASCII names can skip ICU unless a label starts with "xn--" in either case, since such Punycode
// labels need validation.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    const bool label_start = i == 0 || domain[i - 1] == '.';
    if (label_start && (c == 'x' || c == 'X') && i + 3 < domain.size() &&
        (domain[i + 1] == 'n' || domain[i + 1] == 'N') && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string out(domain);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected(ParseError(Kind::kInvalidHost));
  // The size is a guess; on overflow ICU reports the length it needs, and the second attempt uses
  // that.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(ParseError(Kind::kInvalidHost));
    // CheckHyphens and VerifyDnsLength are off: those errors don't count.
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~ignored) != 0) return std::unexpected(ParseError(Kind::kInvalidHost));
    out.resize(static_cast<std::size_t>(length));
    // The mapping drops some characters, such as a soft hyphen, so input that was not empty can
    // end up empty.
    if (out.empty()) return std::unexpected(ParseError(Kind::kInvalidHost));
    return out;
  }
  return std::unexpected(ParseError(Kind::kInvalidHost));
}

std::expected<std::string, ParseError> parse_opaque_host(std::string_view in) {
  for (const char c : in) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError(Kind::kInvalidHost));
    }
  }
  return percent_encode(in, EncodeSet::kC0Control);
}

}  // namespace

// Brackets are tested before is_opaque, so an opaque host can be an IPv6 address too.
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return std::unexpected(ParseError(Kind::kInvalidIpv6));
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError(Kind::kInvalidIpv6));
    return serialize_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  const std::string domain =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  // Tested after decoding, so "a%2Fb", which decodes to "a/b", is refused.
  for (const char c : *ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError(Kind::kInvalidHost));
    }
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace url
