#include "kept_port.hpp"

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
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << port << '\n';
    if (!out.flush()) return;
  }
  std::error_code ignored;
  std::filesystem::rename(partial, file, ignored);
}

}  // namespace agent_backend
