// The desktop side over fakes of the backend, for the shell tests. Environment:
//   SHELL_TEST_PORT    port of the test's HTTP server, which serves the pages as the local server
//   SHELL_TEST_EVENTS  file to which one line per observed event is appended
//   SHELL_TEST_APP_ID  the single-instance name
//   SHELL_TEST_DATA    the application data directory
//   SHELL_TEST_BRIDGE  "embedded": the main window's document-start script is the built-in
//                      player-bridge script (default: a marker)
//   SHELL_TEST_STREAM  what open_video_stream answers (default: the fake's stream URL)
//   SHELL_TEST_SETTINGS  the session settings get_session_settings answers, as JSON (default: none)
//   SHELL_TEST_LINK_HOST the app-link host of deep links (default: none is accepted)
//   SHELL_TEST_API_HOST, SHELL_TEST_API_KEY, SHELL_TEST_CA_FILE  the link-resolution endpoint
//   SHELL_TEST_UPDATE_HOST, SHELL_TEST_UPDATE_KEY, SHELL_TEST_UPDATE_CA  the update host and the
//                      package key (default: no update check); the program file is argv[0]
//   SHELL_TEST_ANSWERS file of answers to the message dialogs, one line each in the order they
//                      appear: "yes", "no" or "ok"; a dialog waits until its line is there
//   SHELL_TEST_CLOSE_ON_DIALOG "1": once a message dialog shows, the main window is asked to
//                      close as the window manager asks it (the frame's close button)
//   SHELL_TEST_CLOSE_WHEN a file: once it exists, every window is asked to close that way, the
//                      main window last

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "fake_playback.hpp"
#include "json/json.hpp"
#include "runtime/uuid.hpp"
#include "service_records/session_records.hpp"
#include "shell/run_desktop.hpp"
#include "webview/player_bridge.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void event(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(env("SHELL_TEST_EVENTS"), std::ios::app) << line << "\n";
}

class Backend : public desktop::BackendInfo {
 public:
  std::string localhost_http_url() const override {
    return fmt::format("http://localhost:{}/", env("SHELL_TEST_PORT"));
  }
  std::string host_url() const override { return localhost_http_url(); }
  std::string tls_host_url() const override { return "https://local.agent.test:1/"; }
  void set_trusted_user_agent(std::string agent) override { event("trusted-ua " + agent); }
};

class Playback : public desktop::testing::FakePlayback {
 public:
  boost::asio::awaitable<void> close_all_sessions() override {
    event("sessions-closed");
    co_return;
  }
};

// Stands in for the backend's stream route: "/stream/clip.txt" from memory.
class Streams : public desktop::StreamRouter {
 public:
  boost::asio::awaitable<desktop::RouteAnswer> get(const url::Url& uri, const desktop::HeaderList&) override {
    if (uri.pathname() != "/stream/clip.txt") co_return desktop::RouteAnswer{404, {}, nullptr};
    co_return desktop::RouteAnswer{
        200, {{"content-type", "text/plain"}, {"content-length", "5"}}, std::make_unique<Body>()};
  }

 private:
  class Body : public desktop::BodyFrames {
   public:
    boost::asio::awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
      if (sent_) co_return std::nullopt;
      sent_ = true;
      co_return std::string("hello");
    }
    bool sent_ = false;
  };
};

std::vector<std::string> answer_lines() {
  std::vector<std::string> lines;
  std::ifstream in(env("SHELL_TEST_ANSWERS"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

GtkWindow* main_window = nullptr;

// What a window manager does when the user presses a window's close button: a delete event,
// delivered through GTK's own event handling (and its rules for windows under an input grab).
bool ask_to_close(GtkWindow* window) {
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface) return false;
  GdkEvent* close = gdk_event_new(GDK_DELETE);
  close->any.window = GDK_WINDOW(g_object_ref(surface));
  close->any.send_event = TRUE;
  gtk_main_do_event(close);
  gdk_event_free(close);
  return true;
}

void ask_main_window_to_close() {
  if (ask_to_close(main_window)) event("main-close-asked");
}

// Every application window but the main one, then the main one.
void close_all_when_asked() {
  static bool done = false;
  const auto trigger = env("SHELL_TEST_CLOSE_WHEN");
  if (done || trigger.empty() || !std::filesystem::exists(trigger)) return;
  done = true;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!GTK_IS_APPLICATION_WINDOW(window) || window == main_window) continue;
    const char* title = gtk_window_get_title(window);
    const std::string shown = title ? title : "";
    if (ask_to_close(window)) event("close-asked " + shown);
  }
  g_list_free(toplevels);
  ask_main_window_to_close();
}

// Reports each message dialog once it shows, and answers it once the test has.
void watch_dialog(GtkWindow* window) {
  static std::vector<GtkWidget*> waiting;
  static std::size_t answered = 0;
  if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
      !g_object_get_data(G_OBJECT(window), "test-watched")) {
    g_object_set_data(G_OBJECT(window), "test-watched", GINT_TO_POINTER(1));
    gchar* text = nullptr;
    g_object_get(window, "text", &text, nullptr);
    event(fmt::format("dialog title={} text={}",
                      gtk_window_get_title(window) ? gtk_window_get_title(window) : "", text ? text : ""));
    g_free(text);
    waiting.push_back(GTK_WIDGET(g_object_ref(window)));
    if (env("SHELL_TEST_CLOSE_ON_DIALOG") == "1") ask_main_window_to_close();
  }
  const auto lines = answer_lines();
  while (!waiting.empty() && answered < lines.size()) {
    const std::string& line = lines[answered++];
    const int response = line == "yes" ? GTK_RESPONSE_YES : line == "no" ? GTK_RESPONSE_NO : GTK_RESPONSE_OK;
    gtk_dialog_response(GTK_DIALOG(waiting.front()), response);
    g_object_unref(waiting.front());
    waiting.erase(waiting.begin());
  }
}

// Reports every popup's title whenever it changes, and the message dialogs.
void report_popups() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (GTK_IS_MESSAGE_DIALOG(window)) watch_dialog(window);
    if (!GTK_IS_APPLICATION_WINDOW(window) || g_object_get_data(G_OBJECT(window), "test-watched")) continue;
    g_object_set_data(G_OBJECT(window), "test-watched", GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::title", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                       if (gtk_window_get_title(w))
                         event(fmt::format("popup title={}", gtk_window_get_title(w)));
                     }),
                     nullptr);
  }
  g_list_free(toplevels);
  watch_dialog(nullptr);
}

// The icon of windows that name none: its size and the alpha of a corner and of the middle.
void report_default_icon() {
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* item = icons; item; item = item->next) {
    GdkPixbuf* icon = GDK_PIXBUF(item->data);
    const guchar* pixels = gdk_pixbuf_read_pixels(icon);
    const int stride = gdk_pixbuf_get_rowstride(icon);
    const int width = gdk_pixbuf_get_width(icon);
    const int height = gdk_pixbuf_get_height(icon);
    const bool alpha = gdk_pixbuf_get_has_alpha(icon);
    const auto alpha_at = [&](int x, int y) { return alpha ? pixels[y * stride + x * 4 + 3] : 255; };
    event(fmt::format("default-icon {}x{} corner-alpha={} middle-alpha={}", width, height, alpha_at(0, 0),
                      alpha_at(width / 2, height / 2)));
  }
  g_list_free(icons);
}

// Reports the main window's state once it exists, then watches the windows that follow.
gboolean report_window(gpointer) {
  static bool main_seen = false;
  if (main_seen) {
    report_popups();
    close_all_when_asked();
    return G_SOURCE_CONTINUE;
  }
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (!GTK_IS_APPLICATION_WINDOW(window)) continue;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    gtk_window_get_default_size(window, &width, &height);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child) gtk_widget_get_size_request(child, &min_width, &min_height);
    event(fmt::format("window title={} visible={} size={}x{} min={}x{}", gtk_window_get_title(window),
                      gtk_widget_get_visible(GTK_WIDGET(window)) ? 1 : 0, width, height, min_width,
                      min_height));
    g_object_set_data(G_OBJECT(window), "test-watched", GINT_TO_POINTER(1));
    // Its later titles: their first 40 bytes and their size.
    g_signal_connect(window, "notify::title", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) {
                       const std::string title = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
                       event(fmt::format("main title={} bytes={}", title.substr(0, 40), title.size()));
                     }),
                     nullptr);
    main_window = window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&main_window));
    report_default_icon();
    main_seen = true;
    break;
  }
  g_list_free(toplevels);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) arguments += std::string(" ") + argv[i];
  event(fmt::format("start pid={} args={}", ::getpid(), arguments));
  static Backend backend;
  static Playback playback;
  static Streams streams;
  playback.on_call = [](const std::string& call) { event("call " + call); };
  if (const auto stream = env("SHELL_TEST_STREAM"); !stream.empty()) playback.stream_url = stream;
  if (const auto settings = env("SHELL_TEST_SETTINGS"); !settings.empty())
    playback.settings = json::from_str<service_records::Settings>(settings).value();
  desktop::DesktopOptions options;
  options.token = runtime::uuid_v4();
  options.application_id = env("SHELL_TEST_APP_ID");
  options.data_dir = env("SHELL_TEST_DATA");
  // The service's site in these tests: open links show its pages in the main window.
  options.site_origins = std::vector<std::string>{"https://a.example"};
  options.player_bridge_script = "window.__TEST_BRIDGE__ = true;";
  if (env("SHELL_TEST_BRIDGE") == "embedded") options.player_bridge_script = desktop::player_bridge_script();
  desktop::LinkSettings links;
  links.app_link_host = env("SHELL_TEST_LINK_HOST");
  links.resolve.api_host = env("SHELL_TEST_API_HOST");
  links.resolve.api_key = env("SHELL_TEST_API_KEY");
  if (const auto ca = env("SHELL_TEST_CA_FILE"); !ca.empty()) links.resolve.ca_file = ca;
  links.program = argv[0];
  if (const auto host = env("SHELL_TEST_UPDATE_HOST"); !host.empty()) {
    links.update = updater::UpdateSettings::from_build();
    links.update.update_host = host;
    links.public_key = env("SHELL_TEST_UPDATE_KEY");
    links.update_ca_file = env("SHELL_TEST_UPDATE_CA");
    links.check_delay = std::chrono::milliseconds(0);
  }
  options.links = links;
  g_timeout_add(20, report_window, nullptr);
  const int code =
      desktop::run_desktop(argc, argv, options, [](const std::string&, const std::filesystem::path&) {
        return std::expected<desktop::DesktopBackend, std::string>(
            desktop::DesktopBackend{&backend, &playback, &streams});
      });
  event(fmt::format("exit {}", code));
  return code;
}
