/*
 * Checks that the lock on a data folder keeps other processes out and is freed when its holder
 * ends or lets go. The rivals are child processes driven over two pipes: one carries their verdict
 * back, and closing the other tells them to finish. Reading the verdict also synchronises the
 * test, since it blocks until the child has tried the lock.
 */
#include "content/data_dir_lock.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support/spawn.hpp"
#include "test_support/temp_dir.hpp"

namespace content {
namespace {

// Another process holding (or trying to take) the lock, talked to through pipes.
class Holder {
 public:
  // The parent closes its copies of the child's ends, so that reading meets the end of output once
  // the child is gone. The child gets no other descriptors, as a copy of a pipe's write end would
  // keep another holder waiting for its input to close.
  explicit Holder(const std::filesystem::path& folder) {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return;
    pid_ = test_support::spawn(CONTENT_LOCK_HOLDER, {folder.string()},
                               {.stdin_fd = in[0], .stdout_fd = out[1], .close_other_fds = true});
    ::close(out[1]);
    ::close(in[0]);
    output_ = out[0];
    input_ = in[1];
  }
  ~Holder() {
    release();
    if (output_ >= 0) ::close(output_);
  }

  pid_t pid() const { return pid_; }

  // Its first line: "locked" or the refusal.
  std::string first_line() {
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Closes its input and returns its exit status.
  int release() {
    // Leaves -1 behind, so the destructor can release again after a test already has.
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    return reap();
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  // Waits for the child once and remembers the result for later calls; a child ended by a signal
  // counts as -1.
  int reap() {
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(std::exchange(pid_, -1), &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int output_ = -1;
  int input_ = -1;
};

TEST(DataDirLockTest, SecondProcessIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  Holder first(dir.path());
  ASSERT_GT(first.pid(), 0);
  ASSERT_EQ(first.first_line(), "locked");
  const pid_t first_pid = first.pid();

  Holder second(dir.path());
  EXPECT_EQ(second.first_line(), fmt::format("the data folder {} is in use by another agent process (pid {})",
                                             dir.path().string(), first_pid));
  // The helper exits with 3 when refused.
  EXPECT_EQ(second.release(), 3);

  // This process is refused the same way.
  auto here = DataDirLock::acquire(dir.path());
  ASSERT_FALSE(here.has_value());
  ASSERT_TRUE(here.error().is<DataDirLockError::InUse>());
  EXPECT_EQ(here.error().get<DataDirLockError::InUse>()->holder, first_pid);

  // A killed holder leaves its file behind but no lock.
  first.kill();
  auto after_kill = DataDirLock::acquire(dir.path());
  ASSERT_TRUE(after_kill.has_value()) << after_kill.error().debug();
  EXPECT_TRUE(std::filesystem::exists(dir / DataDirLock::kFileName));

  // This process holds the lock through after_kill here, so the refusal has to name its own pid.
  Holder third(dir.path());
  EXPECT_EQ(third.first_line().find("is in use by another agent process (pid " + std::to_string(::getpid()) +
                                    ")") != std::string::npos,
            true);
  EXPECT_EQ(third.release(), 3);

  // Dropping the lock (or moving it away and dropping that) frees the folder.
  DataDirLock moved = std::move(*after_kill);
  { DataDirLock gone = std::move(moved); }
  // Both moved-from objects are still alive at this point and must not hold on to the lock.
  Holder fourth(dir.path());
  EXPECT_EQ(fourth.first_line(), "locked");
  EXPECT_EQ(fourth.release(), 0);
}

TEST(DataDirLockTest, AFolderThatCannotHoldTheFileIsAnIoError) {
  TempDir dir;
  auto missing = DataDirLock::acquire(dir / "absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<DataDirLockError::Io>());
  EXPECT_EQ(
      missing.error().to_string(),
      fmt::format("cannot lock the data folder {}: No such file or directory", (dir / "absent").string()));
}

}  // namespace
}  // namespace content
