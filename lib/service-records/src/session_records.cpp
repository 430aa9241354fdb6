/*
 * Reads and writes the records exchanged around a playback session: creation requests and
 * responses, callback settings and player settings. Most functions hand over to the generic JSON
 * code; write_settings adds a range check and can leave out the callback's authorization.
 */
#include "service_records/session_records.hpp"

namespace service_records {

std::string_view to_string(WatermarkPosition position) { return json::enum_name(position); }

std::string write_create_session_request(const CreateSessionRequest& request) {
  return json::to_string(request);
}

json::Result<CreateSessionResponse> read_create_session_response(json::Reader& r) {
  return json::read<CreateSessionResponse>(r);
}

json::Result<CreateSessionResponse> read_create_session_response(std::string_view text) {
  return json::from_str<CreateSessionResponse>(text);
}

json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(json::Reader& r) {
  return json::read<std::optional<CallbackSettings>>(r);
}

json::Result<std::optional<CallbackSettings>> read_callback_settings_payload(std::string_view text) {
  return json::from_str<std::optional<CallbackSettings>>(text);
}

std::expected<std::string, SettingsWriteError> write_settings(const std::optional<Settings>& settings,
                                                              Secrets secrets) {
  if (!settings) return std::string("null");
  // A time whose rounded milliseconds do not fit in 64 bits is refused here, before any text is
  // produced.
  if (settings->content.last_played_time && !duration_to_millis(*settings->content.last_played_time))
    return std::unexpected(SettingsWriteError{});
  // Without a callback there is no authorization to hide, so no copy is needed.
  if (secrets == Secrets::kInclude || !settings->callback) return json::to_string(*settings);
  CallbackSettings callback = *settings->callback;
  callback.authorization.reset();
  // The authorization is dropped from copies, which leaves the caller's settings untouched.
  Settings page = *settings;
  page.callback = std::move(callback);
  return json::to_string(page);
}

}  // namespace service_records
