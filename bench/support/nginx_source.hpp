// An nginx serving one directory on a free loopback port, started and stopped by a benchmark:
// the source a user's download would meet, so our own fixture server is never the bottleneck.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace test_support {
class NetworkNamespace;
}

namespace bench {

// Where nginx listens: on 127.0.0.1, or in a network namespace of its own, at an address that is
// neither loopback nor this machine's own (as a host on the network is; needs root).
enum class NginxReach { Loopback, OtherHost };

class NginxSource {
 public:
  // Serves `root` with `workers` worker processes (on the cores of the calling thread); its
  // configuration, pid and logs live in `work_dir`. Throws when nginx does not come up.
  NginxSource(const std::filesystem::path& root, const std::filesystem::path& work_dir, int workers = 1,
              NginxReach reach = NginxReach::Loopback);
  ~NginxSource();
  NginxSource(const NginxSource&) = delete;
  NginxSource& operator=(const NginxSource&) = delete;

  std::string url(const std::string& file_name) const;
  // When the process was spawned (the start of a start-up's measure).
  std::chrono::steady_clock::time_point spawned_at() const { return spawned_at_; }
  // The master process; its workers are its children.
  pid_t pid() const { return pid_; }

 private:
  std::unique_ptr<test_support::NetworkNamespace> network_;  // none on loopback
  std::string host_ = "127.0.0.1";
  pid_t pid_ = -1;
  int port_ = 0;
  std::chrono::steady_clock::time_point spawned_at_;
};

}  // namespace bench
