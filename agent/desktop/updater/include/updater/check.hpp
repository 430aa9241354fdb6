// The update check: where the manifest lives, what a manifest offers, whether the offer is
// shown, and the rule that at most one check runs at a time.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "runtime/runtime.hpp"
#include "updater/version.hpp"
#include "url/url.hpp"

namespace updater {

struct UpdateSettings {
  // The only host updates come from. A link's `res_domain` is not signed (open links carry
  // none at all), so it never chooses where the program's next version is fetched.
  std::string update_host;
  // The running program's version.
  std::string running_version;
  // The platform name the manifest's placeholder stands for.
  std::string target;

  static UpdateSettings from_build();
};

// https://{host}/{env}/releases/{{target}}/update.json, the environment (when given) written as
// one path segment. The braces are percent-encoded in the URL's text.
[[nodiscard]] std::expected<url::Url, url::ParseError> manifest_url(const UpdateSettings& settings,
                                                                    const std::optional<std::string>& env);

// The endpoint a page asks the updater to check, when it is a manifest URL this build makes
// itself (the build's host, an optional environment segment, nothing else); the page never
// chooses where the program's next version comes from. The error says why it was refused.
[[nodiscard]] std::expected<url::Url, std::string> own_manifest_url(const UpdateSettings& settings,
                                                                    std::string_view endpoint);

// The manifest URL text with its placeholder (either form) replaced by the target name.
std::string with_target(std::string_view manifest_url_text, std::string_view target);

// One release as the manifest offers it for a target.
struct Release {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the package
  std::string signature;  // base64 of the package's minisign signature file
};

// Reads the manifest: `version`, and `url` with `signature` either under platforms[target] or at
// the top level. The error says what was missing.
[[nodiscard]] std::expected<Release, std::string> read_manifest(std::string_view body,
                                                                std::string_view target);

// Whether the offered release is an update: only a strictly higher version is.
[[nodiscard]] std::expected<bool, std::string> is_newer(std::string_view offered, std::string_view running);

// A release whose version text ends with "+force".
bool is_forced(std::string_view version);

enum class Offer { None, Ordinary, Forced };

// The agent's own rules after an update was found: forced releases, one ordinary offer a run,
// and the page's minimum version (`min_ver`, "latest" or absent meaning no rule; a min_ver lower
// than the running version shows nothing, also for a forced release).
[[nodiscard]] std::expected<Offer, std::string> judge_offer(std::string_view offered_version,
                                                            std::string_view running_version,
                                                            const std::optional<std::string>& min_ver,
                                                            bool already_offered);

// The updater window's page: "/updater/index.html?endpoint=" + the manifest URL text encoded as
// a query value + "&force=" + "true" or "false".
std::string updater_page_path(std::string_view manifest_url_text, bool force);

// Holds the check tasks: starting a new check aborts the ones before it. An aborted check ends at
// its next suspension, which may come after the next check has started, so each is kept until
// it has ended.
class CheckSlot {
 public:
  // Drops the request while `updater_open()` holds or once stopped; otherwise aborts the earlier
  // tasks and spawns `check` on the runtime.
  void start(bool updater_open, std::function<boost::asio::awaitable<void>()> check);
  // Aborts every check and blocks until each has ended; later starts are dropped. Not on a
  // runtime thread.
  void stop();

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  std::vector<runtime::JoinHandle<void>> tasks_;
};

}  // namespace updater
