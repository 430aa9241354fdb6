/*
 * Hands out the embedded request filter as a view, without copying it.
 */
#include "web_process/embedded.hpp"

#include "base/embed_file.hpp"

AGENT_EMBED_FILE(agent_request_filter, AGENT_REQUEST_FILTER, 16);

namespace desktop {

std::span<const unsigned char> request_filter_module() {
  // The end pointer is exclusive.
  return {agent_request_filter_begin, agent_request_filter_end};
}

}  // namespace desktop
