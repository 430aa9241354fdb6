// What the page commands need of the rest of the agent besides the playback sessions (the
// playback library's own `playback::Client`). The shell holds one of each; the agent's backend
// provides them, tests provide fakes.
#pragma once

#include <functional>
#include <string>

namespace playback {
class Client;
}

namespace desktop {

// The local server as the shell sees it once the backend runs.
class BackendInfo {
 public:
  virtual ~BackendInfo() = default;
  // "http://localhost:{port}/"
  virtual std::string localhost_http_url() const = 0;
  // The HTTPS base URL while the local certificate is valid, else localhost_http_url().
  virtual std::string host_url() const = 0;
  // "https://{tls host}:{port}/": where the agent's pages may also be served from.
  virtual std::string tls_host_url() const = 0;
  virtual void set_trusted_user_agent(std::string user_agent) = 0;
};

// The window operations that two commands need; carried out on the shell's main thread.
class CommandWindows {
 public:
  virtual ~CommandWindows() = default;
  // A modal message dialog titled `title` with one OK button; `closed` runs once it is closed.
  virtual void alert(std::string title, std::string message, std::function<void()> closed) = 0;
  // False when the window is gone.
  virtual bool set_fullscreen(const std::string& window_label, bool fullscreen) = 0;
};

}  // namespace desktop
