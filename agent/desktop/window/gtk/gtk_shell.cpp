// The shell on GTK 3, WebKitGTK 4.1 and GIO.

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/text_bound.hpp"
#include "gtk/channel_message.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/navigation_guard.hpp"
#include "gtk/page_api.hpp"
#include "gtk/request_filter.hpp"
#include "gtk/top_frame_filter.hpp"
#include "json/string_literal.hpp"
#include "log/log.hpp"
#include "notifications/notification_commands.hpp"
#include "runtime/uuid.hpp"
#include "session/default_handler.hpp"
#include "session/user_dirs.hpp"
#include "shell/shell.hpp"
#include "state/private_dir.hpp"
#include "state/window_state.hpp"
#include "webview/navigation_policy.hpp"
#include "webview/top_frame_rules.hpp"

namespace desktop::shell {
namespace {

constexpr std::string_view kTarget = "agent_app";

class GtkShell;

// One entry of GtkShell::windows_, which owns it through a unique_ptr, so its address stays the
// same and serves as the data of the signal handlers. `window` turns null when the GTK window is
// destroyed, while the entry itself lives on until a posted task erases it.
struct Window {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // Null for a window whose downloads nobody follows, as with the windows pages open;
  // on_download_started then connects nothing.
  DownloadHandler* downloads = nullptr;
  bool closable = true;  // false: the frame's close is refused; the page closes the window
  // The size of the windows its pages open without naming one.
  int new_window_width = 0;
  int new_window_height = 0;
  // Until its first page has loaded, the scripts handed to the window wait here: run earlier, they
  // would run in the empty document that page then replaces (the shell's first load waits for the
  // content filter, a link's resolution may not wait at all).
  bool page_loaded = false;
  std::vector<std::string> waiting_scripts;
};

// Answers one page call through the channel's reply, on the main thread.
class ChannelResponder : public Responder {
 public:
  // Takes references of its own on the reply and the context, because the answer may come long
  // after the signal handler that received the call has returned.
  ChannelResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ChannelResponder() override {
    // A responder let go without an answer rejects the call, since the page's promise would
    // otherwise stay pending. No lock is needed: nobody else can hold the object any more.
    if (reply_) finish(false, json::string_literal("the call was dropped"));
    g_object_unref(context_);
  }
  void resolve(std::string json) override { answer(true, std::move(json)); }
  void reject(std::string json) override { answer(false, std::move(json)); }

 private:
  void answer(bool ok, std::string value) {
    std::lock_guard lock(mutex_);
    finish(ok, std::move(value));
  }
  // The reply is handed back on the main thread, once.
  void finish(bool ok, std::string value) {
    // The exchange makes the first answer win: a later resolve or reject, or the destructor, finds
    // null and returns. The reference on the reply passes to the posted task, where send() drops
    // it.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    // The task gets a context reference of its own, because the responder may be gone, and its
    // reference with it, before the main thread comes to the task.
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    post_to_main([reply, context, ok, value = std::move(value)] {
      send(reply, context, ok, value);
      g_object_unref(context);
    });
  }
  static void send(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const std::string& value) {
    // `value` goes in unquoted and so must be JSON text already, which is why plain messages pass
    // through json::string_literal first. A resolve with 5 sends {"ok":true,"value":5}. A
    // rejection travels the same way with "ok" false, as a normal reply and not as a script error.
    const std::string envelope = fmt::format(R"({{"ok":{},"value":{}}})", ok ? "true" : "false", value);
    JSCValue* text = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, text);
    g_object_unref(text);
    webkit_script_message_reply_unref(reply);
  }

  std::mutex mutex_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Titles come from pages: one longer than the window system takes would end the process.
void set_title(GtkWindow* window, std::string_view title) {
  // The bounded text is copied into a string because GTK reads up to a zero byte, which a
  // string_view need not end with.
  gtk_window_set_title(window, std::string(within_page_text_bound(title)).c_str());
}

// Counts the dialogs open over a page; the page takes input only when none is.
void count_dialog(GtkWidget* page, int change) {
  // A page without the entry reads as 0. Two dialogs opened in turn count 1 and 2; closing one
  // leaves 1 and the page stays blocked, closing the other gives 0 and it takes input again.
  const int open = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(page), "agent-open-dialogs")) + change;
  g_object_set_data(G_OBJECT(page), "agent-open-dialogs", GINT_TO_POINTER(open));
  gtk_widget_set_sensitive(page, open == 0);
}

// A dialog keeps the page of its window from input while it is open, as a modal one would,
// without the input grab of a modal one: that grab also swallows the window's close request, and
// closing the main window must work whatever is open. The dialog stays above its window, leaves
// the screen with it and goes when the window goes.
void block_page_while_open(GtkWindow* parent, GtkWidget* dialog) {
  // The window's single child is the web view that add_window put there.
  GtkWidget* page = gtk_bin_get_child(GTK_BIN(parent));
  if (!page) return;
  count_dialog(page, +1);
  // Swapped, so that gtk_widget_hide receives the dialog and not the window that sent the signal.
  // Both connections here are tied to an object and vanish with it: a dialog already closed is not
  // hidden, and a page already gone is not counted down.
  g_signal_connect_object(parent, "hide", G_CALLBACK(gtk_widget_hide), dialog, G_CONNECT_SWAPPED);
  g_signal_connect_object(dialog, "destroy",
                          G_CALLBACK(+[](GtkWidget*, gpointer page) { count_dialog(GTK_WIDGET(page), -1); }),
                          page, G_CONNECT_DEFAULT);
}

// Shows a message without waiting for it; `answered` gets true for Yes or OK and false for other
// responses, such as closing the dialog's frame. If the parent window takes the dialog down with
// it there is no response, and the callback is released without being called. Without a parent the
// dialog stands alone and blocks no page.
void show_message(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const std::string& title,
                  const std::string& message, std::function<void(bool)> answered) {
  // The message is passed as an argument of "%s", so that a percent sign in it is shown and not
  // read as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (parent) block_page_while_open(parent, dialog);
  auto* callback = new std::function<void(bool)>(std::move(answered));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* answered = static_cast<std::function<void(bool)>*>(data);
        const bool yes = response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK;
        // The dialog goes first, so its page takes input again before the callback runs and
        // perhaps opens another dialog. `answered` remains valid past this line because GLib holds
        // a reference on a closure while it runs it.
        gtk_widget_destroy(GTK_WIDGET(d));
        if (*answered) (*answered)(yes);
      }),
      callback, [](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

// The application, its windows and the one web context they share. Windows are looked up by label
// in windows_, and GTK may be touched on the main thread only. Methods that go through on_window
// or run_on_main carry their work there and wait for the result, those using post_to_main leave it
// queued, and the rest, such as create_window, load and act_on_window, work directly and must be
// called on the main thread. The first create_window makes the web context; GTK and WebKit signals
// then come back through the static handlers below.
class GtkShell final : public Shell,
                       public ShellWindows,
                       public CommandWindows,
                       public PluginDesktop,
                       private Notifier {
 public:
  GtkShell(ShellOptions options, ShellHooks hooks) : options_(std::move(options)), hooks_(std::move(hooks)) {}

  ~GtkShell() override {
    if (top_filter_) webkit_user_content_filter_unref(top_filter_);
    if (context_) g_object_unref(context_);
  }

  // Handling the command line itself makes GIO pass the arguments of a later start to the instance
  // already running, so on_command_line serves the first start and the ones after it.
  int run(int argc, char** argv) override {
    app_ = gtk_application_new(options_.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    g_unix_signal_add(SIGINT, on_signal, this);
    g_unix_signal_add(SIGTERM, on_signal, this);
    const int status = g_application_run(G_APPLICATION(app_), argc, argv);
    // exit() destroys the GTK windows, but their entries leave the map in posted tasks, which need
    // not run once the loop has ended. What is left of them goes here.
    windows_.clear();
    // Dropping the application gives up the single-instance name at once, so a start made while
    // this process still closes its sessions becomes a new instance instead of being lost.
    g_object_unref(app_);
    // show() and withdraw() test this pointer in their tasks, so that one running after this point
    // does nothing.
    app_ = nullptr;
    // A code given to exit() wins over GIO's status: after exit(3) this returns 3.
    return exit_code_ ? *exit_code_ : status;
  }

  std::expected<void, std::string> create_window(const WindowOptions& options) override {
    // A destroyed window keeps its label taken until its entry has been erased, so making it again
    // at once is refused too.
    if (windows_.contains(options.label))
      return std::unexpected(fmt::format("a window labelled {} exists", options.label));
    // The first window's data folder decides for the whole process: later calls find the context
    // made and do not look at theirs.
    if (auto ready = ensure_context(options.data_dir); !ready) return ready;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The scripts and the message handler are in place before the view exists, so that the very
    // first document already gets them.
    add_page_scripts(content, options.label, options.document_start_script);
    WebKitSettings* settings = webkit_settings_new();
    // Pages that may open windows do so from scripts too, as the agent's pages expect.
    if (options.opens_new_windows)
      webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", options.autoplay ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    // The context, the content manager and the policies can be given to a web view only while it
    // is constructed, hence g_object_new with properties and no setters afterwards.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                "user-content-manager", content, "website-policies", policies, nullptr));
    // The view holds its own references by now; these were the ones from creation.
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(content);
    // The reference stays valid while other windows come and go, since the map holds pointers. It
    // is handed to on_create as signal data below.
    auto& window = add_window(options.label, WEBKIT_WEB_VIEW(view), options.title, false);
    window.downloads = options.downloads;
    // The web view is the window's inner area: its size request is the inner minimum.
    if (options.min_width > 0 || options.min_height > 0)
      gtk_widget_set_size_request(view, options.min_width, options.min_height);
    gtk_window_set_default_size(window.window, options.width, options.height);
    // After the default size, so that a remembered size replaces the one from the options.
    restore_state(window);
    if (options.opens_new_windows) {
      // Popups get the size from the options, even when this window itself came back with a
      // remembered one.
      window.new_window_width = options.width;
      window.new_window_height = options.height;
      g_signal_connect(view, "create", G_CALLBACK(on_create), &window);
    }
    if (!options.resizable) gtk_window_set_resizable(window.window, FALSE);
    if (!options.closable) {
      // Asking for a frame without a close button is only a hint to the window manager; the flag
      // makes on_delete refuse a close request that comes all the same.
      window.closable = false;
      gtk_window_set_deletable(window.window, FALSE);
      // A dialog's frame offers neither minimize nor maximize.
      gtk_window_set_type_hint(window.window, GDK_WINDOW_TYPE_HINT_DIALOG);
    }
    if (options.visible) gtk_widget_show(GTK_WIDGET(window.window));
    // Presenting a hidden window shows it as well, so `focused` brings up even a window whose
    // `visible` is false.
    if (options.focused) gtk_window_present(window.window);
    return {};
  }

  // Success means that the load was accepted, not that the page arrived. Until the compilation of
  // the top frame filter has ended, the address is put aside and start_top_frame_filter calls
  // load() again with it; a window closed in the meantime then shows up as an error in the log.
  std::expected<void, std::string> load(const std::string& label, const std::string& url) override {
    auto* window = find(label);
    if (!window) return std::unexpected(fmt::format("no window labelled {}", label));
    if (!top_filter_settled_) {
      held_loads_.emplace_back(label, url);
      return {};
    }
    mark_own_load(window->view, url);
    webkit_web_view_load_uri(window->view, url.c_str());
    return {};
  }

  std::expected<std::string, std::string> user_agent(const std::string& label) override {
    // Refused on another thread instead of carried over, so the caller has to be on the main
    // thread already.
    if (!on_main_thread()) return std::unexpected(std::string("the user agent is read on the main thread"));
    auto* window = find(label);
    if (!window) return std::unexpected(fmt::format("no window labelled {}", label));
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(window->view));
    if (!agent) return std::unexpected(std::string("the web view has no user agent"));
    return std::string(agent);
  }

  std::expected<void, std::string> set_user_agent(const std::string& label,
                                                  const std::string& agent) override {
    auto* window = find(label);
    if (!window) return std::unexpected(fmt::format("no window labelled {}", label));
    // Changes this window alone, because create_window and on_create give each view a settings
    // object of its own.
    webkit_settings_set_user_agent(webkit_web_view_get_settings(window->view), agent.c_str());
    return {};
  }

  void register_scheme(const std::string& scheme, SchemeHandler handler) override {
    schemes_.emplace_back(scheme, std::move(handler));
    if (context_) register_scheme_now(schemes_.back());
  }

  void exit(int code) override {
    // Kept for run(), which returns it once the loop has stopped.
    exit_code_ = code;
    // Destroying one window may close another (the updater goes with the main window).
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    for (const auto& label : labels) {
      // The entry of a destroyed window is still in the map here, so the test of its GTK window is
      // what counts. With "main" and "updater" open, "main" comes first in the map's order and its
      // on_destroy closes the updater too; the round for "updater" then finds a null window and
      // skips it.
      if (auto* window = find(label); window && window->window)
        gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

  void post(std::function<void()> task) override { post_to_main(std::move(task)); }

  std::expected<void, std::string> set_window_size(const std::string& label, int width, int height) override {
    return on_window(label, [width, height](Window& w) { gtk_window_resize(w.window, width, height); });
  }
  std::expected<void, std::string> focus_window(const std::string& label) override {
    return on_window(label, [](Window& w) { gtk_window_present(w.window); });
  }
  // Success means the script was handed over or queued. No callback is given to WebKit, so neither
  // its result nor an exception in it comes back. After the first finished load scripts are not
  // queued again, also not while a later page is loading.
  std::expected<void, std::string> evaluate_script(const std::string& label, std::string script) override {
    return on_window(label, [script = std::move(script)](Window& w) {
      if (!w.page_loaded) {
        w.waiting_scripts.push_back(script);
        return;
      }
      webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    });
  }

  ShellWindows& windows() override { return *this; }
  CommandWindows& command_windows() override { return *this; }
  PluginDesktop& plugin_desktop() override { return *this; }
  Notifier& notifier() override { return *this; }
  std::unique_ptr<DownloadUi> download_ui(const std::string& label) override;

  std::expected<void, std::string> open_in_browser(const std::string& url) override {
    // Checked before the desktop sees the address, because the desktop picks the program by the
    // scheme, and that need not be a browser.
    if (!belongs_to_browser(url)) return std::unexpected(fmt::format("not a web page: {}", url));
    return session::open_with_default_handler(url);
  }

  // ShellWindows
  std::vector<std::string> labels() override {
    // Waits for the main thread, which owns the map. Windows already destroyed are left out
    // although their entries may still be there, and the list is empty when the event loop has
    // ended.
    return run_on_main<std::vector<std::string>>([this] {
             std::vector<std::string> labels;
             for (const auto& [label, window] : windows_) {
               if (window->window) labels.push_back(label);
             }
             return labels;
           })
        .value_or(std::vector<std::string>{});
  }
  std::expected<void, std::string> hide(const std::string& label) override {
    return on_window(label, [](Window& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
  }
  std::expected<void, std::string> destroy(const std::string& label) override {
    return on_window(label, [](Window& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
  }

  // CommandWindows
  void alert(std::string title, std::string message, std::function<void()> closed) override {
    // The main window is looked up when the task runs, not when the alert is asked for, so one
    // closed in between simply leaves the message without a parent.
    post_to_main([this, title = std::move(title), message = std::move(message), closed = std::move(closed)] {
      auto* main = find("main");
      show_message(main ? main->window : nullptr, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, title, message,
                   [closed](bool) { closed(); });
    });
  }
  // True says that the window exists and was asked; the window manager carries out the change
  // later and may decline it.
  bool set_fullscreen(const std::string& label, bool fullscreen) override {
    return on_window(label,
                     [fullscreen](Window& w) {
                       fullscreen ? gtk_window_fullscreen(w.window) : gtk_window_unfullscreen(w.window);
                     })
        .has_value();
  }

  // PluginDesktop
  bool act_on_window(const std::string& label, WindowAction action) override {
    auto* window = open_window(label);
    if (!window) return false;
    switch (action) {
      case WindowAction::kShow:
      case WindowAction::kFocus: gtk_window_present(window->window); break;
      case WindowAction::kHide: gtk_widget_hide(GTK_WIDGET(window->window)); break;
      // There are three ways to close. For "main" the hook is told and the window stays; this path
      // does not run the script that on_delete sends to the page. A window whose frame may not
      // close is destroyed directly, since on_delete would refuse it. Any other gets a normal
      // close request, which passes through on_delete and so saves its state.
      case WindowAction::kClose:
        if (window->label == "main") {
          if (hooks_.main_close_requested) hooks_.main_close_requested();
        } else if (!window->closable) {
          gtk_widget_destroy(GTK_WIDGET(window->window));  // its page asked; the frame cannot
        } else {
          gtk_window_close(window->window);
        }
        break;
      case WindowAction::kDestroy: gtk_widget_destroy(GTK_WIDGET(window->window)); break;
    }
    return true;
  }
  bool set_window_title(const std::string& label, std::string_view title) override {
    auto* window = open_window(label);
    if (window) set_title(window->window, title);
    return window != nullptr;
  }
  bool is_window_visible(const std::string& label) override {
    auto* window = open_window(label);
    return window && gtk_widget_get_visible(GTK_WIDGET(window->window));
  }
  void show_dialog(const std::string& label, MessageKind kind, const std::string& title,
                   const std::string& message, std::function<void(bool yes)> answered) override {
    // A question answers true for Yes. A plain message has just OK, which also counts as true, so
    // false there means it was closed without the button.
    const bool question = kind == MessageKind::kQuestion;
    auto* window = find(label);
    show_message(window ? window->window : nullptr, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                 question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, title, message, std::move(answered));
  }
  std::expected<void, std::string> hand_to_default_handler(const std::string& url) override {
    return session::open_with_default_handler(url);
  }
  void exit_loop(int code) override { exit(code); }

  // Also returns an entry whose GTK window is already destroyed; callers that touch the window use
  // open_window or test the pointer. The result may be freed by a later task of the main loop, so
  // it is not kept across one.
  Window* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  Window* open_window(const std::string& label) {
    auto* window = find(label);
    return window && window->window ? window : nullptr;
  }

 private:
  // Notifier: the desktop's notifications of the application (GNotification).
  void show(std::int32_t id, const Notification& notification) override {
    // The notification is copied into the task, so the caller may be on another thread and need
    // not keep it.
    post_to_main([this, id, notification] {
      if (!app_) return;
      GNotification* shown = g_notification_new(notification.title.c_str());
      if (notification.body) g_notification_set_body(shown, notification.body->c_str());
      if (notification.icon) {
        GIcon* icon = g_themed_icon_new(notification.icon->c_str());
        g_notification_set_icon(shown, icon);
        g_object_unref(icon);
      }
      // The number as text is the notification's identity: a second one with the same id replaces
      // the first, and withdraw() builds the same text to take it back.
      g_application_send_notification(G_APPLICATION(app_), std::to_string(id).c_str(), shown);
      g_object_unref(shown);
    });
  }
  void withdraw(std::int32_t id) override {
    post_to_main([this, id] {
      if (app_) g_application_withdraw_notification(G_APPLICATION(app_), std::to_string(id).c_str());
    });
  }

  // Runs `action` on the main thread with the window and waits until it is done. A label without
  // an entry and one whose window is destroyed give the same error; a loop that has ended gives an
  // empty result, turned into an error of its own.
  std::expected<void, std::string> on_window(const std::string& label, std::function<void(Window&)> action) {
    return run_on_main<std::expected<void, std::string>>(
               [this, label, action]() -> std::expected<void, std::string> {
                 auto* window = find(label);
                 if (!window || !window->window)
                   return std::unexpected(fmt::format("no window labelled {}", label));
                 action(*window);
                 return {};
               })
        .value_or(std::unexpected(std::string("the event loop has ended")));
  }

  // Makes the context on the first call and returns at once on later ones. A failure leaves
  // context_ null, so the next create_window starts again from the beginning.
  std::expected<void, std::string> ensure_context(const std::filesystem::path& data_dir) {
    if (context_) return {};
    WebKitWebsiteDataManager* data = nullptr;
    if (!data_dir.empty()) {
      // The engine's folders are the user's alone before it makes anything in them.
      for (const auto& dir : {data_dir, data_dir / "data", data_dir / "cache"}) {
        if (auto made = make_private_dir(dir); !made) return made;
      }
      data = webkit_website_data_manager_new("base-data-directory", (data_dir / "data").c_str(),
                                             "base-cache-directory", (data_dir / "cache").c_str(), nullptr);
    }
    context_ = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
    if (data) g_object_unref(data);
    // The pages talk to the local servers and the service directly, never through a proxy of
    // the system: a proxy would see the per-run token in every request of the main window.
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
    // Schemes registered before there was a context are added now, ahead of the first page that
    // could ask for one.
    for (auto& scheme : schemes_) register_scheme_now(scheme);
    auto filtered = use_request_filter(context_, engine_folder(data_dir, "web-process"),
                                       hooks_.trusted_origins, hooks_.user_agent_mark);
    // No page is shown without the filter: the token would reach every host.
    if (!filtered) {
      g_object_unref(context_);
      context_ = nullptr;
      return filtered;
    }
    // Started last, once nothing can fail any more. It finishes in a callback, and load() holds
    // addresses back until then.
    start_top_frame_filter(engine_folder(data_dir, "top-frame-filter"));
    return {};
  }

  // The pages asked for meanwhile load once it is in place. Without it (it cannot fail with the
  // rules made here) they load all the same: the response check still keeps foreign pages out.
  void start_top_frame_filter(const std::filesystem::path& folder) {
    const TrustedOrigins* trusted = hooks_.trusted_origins ? hooks_.trusted_origins() : nullptr;
    // Without trusted origins the rules are made from empty lists, so there is a filter to compile
    // in that case too.
    const std::string rules = top_frame_rules(trusted ? *trusted : TrustedOrigins({}, {}));
    compile_top_frame_filter(folder, rules,
                             [this](std::expected<WebKitUserContentFilter*, std::string> filter) {
                               if (filter) {
                                 // The reference is the shell's from here on and is dropped in the
                                 // destructor.
                                 top_filter_ = *filter;
                                 // These windows were made while the filter was compiling, when
                                 // add_top_frame_filter had nothing to add.
                                 for (const auto& [label, window] : windows_)
                                   add_top_frame_filter(window->view);
                               } else {
                                 AGENT_LOG_ERROR(kTarget, "", logging::field("e", filter.error()));
                               }
                               // Set before the held addresses are loaded, since load() would put
                               // them back on the list otherwise. It is set after a failure too,
                               // or those pages would wait for good.
                               top_filter_settled_ = true;
                               for (const auto& [label, url] : std::exchange(held_loads_, {})) {
                                 if (auto loaded = load(label, url); !loaded)
                                   AGENT_LOG_ERROR(kTarget, "", logging::field("e", loaded.error()));
                               }
                             });
  }

  // Does nothing while the filter is not there; the callback of start_top_frame_filter makes up
  // for it.
  void add_top_frame_filter(WebKitWebView* view) {
    if (top_filter_)
      webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), top_filter_);
  }

  // Beside the web data, or a private folder of its own for a window that keeps none.
  static std::filesystem::path engine_folder(const std::filesystem::path& data_dir, const char* name) {
    if (!data_dir.empty()) return data_dir / name;
    // GLib replaces the six X's with random characters and makes the folder open to this user
    // only; "web-process" gives agent-web-process- and six characters. Two calls make two folders.
    // When none can be made the path comes back empty.
    gchar* made = g_dir_make_tmp(fmt::format("agent-{}-XXXXXX", name).c_str(), nullptr);
    std::filesystem::path folder = made ? made : "";
    g_free(made);
    return folder;
  }

  void register_scheme_now(std::pair<std::string, SchemeHandler>& scheme) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Counting as secure keeps the scheme's answers from being blocked as mixed content in secure
    // pages; being CORS enabled lets pages of other origins request them under the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.first.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.first.c_str());
    webkit_web_context_register_uri_scheme(context_, scheme.first.c_str(), on_scheme_request, &scheme.second,
                                           nullptr);
  }

  // Fills a content manager before its view is made. The scripts run at the start of each document
  // in the order added: the page API, the channel's script, then the window's own. The trusted
  // origins are written into the API script now, so a later change of the list does not reach this
  // window.
  void add_page_scripts(WebKitUserContentManager* content, const std::string& label,
                        const std::string& document_start) {
    // A null world is the page's own, where its scripts see what is defined. A named one shares
    // the document but not the script variables.
    auto add = [content](const std::string& source, const char* world) {
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                   nullptr, nullptr)
                : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    };
    add(page_api_script(label, trusted_origin_list()), nullptr);
    add(channel_script(), kChannelWorld);
    if (!document_start.empty()) add(document_start, nullptr);
    // Registered for the channel's world only: scripts in the page's own world do not find this
    // handler and have to go through what the channel's script offers.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kChannelName,
                                                                           kChannelWorld);
    // The label is bound to the connection, not taken from the message, so a page cannot name
    // another window as the caller. The copy belongs to the connection and is deleted with it.
    auto* labelled = new std::string(label);
    g_signal_connect_data(
        content, (std::string("script-message-with-reply-received::") + kChannelName).c_str(),
        G_CALLBACK(on_channel_message), labelled,
        [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, G_CONNECT_DEFAULT);
    // A plain pointer without a reference, read back in on_channel_message; the shell has to
    // outlive the content manager.
    g_object_set_data(G_OBJECT(content), "agent-shell", this);
  }

  std::vector<std::string> trusted_origin_list() const {
    const TrustedOrigins* trusted = hooks_.trusted_origins ? hooks_.trusted_origins() : nullptr;
    return trusted ? trusted->all() : std::vector<std::string>{};
  }

  // Shared by create_window and on_create: puts the view into a new window, connects the handlers
  // and stores the entry. The view is shown but the window is not, so the caller can still set its
  // size and place before it appears.
  Window& add_window(const std::string& label, WebKitWebView* view, const std::string& title,
                     bool opened_by_page) {
    auto window = std::make_unique<Window>();
    window->shell = this;
    window->label = label;
    window->view = view;
    // A window made for the application keeps it running; when the last one is gone and nothing
    // else holds it, the loop ends.
    window->window = GTK_WINDOW(gtk_application_window_new(app_));
    set_title(window->window, title);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // The handlers get the address of the entry before the map has it. Moving the unique_ptr later
    // does not move the entry.
    g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), window.get());
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window.get());
    guard_navigation(view, hooks_.trusted_origins, opened_by_page);
    add_top_frame_filter(view);
    auto& stored = *window;
    // Would replace an entry of the same label; create_window has refused duplicates by now, and
    // popups carry a fresh UUID.
    windows_[label] = std::move(window);
    return stored;
  }

  // Runs before the window is first shown, so it opens at its old place and does not jump there.
  // The stored size is set as the default even for a maximized window.
  void restore_state(Window& window) {
    if (!remembers_state(window.label)) return;
    auto state = load_window_state(options_.state_file, window.label);
    if (!state) return;
    gtk_window_set_default_size(window.window, state->width, state->height);
    gtk_window_move(window.window, state->x, state->y);
    gtk_window_set_decorated(window.window, state->decorated);
    if (state->maximized) gtk_window_maximize(window.window);
  }

  void remember_state(Window& window) {
    // A window that was never realized has no real geometry to report; returning here keeps what
    // an earlier run stored.
    if (!remembers_state(window.label) || !gtk_widget_get_realized(GTK_WIDGET(window.window))) return;
    WindowState state;
    gtk_window_get_size(window.window, &state.width, &state.height);
    gtk_window_get_position(window.window, &state.x, &state.y);
    state.maximized = gtk_window_is_maximized(window.window);
    state.decorated = gtk_window_get_decorated(window.window);
    save_window_state(options_.state_file, window.label, state);
  }

  // ---- signal handlers ----

  static gint on_command_line(GApplication*, GApplicationCommandLine* line, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(line, &argc);
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program's name: "agent open x" passes on "open" and "x".
    for (gint i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    g_strfreev(argv);
    if (!self->setup_done_) {
      // Set before the hook runs, so that a second command line does not start the setup again; it
      // goes straight to the arguments.
      self->setup_done_ = true;
      self->set_default_window_icon();
      // Holds the application through the setup, while there may be no window yet to keep it
      // running. After the release the windows have to do that.
      g_application_hold(G_APPLICATION(self->app_));
      auto ready = self->hooks_.setup ? self->hooks_.setup() : std::expected<void, std::string>{};
      if (!ready) {
        std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().c_str());
        std::fflush(stderr);
        self->show_setup_failure(ready.error());
        // Ends the process at once, without destructors or exit handlers, so nothing half set up
        // is torn down. Standard error is flushed above because _Exit need not do it.
        std::_Exit(1);
      }
      g_application_release(G_APPLICATION(self->app_));
    }
    // On the first start this comes after the setup, so the hook can count on what the setup made.
    if (self->hooks_.arguments) self->hooks_.arguments(arguments);
    // Becomes the exit status of the process that sent the command line, also when that was a
    // second start.
    return 0;
  }

  // Tells the user why the start failed, also on standard error, and waits until they close it.
  void show_setup_failure(const std::string& error) {
    if (!hooks_.setup_failure_text) return;
    const StartFailureText text = hooks_.setup_failure_text(error);
    std::fprintf(stderr, "%s %s\n", text.message.c_str(), text.detail.c_str());
    std::fflush(stderr);
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", text.message.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
    // Runs a loop of its own until the dialog is closed. The process ends right after this method,
    // so a dialog that did not wait would not be seen.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }

  void set_default_window_icon() {
    constexpr int kSize = 16;
    // Raw RGBA of 16 by 16 pixels is 16 * 16 * 4 = 1024 bytes, in rows of 64. Other sizes leave
    // the default icon unset, since the pixbuf would read past the end of shorter data.
    if (options_.default_window_icon.size() != kSize * kSize * 4) return;
    const auto& rgba = options_.default_window_icon;
    // The bytes are not copied: the icon goes on reading them from options_, which must stay
    // unchanged while the icon is in use.
    GBytes* bytes = g_bytes_new_static(rgba.data(), rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  static gboolean on_signal(gpointer data) {
    // GLib calls this from the main loop and not from within the signal itself, so it may destroy
    // windows and allocate memory.
    static_cast<GtkShell*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
  }

  // Answers a close request from the frame or from gtk_window_close; TRUE keeps the window, FALSE
  // lets GTK destroy it. The main window is kept: its state is saved, its page gets the script and
  // the hook is told, and the application closes it later if it wants to.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (!window->closable) return TRUE;
    window->shell->remember_state(*window);
    if (window->label == "main") {
      webkit_web_view_evaluate_javascript(window->view, close_requested_script().c_str(), -1, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      if (window->shell->hooks_.main_close_requested) window->shell->hooks_.main_close_requested();
      return TRUE;
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    GtkShell* self = window->shell;
    // Copied because the posted task runs after this handler, when the entry may no longer be
    // there to read from.
    const std::string label = window->label;
    self->remember_state(*window);
    // From here on open_window and on_window report the label as missing, although its entry is
    // still in the map.
    window->window = nullptr;
    // Taken out of the map later: this handler still runs on the entry.
    post_to_main([self, label] {
      auto it = self->windows_.find(label);
      if (it != self->windows_.end() && !it->second->window) self->windows_.erase(it);
    });
    if (label == "main") {
      if (auto* updater = self->find("updater"); updater && updater->window) {
        // Runs this same handler for the updater before returning; that is fine for the map, since
        // entries are erased in posted tasks and not here.
        gtk_widget_destroy(GTK_WIDGET(updater->window));
      }
    }
  }

  // A failed load finishes too: its scripts then run in the error page, as they would later.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // Acts on the first finished load only; the earlier stages of a load and later pages pass by.
    if (event != WEBKIT_LOAD_FINISHED || window->page_loaded) return;
    window->page_loaded = true;
    for (const auto& script : std::exchange(window->waiting_scripts, {}))
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
  }

  static void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    const char* title = webkit_web_view_get_title(view);
    // The signal belongs to the view and not to the window, so it can come after on_destroy has
    // cleared the pointer.
    if (!window->window) {
      AGENT_LOG_ERROR(kTarget, "", logging::field("e", "the window is gone"));
      return;
    }
    if (title) set_title(window->window, title);
  }

  // Answers a page that opens a window. Null refuses it, and the page's window.open gets no
  // window. Otherwise the view goes back to WebKit, which loads the address into it by itself, so
  // load() has no part in this. The new view gets no "create" handler of its own, so pages in a
  // popup open no further windows.
  static GtkWidget* on_create(WebKitWebView* parent, WebKitNavigationAction* action, gpointer data) {
    auto* opener = static_cast<Window*>(data);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string url = request ? webkit_uri_request_get_uri(request) : "";
    GtkShell* self = opener->shell;
    if (!admit_new_window(self->hooks_.trusted_origins, action)) return nullptr;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string label = "popup_" + runtime::uuid_v4();
    self->add_page_scripts(content, label, "");
    WebKitSettings* settings = webkit_settings_new();
    // Related to the opener: one profile (cookies, storage, cache) and the opener link the page
    // expects. Its own settings keep the opener's marked user agent out of it.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", parent, "settings",
                                              settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // The address stands in as the title until the page brings its own.
    auto& window = self->add_window(label, WEBKIT_WEB_VIEW(view), url, true);
    // The size the opener was made with unless the page names one (ready-to-show): the windowing
    // layer's default is the web view's natural size, too small to use.
    gtk_window_set_default_size(window.window, opener->new_window_width, opener->new_window_height);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), &window);
    return view;
  }

  // The window stays hidden until WebKit knows which features the page asked for.
  static void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* window = static_cast<Window*>(data);
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    // Zero means that the page named no such size. 400 by 300 is taken over, while a width of 400
    // with a height of 0 keeps the opener's size.
    if (geometry.width > 0 && geometry.height > 0) {
      gtk_window_set_default_size(window->window, geometry.width, geometry.height);
    }
    // A position of 0, 0 counts as none named and leaves the place to the window manager.
    if (geometry.x != 0 || geometry.y != 0) gtk_window_move(window->window, geometry.x, geometry.y);
    gtk_widget_show(GTK_WIDGET(window->window));
  }

  // Takes one page call from the channel's world. TRUE tells WebKit that the reply will be given,
  // possibly later, through the reference the responder holds.
  static gboolean on_channel_message(WebKitUserContentManager* content, JSCValue* value,
                                     WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(content), "agent-shell"));
    const std::string label = *static_cast<std::string*>(data);
    auto responder = std::make_shared<ChannelResponder>(reply, jsc_value_get_context(value));
    // Nothing of the message is copied out here: the router reads what its checks let through.
    const auto message = ChannelMessage::from(value);
    if (!message) {
      responder->reject(json::string_literal("malformed call"));
      return TRUE;
    }
    if (self->hooks_.command)
      self->hooks_.command(*message, self->find(label) ? label : "", responder, false);
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& handler = *static_cast<SchemeHandler*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    HeaderList headers;
    if (SoupMessageHeaders* list = webkit_uri_scheme_request_get_http_headers(request)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, list);
      const char* name = nullptr;
      const char* value = nullptr;
      while (soup_message_headers_iter_next(&it, &name, &value)) headers.emplace_back(name, value);
    }
    // Keeps the request alive until the answer is sent, whenever and on whichever thread the
    // handler calls back. The posted task drops this reference, so the handler must call back
    // exactly once.
    g_object_ref(request);
    handler(std::move(uri), std::move(headers), [request](SchemeResponse response) {
      post_to_main([request, response = std::move(response)] {
        // Copies the body, because WebKit may go on reading the stream after this task and its
        // response are gone.
        auto* bytes = g_bytes_new(response.body.data(), response.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* answer =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
        SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
          soup_message_headers_append(list, name.c_str(), value.c_str());
          // WebKit takes the content type through a setter of its own. The comparison is exact, so
          // handlers have to write the header's name in lower case.
          if (name == "content-type") webkit_uri_scheme_response_set_content_type(answer, value.c_str());
        }
        // The response takes over the header list, which is why it is not released with the other
        // objects below.
        webkit_uri_scheme_response_set_http_headers(answer, list);
        webkit_uri_scheme_request_finish_with_response(request, answer);
        g_object_unref(answer);
        g_object_unref(stream);
        g_bytes_unref(bytes);
        g_object_unref(request);
      });
    });
  }

  // The context reports downloads of all its views, so the window is found through the view that
  // started this one. The handlers are connected just for a window with a download handler.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    WebKitWebView* view = webkit_download_get_web_view(download);
    for (auto& [label, window] : self->windows_) {
      if (window->view == view && window->downloads) {
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), window.get());
        g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), window.get());
        g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), window.get());
        return;
      }
    }
  }

  static std::string download_url(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    return request ? webkit_uri_request_get_uri(request) : "";
  }

  // The address whose answer is the file: the last one of its redirects.
  static std::string download_answer_url(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    // Falls back to the requested address while there is no response or it names none.
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    return uri ? uri : download_url(download);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // A file from another site is that site's page: it goes to the browser, and the window shows
    // nothing of it, neither a toast nor a dialog.
    if (!admit_download(window->shell->hooks_.trusted_origins, download_answer_url(download))) {
      // Disconnected before the cancel, because cancelling makes WebKit send "failed" and
      // "finished", and the window's handler would report a download it was never asked about.
      g_signal_handlers_disconnect_by_data(download, window);
      webkit_download_cancel(download);
      return TRUE;
    }
    // Only its file name counts: the handler picks the folders.
    const std::filesystem::path proposed =
        session::user_downloads_dir().value_or(std::filesystem::path("/")) / (suggested ? suggested : "");
    // The handler is given the address first requested, while the check above went by the one that
    // answered; on_download_failed and on_download_finished name the requested address as well.
    auto destination = window->downloads->requested(download_url(download), proposed);
    // Stays null when the handler gives no destination and when its path is not absolute, which
    // GLib does not turn into an address. Both end in the cancel below.
    gchar* uri = destination ? g_filename_to_uri(destination->c_str(), nullptr, nullptr) : nullptr;
    // A name that is no plain file name is refused: the download fails instead of writing elsewhere.
    if (uri) webkit_download_set_destination(download, uri);
    else webkit_download_cancel(download);
    g_free(uri);
    return TRUE;
  }

  static void on_download_failed(WebKitDownload* download, GError*, gpointer data) {
    // WebKit sends "finished" after "failed" too. The mark makes on_download_finished return
    // early, so a failure is not reported a second time as a success.
    g_object_set_data(G_OBJECT(download), "agent-shell-failed", GINT_TO_POINTER(1));
    static_cast<Window*>(data)->downloads->finished(download_url(download), std::nullopt, false);
  }

  static void on_download_finished(WebKitDownload* download, gpointer data) {
    if (g_object_get_data(G_OBJECT(download), "agent-shell-failed")) return;
    // Remains empty when WebKit names no destination or the address is no local file; the download
    // is still reported as finished.
    std::optional<std::filesystem::path> saved;
    if (const char* destination = webkit_download_get_destination(download)) {
      if (gchar* path = g_filename_from_uri(destination, nullptr, nullptr)) {
        saved = path;
        g_free(path);
      }
    }
    static_cast<Window*>(data)->downloads->finished(download_url(download), saved, true);
  }

  ShellOptions options_;
  ShellHooks hooks_;
  GtkApplication* app_ = nullptr;
  // Made by ensure_context with the first window and shared by the later ones; popups join it
  // through the view they are related to.
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  WebKitUserContentFilter* top_filter_ = nullptr;
  // True once compiling has ended, with or without a filter; load() puts addresses into
  // held_loads_ until then.
  bool top_filter_settled_ = false;
  std::vector<std::pair<std::string, std::string>> held_loads_;  // label, URL
  bool setup_done_ = false;
  // Empty until exit() is called; run() then falls back on GIO's status.
  std::optional<int> exit_code_;
};

// Speaks for a window by its label and looks it up at each use, because the window may close while
// a download still runs. The shell is held by reference and must outlive this object.
class WindowDownloadUi final : public DownloadUi {
 public:
  WindowDownloadUi(GtkShell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}

  bool run_script(const std::string& script) override {
    auto* window = shell_.find(label_);
    if (!window || !window->view) return false;
    // Runs in the document the view holds now, without the wait for the first page that
    // evaluate_script has.
    webkit_web_view_evaluate_javascript(window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    return true;
  }
  void show_error(const std::string& title, const std::string& message) override {
    post_to_main([this, title, message] {
      // The null callback becomes an empty function, which show_message tests before calling.
      show_message(parent(), GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, title, message, nullptr);
    });
  }
  void ask(const std::string& title, const std::string& message,
           std::function<void(bool)> answered) override {
    post_to_main([this, title, message, answered = std::move(answered)] {
      show_message(parent(), GTK_MESSAGE_INFO, GTK_BUTTONS_YES_NO, title, message, answered);
    });
  }
  std::expected<void, std::string> open_file(const std::filesystem::path& path) override {
    return session::open_file_with_default_handler(path);
  }

 private:
  GtkWindow* parent() {
    auto* window = shell_.find(label_);
    // Null when the window is gone, which makes the dialog stand alone.
    return window ? window->window : nullptr;
  }
  GtkShell& shell_;
  std::string label_;
};

// Defined down here because WindowDownloadUi has to be complete first, and that class in turn uses
// GtkShell's find().
std::unique_ptr<DownloadUi> GtkShell::download_ui(const std::string& label) {
  return std::make_unique<WindowDownloadUi>(*this, label);
}

}  // namespace

// Creates no GTK object yet: the application is made in run() and the web context with the first
// window.
std::unique_ptr<Shell> create_shell(ShellOptions options, ShellHooks hooks) {
  return std::make_unique<GtkShell>(std::move(options), std::move(hooks));
}

}  // namespace desktop::shell
