/*
 * Chooses the plain HTTP port of a start and stores it in a small text file, so that the next
 * start can ask for the same one. hold_kept_port puts the stored port ahead of the random
 * candidates from ports_to_keep and hands the list to hold_port. The stored port and both ends of
 * the kernel's range are read by parse_port, so they follow one rule. Failed reads and writes are
 * not reported: they end in a default or in no stored port.
 */
#include "kept_port.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "agent_backend/app_state.hpp"

namespace agent_backend {
namespace {

// Random ports tried for a port to keep before the system's pick.
constexpr std::size_t kPortPicks = 16;

// The whole text must be one number from 1 to 65535: "8080x", " 8080", "0" and "65536" all give
// none.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

}  // namespace

std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Five digits and a line end at most: a longer file holds no port, and is not read whole.
  char head[7];
  in.read(head, sizeof head);
  std::string text(head, static_cast<std::size_t>(in.gcount()));
  if (text.size() == sizeof head) return std::nullopt;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return parse_port(text);
}

void keep_port(const std::filesystem::path& file, std::uint16_t port) {
  if (read_kept_port(file) == port) return;
  // Written beside the file and then renamed over it, so a reader finds the old port or the new
  // one, not half a number.
  const auto partial = std::filesystem::path(file) += ".partial";
  // The user's alone, as every file of the data folder, whatever the process's umask.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = std::to_string(port) + "\n";
  // A short write counts as a failure too: the partial file is then removed and the kept one stays
  // as it was.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  std::error_code ignored;
  if (written) std::filesystem::rename(partial, file, ignored);
  else std::filesystem::remove(partial, ignored);
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_port_range(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const auto tab = text.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  const auto low = parse_port(text.substr(0, tab));
  const auto high = parse_port(text.substr(tab + 1));
  if (!low || !high || *low > *high) return std::nullopt;
  return std::pair{*low, *high};
}

std::pair<std::uint16_t, std::uint16_t> outgoing_port_range() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  std::stringstream text;
  text << in.rdbuf();
  return parse_port_range(text.str()).value_or(std::pair<std::uint16_t, std::uint16_t>{32768, 60999});
}

std::vector<std::uint16_t> ports_to_keep(std::size_t count) {
  const auto [low, high] = outgoing_port_range();
  // The ports outside the range from kLowestKeptPort on: those below it, then those above.
  const unsigned below = low > kLowestKeptPort ? low - kLowestKeptPort : 0;
  // With `high` at 65535 this is 65536, which no 16-bit port could hold, and `above` becomes 0.
  const unsigned first_above = std::max<unsigned>(high + 1u, kLowestKeptPort);
  const unsigned above = 65536u - first_above;
  // Without this return the upper bound `below + above - 1` would wrap round to the largest
  // unsigned value.
  if (below + above == 0) return {};
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<unsigned> pick(0, below + above - 1);
  std::vector<std::uint16_t> ports;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned n = pick(random);
    // With the range 32768 to 60999, `below` is 22768 and `first_above` is 61000: n = 22767 gives
    // 32767, n = 22768 gives 61000, and the last n, 27303, gives 65535.
    ports.push_back(static_cast<std::uint16_t>(n < below ? kLowestKeptPort + n : first_above + (n - below)));
  }
  return ports;
}

std::pair<std::optional<http_server::LoopbackListener>, std::uint16_t> hold_kept_port(
    const std::filesystem::path& file, std::uint16_t fallback) {
  std::vector<std::uint16_t> wanted = ports_to_keep(kPortPicks);
  const auto kept = read_kept_port(file);
  if (kept) wanted.insert(wanted.begin(), *kept);
  auto held = hold_port(fallback, wanted);
  if (held.first && !kept) keep_port(file, held.second);
  return held;
}

}  // namespace agent_backend
