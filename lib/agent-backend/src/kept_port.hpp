// The plain HTTP port of the last start, kept in the data folder. The pages' origin holds the
// port, and the web view keeps their local storage (theme, volume, language) by origin: the
// same port again keeps what the user set, and one storage of the pages, across starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "http_server/server.hpp"

namespace agent_backend {

inline constexpr const char* kKeptPortFile = "http-port";

// The kept port; none when there is no file or it holds anything but a port number.
std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file);

// Keeps `port` for the next start; a failed write only costs the pages' settings.
void keep_port(const std::filesystem::path& file, std::uint16_t port);

// Below this lie the ports services are commonly set to (development servers, databases).
inline constexpr std::uint16_t kLowestKeptPort = 10000;

// The system's range of ports for outgoing connections, "low<TAB>high" as the kernel writes it.
std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_port_range(std::string_view text);

// This machine's range of ports for outgoing connections; Linux's default when it cannot be read.
std::pair<std::uint16_t, std::uint16_t> outgoing_port_range();

// Up to `count` random ports for a data folder to keep, outside the system's range for outgoing
// connections: any connection may take a port of that range while the agent is stopped, and
// hold it in TIME_WAIT for a minute after, and the pages would move to another origin. None
// when the range leaves no room.
std::vector<std::uint16_t> ports_to_keep(std::size_t count);

// The plain HTTP port of this start, held (see hold_port): the kept port when it is free, else a
// port to keep, else the system's pick, else `fallback`. A first start keeps what it holds. A
// kept port that another program has now stays kept: this run serves on another, and the next
// goes back to the user's once it is free, where the pages' settings are stored.
std::pair<std::optional<http_server::LoopbackListener>, std::uint16_t> hold_kept_port(
    const std::filesystem::path& file, std::uint16_t fallback);

}  // namespace agent_backend
