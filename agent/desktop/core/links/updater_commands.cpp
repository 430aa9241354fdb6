#include "links/updater_commands.hpp"

#include <memory>
#include <optional>

#include "json/string_literal.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"

namespace desktop {
namespace {

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownload = "plugin:updater|download";
constexpr std::string_view kInstall = "plugin:updater|install";

constexpr std::string_view kPageApi = R"js((() => {
  if (window.__AGENT_UPDATER__) return;
  const invoke = (cmd, args) => window.__AGENT_SHELL__.invoke(cmd, args);
  let onEvent = null;
  Object.defineProperty(window, '__AGENT_UPDATER_EVENT__', {
    value: (event) => { if (onEvent) onEvent(event); },
  });
  const update = (info) => {
    const self = {
      ...info,
      download: async (listener) => {
        onEvent = typeof listener === 'function' ? listener : null;
        try { await invoke('plugin:updater|download', {}); } finally { onEvent = null; }
      },
      install: () => invoke('plugin:updater|install', {}),
      downloadAndInstall: async (listener) => { await self.download(listener); await self.install(); },
    };
    return self;
  };
  Object.defineProperty(window, '__AGENT_UPDATER__', {
    value: Object.freeze({
      check: async (options = {}) => {
        const info = await invoke('plugin:updater|check', { endpoints: options.endpoints || [] });
        return info ? update(info) : null;
      },
    }),
  });
})();)js";

std::optional<std::string> first_endpoint(const CommandArgs& args) {
  const auto parsed = json::parse(args.json_text());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto list = parsed->find("endpoints");
  if (list == parsed->end() || !list->is_array() || list->empty() || !list->front().is_string())
    return std::nullopt;
  return list->front().get<std::string>();
}

std::string offer_json(const updater::OfferedUpdate& offer) {
  json::Writer w;
  w.begin_object();
  w.key("version");
  w.string(offer.version);
  w.key("currentVersion");
  w.string(offer.current_version);
  w.key("body");
  w.string(offer.notes);
  w.key("date");
  w.string(offer.date);
  w.end_object();
  return std::move(w).str();
}

std::string event_json(std::string_view name, std::string_view member = {},
                       std::optional<std::uint64_t> value = {}) {
  json::Writer w;
  w.begin_object();
  w.key("event");
  w.string(name);
  if (!member.empty()) {
    w.key("data");
    w.begin_object();
    w.key(member);
    value ? w.u64(*value) : w.null();
    w.end_object();
  }
  w.end_object();
  return std::move(w).str();
}

// Turns the download's running totals into the page's events.
class ProgressEvents {
 public:
  explicit ProgressEvents(std::function<void(std::string)> send) : send_(std::move(send)) {}
  void on_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!started_) {
      started_ = true;
      send_(updater_event_script(event_json("Started", "contentLength", total)));
    }
    send_(updater_event_script(event_json("Progress", "chunkLength", downloaded - sent_)));
    sent_ = downloaded;
  }
  void finished() { send_(updater_event_script(event_json("Finished"))); }

 private:
  std::function<void(std::string)> send_;
  bool started_ = false;
  std::uint64_t sent_ = 0;
};

boost::asio::awaitable<void> check(updater::PageUpdater& updater, CommandCall call) {
  const auto endpoint = first_endpoint(call.args);
  if (!endpoint) {
    call.responder->reject(json::string_literal("the updater needs one endpoint"));
    co_return;
  }
  const auto offered = co_await updater.check(*endpoint);
  if (!offered) {
    call.responder->reject(json::string_literal(offered.error()));
  } else {
    call.responder->resolve(*offered ? offer_json(**offered) : "null");
  }
}

boost::asio::awaitable<void> download(updater::PageUpdater& updater, std::function<void(std::string)> send,
                                      CommandCall call) {
  auto events = std::make_shared<ProgressEvents>(std::move(send));
  auto on_progress = [events](std::uint64_t done, std::optional<std::uint64_t> total) {
    events->on_progress(done, total);
  };
  const auto downloaded = co_await updater.download(on_progress);
  if (!downloaded) {
    call.responder->reject(json::string_literal(downloaded.error()));
    co_return;
  }
  events->finished();
  call.responder->resolve("null");
}

boost::asio::awaitable<void> install(updater::PageUpdater& updater, CommandCall call) {
  // Writing and flushing the new program is file work: off the runtime's threads.
  auto job = [&updater] { return updater.install(); };
  const auto installed = co_await runtime::spawn_blocking(std::move(job));
  installed ? call.responder->resolve("null")
            : call.responder->reject(json::string_literal(installed.error()));
}

}  // namespace

UpdaterCommands::UpdaterCommands(updater::PageUpdater& updater, std::function<void(std::string)> send_to_page)
    : updater_(updater), send_to_page_(std::move(send_to_page)) {}

void UpdaterCommands::invoke(CommandCall call) {
  if (call.name == kCheck) {
    runtime::spawn(check(updater_, std::move(call)));
  } else if (call.name == kDownload) {
    runtime::spawn(download(updater_, send_to_page_, std::move(call)));
  } else if (call.name == kInstall) {
    runtime::spawn(install(updater_, std::move(call)));
  }
}

std::string updater_page_api_script() { return std::string(kPageApi); }

std::string updater_event_script(std::string_view event_json) {
  return "window.__AGENT_UPDATER_EVENT__ && window.__AGENT_UPDATER_EVENT__(" + std::string(event_json) + ");";
}

}  // namespace desktop
