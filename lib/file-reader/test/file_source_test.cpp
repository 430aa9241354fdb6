/*
 * Exercises file URLs end to end: each test writes real files to a temporary directory, opens them
 * through a FileReader and compares the reported range and the bytes with the data written.
 * Covered are ranges clipped to the file's length, the kinds of failed opens, a file another
 * descriptor holds open for appending, and data that has left the page cache. The last case
 * depends on the system letting go of cached pages and is skipped where it does not.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_reader/file_reader.hpp"
#include "support/reader_support.hpp"

namespace file_reader {
namespace {

using testing::make_reader;
using testing::open_and_read;
using testing::pattern;
using testing::TempDir;

std::string file_url(const std::filesystem::path& path) {
  return std::string(url::file_url_from_path(path).value().href());
}

TEST(FileSourceTest, LimitsTheReaderToTheEffectiveRange) {
  TempDir dir;
  const std::string data = pattern(150);
  const auto media = file_url(dir.write("a b.mp4", data));
  const auto empty = file_url(dir.write("empty.mp4", ""));
  const FileReader reader = make_reader();

  struct Case {
    const char* name;
    std::string url;
    std::uint64_t start, end;
    std::uint64_t total, effective_end;
    std::string body;
  };
  // The end is clipped to the file but the start is reported as asked: 500 to the open end of 150
  // bytes gives start 500, end 150 and length 0. An end before the start is also kept, so 100 to
  // 50 is an empty range and not an error.
  const Case cases[] = {
      {"whole", media, 0, kOpenEnd, 150, 150, data},
      {"end beyond the file", media, 100, 200, 150, 150, data.substr(100)},
      {"inner range", media, 10, 20, 150, 20, data.substr(10, 10)},
      {"start past the end", media, 500, kOpenEnd, 150, 150, ""},
      {"end before start", media, 100, 50, 150, 50, ""},
      {"empty file", empty, 0, kOpenEnd, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = open_and_read(reader, c.url, c.start, c.end);
    // The text after << is evaluated only when the assertion fails, so open_error is dereferenced
    // only when it is set.
    ASSERT_FALSE(outcome.open_error) << outcome.open_error->debug();
    EXPECT_EQ(outcome.total_size, c.total);
    EXPECT_EQ(outcome.start, c.start);
    EXPECT_EQ(outcome.end, c.effective_end);
    EXPECT_EQ(outcome.length, c.body.size());  // an empty range never wraps around
    EXPECT_EQ(outcome.body, c.body);
  }
  const auto empty_outcome = open_and_read(reader, empty, 0, kOpenEnd);
  // An empty file has no last byte: 0 - 1 wraps to the largest 64-bit value, so callers must look
  // at the length before using last.
  EXPECT_EQ(empty_outcome.last, std::numeric_limits<std::uint64_t>::max());
}

TEST(FileSourceTest, FailuresCarryTheirKinds) {
  TempDir dir;
  const FileReader reader = make_reader();

  const auto missing = open_and_read(reader, file_url(dir.path() / "missing.mp4"), 0, kOpenEnd);
  ASSERT_TRUE(missing.open_error);
  EXPECT_EQ(missing.open_error->kind(), ErrorKind::NotFound);
  // The errno stays available beside the kind it was mapped to.
  EXPECT_EQ(missing.open_error->os_code(), ENOENT);

  // A network path or an encoded NUL does not name a local file.
  for (const char* bad : {"file://server/share/x.mp4", "file:///tmp/a%00b"}) {
    const auto outcome = open_and_read(reader, bad, 0, kOpenEnd);
    ASSERT_TRUE(outcome.open_error) << bad;
    EXPECT_EQ(outcome.open_error->kind(), ErrorKind::InvalidInput) << bad;
  }

  const auto directory = open_and_read(reader, file_url(dir.path()), 0, kOpenEnd);
  ASSERT_TRUE(directory.open_error);
}

TEST(FileSourceTest, ReadsAFileThatIsStillBeingWritten) {
  TempDir dir;
  const std::string data = pattern(10'000);
  const auto path = dir.write("growing.mp4", data.substr(0, 4000));
  // Kept open across the read, so the file has a live writer while it is opened and read.
  const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);

  const auto outcome = open_and_read(make_reader(), file_url(path), 1000, kOpenEnd);
  ASSERT_EQ(::write(writer, data.data() + 4000, 6000), 6000);
  ::close(writer);
  ASSERT_FALSE(outcome.open_error);
  EXPECT_EQ(outcome.total_size, 4000u);  // the length when it was opened
  // From offset 1000 to the recorded length of 4000 leaves 3000 bytes.
  EXPECT_EQ(outcome.body, data.substr(1000, 3000));
}

// Drops the file's pages from the page cache; false when the system keeps them all the same.
bool evict_from_cache(const std::filesystem::path& path, std::size_t size) {
  // Read access is enough here. Dirty pages cannot be dropped, which is why the data is synced
  // before the advice is given.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // mincore reports on mapped addresses, so the file is mapped but not touched: touching it would
  // load the pages again. The mapping stays valid after the descriptor is closed.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // One byte per page, rounded up: 3,145,851 bytes in pages of 4096 need 769 entries, the last for
  // the final 123 bytes.
  std::vector<unsigned char> resident((size + page - 1) / page);
  // The lowest bit tells whether a page is in memory. Only the first page is looked at, as a
  // sample for the whole file.
  const bool evicted = ::mincore(map, size, resident.data()) == 0 && (resident.front() & 1) == 0;
  ::munmap(map, size);
  return evicted;
}

TEST(FileSourceTest, ReadsDataThatMustComeFromTheDisk) {
  TempDir dir;
  // Larger than the kernel's read-ahead, so the reads alternate between the cached pages and the
  // disk.
  const std::string data = pattern(3 * 1024 * 1024 + 123);
  const auto path = dir.write("cold.mp4", data);
  const FileReader reader = make_reader();

  struct Case {
    const char* name;
    std::uint64_t start, end;
  };
  const Case cases[] = {
      {"whole", 0, kOpenEnd},
      {"from an offset inside a page", 1'000'001, kOpenEnd},
      {"inner range", 2'500'000, 2'600'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Done for each case, because the read before it filled the cache again. A skip leaves the
    // test at once, so the remaining cases do not run either.
    if (!evict_from_cache(path, data.size())) GTEST_SKIP() << "the system keeps the file's pages cached";
    const auto outcome = open_and_read(reader, file_url(path), c.start, c.end);
    ASSERT_FALSE(outcome.open_error) << outcome.open_error->debug();
    ASSERT_FALSE(outcome.read_error) << outcome.read_error->debug();
    // Turns the open end into the file's size, so that the subtraction below gives a real length.
    const auto end = std::min<std::uint64_t>(c.end, data.size());
    const std::string expected = data.substr(c.start, end - c.start);
    EXPECT_EQ(outcome.body.size(), expected.size());
    // Compared as a bool so that a failure does not print megabytes of data.
    EXPECT_TRUE(outcome.body == expected) << "the bytes differ";
  }
}

}  // namespace
}  // namespace file_reader
