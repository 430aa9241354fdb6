/*
 * Reads a link resolution response from a whole JSON text.
 */
#include "service_records/link_resolution.hpp"

namespace service_records::link {

json::Result<Response> read_response(std::string_view body) { return json::from_str<Response>(body); }

}  // namespace service_records::link
