/*
 * Turns a Range header into byte positions and serves a limited stretch of bytes as a body. A
 * value is parsed into items, a single item is picked, and that is resolved against a size into
 * inclusive first and last positions; each of these steps answers nullopt for what it cannot use.
 * LimitedBody passes its source through one buffer or, until the first fill, lets the caller send
 * the bytes straight from a file. Both ways count down the same remaining length.
 */
#include "http_server/range.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "base/try.hpp"
#include "http_server/file_body.hpp"

namespace http_server {
namespace {

bool visible_or_tab(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 32 && u <= 126);
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// 1*DIGIT that fits 64 bits.
std::optional<std::uint64_t> digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end check refuses trailing characters, as in "5x"; a sign or a value past 64 bits fails as
  // well.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<RangeItem> parse_range_item(std::string_view item) {
  const auto dash = item.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view head = item.substr(0, dash);
  const std::string_view tail = item.substr(dash + 1);
  // A suffix range: "-500" becomes {none, 500}, where the second number is a count and not a
  // position. A lone "-" fails, since digits refuses an empty string.
  if (head.empty()) {
    auto n = digits(tail);
    if (!n) return std::nullopt;
    return RangeItem{std::nullopt, n};
  }
  auto first = digits(head);
  if (!first) return std::nullopt;
  if (tail.empty()) return RangeItem{first, std::nullopt};
  auto last = digits(tail);
  if (!last) return std::nullopt;
  // The order of the two is not checked here: "10-5" passes, and single_range_item drops it.
  return RangeItem{first, last};
}

class LimitedBody final : public FileNamingBody {
 public:
  LimitedBody(ReadSome read, std::uint64_t length, std::size_t buffer_size,
              std::optional<base::FileBytes> file)
      : read_(std::move(read)),
        left_(length),
        buffer_size_(std::max<std::size_t>(buffer_size, 1)),
        file_(std::move(file)) {}

  std::optional<base::FileBytes> file_bytes() const override {
    // The file is offered only until the first fill. After that, bytes may sit in the buffer and
    // drop no longer moves the file's offset, so the two ways must not be mixed.
    if (!file_ || read_once_) return std::nullopt;
    return file_;
  }

  boost::asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> out) override {
    if (left_ == 0 || out.empty()) co_return std::size_t{0};
    // Only an empty buffer costs a fill: the pieces of a full one are copied out at once.
    if (begin_ == end_) {
      auto filled = co_await fill();
      if (!filled || *filled == 0) co_return filled;
    }
    // A small `out` takes part of the buffer and the rest stays for the next read: with 100 bytes
    // held and room for 30, 70 remain.
    const std::size_t n = std::min(out.size(), end_ - begin_);
    std::memcpy(out.data(), buffer_.get() + begin_, n);
    drop(n);
    co_return n;
  }

  bool lends() const override { return true; }

  boost::asio::awaitable<std::expected<std::size_t, std::string>> fill() override {
    // Held bytes must be dropped before the next fill, which writes from the start of the buffer
    // and would overwrite them.
    if (left_ == 0 || begin_ < end_) co_return end_ - begin_;
    read_once_ = true;
    // Made on the first fill: a body sent from its file never needs it. Left unset: every byte
    // handed on was read into it first.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
    // Never asks for more than is left: with 10 bytes to go and a 4096-byte buffer, it reads 10.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size_, left_));
    AGENT_CO_ASSIGN_OR_RETURN(auto got, (co_await read_(std::span<char>(buffer_.get(), want))));
    if (got == 0) {
      left_ = 0;  // the source ended early
      co_return std::size_t{0};
    }
    begin_ = 0;
    // Capped at what was asked for, so a larger count from the source cannot move the end past the
    // buffer.
    end_ = std::min(got, want);
    co_return end_;
  }

  std::size_t ready() const override { return end_ - begin_; }
  std::span<const char> held() const override { return {buffer_.get() + begin_, end_ - begin_}; }
  void drop(std::size_t n) override {
    // Dropping 100 bytes at offset 1000 with 250 left moves the file to offset 1100 with 150 left.
    if (file_ && !read_once_) {
      // Sent from the file.
      const auto sent = std::min<std::uint64_t>(n, left_);
      file_->offset += sent;
      left_ -= sent;
      return;
    }
    n = std::min(n, end_ - begin_);
    begin_ += n;
    left_ -= n;
  }

 private:
  ReadSome read_;
  // Bytes not yet dropped, including those still in the buffer; filling does not lower it unless
  // the source ends early.
  std::uint64_t left_;
  std::size_t buffer_size_;
  std::optional<base::FileBytes> file_;
  bool read_once_ = false;  // the body goes through the buffer from now on
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::optional<std::vector<RangeItem>> parse_byte_ranges(std::string_view value) {
  if (!visible_or_tab(value)) return std::nullopt;
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  // Blanks are trimmed around list elements, but one directly after "bytes=" makes the whole value
  // invalid.
  if (value.empty() || value.front() == ' ' || value.front() == '\t') return std::nullopt;
  std::vector<RangeItem> items;
  while (true) {
    const auto comma = value.find(',');
    const std::string_view element = trim(value.substr(0, comma));
    // Empty list elements are allowed between commas (RFC 9110 list rule).
    if (!element.empty()) {
      auto item = parse_range_item(element);
      if (!item) return std::nullopt;
      items.push_back(*item);
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  // A list of nothing but commas, such as "bytes=,,", holds no range and is refused.
  if (items.empty()) return std::nullopt;
  return items;
}

std::optional<RangeItem> single_range_item(const Headers& headers) {
  const auto value = headers.get("range");
  if (!value) return std::nullopt;
  auto items = parse_byte_ranges(*value);
  // Several ranges count as none here, so the caller sees the same answer as for a missing or
  // malformed header.
  if (!items || items->size() != 1) return std::nullopt;
  const RangeItem& item = items->front();
  if (item.first && item.last && *item.last < *item.first) return std::nullopt;
  return item;
}

std::optional<ByteRange> resolve_byte_range(const RangeItem& item, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  if (!item.first) {
    // With size 1000, "-300" gives 700 to 999 and "-5000" is cut to 0 to 999. "-0" asks for
    // nothing and has no answer.
    const std::uint64_t n = std::min(item.last.value_or(0), size);
    if (n == 0) return std::nullopt;
    return ByteRange{size - n, size - 1};
  }
  if (*item.first >= size) return std::nullopt;
  // With size 1000, "900-" and "900-5000" both give 900 to 999.
  return ByteRange{*item.first, std::min(item.last.value_or(size - 1), size - 1)};
}

std::optional<ByteRange> single_byte_range(const Headers& headers) {
  const auto item = single_range_item(headers);
  if (!item) return std::nullopt;
  // The real size plays no part here: an open end becomes kLastByteLimit, and a first position
  // beyond that gives nullopt.
  return resolve_byte_range(*item, kLastByteLimit + 1);
}

std::unique_ptr<BodySource> limited_body(ReadSome read, std::uint64_t length, std::size_t buffer_size,
                                         std::optional<base::FileBytes> file) {
  return std::make_unique<LimitedBody>(std::move(read), length, buffer_size, std::move(file));
}

}  // namespace http_server
