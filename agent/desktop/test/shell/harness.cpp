// The desktop side over fakes of the backend, for the shell tests. Environment:
//   SHELL_TEST_PORT    port of the test's HTTP server, which serves the pages as the local server
//   SHELL_TEST_EVENTS  file to which one line per observed event is appended
//   SHELL_TEST_APP_ID  the single-instance name
//   SHELL_TEST_DATA    the application data directory

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include <fmt/format.h>

#include "app.hpp"
#include "fake_playback.hpp"

namespace {

// An unset variable becomes an empty string, because a std::string must not be built from a null
// pointer.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The mutex keeps lines from different threads apart. The file is opened and closed for each line,
// so a line is written out before this returns and the test process can poll for it.
void event(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::ofstream(env("SHELL_TEST_EVENTS"), std::ios::app) << line << "\n";
}

// Answers with fixed addresses on the test's own server and records the user agent it is handed,
// which the test compares with the one its server received.
class Backend : public desktop::BackendInfo {
 public:
  std::string localhost_http_url() const override {
    return fmt::format("http://localhost:{}/", env("SHELL_TEST_PORT"));
  }
  std::string host_url() const override { return localhost_http_url(); }
  std::string tls_host_url() const override { return "https://local.agent.test:1/"; }
  void set_trusted_user_agent(std::string agent) override { event("trusted-ua " + agent); }
};

// Records the closing of the sessions so that tests can check that it comes before the exit line.
class Playback : public desktop::testing::FakePlayback {
 public:
  boost::asio::awaitable<void> close_all_sessions() override {
    event("sessions-closed");
    co_return;
  }
};

// Knows a single stream, /stream/clip.txt; other paths get 404 without a body. The declared length
// of 5 must match the "hello" that Body sends.
class Streams : public desktop::StreamRouter {
 public:
  boost::asio::awaitable<desktop::RouteAnswer> get(const url::Url& uri, const desktop::HeaderList&) override {
    if (uri.pathname() != "/stream/clip.txt") co_return desktop::RouteAnswer{404, {}, nullptr};
    co_return desktop::RouteAnswer{200, {{"content-type", "text/plain"}, {"content-length", "5"}},
                                   std::make_unique<Body>()};
  }

 private:
  class Body : public desktop::BodyFrames {
   public:
    boost::asio::awaitable<std::optional<std::expected<std::string, std::string>>> next() override {
      // The body is one frame; the second call returns nullopt, which ends it.
      if (sent_) co_return std::nullopt;
      sent_ = true;
      co_return std::string("hello");
    }
    bool sent_ = false;
  };
};

// Reports the main window's state once it exists.
gboolean report_window(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = toplevels; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    // Other toplevels, such as dialogs, are passed over; only an application window is reported.
    if (!GTK_IS_APPLICATION_WINDOW(window)) continue;
    int width = 0, height = 0, min_width = 0, min_height = 0;
    gtk_window_get_default_size(window, &width, &height);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // The minimum size is read from the child's size request, not from the window.
    if (child) gtk_widget_get_size_request(child, &min_width, &min_height);
    event(fmt::format("window title={} visible={} size={}x{} min={}x{}", gtk_window_get_title(window),
                      gtk_widget_get_visible(GTK_WIDGET(window)) ? 1 : 0, width, height, min_width, min_height));
    found = true;
    break;
  }
  // Frees the list only; the windows in it are still owned by GTK.
  g_list_free(toplevels);
  // Polls again at the next timeout until a window has been found, then removes itself, so each
  // process writes at most one such line.
  return found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Static because run_desktop receives plain pointers to these three, which must stay valid while
  // it runs.
  static Backend backend;
  static Playback playback;
  static Streams streams;
  desktop::DesktopOptions options;
  options.application_id = env("SHELL_TEST_APP_ID");
  options.data_dir = env("SHELL_TEST_DATA");
  options.tls_host = "local.agent.test";
  options.deep_link = [](const std::string& link) { event("deep-link " + link); };
  // Added before the main loop starts; it first fires once run_desktop is iterating the loop.
  g_timeout_add(20, report_window, nullptr);
  const int code = desktop::run_desktop(argc, argv, options, [](const std::string&, const std::filesystem::path&) {
    return std::expected<desktop::DesktopBackend, std::string>(desktop::DesktopBackend{&backend, &playback, &streams});
  });
  // Written after run_desktop returns, so it follows the events of an orderly shutdown.
  event(fmt::format("exit {}", code));
  return code;
}
