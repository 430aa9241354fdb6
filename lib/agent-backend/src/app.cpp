#include "agent_backend/app.hpp"

#include <mutex>
#include <vector>

#include "agent_backend/routes.hpp"
#include "base/private_dirs.hpp"
#include "cert/acquire.hpp"
#include "cert/download.hpp"
#include "certificate_start.hpp"
#include "content/data_dir_lock.hpp"
#include "download_listener.hpp"
#include "download_notices.hpp"
#include "event_channel.hpp"
#include "http_client/client.hpp"
#include "log/log.hpp"
#include "playback/offline_logs.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/watch.hpp"
#include "stray_downloads.hpp"

namespace agent_backend {
namespace {

using ServePass = std::function<boost::asio::awaitable<std::expected<void, http_server::ServeError>>(
    const http_server::LoopbackListener&, std::shared_ptr<http_server::ServerHandle>)>;
using PublishHandle = std::function<void(std::shared_ptr<http_server::ServerHandle>)>;

// The server tasks of the process, so the exit can stop them.
struct ServerTasks {
  std::mutex mutex;
  bool stopping = false;                         // under mutex
  std::vector<runtime::JoinHandle<void>> tasks;  // under mutex
  // Tasks that the stop aborts instead of awaiting: those without an end of their own (the
  // certificate acquisition and refresh), and the HTTP client's load ahead, still asleep.
  std::vector<runtime::JoinHandle<void>> endless;       // under mutex
  std::shared_ptr<http_server::ServerHandle> presence;  // under mutex
  // The started states: tasks that nobody awaits (the download notices, the listeners' work)
  // use theirs until the runtime ends, and the runtime's coroutines cannot end after that.
  std::vector<std::shared_ptr<AppState>> states;  // under mutex
};

ServerTasks& server_tasks() {
  static ServerTasks* tasks = new ServerTasks();  // lives until the process ends
  return *tasks;
}

bool stopping() {
  auto& t = server_tasks();
  std::lock_guard lock(t.mutex);
  return t.stopping;
}

void add_task(runtime::JoinHandle<void> task) {
  auto& t = server_tasks();
  std::lock_guard lock(t.mutex);
  t.tasks.push_back(std::move(task));
}

void keep_until_exit(std::shared_ptr<AppState> state) {
  auto& t = server_tasks();
  std::lock_guard lock(t.mutex);
  t.states.push_back(std::move(state));
}

void add_endless_task(runtime::JoinHandle<void> task) {
  auto& t = server_tasks();
  std::lock_guard lock(t.mutex);
  if (t.stopping) task.abort();
  t.endless.push_back(std::move(task));
}

// The claim on the data folder, held for the life of the process.
std::optional<content::DataDirLock>& data_dir_lock() {
  static auto* lock = new std::optional<content::DataDirLock>();  // lives until the process ends
  return *lock;
}

std::expected<void, InitError> lock_data_dir(const std::filesystem::path& data_dir) {
  // A folder that cannot be made fails the lock, with its reason.
  (void)base::create_private_directories(data_dir);
  auto lock = content::DataDirLock::acquire(data_dir);
  if (!lock) return std::unexpected(InitError(lock.error().to_string(), lock.error().debug()));
  data_dir_lock() = std::move(*lock);
  return {};
}

// The main servers' options. After an answer its route marks (the stream route's ranges), the
// connection's loop stays awake for its next request: a player asks for its next range as soon
// as it has read the last, and an idle core can take longer to wake than the answer takes to
// make. 2 ms covers a client reading a 2 MiB answer (the longest cut of the stream route) out
// of its socket.
http_server::ServerOptions main_server_options() {
  http_server::ServerOptions options;
  options.awake_after_answer = std::chrono::milliseconds(2);
  return options;
}

// Pass after pass on one port: a pass ends without error when its handle is shut down, and the
// next binds anew; a failed pass is logged and ends the task.
boost::asio::awaitable<void> serve_passes(http_server::LoopbackListener* held, std::uint16_t port,
                                          PublishHandle publish, ServePass pass) {
  std::optional<http_server::LoopbackListener> own;
  if (held == nullptr) {
    // Served at once; a restarted agent takes its fixed port back while the last run's
    // connections are still in TIME_WAIT.
    auto bound = http_server::LoopbackListener::bind(port, true);
    if (!bound) {
      AGENT_LOG_ERROR("agent_backend::app", "", logging::debug_field("e", bound.error()));
      co_return;
    }
    own = std::move(*bound);
    held = &*own;
  }
  while (true) {
    auto handle = std::make_shared<http_server::ServerHandle>();
    publish(handle);
    if (stopping()) co_return;
    auto served = co_await pass(*held, handle);
    if (!served) {
      AGENT_LOG_ERROR("agent_backend::app", "", logging::debug_field("e", served.error()));
      co_return;
    }
    if (stopping()) co_return;
  }
}

boost::asio::awaitable<void> serve_http(AppState& state, http_server::Handler router) {
  PublishHandle publish = [&state](std::shared_ptr<http_server::ServerHandle> h) {
    state.set_http_handle(std::move(h));
  };
  ServePass pass = [router](const http_server::LoopbackListener& l,
                            std::shared_ptr<http_server::ServerHandle> h) {
    return http_server::serve(l, router, std::move(h), main_server_options());
  };
  co_await serve_passes(state.http_listener(), state.http_port, std::move(publish), std::move(pass));
}

boost::asio::awaitable<void> serve_tls(AppState& state, std::shared_ptr<const http_server::TlsProvider> tls,
                                       http_server::Handler router) {
  PublishHandle publish = [&state](std::shared_ptr<http_server::ServerHandle> h) {
    state.set_tls_handle(std::move(h));
  };
  ServePass pass = [router, tls, &state](const http_server::LoopbackListener& l,
                                         std::shared_ptr<http_server::ServerHandle> h)
      -> boost::asio::awaitable<std::expected<void, http_server::ServeError>> {
    state.set_tls_serving(true);
    auto served = co_await http_server::serve_tls(l, router, tls, std::move(h), main_server_options());
    if (!served) state.set_tls_serving(false);
    co_return served;
  };
  co_await serve_passes(state.tls_listener(), state.tls_port, std::move(publish), std::move(pass));
}

boost::asio::awaitable<void> serve_hello_tls(std::shared_ptr<const http_server::TlsProvider> tls,
                                             http_server::Handler router) {
  PublishHandle publish = [](std::shared_ptr<http_server::ServerHandle> h) {
    auto& t = server_tasks();
    std::lock_guard lock(t.mutex);
    t.presence = std::move(h);
  };
  ServePass pass = [router, tls](const http_server::LoopbackListener& l,
                                 std::shared_ptr<http_server::ServerHandle> h) {
    return http_server::serve_tls(l, router, tls, std::move(h));
  };
  co_await serve_passes(nullptr, kPresencePort, std::move(publish), std::move(pass));
}

// The state once the backend has started. The download listeners are subscribed before the
// download workers start, so events can come before the state exists; the listener holds the
// state weakly, since the state holds the listener.
struct Started {
  bool done = false;
  std::weak_ptr<AppState> state;
};
using StartedSender = runtime::WatchSender<Started>;

// The download listener of the backend: turns a completed download into a content record. A
// download completed before the start has ended holds its dispatch until then.
boost::asio::awaitable<void> on_download_event(runtime::WatchReceiver<Started> started,
                                               download::DownloadEvent event) {
  if (!std::holds_alternative<download::event::Completed>(event)) co_return;
  while (!started.borrow().done) {
    if (!co_await started.changed()) co_return;
  }
  if (auto state = started.borrow().state.lock()) co_await file_completed_download(*state, std::move(event));
}

// Sends the offline playback logs that earlier runs left behind, once.
boost::asio::awaitable<void> offline_log_task(std::filesystem::path logs_dir) {
  auto sent = co_await playback::send_offline_playback_logs(logs_dir);
  if (!sent)
    AGENT_LOG_ERROR("agent_backend::app", "",
                    logging::display_field("e", playback::send_error_debug(sent.error())));
}

// Loads the HTTP client's library (libcurl and the ~25 libraries it brings) a second after the
// servers are up: the local server's first answers, which need none of it, keep the process's
// cores to themselves, and a later fetch from elsewhere finds it loaded. A fetch before that
// loads it at once, off its event loop.
boost::asio::awaitable<void> load_http_client_soon() {
  co_await runtime::sleep(std::chrono::seconds(1));
  http_client::start_loading_transport();
}

}  // namespace

boost::asio::awaitable<std::expected<std::shared_ptr<AppState>, InitError>> start_backend(
    std::string token, std::filesystem::path data_dir, AssetLookup assets) {
  // A second agent on the same folder would reset and claim the same downloads: it stops here,
  // before AppState::init opens the databases.
  if (auto locked = lock_data_dir(data_dir); !locked) co_return std::unexpected(std::move(locked).error());
  // The download listeners come with the manager's creation: items an earlier run left are
  // taken up at once, and none of their events may be lost.
  auto notices = download_notice_queue();
  auto started = std::make_shared<StartedSender>(runtime::watch(Started{}).first);
  std::vector<download::DownloadListener> listeners;
  listeners.emplace_back([started](download::DownloadEvent event) {
    return on_download_event(started->subscribe(), std::move(event));
  });
  listeners.push_back(std::move(notices.listener));
  auto built =
      co_await AppState::init(std::move(token), std::move(data_dir), std::move(assets), std::move(listeners));
  if (!built) co_return std::unexpected(std::move(built).error());
  auto& state = **built;
  keep_until_exit(*built);
  co_await playback::remove_unfinished_saves(state.logs_dir());
  co_await state.content_manager->remove_missing();
  // Before the servers start, so that no removal runs beside it.
  co_await remove_stray_downloads(state);
  co_await file_unfiled_downloads(state);
  co_await subscribe_content_event_broadcast(state);
  start_download_notices(state.download_manager, std::move(notices.waiting));
  started->send(Started{.done = true, .state = *built});
  add_task(runtime::spawn(serve_http(state, main_router(state, state.http_port))));
  add_endless_task(runtime::spawn(load_http_client_soon()));
  // The HTTPS servers wait for the certificate; the plain one serves meanwhile.
  add_endless_task(runtime::spawn(obtain_certificate_and_serve_tls(state)));
  runtime::spawn(offline_log_task(state.logs_dir()));
  co_return std::move(*built);
}

void start_tls_servers(AppState& state, cert::TlsServerConfig config, cert::CertBundle in_use) {
  add_task(runtime::spawn(serve_hello_tls(config.provider(), presence_router(state))));
  cert::StoreCertificate store = [&state](const cert::CertBundle& bundle) {
    state.set_certificate(stored_certificate(bundle));
  };
  add_endless_task(runtime::spawn(cert::refresh_certificate_task(
      cert::cache_file_path(state.data_dir), config, std::move(in_use), std::move(store))));
  add_task(runtime::spawn(serve_tls(state, config.provider(), main_router(state, state.tls_port))));
}

boost::asio::awaitable<void> stop_servers(std::shared_ptr<AppState> state, std::chrono::milliseconds grace) {
  auto& t = server_tasks();
  std::vector<runtime::JoinHandle<void>> tasks;
  std::shared_ptr<http_server::ServerHandle> presence;
  {
    std::lock_guard lock(t.mutex);
    t.stopping = true;
    tasks = std::move(t.tasks);
    presence = t.presence;
    for (auto& task : t.endless) task.abort();
  }
  state->http_handle()->shutdown(grace);
  state->tls_handle()->shutdown(grace);
  if (presence) presence->shutdown(grace);
  for (auto& task : tasks) co_await task.join();
}

boost::asio::awaitable<void> stop_backend(std::shared_ptr<AppState> state, std::chrono::milliseconds limit) {
  // Named before its co_await: GCC 12.2 mishandles the argument's copy inside the expression.
  auto servers = stop_servers(state);
  co_await std::move(servers);
  // Downloads first: their last progress may still be on its way into the queue.
  if (!co_await state->download_manager->close(limit))
    AGENT_LOG_ERROR("agent_backend", "the download queue was still in use when it closed");
  if (!co_await state->content_manager->pool().close(limit))
    AGENT_LOG_ERROR("agent_backend", "the content library was still in use when it closed");
}

}  // namespace agent_backend
