/*
 * Builds the manifest address on this build's update host, reads the manifest JSON served there,
 * and decides whether its release is newer and how it should be offered. An address keeps the
 * `{{target}}` placeholder while it is built, compared and handed to the updater page; with_target
 * fills it in for a request. CheckSlot runs the background checks: a new one aborts those before
 * it, and stop ends the slot for good. Its mutex guards the task list and the stopped flag
 * together.
 */
#include "updater/check.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "build_settings/build_settings.hpp"

namespace updater {
namespace {

// The text serves twice: it fills `{{target}}` in the manifest address and is the key looked up
// under `platforms`.
std::string running_target() {
#if defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unknown";
#endif
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

UpdateSettings UpdateSettings::from_build() {
  return {std::string(build_settings::kServiceAppHost), std::string(build_settings::kAppVersion),
          running_target()};
}

std::expected<url::Url, url::ParseError> manifest_url(const UpdateSettings& settings,
                                                      const std::optional<std::string>& env) {
  if (settings.update_host.empty()) {
    return std::unexpected(url::ParseError(url::ParseError::Kind::kEmptyHost));
  }
  std::string text = "https://" + settings.update_host;
  // Encoding as a component turns a `/` in the environment into %2F, so it stays one path segment.
  if (env) text += "/" + url::percent_encode(*env, url::EncodeSet::kComponent);
  text += "/releases/{{target}}/update.json";
  return url::Url::parse(text);
}

// The endpoint is not used as given: the environment is taken out of it, the address is rebuilt
// from the settings, and the two must match as normalized text. Another scheme, host, port or
// query therefore ends in a refusal.
std::expected<url::Url, std::string> own_manifest_url(const UpdateSettings& settings,
                                                      std::string_view endpoint) {
  const auto refused = [&] {
    return std::unexpected(fmt::format("the updater checks only this build's update host, not {}", endpoint));
  };
  const auto asked = url::Url::parse(endpoint);
  if (!asked) return refused();
  // "/releases/{{target}}/update.json" or "/{env}/releases/{{target}}/update.json".
  std::optional<std::string> env;
  auto path = asked->pathname();
  // `/releases/{{target}}/update.json` has three slashes; an environment in front, as in
  // `/beta/releases/{{target}}/update.json`, makes four.
  if (std::count(path.begin(), path.end(), '/') == 4) {
    path.remove_prefix(1);
    env = url::percent_decode(path.substr(0, path.find('/')));
  }
  const auto own = manifest_url(settings, env);
  if (!own || own->href() != asked->href()) return refused();
  return *own;
}

std::string with_target(std::string_view manifest_url_text, std::string_view target) {
  std::string text(manifest_url_text);
  replace_all(text, "{{target}}", target);
  // Parsing a URL percent-encodes braces in the path, so text taken from href() holds the
  // placeholder in this form.
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  return text;
}

std::expected<Release, std::string> read_manifest(std::string_view body, std::string_view target) {
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::unexpected("the manifest is not a JSON object");
  Release release;
  auto version = text_member(json, "version");
  if (!version) return std::unexpected("the manifest has no `version`");
  release.version = std::move(*version);
  release.notes = text_member(json, "notes").value_or("");
  release.pub_date = text_member(json, "pub_date").value_or("");
  // Without a `platforms` object, `url` and `signature` are read from the top level.
  const nlohmann::json* source = &json;
  if (const auto platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
    const auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) {
      return std::unexpected(fmt::format("the manifest has no release for `{}`", target));
    }
    source = &*entry;
  }
  auto package = text_member(*source, "url");
  auto signature = text_member(*source, "signature");
  if (!package || !signature) return std::unexpected("the manifest's release lacks `url` or `signature`");
  release.url = std::move(*package);
  release.signature = std::move(*signature);
  return release;
}

std::expected<bool, std::string> is_newer(std::string_view offered, std::string_view running) {
  AGENT_ASSIGN_OR_RETURN(const auto a, parse_version(offered));
  AGENT_ASSIGN_OR_RETURN(const auto b, parse_version(running));
  // Build metadata carries no precedence: 1.0.36+force is newer than 1.0.35, 1.0.35+force is not.
  auto plain_a = a, plain_b = b;
  plain_a.build.clear();
  plain_b.build.clear();
  // 1.0.36-rc.1 is newer than 1.0.35 but not newer than 1.0.36.
  return plain_a > plain_b;
}

bool is_forced(std::string_view version) { return version.ends_with("+force"); }

std::expected<Offer, std::string> judge_offer(std::string_view offered_version,
                                              std::string_view running_version,
                                              const std::optional<std::string>& min_ver,
                                              bool already_offered) {
  // A forced release is offered again even after an earlier offer; the minimum version below
  // applies to both kinds.
  const bool forced = is_forced(offered_version);
  if (!forced && already_offered) return Offer::None;
  const auto wanted = min_ver.value_or("latest");
  if (wanted != "latest") {
    AGENT_ASSIGN_OR_RETURN(const auto min, parse_version(wanted));
    AGENT_ASSIGN_OR_RETURN(const auto running, parse_version(running_version));
    if (min < running) return Offer::None;
  }
  return forced ? Offer::Forced : Offer::Ordinary;
}

std::string updater_page_path(std::string_view manifest_url_text, bool force) {
  return "/updater/index.html?endpoint=" +
         url::percent_encode(manifest_url_text, url::EncodeSet::kComponent) +
         "&force=" + (force ? "true" : "false");
}

void CheckSlot::start(bool updater_open, std::function<boost::asio::awaitable<void>()> check) {
  if (updater_open) return;
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // Aborting does not wait, so a task that is still winding down stays in the list for stop to
  // join.
  for (auto& task : tasks_) task.abort();
  std::erase_if(tasks_, [](const runtime::JoinHandle<void>& task) { return task.is_finished(); });
  // `check` is destroyed when start returns, so the coroutine it creates must own what it needs. A
  // lambda that is itself a coroutine would be left with dangling captures.
  tasks_.push_back(runtime::spawn(check()));
}

void CheckSlot::stop() {
  std::vector<runtime::JoinHandle<void>> tasks;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks.swap(tasks_);
  }
  // The tasks are aborted together before the first join, and joined outside the lock so that a
  // concurrent start does not wait for them; it sees stopped_ and returns.
  for (auto& task : tasks) task.abort();
  for (auto& task : tasks) (void)runtime::block_on(task.join());
}

}  // namespace updater
