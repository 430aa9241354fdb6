// What the playback sessions need of the backend: the local server's addresses, the logs
// directory and the content library. The backend supplies the real one to its Playback; tests
// supply their own.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "content/manager.hpp"
#include "url/url.hpp"

namespace playback {

class BackendContext {
 public:
  virtual ~BackendContext() = default;

  // The plain HTTP port of the local server.
  virtual std::uint16_t http_port() const = 0;
  // "https://{tls host}:{tls port}/" while the stored certificate is valid, else
  // "http://localhost:{http port}/".
  virtual url::Url host_url() const = 0;
  // "{data dir}/logs"; computed only, nothing is created.
  virtual std::filesystem::path logs_dir() const = 0;
  // The content library.
  virtual std::shared_ptr<content::ContentManager> content() const = 0;
};

// Hands a web address to the system's handler for URLs (the default browser). The desktop shell
// installs one; without it a return page is not opened and the close logs why.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Starts the handler for `url` without waiting for the page; the text of why it could not.
  [[nodiscard]] virtual std::expected<void, std::string> launch(const url::Url& url) = 0;
};

}  // namespace playback
