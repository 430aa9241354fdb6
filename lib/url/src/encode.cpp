/*
 * Percent-encodes and decodes bytes, and builds the form-urlencoded parser and serializer on top
 * of that. Encoding looks up each byte in the table of the chosen EncodeSet, while decoding
 * accepts any well-formed escape whatever set produced it. The form functions add the rules for
 * "&", "=" and "+" around these steps.
 */
#include "base/utf8.hpp"
#include "encode_sets.hpp"
#include "url/url.hpp"

namespace url {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Returns -1 for anything that is not a hex digit, which is_hex_digit relies on.
constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_byte(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Appends without clearing `out`. `bytes` must not view into `out`, because growing it can move
// the storage.
void percent_encode_to(std::string& out, std::string_view bytes, EncodeSet set) {
  const auto& table = encode_table(set);
  // Copy unencoded runs in one go; most input needs no escapes at all.
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (!table[byte]) continue;
    // `run` marks the first byte not yet copied. With the space in the set, "a b" appends "a",
    // then "%20", and the tail "b" after the loop.
    out.append(bytes.substr(run, i - run));
    percent_encode_byte(out, byte);
    run = i + 1;
  }
  out.append(bytes.substr(run));
}

std::string percent_encode(std::string_view bytes, EncodeSet set) {
  std::string out;
  out.reserve(bytes.size());
  percent_encode_to(out, bytes, set);
  return out;
}

bool is_hex_digit(char c) noexcept { return hex_value(c) >= 0; }

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // Both digits must lie inside the input, so "%4" at the end is copied as it stands. Decoded
    // output is not scanned again: "%2541" becomes "%41".
    if (c == '%' && i + 2 < input.size() && is_hex_digit(input[i + 1]) && is_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

QueryPairs form_urlencoded_parse(std::string_view input) {
  QueryPairs pairs;
  auto decode = [](std::string_view part) {
    std::string plus_free(part);
    for (char& c : plus_free) {
      // Must come before percent-decoding, so that an escaped plus survives: "1+%2B" becomes "1
      // +".
      if (c == '+') c = ' ';
    }
    return base::decode_utf8_lossy(percent_decode(plus_free));
  };
  while (!input.empty()) {
    const auto amp = input.find('&');
    const auto piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view{} : input.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    // Without "=", eq is npos and the whole piece is the name, with an empty value. "a&&b=1=2"
    // gives ("a", "") and ("b", "1=2").
    const auto name = piece.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

namespace {
void form_encode_to(std::string& out, std::string_view bytes) {
  const auto& table = encode_table(EncodeSet::kFormUrlencoded);
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    // Tested before the table, whose set would turn a space into "%20".
    if (byte == ' ') {
      out += '+';
    } else if (table[byte]) {
      percent_encode_byte(out, byte);
    } else {
      out += ch;
    }
  }
}
}  // namespace

std::string form_urlencoded_serialize(const QueryPairs& pairs) {
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [name, value] = pairs[i];
    if (i > 0) out += '&';
    form_encode_to(out, name);
    // Written even for an empty value. A pair of two empty strings becomes "=", which the parser
    // reads back as such a pair, not as a skipped piece.
    out += '=';
    form_encode_to(out, value);
  }
  return out;
}

}  // namespace url
