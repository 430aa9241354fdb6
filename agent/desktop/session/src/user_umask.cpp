#include "session/user_umask.hpp"

#include <sys/stat.h>

#include <atomic>

namespace desktop::session {
namespace {

// The user's umask until make_files_private() ran; read in children, so lock-free.
std::atomic<mode_t> user_mask{0};
std::atomic<bool> replaced{false};

}  // namespace

void make_files_private() {
  const mode_t previous = ::umask(077);
  if (!replaced.exchange(true)) user_mask = previous;
}

void restore_user_umask() {
  if (replaced) ::umask(user_mask);
}

}  // namespace desktop::session
