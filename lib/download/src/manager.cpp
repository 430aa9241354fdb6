/*
 * Turns the calls of a download manager into commands for a single loop, which carries them out
 * one by one against the queue, tells the listeners and answers through a oneshot channel. The
 * loop also owns the workers: it starts them, wakes them through a watch signal and cancels them
 * when the last command sender is gone. Plain reads such as read_item and stray_files go to the
 * queue directly. Closing must first drop the sender, then join the loop, then close the queue.
 */
#include "download/manager.hpp"

#include <boost/asio/this_coro.hpp>

#include "base/try.hpp"
#include "commands.hpp"
#include "download/stray_files.hpp"
#include "log/log.hpp"
#include "manager_shared.hpp"
#include "runtime/channel.hpp"
#include "worker.hpp"

namespace download {

namespace asio = boost::asio;

namespace detail {

// Dropped in this order: the loop's handle (detaching it), the command sender (ending the
// loop), the shared block.
struct ManagerState {
  // The command loop holds this block as well, so it stays alive until a detached loop has ended.
  std::shared_ptr<ManagerShared> shared;
  std::optional<runtime::Sender<DownloadCommand>> commands;  // none once closed
  runtime::JoinHandle<void> loop;
};

}  // namespace detail

namespace {

constexpr const char* kLogTarget = "download::manager";
constexpr int kWorkerCount = 3;

template <class T>
using QueueResult = std::expected<T, QueueError>;

void log_failure(const QueueError& e) {
  // Only database failures are logged; answers such as an unknown id are ordinary results for the
  // requester.
  if (e.is<QueueError::DatabaseFailure>()) AGENT_LOG_ERROR(kLogTarget, "", logging::debug_field("e", e));
}

// A requester that stopped waiting gets no reply; the command has taken effect all the same.
template <class T>
void reply(command::Reply<T>& to, QueueResult<T> result) {
  // Logged before the move, while the error is still in place.
  if (!result) log_failure(result.error());
  to.send(std::move(result));
}

bool was_running(ItemStatus status) {
  return status == ItemStatus::InProgress || status == ItemStatus::Paused;
}

// Carries out one command completely: queue operation, events, reply, work signal.
class CommandHandler {
 public:
  // Both references point into the frame of run, so a handler must not outlive it.
  CommandHandler(ManagerShared& shared, WorkSignal& signal) : shared_(shared), signal_(signal) {}

  asio::awaitable<void> operator()(command::Add& c) {
    auto id = co_await shared_.queue.add(c.url, c.metadata);
    // A failed insert tells the listeners nothing and wakes no worker.
    if (!id) {
      reply(c.reply, std::move(id));
      co_return;
    }
    DownloadEvent added = event::Added{*id};
    co_await shared_.dispatch_event(std::move(added));
    DownloadEvent pending = event::Pending{*id};
    co_await shared_.dispatch_event(std::move(pending));
    // Answered after both events, so by the time the requester learns the id the listeners have
    // dealt with Added and Pending.
    reply(c.reply, std::move(id));
    // The wake-up of this add comes last. The row is already Pending in the queue, though, so a
    // worker that is looking for work anyway may claim it sooner.
    signal_.send({});
  }

  asio::awaitable<void> operator()(command::Remove& c) {
    auto item = co_await shared_.queue.remove(c.id);
    if (item) {
      // An InProgress or Paused item reports Canceled and then Removed; one in another state, such
      // as Completed, reports Removed alone.
      if (was_running(item->status)) {
        shared_.mark_removed(c.id);
        // The item is copied into the event because the reply below still hands it to the
        // requester.
        DownloadEvent canceled = event::Canceled{c.id, *item};
        co_await shared_.dispatch_event(std::move(canceled));
      }
      DownloadEvent removed = event::Removed{c.id};
      co_await shared_.dispatch_event(std::move(removed));
    }
    reply(c.reply, std::move(item));
  }

  asio::awaitable<void> operator()(command::Resume& c) {
    // A run whose failure the page has heard of but the queue has not stored yet has ended: the
    // failure is stored here, then the resume, so that the press takes effect (or the request
    // fails while the disk is still full) instead of meeting an item still InProgress.
    if (shared_.failure_unstored(c.id)) {
      auto failed = co_await shared_.queue.transition(c.id, ItemStatus::Failed);
      // Other errors fall through on purpose: the worker's retry may have stored the failure in
      // the meantime, or the item may be gone. The move to Pending below then gives the answer
      // that counts.
      if (!failed && failed.error().is<QueueError::DatabaseFailure>()) {
        reply(c.reply, std::move(failed));
        co_return;
      }
    }
    auto moved = co_await shared_.queue.transition(c.id, ItemStatus::Pending);
    if (moved) {
      DownloadEvent pending = event::Pending{c.id};
      co_await shared_.dispatch_event(std::move(pending));
    }
    reply(c.reply, std::move(moved));
    // Sent whether or not the move succeeded; claim_next simply yields nothing when no item is
    // ready.
    signal_.send({});
  }

  asio::awaitable<void> operator()(command::Pause& c) {
    // The worker of a running item notices by itself and reports Paused.
    reply(c.reply, co_await shared_.queue.transition(c.id, ItemStatus::Paused));
  }

  asio::awaitable<void> operator()(command::Get& c) { reply(c.reply, co_await shared_.queue.get(c.id)); }

  asio::awaitable<void> operator()(command::List& c) { reply(c.reply, co_await shared_.queue.list()); }

 private:
  // Events are named before they are awaited: GCC 12 destroys temporaries of a co_await
  // expression twice.
  ManagerShared& shared_;
  WorkSignal& signal_;
};

std::vector<runtime::JoinHandle<void>> spawn_workers(const std::shared_ptr<ManagerShared>& shared,
                                                     const WorkSignal& signal,
                                                     const runtime::CancellationToken& token,
                                                     const WorkerFactory& workers) {
  std::vector<runtime::JoinHandle<void>> handles;
  for (int index = 0; index < kWorkerCount; ++index)
    handles.push_back(workers(shared, signal.subscribe(), token));
  return handles;
}

// The command loop: starts the workers, carries out each command, and cancels the workers once
// every sender of commands is gone.
asio::awaitable<void> run(std::shared_ptr<ManagerShared> shared, runtime::Receiver<DownloadCommand> commands,
                          WorkerFactory workers) {
  // Lives in this frame together with the token, so both last as long as the loop handles
  // commands.
  auto [signal, unused_receiver] = runtime::watch(std::monostate{});
  runtime::CancellationToken token;
  // The workers subscribe before the first signal is sent. A receiver counts the version current
  // at its subscription as seen, so a signal sent earlier would go unnoticed.
  auto handles = spawn_workers(shared, signal, token, workers);

  // Items left from an earlier run (reset to Pending at opening) are taken up without a command.
  auto count = co_await shared->queue.count();
  // The count covers rows of every status, so with three Completed items and no Pending one the
  // workers are woken and find nothing. If the count fails, the loop still goes on to serve
  // commands.
  if (!count) log_failure(count.error());
  else if (*count != 0) signal.send({});

  CommandHandler handle(*shared, signal);
  // One command is finished, events and reply included, before the next is received, so the steps
  // of two commands never mix. The wait yields nothing once the last sender is dropped, which ends
  // the loop.
  while (auto next = co_await commands.receive()) {
    auto& command = *next;
    // The handler works on a reference into next, which stays alive until the awaited handler is
    // done.
    co_await std::visit([&](auto& c) { return handle(c); }, command);
  }

  // Every sender is gone: stop the workers where they are, without waiting for them.
  token.cancel();
  handles.clear();
}

// Sends one command and waits for its answer, mapping each way it can fail to a ManagerError. The
// reply receiver must belong to the sender inside the command.
template <class T>
asio::awaitable<std::expected<T, ManagerError>> request(detail::ManagerState& state, DownloadCommand command,
                                                        runtime::OneshotReceiver<QueueResult<T>> reply) {
  auto ex = co_await asio::this_coro::executor;
  // A listener that waited here would block itself: the loop may be waiting for the dispatch, the
  // dispatch for the listener, and the listener for the loop's reply. Such a call is refused
  // before anything is sent.
  if (state.shared->listeners.inside_dispatch(ex))
    co_return std::unexpected(ManagerError::called_from_listener());
  if (!state.commands || !co_await state.commands->send(std::move(command)))
    co_return std::unexpected(ManagerError::unavailable());
  auto answer = co_await reply.receive();
  // No answer means that the reply sender was dropped unused, for example because the loop ended
  // before it reached the command.
  if (!answer) co_return std::unexpected(ManagerError::unavailable());
  if (!*answer) co_return std::unexpected(ManagerError::from_queue(std::move(answer->error())));
  // A void result has no value to move out, so the two cases need separate branches at compile
  // time.
  if constexpr (std::is_void_v<T>) co_return std::expected<void, ManagerError>{};
  else co_return std::move(**answer);
}

}  // namespace

asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>> create_manager(
    std::filesystem::path dir, WorkerFactory workers, std::vector<DownloadListener> listeners) {
  // A copy is trimmed for finding the database; the error and the shared block get the path as it
  // was given.
  std::filesystem::path named = dir;
  // A trailing slash leaves the file name empty, and parent_path would then only strip the slash.
  // For /data/files/ this step gives /data/files, whose parent /data holds queue.db, beside the
  // download directory and not inside it. A bare name such as files has an empty parent, so
  // queue.db lands in the working directory.
  if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
  // The root or an empty path has no relative part and so no directory beside it for the database.
  if (!named.has_relative_path()) co_return std::unexpected(OpenError::no_parent_directory(dir));
  AGENT_CO_ASSIGN_OR_RETURN(auto queue, co_await DownloadQueue::create(named.parent_path() / "queue.db"),
                            OpenError::queue);

  auto shared = std::make_shared<ManagerShared>(std::move(dir), std::move(queue));
  // A registry no task dispatches from yet: subscribing cannot fail.
  for (auto& listener : listeners) (void)co_await shared->listeners.subscribe(std::move(listener));
  auto [commands, receiver] = runtime::channel<DownloadCommand>(1);
  // The loop gets its own reference to the shared block and the receiving end. The sender stays
  // with the manager, whose lifetime thereby decides when the loop stops.
  auto loop = runtime::spawn(run(shared, std::move(receiver), std::move(workers)));
  co_return std::make_unique<DownloadManager>(std::unique_ptr<detail::ManagerState>(
      new detail::ManagerState{std::move(shared), std::move(commands), std::move(loop)}));
}

asio::awaitable<std::expected<std::unique_ptr<DownloadManager>, OpenError>> DownloadManager::create(
    std::filesystem::path dir, DownloadOptions options, std::vector<DownloadListener> listeners) {
  WorkerFactory workers = make_worker_factory(std::move(options));
  co_return co_await create_manager(std::move(dir), std::move(workers), std::move(listeners));
}

DownloadManager::DownloadManager(std::unique_ptr<detail::ManagerState> state) : state_(std::move(state)) {}

// Dropping the state ends the loop without waiting for it; close is the way to wait.
DownloadManager::~DownloadManager() = default;

// Ends the command loop, waits for it and then closes the queue, whose result is returned. The
// limit applies to the queue alone, not to the join, which lasts as long as the command in hand.
// The workers have been cancelled by then but not awaited. Commands that come later find no sender
// and get unavailable.
asio::awaitable<bool> DownloadManager::close(std::chrono::steady_clock::duration limit) {
  // The loop ends once its last sender is gone.
  state_->commands.reset();
  (void)co_await state_->loop.join();
  co_return co_await state_->shared->queue.close(limit);
}

const std::filesystem::path& DownloadManager::dir() const { return state_->shared->dir; }

asio::awaitable<std::expected<ItemId, ManagerError>> DownloadManager::add(url::Url url, Metadata metadata) {
  // The sending half travels inside the command and the receiving half stays with this call; the
  // other commands below follow the same pattern.
  auto [tx, rx] = runtime::oneshot<QueueResult<ItemId>>();
  DownloadCommand command = command::Add{std::move(url), std::move(metadata), std::move(tx)};
  co_return co_await request<ItemId>(*state_, std::move(command), std::move(rx));
}

asio::awaitable<std::expected<Item, ManagerError>> DownloadManager::remove(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<Item>>();
  DownloadCommand command = command::Remove{id, std::move(tx)};
  co_return co_await request<Item>(*state_, std::move(command), std::move(rx));
}

asio::awaitable<std::expected<void, ManagerError>> DownloadManager::resume(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<void>>();
  DownloadCommand command = command::Resume{id, std::move(tx)};
  co_return co_await request<void>(*state_, std::move(command), std::move(rx));
}

// Success means that the queue has stored Paused. The Paused event comes later, from the worker,
// once it has noticed and stopped.
asio::awaitable<std::expected<void, ManagerError>> DownloadManager::pause(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<void>>();
  DownloadCommand command = command::Pause{id, std::move(tx)};
  co_return co_await request<void>(*state_, std::move(command), std::move(rx));
}

// An unknown id is not an error here: the answer is an empty optional.
asio::awaitable<std::expected<std::optional<Item>, ManagerError>> DownloadManager::get(ItemId id) {
  auto [tx, rx] = runtime::oneshot<QueueResult<std::optional<Item>>>();
  DownloadCommand command = command::Get{id, std::move(tx)};
  co_return co_await request<std::optional<Item>>(*state_, std::move(command), std::move(rx));
}

asio::awaitable<std::expected<std::vector<Item>, ManagerError>> DownloadManager::list() {
  auto [tx, rx] = runtime::oneshot<QueueResult<std::vector<Item>>>();
  DownloadCommand command = command::List{std::move(tx)};
  co_return co_await request<std::vector<Item>>(*state_, std::move(command), std::move(rx));
}

// Goes past the command loop, so it neither waits behind other commands nor is refused inside a
// listener. That is also why it returns the queue's own error type.
asio::awaitable<std::expected<std::optional<Item>, QueueError>> DownloadManager::read_item(ItemId id) const {
  co_return co_await state_->shared->queue.get(id);
}

asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> DownloadManager::stray_files()
    const {
  auto found = co_await find_leftover_files(state_->shared->queue, state_->shared->dir);
  if (!found) co_return std::unexpected(std::move(found.error()));
  auto files = std::move(found->stray);
  // Callers get one list, with the stray files first and the unnamed media after them.
  files.insert(files.end(), found->unnamed_media.begin(), found->unnamed_media.end());
  co_return files;
}

asio::awaitable<std::expected<std::vector<std::filesystem::path>, QueueError>> DownloadManager::left_media(
    Item removed) const {
  co_return co_await find_left_media(state_->shared->queue, state_->shared->dir, std::move(removed));
}

asio::awaitable<EventListenerId> DownloadManager::subscribe(DownloadListener listener) {
  auto id = co_await state_->shared->listeners.subscribe(std::move(listener));
  // A failed subscription is only logged, and the caller receives a default-constructed id in
  // place of an error.
  if (id) co_return *id;
  AGENT_LOG_ERROR(kLogTarget, "listener not subscribed", logging::debug_field("e", id.error()));
  co_return EventListenerId{};
}

asio::awaitable<std::expected<void, ListenerError>> DownloadManager::unsubscribe(EventListenerId id) {
  co_return co_await state_->shared->listeners.unsubscribe(id);
}

}  // namespace download
