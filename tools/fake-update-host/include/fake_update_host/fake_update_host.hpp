#pragma once

// An update host on 127.0.0.1 over HTTPS with a certificate of a test CA: it serves update
// manifests at "/{env}/releases/{target}/update.json" (no environment segment when none) and
// their packages, signed with a key made when the host is made.
//
//   auto ca = test_http::TestCa::create();
//   fake_update_host::FakeUpdateHost host(ca);
//   host.publish({.version = "1.0.36", .package = bytes});          // signed by host.key()
//   host.publish({.version = "1.0.36", .package = bytes, .served_package = bytes + "!"});  // tampered
//   ... build the agent's updater with host.host(), host.key().public_key_line(), ca.ca_file() ...

#include <optional>
#include <string>

#include "fake_update_host/signing_key.hpp"
#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"

namespace fake_update_host {

struct Release {
  std::string version;
  std::string package;
  std::optional<std::string> env;
  std::string target = "linux-x86_64";
  std::string notes = "Fixes and improvements";
  // What the package URL answers instead of `package` (a tampered download).
  std::optional<std::string> served_package;
  // The manifest's signature text instead of the base64 signature file made with key().
  std::optional<std::string> signature;
};

class FakeUpdateHost {
 public:
  explicit FakeUpdateHost(const test_http::TestCa& ca);
  FakeUpdateHost(const FakeUpdateHost&) = delete;
  FakeUpdateHost& operator=(const FakeUpdateHost&) = delete;

  // "127.0.0.1:<port>".
  std::string host() const;
  const SigningKey& key() const { return key_; }

  // Serves the release's manifest and package (the package at "/packages/{version}").
  void publish(const Release& release);

  static std::string manifest_path(const std::optional<std::string>& env, const std::string& target);

  test_http::Server& server() { return server_; }

 private:
  SigningKey key_;
  test_http::Server server_;
};

}  // namespace fake_update_host
