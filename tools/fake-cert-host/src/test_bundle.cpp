/*
 * Builds a whole certificate setup in one constructor: a leaf issued by a fresh test CA is
 * published through the hosts as a bundle file made with a random secret. The secret, the host
 * names and the CA path go into a settings file that env() names, and the chain and key go into
 * PEM files. The destructor removes the temporary folder.
 */
#include "fake_cert_host/test_bundle.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "build_settings/build_settings.hpp"

namespace fake_cert_host {
namespace {

std::filesystem::path make_temp_dir() {
  // mkdtemp writes the real name over the X's in place, so the same string is then the path to
  // return.
  std::string pattern = (std::filesystem::temp_directory_path() / "test-bundle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a folder for the test bundle");
  return pattern;
}

}  // namespace

TestBundle::TestBundle()
    : tls_host_(build_settings::kLocalTlsHost),
      ca_(test_http::TestCa::create()),
      secret_(TestSecret::random()),
      hosts_(ca_, tls_host_),
      dir_(make_temp_dir()) {
  const auto leaf = ca_.issue({tls_host_}, {"127.0.0.1"});
  // As the service publishes it: prose, then the CA before the leaf, then the key.
  hosts_.publish(make_bundle_file(
      "Certificate of the local host\n" + ca_.ca_cert_pem() + leaf.leaf_pem + leaf.key_pem, secret_));
  // The file holds the secret: the agent reads it only when no one else may.
  const auto settings = dir_ / "cert-settings";
  {
    std::ofstream out(settings);
    out << "key=" << secret_.key_hex() << "\niv=" << secret_.iv_hex() << "\ncdn_host=" << hosts_.cdn_host()
        << "\napp_host=" << hosts_.app_host() << "\nca_file=" << ca_.ca_file().string() << "\n";
    if (!out) throw std::runtime_error("cannot write the test bundle's settings");
  }
  ::chmod(settings.c_str(), 0600);
  // Here the leaf comes first and the CA after it, the order a TLS server presents.
  std::ofstream(chain_file()) << leaf.leaf_pem << ca_.ca_cert_pem();
  std::ofstream(key_file()) << leaf.key_pem;
  ::chmod(key_file().c_str(), 0600);
}

TestBundle::~TestBundle() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TestBundle::env() const {
  return "VANTELO_DEV_CERT_SETTINGS=" + (dir_ / "cert-settings").string();
}

}  // namespace fake_cert_host
