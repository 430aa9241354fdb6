/*
 * Test helpers that bridge the coroutine readers to plain values a test can compare. A test can
 * open a URL with open_and_read, which blocks on a task that opens the source, copies its figures
 * and drains it through read_all. Failures of the open and of the read land in separate fields of
 * the outcome. The rest supplies known bytes and a scratch directory to serve them from.
 */
#include "support/reader_support.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/try.hpp"

namespace file_reader::testing {

boost::asio::awaitable<std::expected<std::string, IoError>> read_all(ByteReader& reader, std::size_t piece) {
  std::string out;
  std::string buffer(piece, '\0');
  for (;;) {
    AGENT_CO_ASSIGN_OR_RETURN(auto n, (co_await reader.read(std::span<char>(buffer.data(), buffer.size()))));
    // A read of 0 bytes is taken as the end; shorter reads than `piece` are normal and just add
    // what they gave.
    if (n == 0) co_return out;
    out.append(buffer.data(), n);
  }
}

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  // The i / 251 term shifts the 26-letter cycle by one every 251 bytes, so blocks at different
  // offsets differ. Byte 250 is 1750 % 26 = 8, 'i'; byte 251 is (1757 + 1) % 26 = 16, 'q', where
  // the plain cycle would give 'p'.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("file-reader-test-" + std::to_string(random()) + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code the removal reports failure without throwing, which would end the process
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name, const std::string& contents) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary);
  out << contents;
  // A failed open shows here too, for instance when `name` lies in a folder that does not exist.
  if (!out) throw std::runtime_error("cannot write test file");
  return file;
}

FileReader make_reader(ReaderOptions options) {
  auto reader = FileReader::create(std::move(options));
  EXPECT_TRUE(reader.has_value());
  return std::move(*reader);
}

}  // namespace file_reader::testing

#include "runtime/runtime.hpp"

namespace file_reader::testing {
namespace {

// `reader` is a bare pointer, so it must outlive the task; open_and_read ensures that by blocking
// until the task ends.
boost::asio::awaitable<Outcome> open_and_read_task(const FileReader* reader, url::Url url,
                                                   std::uint64_t start, std::uint64_t end,
                                                   std::optional<std::string> if_range) {
  Outcome outcome;
  auto source = co_await open_media_source(*reader, url, start, end, if_range);
  if (!source) {
    outcome.open_error = source.error();
    co_return outcome;
  }
  outcome.total_size = source->total_size;
  outcome.start = source->start;
  outcome.end = source->end;
  outcome.last = source->last();
  outcome.length = source->length();
  auto body = co_await read_all(*source->reader);
  if (body) {
    outcome.body = std::move(*body);
  } else {
    // The body stays empty here: read_all drops the bytes it had gathered before the error.
    outcome.read_error = body.error();
  }
  co_return outcome;
}

}  // namespace

Outcome open_and_read(const FileReader& reader, std::string_view text, std::uint64_t start, std::uint64_t end,
                      std::optional<std::string> if_range) {
  auto url = url::Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  // EXPECT_TRUE only records the failure and goes on, so this return keeps the empty result from
  // being dereferenced below.
  if (!url) return Outcome{.open_error = IoError(ErrorKind::InvalidInput, "bad test URL")};
  return runtime::block_on(open_and_read_task(&reader, std::move(*url), start, end, std::move(if_range)));
}

}  // namespace file_reader::testing
