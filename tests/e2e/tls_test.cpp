// The built agent's HTTPS side against the fake bundle hosts: the certificate acquisition at
// start, the presence and HTTPS servers, the cache file and the refresh, seen from outside with
// real TLS clients. Plain HTTP answers throughout.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"
#include "fake_cert_host/bundle_maker.hpp"
#include "fake_cert_host/fake_cert_host.hpp"
#include "http_client.hpp"
#include "test_http/tls_client.hpp"
#include "test_support/loopback_squatter.hpp"
#include "test_support/read_file.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/user_agent.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake_cert_host::KeyForm;
using test_http::Reply;
using test_http::TlsIdentity;
using test_support::read_file;

// Used as a C string from here on, in concatenations and as an argument, so the characters of the
// build setting must end with a null.
constexpr const char* kTlsHost = build_settings::kLocalTlsHost.data();
// A fixed number, unlike the agent's other two ports, which the tests have to find out. It must be
// free on the machine while these tests run, and it is repeated as text in the Host headers and
// the log check below.
constexpr std::uint16_t kPresencePort = 52134;
const std::string kToken = "e2e-tls-5d0c2a9e-8f61-4b1c-9d7e-2a4f6b8c0e13";
const std::string kTrustedUa = test_support::trusted_user_agent_line(kToken);

// Makes the missing folders first, because a cache is planted before the agent has ever run in
// that data folder. The stream is a temporary, closed at the end of its statement, so the bytes
// are in the file when this returns.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Polls until the condition holds or the time is up. The condition is tried before the clock is
// read, so it runs at least once, and a slow one can make the wait longer than the timeout.
template <class F>
bool eventually(F condition, std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What `openssl s_client` makes of the server on `port`.
std::string s_client(std::uint16_t port, const fs::path& ca_file) {
  // The name is sent in the handshake and also checked against the certificate. A failed
  // verification ends the handshake instead of being just reported, and the empty input makes the
  // client leave once it is connected. Both output streams are joined, so a failing test can print
  // the error as well.
  const std::string command = std::string("openssl s_client -connect 127.0.0.1:") + std::to_string(port) +
                              " -servername " + kTlsHost + " -verify_hostname " + kTlsHost + " -CAfile " +
                              ca_file.string() + " -verify_return_error </dev/null 2>&1";
  // The pipe is closed on leaving, which also waits for openssl to end. Its exit status is not
  // looked at; callers judge by the text.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

// One agent process with its own data folder and certificate settings.
struct Agent {
  std::unique_ptr<RunningAgent> process;
  // Zero until a port has answered plain HTTP; tests check for that before they go on.
  std::uint16_t http_port = 0;

  // The TLS port, once both HTTPS servers listen (52134 and one more beside the plain port).
  std::optional<std::uint16_t> wait_tls_port(std::size_t expected_ports = 3) const {
    // Found by elimination: with the plain port 40001 and listening ports 40001, 40002 and 52134,
    // the answer is 40002. This needs http_port to be set, or the plain port could be taken for
    // the TLS one. The result is empty when the time runs out.
    std::optional<std::uint16_t> tls;
    eventually([&] {
      const auto ports = process->listening_ports();
      if (ports.size() < expected_ports) return false;
      for (auto port : ports)
        if (port != http_port && port != kPresencePort) tls = port;
      return tls.has_value();
    });
    return tls;
  }
  // For checks that HTTPS is off. A single port can still be the presence port, so the count alone
  // would not do.
  bool serves_tls() const {
    const auto ports = process->listening_ports();
    return ports.size() > 1 || std::find(ports.begin(), ports.end(), kPresencePort) != ports.end();
  }
  // Asks for the exact greeting, so that a port which merely accepts the connection, as a TLS port
  // does, is not taken for the plain one.
  bool plain_hello() const {
    const auto a = http_call(http_port, {"GET", "/hello", {kTrustedUa}, std::nullopt});
    return a.ok && a.status == 200 && a.body == "Hello, World!";
  }
};

class AgentTls : public testing::Test {
 protected:
  // The hosts are built from the authority, so it has to be declared before them. Each test gets a
  // fresh authority, secret and folder, and nothing cached by one can be read by another.
  test_http::TestCa ca = test_http::TestCa::create();
  fake_cert_host::TestSecret secret = fake_cert_host::TestSecret::random();
  fake_cert_host::FakeCertHost hosts{ca, kTlsHost};
  TempDir home;

  // Each call makes another leaf under the same authority, which lets a test tell by the leaf
  // which bundle is being served. The expired one was valid from 48 to 24 hours ago, so its dates
  // are its sole defect.
  TlsIdentity issue(bool expired = false) const {
    test_http::IssueOptions options{.dns_names = {kTlsHost}, .ip_addresses = {"127.0.0.1"}};
    if (expired) {
      const auto now = std::chrono::system_clock::now();
      options.not_before = now - 48h;
      options.not_after = now - 24h;
    }
    return ca.issue(options);
  }
  // As the service publishes it: prose, then the CA before the leaf, then the key.
  std::string bundle_file(const TlsIdentity& identity, KeyForm form = KeyForm::Pkcs8) const {
    return fake_cert_host::make_bundle_file("Certificate of the local host\n" + ca.ca_cert_pem() +
                                                identity.leaf_pem +
                                                fake_cert_host::key_in_form(identity.key_pem, form),
                                            secret);
  }
  fs::path data_home(const std::string& name) const { return home / name; }
  // The path must be the one the agent uses, as tests both plant a bundle here and compare what
  // the agent leaves here byte for byte.
  static fs::path cache_of(const fs::path& data_home) {
    return data_home / "com.halvik.tessaro.agent" / "cache" / "ctf";
  }
  // Two different failures, so neither host offers a bundle and the agent has nothing but its
  // cache.
  void serve_errors() {
    hosts.cdn().route(hosts.bundle_path(), Reply::text(404, "<html>not here</html>"));
    hosts.app().route(hosts.bundle_path(), Reply::text(503, "busy"));
  }

  // Writes the settings file, starts the agent on the data folder and finds its plain port. A
  // cache meant for this start must already be in place. When no port answers, http_port stays 0
  // and the caller reports it.
  Agent start(const fs::path& data_home, std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> values = {
        {"key", secret.key_hex()},          {"iv", secret.iv_hex()},
        {"cdn_host", hosts.cdn_host()},     {"app_host", hosts.app_host()},
        {"ca_file", ca.ca_file().string()}, {"acquire_retry_pause_ms", "50"},
    };
    // Values from the test replace the defaults of the same name, as well as adding new ones.
    for (auto& [name, value] : extra) values[name] = value;
    // Named after the data folder and kept beside it, so that several starts in one test do not
    // share a settings file.
    const fs::path settings = home / ("settings-" + data_home.filename().string());
    {
      // The block closes the stream, and so writes the file out, before the agent is started to
      // read it.
      std::ofstream out(settings);
      for (const auto& [name, value] : values) out << name << "=" << value << "\n";
    }
    ::chmod(settings.c_str(), 0600);
    fs::create_directories(data_home);
    Agent agent;
    agent.process = std::make_unique<RunningAgent>(
        AGENT_EXECUTABLE,
        std::vector<std::string>{"VANTELO_DEV_TOKEN=" + kToken, "XDG_DATA_HOME=" + data_home.string(),
                                 "VANTELO_DEV_CERT_SETTINGS=" + settings.string()});
    // The plain port is the one that answers plain HTTP. Generous: sanitizer builds start slowly
    // on a loaded machine; only the failure path waits.
    eventually(
        [&] {
          // plain_hello reads http_port, so each candidate is stored there before it is tried. If
          // none fits, the last one must not stay behind, hence the 0 after the loop.
          for (auto port : agent.process->listening_ports()) {
            agent.http_port = port;
            if (port != kPresencePort && agent.plain_hello()) return true;
          }
          agent.http_port = 0;
          return false;
        },
        60s);
    return agent;
  }

  // Nothing the agent wrote holds the bundle secret or a private key.
  void expect_no_secrets(const Agent& agent, const TlsIdentity& identity) const {
    // Skips the "-----BEGIN" line, which is the same for any key of its kind, and takes 40
    // characters of the first line of the body. PEM breaks lines at 64, so the piece holds no line
    // break that a log might write differently.
    const std::string key_body = identity.key_pem.substr(identity.key_pem.find('\n') + 1, 40);
    for (const std::string& output : {agent.process->out(), agent.process->err()})
      for (const std::string& secret_text : {secret.key_hex(), secret.iv_hex(), key_body})
        EXPECT_EQ(output.find(secret_text), std::string::npos) << output;
  }
};

TEST_F(AgentTls, ServesTheDownloadedCertificateLeafFirstOnBothPorts) {
  const auto leaf = issue();
  // The key in its legacy form, relabelled by the bundle; the CA comes before the leaf.
  const std::string file = bundle_file(leaf, KeyForm::Legacy);
  hosts.publish(file);
  const auto home_dir = data_home("first");
  auto agent = start(home_dir);
  ASSERT_NE(agent.http_port, 0) << agent.process->err();
  const auto tls_port = agent.wait_tls_port();
  ASSERT_TRUE(tls_port) << agent.process->out();

  // Two readings of each port: openssl's own verdict with the subject of chain entry 0, then the
  // exact certificates in the order sent. The second would catch a missing or doubled authority
  // that verification lets pass.
  for (const std::uint16_t port : {*tls_port, kPresencePort}) {
    const auto output = s_client(port, ca.ca_file());
    EXPECT_NE(output.find("Verify return code: 0 (ok)"), std::string::npos) << port << "\n" << output;
    EXPECT_NE(output.find(std::string(" 0 s:CN = ") + kTlsHost), std::string::npos) << port << "\n" << output;
    test_http::TlsClient client(port, kTlsHost, ca.ca_file());
    EXPECT_EQ(client.peer_chain(), (std::vector<std::string>{leaf.leaf_pem, ca.ca_cert_pem()})) << port;
  }
  // The presence endpoint needs no user agent; the HTTPS API has the guard of the plain one.
  test_http::TlsClient presence(kPresencePort, kTlsHost, ca.ca_file());
  const auto hello = presence.get("/hello");
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.body, "Hello, World!");
  // The presence port knows the greeting and not the API, so this path is not found there, rather
  // than forbidden.
  EXPECT_EQ(presence.get("/content").status, 404);
  test_http::TlsClient api(*tls_port, kTlsHost, ca.ca_file());
  EXPECT_EQ(api.get("/hello", {kTrustedUa}).body, "Hello, World!");
  EXPECT_EQ(api.get("/hello").status, 403);
  // Each server answers only the names of this machine with its own port.
  const std::string tls_port_text = std::to_string(*tls_port);
  EXPECT_EQ(presence.get("/hello", {"Host: rebind.evil.example:52134"}).status, 403);
  EXPECT_EQ(presence.get("/hello", {"Host: localhost:52134"}).status, 200);
  // The name is right but the port is the other server's, which is refused; the last request of
  // this group tries the same the other way round.
  EXPECT_EQ(presence.get("/hello", {std::string("Host: ") + kTlsHost + ":" + tls_port_text}).status, 403);
  EXPECT_EQ(api.get("/hello", {kTrustedUa, "Host: rebind.evil.example:" + tls_port_text}).status, 403);
  EXPECT_EQ(api.get("/hello", {kTrustedUa, "Host: 127.0.0.1:" + tls_port_text}).status, 200);
  EXPECT_EQ(api.get("/hello", {kTrustedUa, std::string("Host: ") + kTlsHost + ":52134"}).status, 403);

  EXPECT_TRUE(agent.plain_hello());
  // The cache is the downloaded file byte for byte, still encrypted, and not the certificates
  // taken from it.
  EXPECT_EQ(read_file(cache_of(home_dir)), file);
  expect_no_secrets(agent, leaf);
}

// Walks through caches that fail at different steps of unpacking, while neither host has a usable
// bundle. The agent must keep trying with HTTPS off, leave the cache as it was, and then take up a
// good bundle in the same process.
TEST_F(AgentTls, UnusableCachesAndDownloadsKeepHttpsOffUntilAGoodBundleComes) {
  const auto leaf = issue();
  const std::string good = bundle_file(leaf);
  fake_cert_host::TestSecret other = fake_cert_host::TestSecret::random();
  const std::string text = "bundle\n" + leaf.leaf_pem + leaf.key_pem;
  const std::string packed = fake_cert_host::gzip(text);
  std::string wrong_padding = fake_cert_host::pkcs7_pad(packed);
  // The last byte of PKCS#7 padding gives the number of bytes added, which is at least 1, so a 0
  // there is never valid. The block is encrypted under the right secret, and the padding is all
  // that is wrong with it.
  wrong_padding.back() = '\0';
  struct Case {
    std::string name;
    std::optional<std::string> cache;
  };
  // An absent value plants no file, while an empty string plants a file of no bytes. The last
  // three entries use the right secret, so decryption succeeds and it is the padding, the
  // compressed data or the dates that must be refused.
  const std::vector<Case> cases = {
      {"no cache", std::nullopt},
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 16)},
      {"not a whole block", good.substr(0, good.size() - 1)},
      {"another key", fake_cert_host::make_bundle_file(text, other)},
      {"wrong padding", fake_cert_host::encrypt_blocks(wrong_padding, secret)},
      {"corrupt gzip", fake_cert_host::encrypt_blocks(
                           fake_cert_host::pkcs7_pad(packed.substr(0, packed.size() / 2)), secret)},
      {"expired", bundle_file(issue(true))},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The CDN answers an error page, the application host a bundle under another key.
    hosts.cdn().route(hosts.bundle_path(), Reply::text(404, "<html>not here</html>"));
    // A status of 200 with a body that does not decrypt: success of the download alone must
    // neither start HTTPS nor touch the cache.
    hosts.app().route(hosts.bundle_path(), Reply::text(200, fake_cert_host::make_bundle_file(text, other)));
    const auto home_dir = data_home("case-" + std::to_string(i));
    if (c.cache) write_file(cache_of(home_dir), *c.cache);
    // The hosts live through all cases and their count runs on. If 7 requests came before this
    // start, the wait below is for the 10th; a fixed 3 would be met at once from the second case
    // on.
    const auto before = hosts.app().request_count();
    auto agent = start(home_dir);
    ASSERT_NE(agent.http_port, 0) << agent.process->err();
    // Several rounds of the download loop, and no HTTPS server meanwhile.
    ASSERT_TRUE(hosts.app().wait_for_requests(before + 3, 30s));
    EXPECT_FALSE(agent.serves_tls());
    EXPECT_TRUE(agent.plain_hello());
    if (c.cache) {
      EXPECT_EQ(read_file(cache_of(home_dir)), *c.cache) << "a bundle that does not decrypt is never cached";
    } else {
      EXPECT_FALSE(fs::exists(cache_of(home_dir)));
    }
    // A good bundle ends the loop without a restart, and is cached.
    hosts.app().route(hosts.bundle_path(), Reply::text(200, good));
    const auto tls_port = agent.wait_tls_port();
    ASSERT_TRUE(tls_port) << agent.process->out();
    EXPECT_EQ(test_http::TlsClient(*tls_port, kTlsHost, ca.ca_file()).peer_chain().at(0), leaf.leaf_pem);
    EXPECT_EQ(read_file(cache_of(home_dir)), good);
    EXPECT_TRUE(agent.plain_hello());
  }
}

// Both leaves are valid under the same authority, so a client accepts either, and the leaf alone
// tells whether the cache or the download was used.
TEST_F(AgentTls, AValidCacheIsConfirmedByOneDownloadAndServedWhenThatFails) {
  const auto cached = issue();
  const auto fresh = issue();
  const std::string cached_file = bundle_file(cached);
  const std::string fresh_file = bundle_file(fresh);
  for (const bool network : {true, false}) {
    SCOPED_TRACE(network ? "network up" : "no network");
    if (network) {
      hosts.publish(fresh_file);
    } else {
      serve_errors();
    }
    const auto home_dir = data_home(network ? "up" : "down");
    write_file(cache_of(home_dir), cached_file);
    auto agent = start(home_dir);
    ASSERT_NE(agent.http_port, 0) << agent.process->err();
    const auto tls_port = agent.wait_tls_port();
    ASSERT_TRUE(tls_port) << agent.process->out();
    const auto& served = network ? fresh : cached;
    // Looked at once, without polling: with the network up, the first certificate served must
    // already be the downloaded one, so the agent may not open the port on the cached bundle and
    // swap later.
    EXPECT_EQ(test_http::TlsClient(*tls_port, kTlsHost, ca.ca_file()).peer_chain().at(0), served.leaf_pem);
    EXPECT_EQ(read_file(cache_of(home_dir)), network ? fresh_file : cached_file);
  }
}

TEST_F(AgentTls, TheRefreshGivesNewConnectionsTheNewLeafAndLetsOpenOnesGoOn) {
  const auto first = issue();
  const auto second = issue();
  hosts.publish(bundle_file(first));
  // A short period brings the refresh within the test's time; with the fixture's defaults the
  // setting is not given at all.
  auto agent = start(data_home("refresh"), {{"refresh_period_ms", "200"}});
  ASSERT_NE(agent.http_port, 0) << agent.process->err();
  const auto tls_port = agent.wait_tls_port();
  ASSERT_TRUE(tls_port) << agent.process->out();
  // These clients stay connected through the swap, one on each server, and are used again at the
  // end.
  std::vector<test_http::TlsClient> before;
  for (const std::uint16_t port : {*tls_port, kPresencePort}) {
    before.emplace_back(port, kTlsHost, ca.ca_file());
    ASSERT_EQ(before.back().peer_chain().at(0), first.leaf_pem);
  }

  hosts.publish(bundle_file(second));
  for (const std::uint16_t port : {*tls_port, kPresencePort}) {
    // Makes a new connection at each try, because an open one keeps the chain of its handshake.
    // The two servers need not change at the same moment, so each port is polled for itself.
    EXPECT_TRUE(eventually([&] {
      return test_http::TlsClient(port, kTlsHost, ca.ca_file()).peer_chain().at(0) == second.leaf_pem;
    })) << port;
  }
  // Connections made before the swap go on with the certificate they began with.
  for (auto& client : before) {
    EXPECT_EQ(client.get("/hello", {kTrustedUa}).body, "Hello, World!");
    EXPECT_EQ(client.peer_chain().at(0), first.leaf_pem);
  }
  EXPECT_TRUE(agent.plain_hello());
  expect_no_secrets(agent, second);
}

// Another program on either loopback address of the presence port: the presence server does not
// start on the other alone (a page's "localhost" may reach either); its error is logged.
TEST_F(AgentTls, APresencePortHeldByAnotherProgramLeavesTheOtherServersRunning) {
  for (const auto address : {test_support::Loopback::V4, test_support::Loopback::V6}) {
    if (address == test_support::Loopback::V6 && !test_support::has_ipv6_loopback()) continue;
    SCOPED_TRACE(test_support::name_of(address));
    // Takes the port before the agent starts. Being declared before the agent, it is released
    // after the agent has ended, which leaves the port free for the next round.
    test_support::LoopbackSquatter squatter(address, kPresencePort);
    ASSERT_TRUE(squatter.held());
    const auto leaf = issue();
    hosts.publish(bundle_file(leaf));
    auto agent =
        start(data_home(std::string("squatted-") + (address == test_support::Loopback::V4 ? "4" : "6")));
    ASSERT_NE(agent.http_port, 0) << agent.process->err();
    // Two ports are expected, plain and HTTPS; with the default of three the wait could not
    // succeed while the presence port is held.
    const auto tls_port = agent.wait_tls_port(2);
    ASSERT_TRUE(tls_port) << agent.process->out();
    EXPECT_EQ(test_http::TlsClient(*tls_port, kTlsHost, ca.ca_file()).peer_chain().at(0), leaf.leaf_pem);
    // Polled, since the log line may arrive after the HTTPS port is already open. The two texts
    // are looked for separately, so the wording between them is free to change.
    EXPECT_TRUE(eventually([&] {
      const auto out = agent.process->out();
      return out.find("agent_backend::app") != std::string::npos && out.find("52134") != std::string::npos;
    })) << agent.process->out();
    const auto ports = agent.process->listening_ports();
    EXPECT_EQ(std::count(ports.begin(), ports.end(), kPresencePort), 0) << "the presence server half started";
    EXPECT_TRUE(agent.plain_hello());
  }
}

}  // namespace
