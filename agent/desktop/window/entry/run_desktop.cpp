#include "shell/run_desktop.hpp"

#include <spawn.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "app_config/app_config.hpp"
#include "commands/command_router.hpp"
#include "deep_links/link.hpp"
#include "exit/close_windows.hpp"
#include "i18n/main_page.hpp"
#include "i18n/start_failure.hpp"
#include "i18n/ui_locale.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "schemes/secure_vod.hpp"
#include "session/user_dirs.hpp"
#include "session/user_umask.hpp"
#include "shell/shell.hpp"
#include "state/private_dir.hpp"
#include "url/url.hpp"
#include "webview/downloads.hpp"
#include "webview/page_origins.hpp"
#include "webview/trusted_origins.hpp"

extern char** environ;

namespace desktop {
namespace {

constexpr std::string_view kTarget = "agent_app";

// Running page downloads, under names of the agent's, in its private data folder.
constexpr const char* kPageDownloadsFolder = "page-downloads";

// The program file as it was at start. After an update has replaced it, /proc/self/exe still
// names the old, deleted file, so a restart must start the file by its path.
std::filesystem::path program_file() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path("/proc/self/exe") : path;
}

// Starts the program again with the same arguments, but for a deep link: this run has carried
// it out already, and again would queue its downloads twice. The caller then ends with 0.
void start_again(const std::filesystem::path& program, int argc, char** argv) {
  std::vector<char*> again(argv, argv + argc);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!deep_links::links_from_command_line(arguments).empty()) again.resize(1);
  again.push_back(nullptr);
  // The new run starts from the user's umask as this one did; this one makes no more files.
  session::restore_user_umask();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, again.data(), environ) != 0) {
    AGENT_LOG_ERROR(kTarget, "failed to restart", logging::field("e", std::string(std::strerror(errno))));
  }
}

// The bytes an unprivileged user may still write on the file system of `folder` (or of its
// nearest folder that exists, when it is not made yet); none when it cannot be told.
std::optional<std::uint64_t> free_space(std::filesystem::path folder) {
  struct statvfs info{};
  while (::statvfs(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || !folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

class SecureVodScheme {
 public:
  SecureVodScheme(StreamRouter& router, const TrustedOrigins& trusted) : router_(router), trusted_(trusted) {}

  void serve(std::string uri, HeaderList headers, std::function<void(shell::SchemeResponse)> done) {
    runtime::spawn(answer(router_, trusted_, std::move(uri), std::move(headers), std::move(done)));
  }

 private:
  static boost::asio::awaitable<void> answer(StreamRouter& router, const TrustedOrigins& trusted,
                                             std::string uri, HeaderList headers,
                                             std::function<void(shell::SchemeResponse)> done) {
    auto answer = co_await secure_vod_answer(router, std::move(uri), std::move(headers), trusted);
    done({answer.status, std::move(answer.headers), std::move(answer.body)});
  }
  StreamRouter& router_;
  const TrustedOrigins& trusted_;
};

// Everything that exists once setup ran.
struct Running {
  DesktopBackend backend;
  std::unique_ptr<DownloadUi> download_ui;
  std::unique_ptr<DownloadHandler> downloads;
  std::unique_ptr<TrustedOrigins> trusted;
  std::unique_ptr<CommandRouter> commands;
  std::unique_ptr<SecureVodScheme> scheme;
  std::unique_ptr<DesktopLinks> links;
};

}  // namespace

int run_desktop(int argc, char** argv, DesktopOptions options, StartBackend start_backend) {
  session::make_files_private();
  set_ui_locale(ui_locale_from(preferred_ui_languages()));
  std::filesystem::path data_dir = options.data_dir;
  std::string data_dir_error;
  if (data_dir.empty()) {
    if (auto found = session::app_data_dir(options.application_id)) {
      data_dir = std::move(*found);
    } else {
      data_dir_error = std::move(found.error());
    }
  }
  const std::string token = options.token;
  const auto program = program_file();
  Running running;
  std::unique_ptr<shell::Shell> app;

  shell::ShellHooks hooks;
  hooks.setup = [&]() -> std::expected<void, std::string> {
    if (!data_dir_error.empty()) return std::unexpected(data_dir_error);
    // The user's media and data: no other user may enter.
    if (auto made = make_private_dir(data_dir); !made) return std::unexpected(made.error());
    auto backend = start_backend(token, data_dir);
    if (!backend) return std::unexpected(backend.error());
    running.backend = *backend;
    BackendInfo& info = *running.backend.info;
    running.trusted = std::make_unique<TrustedOrigins>(
        std::vector<std::string>{info.localhost_http_url(), info.tls_host_url()},
        options.site_origins.value_or(build_site_origins()));
    running.commands = std::make_unique<CommandRouter>(
        *running.trusted, CommandServices{*running.backend.playback, info, app->command_windows(),
                                          app->plugin_desktop(), app->notifier(), options.product_name});
    running.scheme = std::make_unique<SecureVodScheme>(*running.backend.streams, *running.trusted);
    app->register_scheme("secure-vod", [&running](std::string uri, HeaderList headers, auto done) {
      running.scheme->serve(std::move(uri), std::move(headers), std::move(done));
    });

    // Downloads of a run that ended while they ran never finish: their files go.
    remove_unfinished_downloads(data_dir / kPageDownloadsFolder);
    running.download_ui = app->download_ui("main");
    running.downloads = std::make_unique<DownloadHandler>(
        *running.download_ui, data_dir / kPageDownloadsFolder, session::user_downloads_dir);
    shell::WindowOptions main;
    main.label = "main";
    main.title = options.product_name;
    main.width = 1200;
    main.height = 900;
    main.min_width = 800;
    main.min_height = 400;
    main.visible = false;  // the main UI shows it once its page has started
    main.document_start_script = options.player_bridge_script;
    main.opens_new_windows = true;
    main.downloads = running.downloads.get();
    main.autoplay = true;
    main.data_dir = data_dir / "main";
    if (auto built = app->create_window(main); !built) {
      AGENT_LOG_ERROR(kTarget, built.error());
      return std::unexpected(built.error());
    }
    // The window's own user agent holds no token, so that no other host, no frame of another
    // origin and no worker sees it: the request filter adds it to the requests for the agent's
    // own servers and shows it to their frames.
    auto agent = app->user_agent("main");
    if (!agent) return std::unexpected(agent.error());
    info.set_trusted_user_agent(marked_user_agent(*agent, token));
    auto base = url::Url::parse(info.localhost_http_url());
    if (!base)
      return std::unexpected(
          fmt::format("the local server's URL is not a URL: {}", info.localhost_http_url()));
    auto index = url::Url::parse(main_page_path(ui_locale()), &*base);
    if (!index) return std::unexpected(std::string(index.error().to_string()));
    if (auto loaded = app->load("main", std::string(index->href())); !loaded) return loaded;
    running.links = std::make_unique<DesktopLinks>(
        *app, info, *running.backend.playback, options.product_name,
        options.links.value_or(LinkSettings::from_build(program)), *running.trusted);
    running.commands->set_updater(running.links->updater_commands());
    running.links->start();
    return {};
  };
  hooks.setup_failure_text = [&](const std::string& error) {
    return start_failure_text(ui_locale(), data_dir, error, free_space(data_dir));
  };
  hooks.arguments = [&](const std::vector<std::string>& arguments) {
    if (running.links) running.links->open_start_arguments(arguments);
  };
  hooks.command = [&](const ChannelTexts& texts, std::string window_label,
                      std::shared_ptr<Responder> responder, bool local) {
    // Before setup nothing may be called.
    if (!running.commands) return refuse_channel_call(texts, *responder);
    running.commands->route_channel(texts, std::move(window_label), std::move(responder), local);
  };
  hooks.main_close_requested = [&] { runtime::spawn(close_windows_task(app->windows())); };
  hooks.trusted_origins = [&]() -> const TrustedOrigins* { return running.trusted.get(); };
  hooks.user_agent_mark = [&token] { return user_agent_mark(token); };

  app = shell::create_shell({options.application_id, options.product_name, data_dir / ".window-state.json",
                             app_config::kDefaultWindowIcon},
                            std::move(hooks));
  const int code = app->run(argc, argv);
  // Its checks and tasks reach the shell: they end before it goes.
  running.links.reset();
  if (running.backend.playback) close_sessions_at_exit(*running.backend.playback);
  if (running.backend.stop) running.backend.stop();
  if (code == kRestartExitCode) {
    app.reset();
    start_again(program, argc, argv);
    return 0;
  }
  return code;
}

}  // namespace desktop
