#pragma once

// The local certificate for an agent under test, as a build with its bundle secret gets it: a
// test CA, a leaf for the build's local TLS host (and 127.0.0.1) published as a bundle on the
// fake bundle hosts, and the private settings file (VANTELO_DEV_CERT_SETTINGS) that points the
// agent at them with the bundle's key and IV. For window tests, end-to-end tests and benchmarks.
//
//   fake_cert_host::TestBundle bundle;
//   RunningAgent agent(program, {..., bundle.env()});
//   // once the agent has fetched it, its HTTPS servers answer for bundle.tls_host() on
//   // 127.0.0.1; a client trusts bundle.ca_file().

#include <filesystem>
#include <string>

#include "fake_cert_host/bundle_maker.hpp"
#include "fake_cert_host/fake_cert_host.hpp"
#include "test_http/test_ca.hpp"

namespace fake_cert_host {

class TestBundle {
 public:
  // Publishes the bundle and writes the settings file into a fresh temporary folder. Throws
  // std::runtime_error when either cannot be made.
  TestBundle();
  ~TestBundle();
  TestBundle(const TestBundle&) = delete;
  TestBundle& operator=(const TestBundle&) = delete;

  // "VANTELO_DEV_CERT_SETTINGS=<the settings file>", for the agent's environment.
  std::string env() const;
  // The host name the certificate is for: the build's local TLS host.
  const std::string& tls_host() const { return tls_host_; }
  // The CA that signed it, as a file for a client's CA option.
  const std::filesystem::path& ca_file() const { return ca_.ca_file(); }
  // The leaf with its CA and the leaf's key as PEM files, for another server that is to show the
  // same certificate (a benchmark's peer).
  std::filesystem::path chain_file() const { return dir_ / "chain.pem"; }
  std::filesystem::path key_file() const { return dir_ / "key.pem"; }
  // The two hosts, to see what the agent fetched or to publish another bundle.
  FakeCertHost& hosts() { return hosts_; }

 private:
  std::string tls_host_;
  test_http::TestCa ca_;
  TestSecret secret_;
  FakeCertHost hosts_;
  std::filesystem::path dir_;
};

}  // namespace fake_cert_host
