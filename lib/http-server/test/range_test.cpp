/*
 * Checks how a Range header turns into byte positions, how a body of limited length reads through
 * its buffer, and how a file extension leads to a media type. Range text is first parsed into
 * items that may lack an end, then resolved against a length, and the tests cover both steps apart
 * and together. The body tests draw on a source whose byte at each offset is that offset modulo
 * 256, so lost or shifted bytes show, and which logs the buffer sizes it was offered. Each
 * asynchronous read is run to its end with runtime::block_on before the next starts.
 */
#include "http_server/range.hpp"

#include <gtest/gtest.h>

#include "http_server/media_type.hpp"
#include "runtime/runtime.hpp"

namespace http_server {
namespace {

constexpr std::uint64_t kMax = kLastByteLimit;

TEST(ByteRange, TheOneRangeOfTheFirstHeaderResolvedAgainstTheLargestLength) {
  struct Case {
    std::string value;
    std::optional<ByteRange> range;
  };
  // Both ends are inclusive, so "bytes=-100" starts at kMax - 99 to cover 100 bytes. Empty list
  // elements are skipped, which leaves one range in "bytes=0-1, ,", but a list of nothing else
  // gives none. 18446744073709551616 is 2^64, one more than 64 bits hold, and is refused rather
  // than wrapped to 0.
  const Case cases[] = {
      {"bytes=0-", ByteRange{0, kMax}},
      {"bytes=100-199", ByteRange{100, 199}},
      {"bytes=5-5", ByteRange{5, 5}},
      {"bytes=7-18446744073709551615", ByteRange{7, kMax}},
      {"bytes=-100", ByteRange{kMax - 99, kMax}},
      {"bytes=-0", std::nullopt},
      {"bytes=0-1,", ByteRange{0, 1}},
      {"bytes=0-1, ,", ByteRange{0, 1}},
      {"bytes=0-1\t", ByteRange{0, 1}},
      // Answered as if there were no header.
      {"bytes=0-99,200-299", std::nullopt},
      {"bytes=0-1, 3-4", std::nullopt},
      {"bytes=500-100", std::nullopt},
      {"items=0-99", std::nullopt},
      {"Bytes=0-99", std::nullopt},
      {"bytes= 0-99", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes=,", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=a-1", std::nullopt},
      {"bytes=1-a", std::nullopt},
      {"bytes=+1-2", std::nullopt},
      {"bytes=1-2-3", std::nullopt},
      {"bytes=18446744073709551616-", std::nullopt},
      {"bytes=0-99\xc3\xa9", std::nullopt},
      {"bytes=0-99\x7f", std::nullopt},
  };
  for (const auto& c : cases) {
    Headers headers;
    headers.add("Range", c.value);
    EXPECT_EQ(single_byte_range(headers), c.range) << c.value;
  }
  // The two fields are not joined into one list: "bytes=1-2, bytes=3-4" or two ranges in one value
  // would give no range at all.
  Headers two;
  two.add("range", "bytes=1-2");
  two.add("range", "bytes=3-4");
  EXPECT_EQ(single_byte_range(two), (ByteRange{1, 2})) << "only the first header counts";
  EXPECT_EQ(single_byte_range(Headers{}), std::nullopt);
  // Parsing alone keeps several ranges and resolves nothing: an open range has no last, and a
  // suffix has no first and carries its byte count in last.
  EXPECT_EQ(parse_byte_ranges("bytes=1-,-5,3-4"),
            (std::vector<RangeItem>{{1, std::nullopt}, {std::nullopt, 5}, {3, 4}}));
}

// Against a known length, as the last n bytes and the bytes past the end are answered.
TEST(ByteRange, ResolvesAgainstTheResourcesLength) {
  constexpr auto kOpen = std::nullopt;
  struct Case {
    RangeItem item;
    std::uint64_t size;
    std::optional<ByteRange> range;
  };
  // The last position is cut to size - 1, so 4900-9999 of 5000 becomes 4900-4999. A suffix starts
  // at size - n, here 5000 - 500 = 4500, and one longer than the resource starts at 0 instead of
  // wrapping below it.
  const Case cases[] = {
      {{0, kOpen}, 5000, ByteRange{0, 4999}},
      {{100, 199}, 5000, ByteRange{100, 199}},
      {{4900, 9999}, 5000, ByteRange{4900, 4999}},
      {{4999, kOpen}, 5000, ByteRange{4999, 4999}},
      {{kOpen, 500}, 5000, ByteRange{4500, 4999}},
      {{kOpen, 5000}, 5000, ByteRange{0, 4999}},
      {{kOpen, UINT64_MAX}, 5000, ByteRange{0, 4999}},
      {{kOpen, 1}, 1, ByteRange{0, 0}},
      {{0, kOpen}, UINT64_MAX, ByteRange{0, UINT64_MAX - 1}},
      // Nothing of the resource lies in the range.
      {{5000, kOpen}, 5000, std::nullopt},
      {{5001, 5001}, 5000, std::nullopt},
      {{std::uint64_t{1} << 63, kOpen}, 5000, std::nullopt},
      {{UINT64_MAX, kOpen}, 5000, std::nullopt},
      {{kOpen, 0}, 5000, std::nullopt},
      {{0, kOpen}, 0, std::nullopt},
      {{kOpen, 5}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_byte_range(c.item, c.size), c.range)
        << c.item.first.value_or(0) << "-" << c.item.last.value_or(0) << " of " << c.size;
  }
  // The item keeps the suffix as a count, so it can be resolved once the length is known. An
  // inverted range is refused already here, before any length comes in.
  Headers suffix;
  suffix.add("Range", "bytes=-500");
  EXPECT_EQ(single_range_item(suffix), (RangeItem{kOpen, 500}));
  Headers inverted;
  inverted.add("Range", "bytes=500-100");
  EXPECT_EQ(single_range_item(inverted), std::nullopt);
}

// A source of `size` bytes that hands out at most `piece` bytes per read.
ReadSome counting_source(std::size_t size, std::size_t piece,
                         std::shared_ptr<std::vector<std::size_t>> asked) {
  // The position is shared, so copies of the returned function go on from the same offset instead
  // of starting again.
  auto offset = std::make_shared<std::size_t>(0);
  return [=](std::span<char> buffer) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
    asked->push_back(buffer.size());
    // At the end of the source the last term is 0, and a read of 0 bytes is what marks the end.
    const std::size_t n = std::min({buffer.size(), piece, size - *offset});
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>((*offset + i) & 0xff);
    *offset += n;
    co_return n;
  };
}

// An error and a normal end both just stop the loop and return what came so far, so tests about
// errors call read or fill themselves.
std::string drain(BodySource& body, std::size_t piece, std::size_t* largest = nullptr) {
  std::string out;
  std::vector<char> buffer(piece);
  while (true) {
    auto got = runtime::block_on(body.read(std::span<char>(buffer)));
    if (!got || *got == 0) return out;
    if (largest) *largest = std::max(*largest, *got);
    out.append(buffer.data(), *got);
  }
}

TEST(LimitedBody, StopsAtItsLengthReadsThroughItsBufferAndHandsOnSmallPieces) {
  auto asked = std::make_shared<std::vector<std::size_t>>();
  auto body = limited_body(counting_source(1'000'000, 100'000, asked), 300'000, 128 * 1024);
  std::size_t largest = 0;
  const std::string out = drain(*body, 4096, &largest);
  EXPECT_EQ(out.size(), 300'000u);
  EXPECT_EQ(largest, 4096u);
  // ASSERT stops at the first wrong byte; EXPECT could report up to 300'000 of them.
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<char>(i & 0xff)) << i;
  for (auto n : *asked) EXPECT_LE(n, 128u * 1024);
  // Three reads of 100'000 bytes cover the length, while one source read per 4096-byte piece would
  // take 74. This must be checked before the bodies below, which log into the same list.
  EXPECT_LE(asked->size(), 4u) << "the source is read a buffer at a time, not a piece at a time";

  // A source shorter than the length ends the body where it ends.
  auto short_body = limited_body(counting_source(10, 10, asked), 100, 64);
  EXPECT_EQ(drain(*short_body, 4096).size(), 10u);
  auto empty = limited_body(counting_source(10, 10, asked), 0, 64);
  EXPECT_EQ(drain(*empty, 4096).size(), 0u);
}

// The server may take the bytes the body holds from its buffer instead of reading them: reads,
// fills and lent bytes together give the body in order, and never more than its length.
TEST(LimitedBody, LendsItsBufferAndGoesOnAfterTheDroppedBytes) {
  auto asked = std::make_shared<std::vector<std::size_t>>();
  auto body = limited_body(counting_source(1'000'000, 100'000, asked), 300'000, 128 * 1024);
  ASSERT_TRUE(body->lends());
  EXPECT_TRUE(body->held().empty()) << "nothing is read before the first read";
  std::string out;
  std::vector<char> buffer(4096);
  for (int round = 0;; ++round) {
    // Some rounds start with a read, others with a fill; some take all that is held, others part
    // of it, so that both start at a refill and inside the buffer.
    if (round % 3 == 0) {
      auto got = runtime::block_on(body->read(std::span<char>(buffer)));
      ASSERT_TRUE(got.has_value());
      if (*got == 0) break;
      out.append(buffer.data(), *got);
    } else {
      auto filled = runtime::block_on(body->fill());
      ASSERT_TRUE(filled.has_value());
      if (*filled == 0) break;
      // The count a fill returns is what the body holds afterwards, so 0 means the end and not
      // merely that nothing new was read.
      EXPECT_EQ(*filled, body->held().size());
    }
    const auto held = body->held();
    ASSERT_EQ(held.size(), body->ready());
    // Even rounds take everything, odd ones a third: of 100'000 held bytes, 33'333 go and 66'667
    // stay for the next round. Combined with a read in every third round, the pattern repeats
    // after six rounds. When fewer than 3 bytes are held an odd round takes none, but the even
    // round after it still moves on.
    const std::size_t taken = round % 2 == 0 ? held.size() : held.size() / 3;
    out.append(held.data(), taken);
    // The bytes are copied out before the drop, since dropped bytes no longer belong to what is
    // held.
    body->drop(taken);
    EXPECT_EQ(body->ready(), held.size() - taken);
  }
  EXPECT_TRUE(body->held().empty());
  // An error would turn into 1 here, so only a successful fill of 0 bytes passes.
  EXPECT_EQ(runtime::block_on(body->fill()).value_or(1), 0u);
  ASSERT_EQ(out.size(), 300'000u);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<char>(i & 0xff)) << i;
  EXPECT_LE(asked->size(), 4u) << "the source is read a buffer at a time";

  // A fill fails as a read does.
  ReadSome failing = [](std::span<char>) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
    co_return std::unexpected(std::string("disk gone"));
  };
  EXPECT_EQ(runtime::block_on(limited_body(failing, 10, 64)->fill()).error(), "disk gone");
}

TEST(LimitedBody, ASourceErrorEndsTheBodyWithIt) {
  ReadSome failing = [](std::span<char>) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
    co_return std::unexpected(std::string("disk gone"));
  };
  auto body = limited_body(failing, 10, 64);
  std::vector<char> buffer(16);
  auto got = runtime::block_on(body->read(std::span<char>(buffer)));
  // The failure must come back as an error with its text, because a result of 0 bytes would look
  // like a body that ended normally.
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "disk gone");
}

TEST(MediaType, TheSystemTableByExtensionWithoutLetterCase) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"mp4", "video/mp4"},        {"MP4", "video/mp4"},        {"webm", "video/webm"},
      {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"},  {"html", "text/html"},
      {"js", "text/javascript"},   {"css", "text/css"},         {"svg", "image/svg+xml"},
      {"png", "image/png"},        {"zzunknown", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [ext, type] : cases) {
    auto found = media_type_for_extension(ext);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, type) << ext;
  }
  // Only the part after the last dot counts. A trailing dot gives an empty extension, for which
  // the table above expects no type, whereas a name whose only dot comes first has no extension at
  // all.
  EXPECT_EQ(file_extension("clip.tar.gz"), "gz");
  EXPECT_EQ(file_extension("clip."), "");
  EXPECT_EQ(file_extension(".gitignore"), std::nullopt);
  EXPECT_EQ(file_extension("clip"), std::nullopt);
}

}  // namespace
}  // namespace http_server
