// The plain HTTP port of the last start, kept in the data folder. The pages' origin holds the
// port, and the web view keeps their local storage (theme, volume, language) by origin: the
// same port again keeps what the user set, and one storage of the pages, across starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace agent_backend {

inline constexpr const char* kKeptPortFile = "http-port";

// The kept port; none when there is no file or it holds anything but a port number.
std::optional<std::uint16_t> read_kept_port(const std::filesystem::path& file);

// Keeps `port` for the next start; a failed write only costs the pages' settings.
void keep_port(const std::filesystem::path& file, std::uint16_t port);

}  // namespace agent_backend
