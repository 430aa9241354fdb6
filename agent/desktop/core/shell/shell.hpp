// The desktop platform under the agent: one application instance, windows with web views, page
// scripts, the command channel of the pages, custom URI schemes and restart. This face holds no
// GTK type: the window room implements it (window/gtk/gtk_shell.cpp), the only code that
// touches GTK.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/channel_texts.hpp"
#include "commands/command_call.hpp"
#include "commands/plugin_commands.hpp"
#include "commands/services.hpp"
#include "exit/close_windows.hpp"
#include "i18n/start_failure.hpp"
#include "notifications/notification_commands.hpp"
#include "schemes/stream_router.hpp"
#include "webview/downloads.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop::shell {

struct ShellOptions {
  std::string application_id;        // the single-instance name, e.g. "com.halvik.tessaro.agent"
  std::string product_name;          // title of windows and dialogs
  std::filesystem::path state_file;  // window sizes, positions, maximized state, decorations
  // The icon of windows that name none: 16 x 16 pixels, RGBA (none when empty).
  std::span<const unsigned char> default_window_icon = {};
};

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  // Run at the start of every document of the window, frames included.
  std::string document_start_script;
  // Pages of this window may ask for windows of their own (they get new windows).
  bool opens_new_windows = false;
  // Downloads the pages start are handed to this handler.
  DownloadHandler* downloads = nullptr;
  // Media with sound starts by itself, as the agent's player expects (the engine's default lets
  // only silent media start without a click).
  bool autoplay = false;
  std::filesystem::path data_dir;
  // A small fixed window whose frame offers no close, minimize or maximize (the updater's).
  bool resizable = true;
  bool closable = true;
  bool focused = false;
};

struct SchemeResponse {
  int status = 200;
  HeaderList headers;
  std::string body;
};

struct ShellHooks {
  // Once, on the main thread, when the loop runs; an error stops the process.
  std::function<std::expected<void, std::string>()> setup;
  // What a dialog tells the user when setup failed with `error`, before the process ends.
  std::function<StartFailureText(const std::string& error)> setup_failure_text;
  // The arguments after the program path of this start and of every later start.
  std::function<void(const std::vector<std::string>&)> arguments;
  // A call of a page in the window `window_label` ("" when its web view has none), answered
  // through `responder`; `local` for pages of the shell's own scheme. The texts live only as long
  // as the hook runs.
  std::function<void(const ChannelTexts& texts, std::string window_label,
                     std::shared_ptr<Responder> responder, bool local)>
      command;
  // The close of the window labelled "main" was asked for (it is never closed directly).
  std::function<void()> main_close_requested;
  // The one list of trusted origins once setup has built it (null before): the top-level page of
  // every window stays on it, any other web page a page sends a window to, or asks a window of
  // its own for, goes to the default browser.
  std::function<const TrustedOrigins*()> trusted_origins;
  // The part of the user agent that names the per-run token: the windows' own user agent holds
  // none, the request filter adds it to each request for the agent's own servers alone and shows
  // it to their frames alone.
  std::function<std::string()> user_agent_mark;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Everything below runs on the main thread unless said otherwise.

  // Runs the application: the first start becomes the instance, a later start hands its
  // arguments to it and ends. Returns the exit code once the loop ended.
  virtual int run(int argc, char** argv) = 0;

  [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowOptions& options) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> load(const std::string& label,
                                                              const std::string& url) = 0;
  [[nodiscard]] virtual std::expected<std::string, std::string> user_agent(const std::string& label) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_user_agent(const std::string& label,
                                                                        const std::string& user_agent) = 0;

  // An asynchronous scheme: `answer` runs on any thread and hands its response to `done`.
  using SchemeHandler =
      std::function<void(std::string uri, HeaderList headers, std::function<void(SchemeResponse)> done)>;
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;

  // Ends the loop with `code` (2147483647 asks for a restart).
  virtual void exit(int code) = 0;

  // Any thread: runs `task` on the main thread.
  virtual void post(std::function<void()> task) = 0;

  // The application's windows and the window operations of two page commands. Thread-safe:
  // calls from other threads are carried out on the main thread and waited for.
  virtual ShellWindows& windows() = 0;
  virtual CommandWindows& command_windows() = 0;
  // The desktop under the pages' shell commands (main thread) and their notifications (any thread).
  virtual PluginDesktop& plugin_desktop() = 0;
  virtual Notifier& notifier() = 0;
  // Window operations of deep links; any thread, carried out on the main thread.
  [[nodiscard]] virtual std::expected<void, std::string> set_window_size(const std::string& label, int width,
                                                                         int height) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> focus_window(const std::string& label) = 0;
  // Hands the script to the window's web view without waiting for it to run; before the window's
  // first page has loaded, the script waits for that page.
  [[nodiscard]] virtual std::expected<void, std::string> evaluate_script(const std::string& label,
                                                                         std::string script) = 0;

  // The desktop operations of page downloads for the window `label`.
  virtual std::unique_ptr<DownloadUi> download_ui(const std::string& label) = 0;

  // Any thread: hands a web page (or a mailto: or tel: address) to the user's default browser or
  // handler, never to an agent window.
  [[nodiscard]] virtual std::expected<void, std::string> open_in_browser(const std::string& url) = 0;
};

std::unique_ptr<Shell> create_shell(ShellOptions options, ShellHooks hooks);

}  // namespace desktop::shell
