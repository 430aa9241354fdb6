#include "kept_port.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>

namespace agent_backend {

std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Five digits and a line end at most: a longer file holds no port, and is not read whole.
  char head[7];
  in.read(head, sizeof head);
  std::string text(head, static_cast<std::size_t>(in.gcount()));
  if (text.size() == sizeof head) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

void keep_port(const std::filesystem::path& file, std::uint16_t port) {
  if (read_kept_port(file) == port) return;
  const auto partial = std::filesystem::path(file) += ".partial";
  // The user's alone, as every file of the data folder, whatever the process's umask.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = std::to_string(port) + "\n";
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  std::error_code ignored;
  if (written) std::filesystem::rename(partial, file, ignored);
  else std::filesystem::remove(partial, ignored);
}

}  // namespace agent_backend
