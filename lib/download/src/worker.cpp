// The download workers: claim, download, record the outcome.
#include "worker.hpp"

#include <csignal>
#include <mutex>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "download_item.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"

namespace download {
namespace {

namespace asio = boost::asio;
constexpr std::string_view kTarget = "download::manager";
// How soon a move to Failed that could not be stored is tried again: one small statement.
constexpr std::chrono::seconds kFailureRetryInterval{1};

// A file past the process's size limit is a failed write of one download (EFBIG), not the end
// of the process.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// download_item has recorded Completed with the final path, in one transaction with the rename.
asio::awaitable<void> record_completed(ManagerShared& shared, const Claim& claim) {
  DownloadEvent completed = event::Completed{claim.id()};
  co_await shared.dispatch_event(std::move(completed));
}

// The listeners hear of the failure even when the queue cannot record it (a full disk, say).
// The move to Failed is then tried again until it takes, so that once there is room the page
// has an item it can resume, without a restart; a command that changed the item meanwhile
// (paused, removed, or resumed: the command stores the failure itself) ends the tries, since
// the item is then no longer this run's to fail.
asio::awaitable<void> record_failed(ManagerShared& shared, const Claim& claim,
                                    const DownloadItemError& error) {
  const std::string text = error.to_string();
  auto moved = co_await shared.queue.transition(claim, ItemStatus::Failed);
  if (!moved && !moved.error().is<QueueError::DatabaseFailure>()) {
    AGENT_LOG_INFO(kTarget, fmt::format("download {} ended ({}), but a command had changed the item: {}",
                                        claim.id(), text, moved.error().to_string()));
    co_return;
  }
  AGENT_LOG_ERROR(kTarget, fmt::format("download failed {}: {}", claim.id(), text));
  if (!moved) {
    AGENT_LOG_ERROR(kTarget, moved.error().to_string());
    shared.mark_failure_unstored(claim.id());
  }
  DownloadEvent failed = event::Failed{claim.id(), make_download_error(text)};
  co_await shared.dispatch_event(std::move(failed));
  while (!moved && moved.error().is<QueueError::DatabaseFailure>()) {
    co_await runtime::sleep(kFailureRetryInterval);
    moved = co_await shared.queue.transition(claim, ItemStatus::Failed);
  }
  shared.clear_failure_unstored(claim.id());
  if (!moved) AGENT_LOG_ERROR(kTarget, moved.error().to_string());
}

asio::awaitable<void> record_stopped(ManagerShared& shared, ItemId id) {
  auto item = co_await shared.queue.get(id);
  if (!item) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", item.error()));
    co_return;
  }
  if (*item && (*item)->status == ItemStatus::Paused) {
    DownloadEvent paused = event::Paused{id};
    co_await shared.dispatch_event(std::move(paused));
  }
}

// One claimed item, from its download file to its recorded outcome.
asio::awaitable<void> run_claimed(std::shared_ptr<ManagerShared> shared, ClaimedItem claimed,
                                  const DownloadOptions& options) {
  using namespace asio::experimental::awaitable_operators;
  const Claim& claim = claimed.claim;

  // The worker keeps a sender too, so the wait below only ever ends with a message.
  auto [stop, stopped] = runtime::channel<ItemId>(1);
  auto download = download_item(claimed.item, claim, shared, stop, options);
  auto message = stopped.receive();
  auto outcome = co_await (std::move(download) || std::move(message));

  if (outcome.index() == 0) {
    auto& result = std::get<0>(outcome);
    if (result) {
      co_await record_completed(*shared, claim);
    } else if (stopped_by_command(result.error())) {
      co_await record_stopped(*shared, claim.id());
    } else {
      co_await record_failed(*shared, claim, result.error());
    }
  } else if (auto& id = std::get<1>(outcome)) {
    co_await record_stopped(*shared, *id);
  }
}

}  // namespace

boost::asio::awaitable<void> worker_loop(std::shared_ptr<ManagerShared> shared, WorkSignalReceiver signal,
                                         DownloadOptions options) {
  ignore_file_size_signal();
  while (co_await signal.changed()) {
    for (;;) {
      auto claimed = co_await shared->queue.claim_next();
      if (!claimed) {
        AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", claimed.error()));
        break;
      }
      if (!*claimed) break;
      co_await run_claimed(shared, std::move(**claimed), options);
    }
  }
}

boost::asio::awaitable<void> download_worker(std::shared_ptr<ManagerShared> shared, WorkSignalReceiver signal,
                                             runtime::CancellationToken token, DownloadOptions options) {
  auto loop = worker_loop(std::move(shared), std::move(signal), std::move(options));
  co_await runtime::race(std::move(token), std::move(loop));
}

WorkerFactory make_worker_factory(DownloadOptions options) {
  return [options = std::move(options)](std::shared_ptr<ManagerShared> shared, WorkSignalReceiver signal,
                                        runtime::CancellationToken token) {
    return runtime::spawn(download_worker(std::move(shared), std::move(signal), std::move(token), options));
  };
}

}  // namespace download
