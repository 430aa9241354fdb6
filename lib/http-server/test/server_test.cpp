// A real server on 127.0.0.1 fed by real clients (libcurl, a WebSocket client, plain and over
// TLS) and by raw sockets.

#include "http_server/server.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "http_server/range.hpp"
#include "http_server/router.hpp"
#include "http_server/websocket.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "test_http/test_ca.hpp"
#include "test_http/tls_client.hpp"
#include "test_support/between_answers.hpp"
#include "test_support/loopback_squatter.hpp"
#include "test_support/own_network.hpp"
#include "test_support/raw_client.hpp"
#include "test_support/stop_runtime_at_exit.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/thread_run_time.hpp"

namespace http_server {
namespace {

using namespace std::chrono_literals;
using tcp = boost::asio::ip::tcp;

// Yields `total` bytes of 'x' in small pieces, then ends; endless when total is none.
class CountingSource final : public BodySource {
 public:
  explicit CountingSource(std::optional<std::size_t> total, std::chrono::milliseconds pause = 0ms)
      : left_(total), pause_(pause) {}
  boost::asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> buffer) override {
    if (pause_.count() > 0) co_await runtime::sleep(pause_);
    std::size_t n = std::min<std::size_t>(buffer.size(), 1000);
    if (left_) n = std::min(n, *left_);
    std::fill_n(buffer.data(), n, 'x');
    if (left_) *left_ -= n;
    co_return n;
  }

 private:
  std::optional<std::size_t> left_;
  std::chrono::milliseconds pause_;
};

// The byte at `offset` of a /limited body: misplaced bytes show.
char lent_byte(std::size_t offset) { return static_cast<char>((offset * 7 + offset / 251) & 0xff); }

std::string lent_body(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = lent_byte(i);
  return out;
}

// Requests of /slow that have reached the handler.
std::atomic<int> g_slow_started{0};

// The file behind /file bodies: lent_body(kFileSize) on disk, opened for reading.
constexpr std::size_t kFileSize = 3 * 1024 * 1024 + 17;
std::shared_ptr<const base::UniqueFd> body_file() {
  static const auto* file = [] {
    static TempDir dir;
    const auto path = dir / "body.bin";
    std::ofstream(path, std::ios::binary) << lent_body(kFileSize);
    return new std::shared_ptr<const base::UniqueFd>(
        std::make_shared<const base::UniqueFd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
  }();
  return *file;
}
// Reads of /file bodies through their buffer, not from their file.
std::atomic<int> g_file_reads{0};

Handler test_routes() {
  Router r;
  // Answered as one the client follows at once, as a player's ranges are.
  r.get("/hello", [](Request) -> boost::asio::awaitable<Response> {
    auto res = Response::text(200, "Hello, World!");
    res.awake_for_next = true;
    co_return res;
  });
  r.get("/refused", [](Request) -> boost::asio::awaitable<Response> { co_return Response::empty(403); });
  r.post("/echo", [](Request req) -> boost::asio::awaitable<Response> {
    if (req.body_state == BodyState::TooLarge) co_return Response::text(413, "too large");
    if (req.body_state == BodyState::Unreadable) co_return Response::text(400, "unreadable");
    co_return Response::text(200, req.body);
  });
  r.get("/count/{n}", [](Request req) -> boost::asio::awaitable<Response> {
    const auto n = static_cast<std::size_t>(std::stoul(std::string(*req.param("n"))));
    const bool sized = req.query() == "sized";
    co_return Response::streamed(200, std::make_unique<CountingSource>(n),
                                 sized ? std::optional<std::uint64_t>(n) : std::nullopt);
  });
  // A body read through a buffer its source lends to the server; "?short" ends the source at
  // half the announced length.
  r.get("/limited/{n}", [](Request req) -> boost::asio::awaitable<Response> {
    const auto n = static_cast<std::size_t>(std::stoul(std::string(*req.param("n"))));
    const std::size_t given = req.query() == "short" ? n / 2 : n;
    auto offset = std::make_shared<std::size_t>(0);
    ReadSome read =
        [offset,
         given](std::span<char> buffer) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
      const std::size_t k = std::min(buffer.size(), given - *offset);
      for (std::size_t i = 0; i < k; ++i) buffer[i] = lent_byte(*offset + i);
      *offset += k;
      co_return k;
    };
    auto res = Response::streamed(200, limited_body(std::move(read), n, 128 * 1024), n);
    res.chunk_size = 4096;
    co_return res;
  });
  // `n` bytes of the file from `at`, named by the body so that a plain socket may send them from
  // the file.
  r.get("/file/{at}/{n}", [](Request req) -> boost::asio::awaitable<Response> {
    const auto at = std::stoull(std::string(*req.param("at")));
    const auto n = std::stoull(std::string(*req.param("n")));
    auto file = body_file();
    auto offset = std::make_shared<std::uint64_t>(at);
    ReadSome read =
        [file,
         offset](std::span<char> buffer) -> boost::asio::awaitable<std::expected<std::size_t, std::string>> {
      ++g_file_reads;
      const ssize_t got = ::pread(file->get(), buffer.data(), buffer.size(), static_cast<off_t>(*offset));
      if (got < 0) co_return std::unexpected(std::string("read failed"));
      *offset += static_cast<std::uint64_t>(got);
      co_return static_cast<std::size_t>(got);
    };
    base::FileBytes bytes{file, at};
    co_return Response::streamed(200, limited_body(std::move(read), n, 128 * 1024, std::move(bytes)), n);
  });
  r.get("/endless", [](Request) -> boost::asio::awaitable<Response> {
    co_return Response::streamed(200, std::make_unique<CountingSource>(std::nullopt, 5ms), std::nullopt);
  });
  r.get("/slow", [](Request) -> boost::asio::awaitable<Response> {
    ++g_slow_started;
    co_await runtime::sleep(300ms);
    co_return Response::text(200, "late");
  });
  r.get("/ws", [](Request req) -> boost::asio::awaitable<Response> {
    WebSocketSession session = [](std::unique_ptr<WebSocket> ws) -> boost::asio::awaitable<void> {
      if (!co_await ws->send_ping(std::string("\x01\x02\x03", 3))) co_return;
      while (true) {
        auto msg = co_await ws->receive();
        if (!msg || msg->kind == WsMessage::Kind::Close) co_return;
        if (msg->kind == WsMessage::Kind::Text) co_await ws->send_text("echo:" + msg->data);
      }
    };
    Response res = websocket_upgrade(req, std::move(session));
    res.headers.add("x-layer", "seen");
    co_return res;
  });
  return std::move(r).into_handler();
}

// One serving pass on a fresh loopback port; shut down and joined at the end.
class RunningServer {
 public:
  explicit RunningServer(ServerOptions options = {}, std::shared_ptr<const TlsProvider> tls = nullptr)
      : listener_(*LoopbackListener::bind(0)), handle_(std::make_shared<ServerHandle>()) {
    auto pass = tls ? serve_tls(listener_, test_routes(), tls, handle_, options)
                    : serve(listener_, test_routes(), handle_, options);
    task_.emplace(runtime::spawn(std::move(pass)));
    wait_until_listening(port());
  }
  ~RunningServer() { stop(1s); }

  std::uint16_t port() const { return listener_.port(); }
  std::shared_ptr<ServerHandle> handle() const { return handle_; }

  // Shuts down and waits for the pass; its result.
  std::optional<std::expected<void, ServeError>> stop(std::chrono::milliseconds grace) {
    if (!task_) return std::nullopt;
    handle_->shutdown(grace);
    auto joined = runtime::block_on(task_->join());
    task_.reset();
    if (!joined) return std::nullopt;
    return *joined;
  }

 private:
  LoopbackListener listener_;
  std::shared_ptr<ServerHandle> handle_;
  std::optional<runtime::JoinHandle<std::expected<void, ServeError>>> task_;
};

struct CurlAnswer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

CurlAnswer curl_get(CURL* curl, const std::string& url, const std::string& ca_file = "") {
  CurlAnswer a;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  a.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  return a;
}

CurlAnswer curl_get(const std::string& url, const std::string& ca_file = "") {
  CURL* curl = curl_easy_init();
  auto a = curl_get(curl, url, ca_file);
  curl_easy_cleanup(curl);
  return a;
}

std::string url(const RunningServer& s, std::string_view path, std::string_view scheme = "http",
                std::string_view host = "127.0.0.1") {
  return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(s.port()) + std::string(path);
}

// The test routes served plain and over TLS, with a certificate of a test CA made here.
struct PlainAndTls {
  static std::shared_ptr<const TlsProvider> config(const test_http::TestCa& ca) {
    const auto identity = ca.localhost();
    auto built = TlsConfig::build(identity.cert_chain_pem, identity.key_pem);
    EXPECT_TRUE(built.has_value()) << built.error().to_string();
    return built ? *built : nullptr;
  }
  std::string url(const RunningServer& s, std::string_view path) const {
    return &s == &tls ? http_server::url(s, path, "https", "localhost") : http_server::url(s, path);
  }
  std::string ca_file(const RunningServer& s) const { return &s == &tls ? ca.ca_file().string() : ""; }

  test_http::TestCa ca = test_http::TestCa::create();
  RunningServer plain;
  RunningServer tls{{}, config(ca)};
};

// A blocking client of a test server, plain or over TLS (verified against `ca`), which reads only
// when the test tells it to; with a small receive buffer when asked, so that a reader that stops
// soon holds the server's writes back.
class PacedClient {
 public:
  PacedClient(std::uint16_t port, const test_http::TestCa* ca, int receive_buffer = 0) {
    socket_.open(tcp::v4());
    if (receive_buffer > 0) socket_.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    if (ca == nullptr) return;
    context_.load_verify_file(ca->ca_file().string());
    tls_.emplace(socket_, context_);
    tls_->set_verify_mode(boost::asio::ssl::verify_peer);
    tls_->set_verify_callback(boost::asio::ssl::host_name_verification("localhost"));
    SSL_set_tlsext_host_name(tls_->native_handle(), "localhost");
    tls_->handshake(boost::asio::ssl::stream_base::client);
  }

  template <class F>
  auto with_stream(F f) {
    if (tls_) return f(*tls_);
    return f(socket_);
  }

  void send(const std::string& bytes) {
    with_stream([&](auto& stream) { boost::asio::write(stream, boost::asio::buffer(bytes)); });
  }
  // Up to `n` bytes; fewer when the server ends the connection first.
  std::string read(std::size_t n) {
    std::string got(n, '\0');
    boost::system::error_code ec;
    const std::size_t k =
        with_stream([&](auto& stream) { return boost::asio::read(stream, boost::asio::buffer(got), ec); });
    got.resize(k);
    return got;
  }
  // Bytes until the server ends the connection.
  std::size_t read_to_end() {
    std::size_t total = 0;
    for (std::string piece = read(64 * 1024); !piece.empty(); piece = read(64 * 1024)) total += piece.size();
    return total;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context context_{boost::asio::ssl::context::tls_client};
  tcp::socket socket_{io_};
  std::optional<boost::asio::ssl::stream<tcp::socket&>> tls_;
};

bool answers_hello(std::uint16_t port) {
  RawClient c(port);
  c.send(get_request("/hello", "", false));
  const auto got = c.read_until_close(5s);
  return status_of(got) == 200 && body_of(got) == "Hello, World!";
}

TEST(Server, AnswersSeveralRequestsOnOneKeepAliveConnection) {
  RunningServer server;
  RawClient c(server.port());
  ASSERT_TRUE(c.connected());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(get_request("/hello")));
    const auto got = c.read_until("Hello, World!", 5s);
    EXPECT_EQ(status_of(got), 200) << got;
  }
  c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nabcde");
  const auto echoed = c.read_until_close(5s);
  EXPECT_EQ(body_of(echoed), "abcde");
  EXPECT_NE(echoed.find("Connection: close"), std::string::npos);
}

// After an answer on a connection that stays open, its loop polls for the next request for the
// period asked: a client that asks again within it keeps that up; one that paused longer gets
// its next answer without it, until it asks quickly again. Whether a loop is awake shows in the
// time the runtime's threads spend running or ready to run while the client waits (their time on
// a core alone falls on a busy machine), asleep in their time on a core.
TEST(Server, StaysAwakeAfterAnAnswerWhileTheClientAsksAgainSoon) {
  ServerOptions options;
  // Well above the time the test takes between an answer and its next request (the measure
  // below), so that a busy machine does not make a quick client look paused.
  options.awake_after_answer = 1s;
  RunningServer server(options);
  RawClient c(server.port());
  ASSERT_TRUE(c.connected());
  struct Step {
    std::chrono::milliseconds pause_before;  // after the last answer
    bool awake;
  };
  const Step steps[] = {{0ms, true}, {1500ms, false}, {0ms, true}, {0ms, true}};
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    std::this_thread::sleep_for(steps[i].pause_before);
    ASSERT_TRUE(c.send(get_request("/hello")));
    ASSERT_EQ(status_of(c.read_until("Hello, World!", 5s)), 200);
    const auto ran_before = test_support::thread_run_time("runtime");
    const auto runnable_before = test_support::thread_runnable_time("runtime");
    std::this_thread::sleep_for(200ms);
    if (steps[i].awake) EXPECT_GE(test_support::thread_runnable_time("runtime") - runnable_before, 20ms);
    else EXPECT_LT(test_support::thread_run_time("runtime") - ran_before, 10ms);
  }
}

// The runtime threads' time on a core between the answers, in cores, while a client asks for
// `target` on one connection every millisecond for `span`; each answer ends with `last`.
double run_share_while_asked_every_ms(std::uint16_t port, const std::string& target, std::string_view last,
                                      std::chrono::milliseconds span) {
  if (!test_support::wait_until_quiet("runtime")) return -1;  // an earlier period still polling
  RawClient c(port);
  if (!c.connected()) return -1;
  test_support::RunTimeBetweenAnswers between("runtime");
  const auto start = std::chrono::steady_clock::now();
  for (auto next = start; next < start + span; next += 1ms) {
    std::this_thread::sleep_until(next);
    between.asking();
    if (!c.send(get_request(target)) || status_of(c.read_until(last, 5s)) == 0) return -1;
    between.answered();
  }
  return between.share();
}

// Only answers the handler marks keep a loop awake, and however often a client asks for them,
// the polling stays within the runtime's bound (a quarter of a core); answers it does not mark
// (a refusal) leave the loop asleep between requests.
TEST(Server, KeepsItsLoopAwakeOnlyAfterMarkedAnswersAndWithinABound) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The sanitized build's own work after each answer (a few hundred microseconds on a busy
  // machine) takes as much of the pauses as the polling this measures.
  GTEST_SKIP() << "measured in the release build only";
#endif
#endif
  ServerOptions options;
  options.awake_after_answer = 2ms;
  RunningServer server(options);
  struct Case {
    std::string target;
    std::string last;
    double most_share;
  };
  // The bound is a quarter of a core; a busy machine adds its own scheduling to what is measured
  // between the answers, so the marked answers are held under three quarters of a core (without
  // the bound, a whole one).
  const Case cases[] = {{"/refused", "\r\n\r\n", 0.1}, {"/hello", "Hello, World!", 0.75}};
  for (const auto& c : cases) {
    const double share = run_share_while_asked_every_ms(server.port(), c.target, c.last, 2s);
    EXPECT_GE(share, 0) << c.target;
    EXPECT_LT(share, c.most_share) << c.target;
  }
}

// Clients that all connect at once are taken together, each on whichever loop it was given, and
// every one of them is answered, more than once on its connection.
TEST(Server, AnswersEveryClientOfABurstOfConnections) {
  RunningServer server;
  constexpr int kClients = 200;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected()) << i;
  }
  for (int round = 0; round < 2; ++round) {
    for (auto& c : clients) ASSERT_TRUE(c->send(get_request("/hello")));
    int answered = 0;
    for (auto& c : clients) answered += c->read_until("Hello, World!", 10s).ends_with("Hello, World!");
    EXPECT_EQ(answered, kClients) << "round " << round;
  }
}

TEST(Server, StreamsBodiesWithALengthOrChunked) {
  RunningServer server;
  for (const std::string query : {"?sized", ""}) {
    const auto a = curl_get(url(server, "/count/300001" + query));
    ASSERT_EQ(a.code, CURLE_OK) << query;
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, std::string(300001, 'x')) << query;
  }
  RawClient c(server.port());
  c.send(get_request("/count/5", "", false));
  const auto raw = c.read_until_close(5s);
  EXPECT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw;
}

// A body whose source lends its buffer is written from there, over plain TCP and over TLS; a
// source that ends before the announced length ends the connection, so the client sees it short.
TEST(Server, WritesALentBodyWholeAndEndsAShortOne) {
  PlainAndTls servers;
  for (const auto* server : {&servers.plain, &servers.tls}) {
    const bool secure = server == &servers.tls;
    const auto at = [&](std::string_view path) { return servers.url(*server, path); };
    const std::string ca_file = servers.ca_file(*server);
    for (const std::size_t n : {1u, 4096u, 40000u, 300001u, 1u << 20}) {
      const auto a = curl_get(at("/limited/" + std::to_string(n)), ca_file);
      EXPECT_EQ(a.code, CURLE_OK) << n << (secure ? " over TLS " : " ") << a.body.size();
      EXPECT_TRUE(a.body == lent_body(n))
          << n << (secure ? " over TLS: " : ": ") << a.body.size() << " bytes";
    }
    const auto cut = curl_get(at("/limited/300001?short"), ca_file);
    EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE) << (secure ? "over TLS" : "plain");
    EXPECT_TRUE(cut.body == lent_body(150000)) << cut.body.size() << " bytes";
  }
}

// A body that names its file goes from the file to a plain socket without being read, whole or
// from an offset, and is read through its buffer over TLS; a file that ends before the announced
// length ends the connection, so the client sees the body short.
TEST(Server, SendsABodyFromItsFileOverPlainTcpAndReadsItForTls) {
  PlainAndTls servers;
  const std::string whole = lent_body(kFileSize);
  struct Case {
    std::uint64_t at, n;
    std::string query;
    CURLcode code;
    std::size_t delivered;  // bytes from `at`
  };
  const Case cases[] = {
      {0, kFileSize, "", CURLE_OK, kFileSize},
      {0, 1, "", CURLE_OK, 1},
      {1'000'001, 2'000'000, "", CURLE_OK, 2'000'000},
      {kFileSize - 10, 10, "", CURLE_OK, 10},
      {kFileSize - 10, 1000, "", CURLE_PARTIAL_FILE, 10},
      {0, 0, "", CURLE_OK, 0},
  };
  for (const auto* server : {&servers.plain, &servers.tls}) {
    const bool secure = server == &servers.tls;
    for (const auto& c : cases) {
      const std::string target = "/file/" + std::to_string(c.at) + "/" + std::to_string(c.n) + c.query;
      const std::string label = target + (secure ? " over TLS" : " plain");
      g_file_reads = 0;
      const auto a = curl_get(servers.url(*server, target), servers.ca_file(*server));
      EXPECT_EQ(a.code, c.code) << label;
      EXPECT_TRUE(a.body == whole.substr(c.at, c.delivered)) << label << ": " << a.body.size() << " bytes";
      if (!secure && c.query.empty()) {
        EXPECT_EQ(g_file_reads, 0) << label << ": read, not sent from the file";
      }
      if (secure && c.n > 0) {
        EXPECT_GT(g_file_reads, 0) << label;
      }
    }
  }
}

// Requests sent all at once on one connection, whose client reads only after the last: each
// answer's head is written while the body before it may still fill the socket, and every answer
// arrives whole, in order, with its head once.
TEST(Server, AnswersPipelinedFileRequestsWholeAndInOrder) {
  RunningServer server;
  const std::string whole = lent_body(kFileSize);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> asked = {
      {0, kFileSize}, {5, 1}, {1'000'000, 2'000'000}, {0, kFileSize}, {kFileSize - 1, 1}};
  RawClient c(server.port());
  ASSERT_TRUE(c.connected());
  std::string requests;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& [at, n] = asked[i];
    requests +=
        get_request("/file/" + std::to_string(at) + "/" + std::to_string(n), "", i + 1 < asked.size());
  }
  ASSERT_TRUE(c.send(requests));
  const std::string got = c.read_until_close(20s);
  std::string_view rest = got;
  for (const auto& [at, n] : asked) {
    const std::string label = std::to_string(at) + "+" + std::to_string(n);
    ASSERT_EQ(status_of(rest), 200) << label;
    const auto head_end = rest.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string_view::npos) << label;
    const std::string_view head = rest.substr(0, head_end);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(n)), std::string_view::npos)
        << label << ": " << head;
    const std::string_view body = rest.substr(head_end + 4, n);
    EXPECT_TRUE(body == std::string_view(whole).substr(at, n)) << label << ": " << body.size() << " bytes";
    rest.remove_prefix(std::min(rest.size(), head_end + 4 + n));
  }
  EXPECT_TRUE(rest.empty()) << rest.size() << " bytes after the last answer";
}

// HEAD goes to the GET route and gets its head alone; the connection then serves the next request.
TEST(Server, AnswersHeadWithTheHeadOfTheGetAnswer) {
  RunningServer server;
  RawClient c(server.port());
  ASSERT_TRUE(c.connected());
  const std::pair<std::string, std::string> cases[] = {
      {"/hello", "Content-Length: 13\r\n"},
      {"/count/300001?sized", "Content-Length: 300001\r\n"},
      {"/count/5", "Transfer-Encoding: chunked\r\n"},
  };
  for (const auto& [target, field] : cases) {
    ASSERT_TRUE(c.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto head = c.read_until("\r\n\r\n", 5s);
    EXPECT_EQ(status_of(head), 200) << target;
    EXPECT_NE(head.find(field), std::string::npos) << target << ": " << head;
  }
  ASSERT_TRUE(c.send(get_request("/hello", "", false)));
  const auto rest = c.read_until_close(5s);
  EXPECT_EQ(rest.rfind("HTTP/1.1 200", 0), 0u) << "no body bytes came before the next answer: " << rest;
  EXPECT_EQ(body_of(rest), "Hello, World!");
  RawClient post(server.port());
  post.send("HEAD /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(post.read_until_close(5s)), 405);
}

// Bad input never ends the server: each case is followed by a good request on a new connection.
TEST(Server, BadInputGetsAnAnswerOrAClosedConnectionAndTheServerGoesOn) {
  ServerOptions options;
  options.header_timeout = 300ms;
  options.body_timeout = 2s;
  RunningServer server(options);
  const std::string big_header = "X-Big: " + std::string(20000, 'a') + "\r\n";
  const std::string past_limit = std::to_string(2 * 1024 * 1024 + 1);
  struct Case {
    std::string name;
    std::string bytes;
    bool close_write;  // the client stops sending after its bytes
    int status;        // 0: the connection ends without an answer
  };
  const Case cases[] = {
      {"truncated request line", "GET /hel", true, 0},
      {"truncated header", "GET /hello HTTP/1.1\r\nHost: x\r\n", true, 0},
      {"slow client never ends its header", "GET /hello HTTP/1.1\r\nHost: x\r\n", false, 0},
      {"garbage request line", "NOT HTTP AT ALL\r\n\r\n", false, 400},
      {"bad header line", "GET /hello HTTP/1.1\r\nno colon here\r\n\r\n", false, 400},
      {"oversized header", get_request("/hello", big_header), false, 431},
      {"body past 2 MiB by length",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + past_limit + "\r\n\r\nab", false, 413},
      {"chunked body past 2 MiB",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n300000\r\n" +
           std::string(0x300000, 'z') + "\r\n0\r\n\r\n",
       false, 413},
      {"body shorter than its length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc",
       true, 400},
      // A timed-out connection is closed at once: no answer reaches it.
      {"slow body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", false, 0},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    ASSERT_TRUE(client.connected()) << c.name;
    client.send(c.bytes);
    if (c.close_write) client.close_write();
    const auto got = client.read_until_close(5s);
    EXPECT_EQ(status_of(got), c.status) << c.name << ": " << got.substr(0, 200);
    EXPECT_TRUE(answers_hello(server.port())) << "after " << c.name;
  }
}

// A body whose end the server cannot know must not be read as no body: its bytes would run as the
// next request on the connection (here a GET of /count/7, whose answer must never come).
TEST(Server, RefusesABodyFramedByAnythingButAFinalChunkedAndCloses) {
  RunningServer server;
  const std::string smuggled = "GET /count/7 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string chunk = "5\r\nabcde\r\n0\r\n\r\n";
  struct Case {
    std::string fields;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: gzip\r\n", smuggled, 400},
      {"Transfer-Encoding: chunked, gzip\r\n", smuggled, 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", smuggled, 400},
      {"Transfer-Encoding: chunked, chunked\r\n", chunk + smuggled, 400},
      {"Transfer-Encoding: ,\r\n", smuggled, 400},
      {"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", "abcde" + smuggled, 400},
      {"Transfer-Encoding: gzip, chunked\r\n", chunk + smuggled, 501},
      {"Transfer-Encoding: x-custom\r\nTransfer-Encoding: chunked\r\n", chunk + smuggled, 501},
  };
  for (const auto& c : cases) {
    RawClient client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\n" + c.fields + "\r\n" + c.body);
    const auto got = client.read_until_close(5s);
    EXPECT_EQ(status_of(got), c.status) << c.fields << got;
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << c.fields << ": one answer, then closed: " << got;
  }
  // HTTP/1.0 has no transfer codings: its framing is faulty whatever it names.
  RawClient old(server.port());
  old.send("POST /echo HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk);
  EXPECT_EQ(status_of(old.read_until_close(5s)), 400);

  // A final chunked alone, in any letter case and with empty list elements, is read as it is.
  for (const std::string coding : {"chunked", "Chunked", " , chunked ,"}) {
    RawClient client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding + "\r\n\r\n" + chunk);
    const auto got = client.read_until("abcde", 5s);
    EXPECT_EQ(status_of(got), 200) << coding << ": " << got;
    EXPECT_EQ(body_of(got), "abcde") << coding;
  }
}

// A client that waits for the interim answer before it sends its body gets it, and then its answer.
TEST(Server, AnswersExpectContinueBeforeReadingTheBody) {
  RunningServer server;
  for (const std::string framing : {"Content-Length: 5\r\n", "Transfer-Encoding: chunked\r\n"}) {
    RawClient client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-Continue\r\n" + framing + "\r\n");
    const auto interim = client.read_until("\r\n\r\n", 5s);
    EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n") << framing;
    client.send(framing.starts_with("Content") ? std::string("abcde")
                                               : std::string("5\r\nabcde\r\n0\r\n\r\n"));
    const auto got = client.read_until("abcde", 5s);
    EXPECT_EQ(status_of(got), 200) << framing << got;
    EXPECT_EQ(body_of(got), "abcde") << framing;
  }
  // No body to wait for, or one too large to read: the final answer comes at once.
  const std::pair<std::string, int> at_once[] = {
      {"Content-Length: 0\r\n", 200},
      {"Content-Length: " + std::to_string(2 * 1024 * 1024 + 1) + "\r\n", 413},
  };
  for (const auto& [framing, status] : at_once) {
    RawClient client(server.port());
    client.send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\n" + framing +
                "\r\n");
    const auto got = client.read_until_close(5s);
    EXPECT_EQ(status_of(got), status) << framing << got;
    EXPECT_EQ(got.find("100 Continue"), std::string::npos) << framing;
  }
}

TEST(Server, GracefulShutdownFinishesTheRequestInProgressThenCloses) {
  RunningServer server;
  RawClient idle(server.port());
  idle.send(get_request("/hello"));
  idle.read_until("Hello, World!", 5s);
  RawClient busy(server.port());
  const int started = g_slow_started.load();
  busy.send(get_request("/slow"));
  for (int i = 0; i < 1000 && g_slow_started.load() == started; ++i) std::this_thread::sleep_for(5ms);
  auto result = server.stop(5s);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(body_of(busy.read_until_close(5s)), "late");
  EXPECT_EQ(idle.read_until_close(5s), "");  // closed without another byte
  EXPECT_TRUE(server.handle()->is_shut_down());
}

TEST(Server, HardShutdownClosesAnAnswerThatOutlastsTheGrace) {
  RunningServer server;
  RawClient reader(server.port());
  reader.send(get_request("/endless"));
  reader.read_until("xxxx", 5s);
  const auto begun = std::chrono::steady_clock::now();
  auto result = server.stop(100ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 3s);
  reader.read_until_close(5s);  // ends: the server closed it
}

TEST(Server, ANewPassServesTheSamePortAfterAShutdown) {
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener.has_value());
  for (int pass = 0; pass < 2; ++pass) {
    auto handle = std::make_shared<ServerHandle>();
    auto task = runtime::spawn(serve(*listener, test_routes(), handle));
    ASSERT_TRUE(wait_until_listening(listener->port()));
    EXPECT_TRUE(answers_hello(listener->port())) << "pass " << pass;
    handle->shutdown(100ms);
    auto joined = runtime::block_on(task.join());
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE(joined->has_value());
  }
  // The port stays held between passes.
  EXPECT_FALSE(LoopbackListener::bind(listener->port()).has_value());
}

// GET /hello over a connection to `address`:port, the whole answer (empty when none came).
std::string hello_at(const std::string& address, std::uint16_t port) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address(address), port}, ec);
  if (ec) return "";
  boost::asio::write(socket, boost::asio::buffer(get_request("/hello", "", false)), ec);
  std::string answer;
  boost::asio::read(socket, boost::asio::dynamic_buffer(answer), ec);
  return answer;
}

// A client that resolves "localhost" may connect to either loopback address: the port is held on
// both from the bind on, between passes too, and each pass serves both.
TEST(LoopbackListener, HoldsItsPortOnBothLoopbackAddressesAndServesBoth) {
  if (!test_support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  auto listener = LoopbackListener::bind(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
  const auto port = listener->port();
  const auto nobody_else_listens = [port](const char* when) {
    for (const auto address : {test_support::Loopback::V4, test_support::Loopback::V6}) {
      test_support::LoopbackSquatter other(address, port);
      EXPECT_FALSE(other.held()) << "another program listens on " << name_of(address) << " " << when;
    }
  };
  nobody_else_listens("before the first pass");
  for (int pass = 0; pass < 2; ++pass) {
    auto handle = std::make_shared<ServerHandle>();
    auto task = runtime::spawn(serve(*listener, test_routes(), handle));
    ASSERT_TRUE(wait_until_listening(port));
    for (const std::string address : {"127.0.0.1", "::1"}) {
      const auto answer = hello_at(address, port);
      EXPECT_EQ(status_of(answer), 200) << address << " in pass " << pass << ": " << answer;
      EXPECT_EQ(body_of(answer), "Hello, World!") << address;
    }
    nobody_else_listens("while it serves");
    handle->shutdown(100ms);
    auto joined = runtime::block_on(task.join());
    ASSERT_TRUE(joined.has_value());
    EXPECT_TRUE(joined->has_value());
    nobody_else_listens("between passes");
  }
}

// A port is chosen only where both loopback addresses are free: a given port whose twin another
// program holds is refused, and the system's pick passes over such a port. In a network of the
// test's own, whose range of picked ports the test sets.
TEST(LoopbackListener, ChoosesOnlyAPortFreeOnBothLoopbackAddresses) {
  if (!test_support::has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  // The port another program holds. The system tries a bind's picks of odd ports first.
  constexpr std::uint16_t kTaken = 47001;
  struct Case {
    const char* name;
    test_support::Loopback taken;  // the address another program holds at kTaken
    std::uint16_t asked;           // 0: the system's pick
    std::uint16_t range_low;       // of the picked ports, up to kTaken
    std::uint16_t chosen;          // 0: none
    bool reuse = false;            // bound as a port listened on at once
  };
  const Case cases[] = {
      {"the given port's twin is held", test_support::Loopback::V6, kTaken, kTaken, 0},
      {"the given port's twin is held, bound for reuse", test_support::Loopback::V6, kTaken, kTaken, 0, true},
      {"the given port is held", test_support::Loopback::V4, kTaken, kTaken, 0},
      {"the only pick's twin is held", test_support::Loopback::V6, 0, kTaken, 0},
      {"a pick's twin is held", test_support::Loopback::V6, 0, kTaken - 1, kTaken - 1},
  };
  for (const auto& c : cases) {
    const auto why = test_support::in_own_network([&] {
      ASSERT_TRUE(test_support::set_picked_port_range(c.range_low, kTaken)) << c.name;
      test_support::LoopbackSquatter other(c.taken, kTaken);
      ASSERT_TRUE(other.held()) << c.name;
      auto chosen = LoopbackListener::bind(c.asked, c.reuse);
      if (c.chosen == 0) {
        ASSERT_FALSE(chosen.has_value()) << c.name << ": port " << chosen->port();
        if (c.taken == test_support::Loopback::V6 && c.asked != 0) {
          EXPECT_NE(chosen.error().to_string().find("[::1]"), std::string::npos)
              << chosen.error().to_string();
        }
      } else {
        ASSERT_TRUE(chosen.has_value()) << c.name << ": " << chosen.error().to_string();
        EXPECT_EQ(chosen->port(), c.chosen) << c.name;
      }
    });
    if (!why.empty()) GTEST_SKIP() << why;
  }
}

TEST(Server, WebSocketUpgradeRunsTheSessionWithTheLayersHeaders) {
  RunningServer server;
  RawClient c(server.port());
  c.send(get_request("/ws",
                     "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
  const auto handshake = c.read_until("\r\n\r\n", 5s);
  EXPECT_EQ(status_of(handshake), 101) << handshake;
  EXPECT_NE(handshake.find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
  EXPECT_NE(handshake.find("x-layer: seen"), std::string::npos) << handshake;
  EXPECT_EQ(c.read_until(std::string("\x89\x03\x01\x02\x03", 5), 5s), std::string("\x89\x03\x01\x02\x03", 5));
  // A masked text frame "hi" (mask 0), then the echo comes unmasked.
  c.send(std::string("\x81\x82\x00\x00\x00\x00hi", 8));
  EXPECT_EQ(c.read_until("echo:hi", 5s), std::string("\x81\x07", 2) + "echo:hi");
  c.send(std::string("\x88\x80\x00\x00\x00\x00", 6));
  EXPECT_EQ(c.read_until_close(5s).substr(0, 1), "\x88");

  RawClient plain(server.port());
  plain.send(get_request("/ws", "", false));
  EXPECT_EQ(status_of(plain.read_until_close(5s)), 400);
}

namespace websocket = boost::beast::websocket;

// A client session with the /ws route over `ws` (connected, not yet upgraded): the handshake
// with the layer's header, the session's Ping, the echo of a short message and of one that
// takes many reads and writes of the connection, then the closing handshake, which ends the
// connection cleanly on both sides (over TLS, with the TLS shutdown of each).
template <class Stream>
void expect_echo_session(websocket::stream<Stream>& ws) {
  websocket::response_type answer;
  ws.handshake(answer, "localhost", "/ws");
  EXPECT_EQ(answer.result_int(), 101);
  EXPECT_EQ(answer["x-layer"], "seen");
  std::string pinged;
  ws.control_callback([&](websocket::frame_type kind, boost::beast::string_view payload) {
    if (kind == websocket::frame_type::ping) pinged = std::string(payload);
  });
  std::string long_text(300000, 'a');
  for (std::size_t i = 0; i < long_text.size(); i += 7) long_text[i] = static_cast<char>('b' + i % 20);
  for (const std::string& text : {std::string("hi"), long_text}) {
    ws.text(true);
    ws.write(boost::asio::buffer(text));
    boost::beast::flat_buffer got;
    ws.read(got);
    EXPECT_TRUE(ws.got_text());
    const std::string echo = boost::beast::buffers_to_string(got.data());
    EXPECT_EQ(echo.size(), text.size() + 5);
    EXPECT_TRUE(echo == "echo:" + text) << "the echo of " << text.size() << " bytes differs";
  }
  EXPECT_EQ(pinged, std::string("\x01\x02\x03", 3));
  boost::system::error_code ec;
  ws.close(websocket::close_code::normal, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(Server, WebSocketEchoesAndClosesCleanlyForARealClient) {
  RunningServer server;
  boost::asio::io_context io;
  websocket::stream<boost::asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  expect_echo_session(ws);
}

TEST(TlsServer, WebSocketEchoesAndClosesCleanlyOverTls) {
  const auto ca = test_http::TestCa::create();
  const auto identity = ca.localhost();
  auto config = TlsConfig::build(identity.cert_chain_pem, identity.key_pem);
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  RunningServer server({}, *config);

  boost::asio::io_context io;
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  context.load_verify_file(ca.ca_file().string());
  websocket::stream<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> ws(io, context);
  auto& tls = ws.next_layer();
  tls.set_verify_mode(boost::asio::ssl::verify_peer);
  tls.set_verify_callback(boost::asio::ssl::host_name_verification("localhost"));
  ASSERT_EQ(SSL_set_tlsext_host_name(tls.native_handle(), "localhost"), 1);
  tls.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), server.port()});
  tls.handshake(boost::asio::ssl::stream_base::client);
  expect_echo_session(ws);
}

// The suite a client limited to `suites` agrees on with the server (TLS 1.2 only unless `tls13`),
// or "" when the handshake fails.
std::string agreed_suite(std::uint16_t port, const test_http::TestCa& ca, const char* suites, bool tls13) {
  boost::asio::io_context io;
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  context.load_verify_file(ca.ca_file().string());
  SSL_CTX* native = context.native_handle();
  EXPECT_EQ(SSL_CTX_set_max_proto_version(native, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION), 1);
  if (tls13) {
    EXPECT_EQ(SSL_CTX_set_ciphersuites(native, suites), 1) << suites;
  } else {
    // Only the named suite, whatever this OpenSSL's security level leaves out by default.
    EXPECT_EQ(SSL_CTX_set_cipher_list(native, (std::string(suites) + ":@SECLEVEL=0").c_str()), 1) << suites;
  }
  boost::asio::ssl::stream<tcp::socket> tls(io, context);
  tls.set_verify_mode(boost::asio::ssl::verify_peer);
  SSL_set_tlsext_host_name(tls.native_handle(), "localhost");
  tls.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::system::error_code ec;
  tls.handshake(boost::asio::ssl::stream_base::client, ec);
  return ec ? "" : SSL_get_cipher_name(tls.native_handle());
}

// Over TLS 1.2 the server agrees only on forward-secret AEAD suites, for an EC and an RSA
// certificate alike; a client that offers nothing else gets no connection. TLS 1.3 is as it was.
TEST(TlsServer, OffersForwardSecretAeadSuitesOnly) {
  using KeyType = test_http::IssueOptions::KeyType;
  const auto ca = test_http::TestCa::create();
  const struct {
    KeyType key;
    const char* suite;
    bool agreed;
    bool tls13 = false;
  } cases[] = {
      {KeyType::EcP256, "ECDHE-ECDSA-AES128-GCM-SHA256", true},
      {KeyType::EcP256, "ECDHE-ECDSA-AES256-GCM-SHA384", true},
      {KeyType::EcP256, "ECDHE-ECDSA-CHACHA20-POLY1305", true},
      {KeyType::EcP256, "ECDHE-ECDSA-AES128-SHA256", false},
      {KeyType::EcP256, "ECDHE-ECDSA-AES256-SHA384", false},
      {KeyType::EcP256, "ECDHE-ECDSA-AES128-SHA", false},
      {KeyType::Rsa2048, "ECDHE-RSA-AES128-GCM-SHA256", true},
      {KeyType::Rsa2048, "ECDHE-RSA-AES256-GCM-SHA384", true},
      {KeyType::Rsa2048, "ECDHE-RSA-CHACHA20-POLY1305", true},
      {KeyType::Rsa2048, "ECDHE-RSA-AES128-SHA256", false},
      {KeyType::Rsa2048, "ECDHE-RSA-AES256-SHA", false},
      {KeyType::Rsa2048, "AES128-SHA", false},
      {KeyType::Rsa2048, "AES128-SHA256", false},
      // AEAD, but without forward secrecy.
      {KeyType::Rsa2048, "AES128-GCM-SHA256", false},
      {KeyType::EcP256, "TLS_AES_128_GCM_SHA256", true, true},
      {KeyType::Rsa2048, "TLS_CHACHA20_POLY1305_SHA256", true, true},
  };
  for (const KeyType key : {KeyType::EcP256, KeyType::Rsa2048}) {
    test_http::IssueOptions options;
    options.dns_names = {"localhost"};
    options.key_type = key;
    const auto identity = ca.issue(options);
    auto config = TlsConfig::build(identity.cert_chain_pem, identity.key_pem);
    ASSERT_TRUE(config.has_value()) << config.error().to_string();
    RunningServer server({}, *config);
    for (const auto& c : cases) {
      if (c.key != key) continue;
      EXPECT_EQ(agreed_suite(server.port(), ca, c.suite, c.tls13), c.agreed ? c.suite : "") << c.suite;
    }
  }
}

// One TLS connection kept alive for answers of every kind in turn: file bodies whole and in
// ranges, lent bodies, held and streamed ones; each arrives byte for byte, so the records of one
// answer never spill into the next and the connection reads and writes on after each.
TEST(TlsServer, AnswersFileRangesAndOtherBodiesInTurnOnOneConnection) {
  const auto ca = test_http::TestCa::create();
  RunningServer server({}, PlainAndTls::config(ca));
  test_http::TlsClient client(server.port(), "localhost", ca.ca_file());
  const std::string whole = lent_body(kFileSize);
  const auto file = [](std::uint64_t at, std::uint64_t n) {
    return "/file/" + std::to_string(at) + "/" + std::to_string(n);
  };
  const std::pair<std::string, std::string> asked[] = {
      {file(0, kFileSize), whole},
      {"/hello", "Hello, World!"},
      {file(1'000'001, 1'048'576), whole.substr(1'000'001, 1'048'576)},
      {file(kFileSize - 1, 1), whole.substr(kFileSize - 1)},
      {file(12345, 0), ""},
      {"/limited/300001", lent_body(300001)},
      {"/count/300001?sized", std::string(300001, 'x')},
      {file(16384 - 7, 16384 * 3 + 1), whole.substr(16384 - 7, 16384 * 3 + 1)},
      {file(0, kFileSize), whole},
  };
  for (const auto& [target, body] : asked) {
    const auto a = client.get(target);
    EXPECT_EQ(a.status, 200) << target;
    EXPECT_TRUE(a.body == body) << target << ": " << a.body.size() << " bytes of " << body.size();
  }
}

// A client that asks for a long body and then reads nothing: after the write timeout the server
// gives up and closes, plain and over TLS, instead of holding the connection for ever.
TEST(Server, CutsOffAPeerThatStopsReadingAfterTheWriteTimeout) {
  ServerOptions options;
  options.write_timeout = 300ms;
  const auto ca = test_http::TestCa::create();
  RunningServer plain(options);
  RunningServer tls(options, PlainAndTls::config(ca));
  // Far more than the socket buffers on both sides hold.
  constexpr std::size_t kLong = 48u << 20;
  for (const auto* server : {&plain, &tls}) {
    const bool secure = server == &tls;
    PacedClient client(server->port(), secure ? &ca : nullptr, 16 * 1024);
    client.send(get_request("/limited/" + std::to_string(kLong), "", false));
    std::this_thread::sleep_for(1500ms);
    const std::size_t got = client.read_to_end();
    EXPECT_GT(got, 0u) << (secure ? "over TLS" : "plain");
    EXPECT_LT(got, kLong) << (secure ? "over TLS" : "plain") << ": the whole body came";
    EXPECT_TRUE(answers_hello(plain.port()));
  }
}

// A client that leaves in the middle of a body, file or lent, plain or over TLS: the server
// ends that answer and serves on, and a graceful shutdown finds no connection left behind.
TEST(Server, ServesOnAfterAClientLeavesInTheMiddleOfABody) {
  PlainAndTls servers;
  const std::string whole = lent_body(kFileSize);
  for (const auto* server : {&servers.plain, &servers.tls}) {
    const bool secure = server == &servers.tls;
    for (const std::string& target :
         {"/file/0/" + std::to_string(kFileSize), std::string("/limited/8388608")}) {
      const std::string label = target + (secure ? " over TLS" : " plain");
      {
        PacedClient client(server->port(), secure ? &servers.ca : nullptr);
        client.send(get_request(target));
        const std::string start = client.read(100000);
        ASSERT_EQ(start.size(), 100000u) << label;
        EXPECT_EQ(status_of(start), 200) << label;
      }
      const auto a =
          curl_get(servers.url(*server, "/file/0/" + std::to_string(kFileSize)), servers.ca_file(*server));
      EXPECT_EQ(a.code, CURLE_OK) << label;
      EXPECT_TRUE(a.body == whole) << label << ": " << a.body.size() << " bytes";
    }
  }
  for (auto* server : {&servers.plain, &servers.tls}) {
    const auto stopped = server->stop(10s);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->has_value());
  }
}

TEST(TlsServer, EachHandshakeTakesTheCurrentContext) {
  const auto first_ca = test_http::TestCa::create();
  const auto second_ca = test_http::TestCa::create();
  const auto first = first_ca.localhost();
  auto config = TlsConfig::build(first.cert_chain_pem, first.key_pem);
  ASSERT_TRUE(config.has_value()) << config.error().to_string();
  RunningServer server({}, *config);
  const auto hello = url(server, "/hello", "https", "localhost");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> kept_handle(curl_easy_init(), curl_easy_cleanup);
  CURL* kept = kept_handle.get();
  auto a = curl_get(kept, hello, first_ca.ca_file().string());
  ASSERT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);
  EXPECT_EQ(a.body, "Hello, World!");

  const auto second = second_ca.localhost();
  ASSERT_TRUE((*config)->reload(second.cert_chain_pem, second.key_pem).has_value());
  EXPECT_EQ(curl_get(hello, first_ca.ca_file().string()).code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(curl_get(hello, second_ca.ca_file().string()).body, "Hello, World!");
  // The open connection goes on with the certificate it began with.
  a = curl_get(kept, hello, first_ca.ca_file().string());
  EXPECT_EQ(a.code, CURLE_OK) << curl_easy_strerror(a.code);

  EXPECT_FALSE((*config)->reload("not pem", second.key_pem).has_value());
  EXPECT_FALSE(TlsConfig::build(first.cert_chain_pem, second.key_pem).has_value());
  EXPECT_EQ(curl_get(hello, second_ca.ca_file().string()).body, "Hello, World!");
}

}  // namespace
}  // namespace http_server
