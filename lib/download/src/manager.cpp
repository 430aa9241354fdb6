#include "download/manager.hpp"

#include <boost/asio/this_coro.hpp>

#include "log/log.hpp"

namespace download {

namespace asio = boost::asio;

namespace {

constexpr const char* kLogTarget = "download::manager";
constexpr int kWorkerCount = 3;

template <class T>
using QueueResult = std::expected<T, QueueError>;

void log_failure(const QueueError& e) {
  if (e.kind() == QueueError::Kind::DatabaseFailure)
    AGENT_LOG_ERROR(kLogTarget, "", logging::debug_field("e", e));
}

// A requester that stopped waiting gets no reply; the command has taken effect all the same.
template <class T>
void reply(command::Reply<T>& to, QueueResult<T> result) {
  if (!result) log_failure(result.error());
  to.send(std::move(result));
}

bool was_running(ItemStatus status) {
  return status == ItemStatus::InProgress || status == ItemStatus::Paused;
}

// Carries out one command completely: queue operation, events, reply, work signal.
class CommandHandler {
 public:
  CommandHandler(ManagerShared& shared, WorkSignal& signal) : shared_(shared), signal_(signal) {}

  asio::awaitable<void> operator()(command::Add& c) {
    auto id = co_await shared_.queue.add(c.url, c.metadata);
    if (!id) {
      reply(c.reply, std::move(id));
      co_return;
    }
    DownloadEvent added = event::Added{*id};
    co_await shared_.dispatch_event(std::move(added));
    DownloadEvent pending = event::Pending{*id};
    co_await shared_.dispatch_event(std::move(pending));
    reply(c.reply, std::move(id));
    signal_.send({});
  }

  asio::awaitable<void> operator()(command::Remove& c) {
    auto item = co_await shared_.queue.remove(c.id);
    if (item) {
      if (was_running(item->status)) {
        DownloadEvent canceled = event::Canceled{c.id, *item};
        co_await shared_.dispatch_event(std::move(canceled));
      }
      DownloadEvent removed = event::Removed{c.id};
      co_await shared_.dispatch_event(std::move(removed));
    }
    reply(c.reply, std::move(item));
  }

  asio::awaitable<void> operator()(command::Resume& c) {
    auto moved = co_await shared_.queue.transition(c.id, ItemStatus::Pending);
    if (moved) {
      DownloadEvent pending = event::Pending{c.id};
      co_await shared_.dispatch_event(std::move(pending));
    }
    reply(c.reply, std::move(moved));
    signal_.send({});
  }

  asio::awaitable<void> operator()(command::Pause& c) {
    // The worker of a running item notices by itself and reports Paused.
    reply(c.reply, co_await shared_.queue.transition(c.id, ItemStatus::Paused));
  }

  asio::awaitable<void> operator()(command::Get& c) {
    reply(c.reply, co_await shared_.queue.get(c.id));
  }

  asio::awaitable<void> operator()(command::List& c) {
    reply(c.reply, co_await shared_.queue.list());
  }

 private:
  // Events are named before they are awaited: GCC 12 destroys temporaries of a co_await
  // expression twice.
  ManagerShared& shared_;
  WorkSignal& signal_;
};

}  // namespace

OpenError OpenError::no_parent_directory(std::filesystem::path dir) {
  return OpenError(Kind::NoParentDirectory,
                   "download directory has no parent: " + dir.string(),
                   "NoParentDirectory(" + logging::detail::quote(dir.string()) + ")");
}

OpenError OpenError::queue(db_util::Error error) {
  return OpenError(Kind::Queue, error.to_string(), "Queue(" + error.debug() + ")");
}

std::string OpenError::to_string() const { return text_; }
std::string OpenError::debug() const { return debug_; }

ManagerError ManagerError::from_queue(QueueError error) {
  return ManagerError(Kind::Queue, std::move(error));
}
ManagerError ManagerError::unavailable() { return ManagerError(Kind::Unavailable); }
ManagerError ManagerError::called_from_listener() {
  return ManagerError(Kind::CalledFromListener);
}

std::string ManagerError::to_string() const {
  switch (kind_) {
    case Kind::Queue: return queue_->to_string();
    case Kind::Unavailable: return "download manager unavailable";
    case Kind::CalledFromListener: return "download command called from a download listener";
  }
  return {};
}

std::string ManagerError::debug() const {
  switch (kind_) {
    case Kind::Queue: return "Queue(" + queue_->debug() + ")";
    case Kind::Unavailable: return "Unavailable";
    case Kind::CalledFromListener: return "CalledFromListener";
  }
  return {};
}

asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>> DownloadManager::create(
    std::filesystem::path dir, WorkerFactory workers, std::vector<DownloadListener> listeners) {
  std::filesystem::path named = dir;
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  if (!named.has_relative_path()) co_return std::unexpected(OpenError::no_parent_directory(dir));
  auto queue = co_await DownloadQueue::create(named.parent_path() / "queue.db");
  if (!queue) co_return std::unexpected(OpenError::queue(std::move(queue.error())));

  auto shared = std::make_shared<ManagerShared>(std::move(dir), std::move(*queue));
  // A registry no task dispatches from yet: subscribing cannot fail.
  for (auto& listener : listeners) (void)co_await shared->listeners.subscribe(std::move(listener));
  auto [commands, receiver] = runtime::channel<DownloadCommand>(1);
  auto loop = spawn_loop(shared, std::move(receiver), std::move(workers));
  co_return std::unique_ptr<DownloadManager>(
      new DownloadManager(std::move(shared), std::move(commands), std::move(loop)));
}

runtime::JoinHandle<void> DownloadManager::spawn_loop(std::shared_ptr<ManagerShared> shared,
                                                      runtime::Receiver<DownloadCommand> commands,
                                                      WorkerFactory workers) {
  return runtime::spawn(run(std::move(shared), std::move(commands), std::move(workers)));
}

std::vector<runtime::JoinHandle<void>> DownloadManager::spawn_workers(
    const std::shared_ptr<ManagerShared>& shared, const WorkSignal& signal,
    const runtime::CancellationToken& token, int first, int last, const WorkerFactory& workers) {
  std::vector<runtime::JoinHandle<void>> handles;
  for (int index = first; index < last; ++index)
    handles.push_back(workers(shared, signal.subscribe(), token));
  return handles;
}

asio::awaitable<void> DownloadManager::run(std::shared_ptr<ManagerShared> shared,
                                           runtime::Receiver<DownloadCommand> commands,
                                           WorkerFactory workers) {
  auto [signal, unused_receiver] = runtime::watch(std::monostate{});
  runtime::CancellationToken token;
  auto handles = spawn_workers(shared, signal, token, 0, kWorkerCount, workers);

  // Items left from an earlier run (reset to Pending at opening) are taken up without a command.
  auto count = co_await shared->queue.count();
  if (!count) log_failure(count.error());
  else if (*count != 0) signal.send({});

  CommandHandler handle(*shared, signal);
  while (auto next = co_await commands.receive()) {
    auto& command = *next;
    co_await std::visit([&](auto& c) { return handle(c); }, command);
  }

  // Every sender is gone: stop the workers where they are, without waiting for them.
  token.cancel();
  handles.clear();
}

asio::awaitable<void> DownloadManager::dispatch_event(const ManagerShared& shared,
                                                      DownloadEvent event) {
  co_await const_cast<ManagerShared&>(shared).dispatch_event(std::move(event));
}

template <class T>
asio::awaitable<std::expected<T, ManagerError>> DownloadManager::request(
    DownloadCommand command, runtime::OneshotReceiver<QueueResult<T>> reply) {
  auto ex = co_await asio::this_coro::executor;
  if (shared_->listeners.inside_dispatch(ex))
    co_return std::unexpected(ManagerError::called_from_listener());
  if (!co_await commands_.send(std::move(command)))
    co_return std::unexpected(ManagerError::unavailable());
  auto answer = co_await reply.receive();
  if (!answer) co_return std::unexpected(ManagerError::unavailable());
  if (!*answer) co_return std::unexpected(ManagerError::from_queue(std::move(answer->error())));
  if constexpr (std::is_void_v<T>) co_return std::expected<void, ManagerError>{};
  else co_return std::move(**answer);
}

asio::awaitable<std::expected<ItemId, ManagerError>> DownloadManager::add(url::Url url,
                                                                          Metadata metadata) {
  auto [tx, rx] = runtime::oneshot<QueueResult<ItemId>>();
  DownloadCommand command = command::Add{std::move(url), std::move(metadata), std::move(tx)};
  co_return co_await request<ItemId>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<Item, ManagerError>> DownloadManager::remove(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<Item>>();
  DownloadCommand command = command::Remove{id, std::move(tx)};
  co_return co_await request<Item>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<void, ManagerError>> DownloadManager::resume(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<void>>();
  DownloadCommand command = command::Resume{id, std::move(tx)};
  co_return co_await request<void>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<void, ManagerError>> DownloadManager::pause(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<void>>();
  DownloadCommand command = command::Pause{id, std::move(tx)};
  co_return co_await request<void>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<std::optional<Item>, ManagerError>> DownloadManager::get(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<std::optional<Item>>>();
  DownloadCommand command = command::Get{id, std::move(tx)};
  co_return co_await request<std::optional<Item>>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<std::vector<Item>, ManagerError>> DownloadManager::list() {
  auto [tx, rx] = runtime::oneshot<QueueResult<std::vector<Item>>>();
  DownloadCommand command = command::List{std::move(tx)};
  co_return co_await request<std::vector<Item>>(std::move(command), std::move(rx));
}

asio::awaitable<std::expected<std::optional<Item>, QueueError>> DownloadManager::read_item(
    ItemId id) const {
  co_return co_await shared_->queue.get(id);
}

asio::awaitable<EventListenerId> DownloadManager::subscribe(DownloadListener listener) {
  auto id = co_await shared_->listeners.subscribe(std::move(listener));
  if (id) co_return *id;
  AGENT_LOG_ERROR(kLogTarget, "listener not subscribed", logging::debug_field("e", id.error()));
  co_return EventListenerId{};
}

asio::awaitable<std::expected<void, ListenerError>> DownloadManager::unsubscribe(
    EventListenerId id) {
  co_return co_await shared_->listeners.unsubscribe(id);
}

}  // namespace download
