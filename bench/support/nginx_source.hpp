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

// HTTPS with a certificate chain and key (PEM files), pinned to one protocol, cipher and group.
struct NginxTls {
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::string protocol = "TLSv1.3";
  std::string cipher = "TLS_AES_256_GCM_SHA384";
  std::string group = "X25519";
};

class NginxSource {
 public:
  // Serves `root` with `workers` worker processes (on the cores of the calling thread); its
  // configuration, pid and logs live in `work_dir`. On loopback it listens on `port`, or on a
  // free one for 0. Throws when nginx does not come up.
  NginxSource(const std::filesystem::path& root, const std::filesystem::path& work_dir, int workers = 1,
              NginxReach reach = NginxReach::Loopback, const NginxTls* tls = nullptr, int port = 0);
  ~NginxSource();
  NginxSource(const NginxSource&) = delete;
  NginxSource& operator=(const NginxSource&) = delete;

  std::string url(const std::string& file_name) const;
  int port() const { return port_; }
  // When the process was spawned (the start of a start-up's measure).
  std::chrono::steady_clock::time_point spawned_at() const { return spawned_at_; }
  // The master process; its workers are its children.
  pid_t pid() const { return pid_; }

 private:
  std::unique_ptr<test_support::NetworkNamespace> network_;  // none on loopback
  std::string host_ = "127.0.0.1";
  std::string scheme_ = "http";
  pid_t pid_ = -1;
  int port_ = 0;
  std::chrono::steady_clock::time_point spawned_at_;
};

}  // namespace bench
