// The records under the names the service client speaks them in: `service_api::ItemCfg` is
// `service_records::ItemCfg`. The content library and the download queue still spell the records
// that way; new code names service_records directly.
#pragma once

namespace service_records {}

namespace service_api {
using namespace service_records;
}  // namespace service_api
