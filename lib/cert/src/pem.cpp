/*
 * Reads PEM text into blocks and writes blocks back. Reading pulls lines from one cursor: an outer
 * loop looks for a begin line, and an inner loop takes over the same cursor until the matching end
 * line, gathering headers and base64. Writing gives a normal form, so line endings and line widths
 * may differ from the text that was read.
 */
#include "pem.hpp"

#include <openssl/evp.h>

#include "base/base64.hpp"

namespace cert::detail {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLineChars = 64;

// The newline is already cut off by Lines; this drops the CR of a CR LF and stray blanks.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// The label of a framing line "-----{prefix}{label}-----", if it is one.
std::optional<std::string_view> framing_label(std::string_view line, std::string_view prefix) {
  line = trim_line_end(line);
  // The length test keeps the subtraction below from wrapping. For "-----BEGIN " a line needs 11 +
  // 5 = 16 characters, and exactly 16 gives an empty label.
  if (!line.starts_with(prefix) || line.size() < prefix.size() + kDashes.size() || !line.ends_with(kDashes))
    return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - kDashes.size());
}

// A cursor over views into the caller's text, which must outlive it. "a\n" yields "a", then an
// empty line, then nothing; the flag is what lets that last empty line out once.
class Lines {
 public:
  explicit Lines(std::string_view text) : rest_(text) {}
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const auto end = rest_.find('\n');
    std::string_view line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(end + 1);
    }
    return line;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters make three bytes, with three more for a partial group: 64 characters get 51
  // bytes, of which 48 are used.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  if (ctx == nullptr) return std::nullopt;
  EVP_DecodeInit(ctx);
  int written = 0;
  int tail = 0;
  // Zero is no error here: the decoder returns it when padding has ended the data. Only a negative
  // result means bad input.
  const bool ok = EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                                   reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size())) >= 0 &&
                  EVP_DecodeFinal(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &tail) == 1;
  EVP_ENCODE_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(static_cast<std::size_t>(written + tail));
  return out;
}

}  // namespace

std::expected<std::vector<PemBlock>, std::string> parse_pem(std::string_view text) {
  std::vector<PemBlock> blocks;
  Lines lines(text);
  while (auto line = lines.next()) {
    const auto label = framing_label(*line, kBegin);
    if (!label) continue;
    PemBlock block{std::string(*label), {}, {}};
    std::string base64;
    bool in_headers = true;
    bool ended = false;
    while (auto inner = lines.next()) {
      if (const auto end = framing_label(*inner, kEnd)) {
        if (*end != block.tag)
          return std::unexpected("end label \"" + std::string(*end) + "\" does not match \"" + block.tag +
                                 "\"");
        ended = true;
        break;
      }
      const auto content = trim_line_end(*inner);
      // Without this test, a block that lost its end line would swallow the next one.
      if (content.starts_with(kBegin)) return std::unexpected("block \"" + block.tag + "\" has no end line");
      // A colon is not a base64 character, so before the body starts it can only mark a header.
      if (in_headers && content.find(':') != std::string_view::npos) {
        block.headers.emplace_back(content);
        continue;
      }
      // Only an empty line after at least one header closes the headers this way. Once the body
      // has started, a line with a colon joins the base64 and makes the decoding fail.
      if (in_headers && !block.headers.empty() && content.empty()) {
        in_headers = false;
        continue;
      }
      in_headers = false;
      base64 += content;
    }
    if (!ended) return std::unexpected("block \"" + block.tag + "\" has no end line");
    auto body = base64_decode(base64);
    if (!body) return std::unexpected("block \"" + block.tag + "\" is not base64");
    block.body = std::move(*body);
    blocks.push_back(std::move(block));
  }
  // Text without any block gives an empty list, not an error; the caller decides whether that is
  // enough.
  return blocks;
}

std::string write_pem(const std::vector<PemBlock>& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    if (!out.empty()) out += "\r\n";
    out += std::string(kBegin) + block.tag + std::string(kDashes) + "\r\n";
    for (const auto& header : block.headers) out += header + "\r\n";
    if (!block.headers.empty()) out += "\r\n";
    const std::string base64 = base::base64_encode(block.body);
    // A body of 48 bytes makes one line of 64 characters; 49 bytes make 68, so a second line of 4.
    // An empty body writes no line.
    for (std::size_t at = 0; at < base64.size(); at += kLineChars)
      out += base64.substr(at, kLineChars) + "\r\n";
    out += std::string(kEnd) + block.tag + std::string(kDashes) + "\r\n";
  }
  return out;
}

}  // namespace cert::detail
