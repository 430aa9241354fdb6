/*
 * Tests write_all on real pipes, once under a stream of timer signals and once where the write
 * must fail. The first test writes on the main thread while a second thread drains the pipe, then
 * compares all the bytes. Both tests change process-wide signal handling and restore it at the
 * end.
 */
#include "base/write_all.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"

namespace base {
namespace {

struct Pipe {
  UniqueFd read_end, write_end;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
  }
};

// Does nothing, but must be installed: the default action would end the process, and an ignored
// signal would interrupt no write.
void on_alarm(int) {}

// A timer signal without SA_RESTART interrupts the writes into a pipe that a slow reader
// drains: they end early, part written or with EINTR, and every byte must still arrive once.
TEST(WriteAll, KeepsWritingAfterInterruptedAndShortWrites) {
  // Four mebibytes is far more than a pipe holds by default, so the writer has to block.
  std::string bytes(4 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; adding i / 4096 makes neighbouring pages differ, so a
  // lost or repeated page shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);

  struct sigaction action = {};
  struct sigaction saved = {};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &saved), 0);

  Pipe pipe;
  std::string received;
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    // Blocked here, the process's timer signal goes to the writing thread.
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(pipe.read_end.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });

  const itimerval every_ms{{0, 1000}, {0, 1000}};
  ::setitimer(ITIMER_REAL, &every_ms, nullptr);
  const bool written = write_all(pipe.write_end.get(), bytes);
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  // The reader sees end of file only once the write end is closed; without this, join() would wait
  // forever.
  pipe.write_end.reset();
  reader.join();
  ::sigaction(SIGALRM, &saved, nullptr);

  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, FailsWithTheErrorOfTheWrite) {
  struct sigaction ignore = {};
  struct sigaction saved = {};
  // Otherwise SIGPIPE would end the process before write could return EPIPE.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
  Pipe pipe;
  pipe.read_end.reset();
  errno = 0;
  EXPECT_FALSE(write_all(pipe.write_end.get(), "bytes nobody reads"));
  EXPECT_EQ(errno, EPIPE);
  ::sigaction(SIGPIPE, &saved, nullptr);

  errno = 0;
  EXPECT_FALSE(write_all(-1, "x"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(write_all(-1, "")) << "nothing to write is no write at all";
}

}  // namespace
}  // namespace base
