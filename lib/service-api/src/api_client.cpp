/*
 * Turns each service API call into one HTTP exchange and its answer into a value or a
 * SessionApiError. The public functions prepare path and body and pass them to send_request, which
 * returns a stream whose body is still unread. Calls that expect data give that stream to
 * parse_api_response, which decodes a 200 answer and leaves other statuses to failed_answer;
 * closing a session and storing bookmarks look only at the status when it is 2xx. The first step
 * that fails ends the call with its error, and there is no retry.
 */
#include "service_api/api_client.hpp"

#include <utility>
#include <variant>

#include "base/try.hpp"
#include "http_client/status.hpp"
#include "log/log.hpp"
#include "service_api/endpoint.hpp"
#include "service_request.hpp"

namespace service_api {
namespace {

namespace asio = boost::asio;
using http_client::ResponseStream;

// A plain function pointer is trivial to copy into a coroutine frame, which a closure with
// captures need not be.
template <class T>
using PayloadReader = json::Result<T> (*)(json::Reader&);

// The envelope: an object with exactly one member, "data" (the payload) or "error".
template <class T>
json::Result<std::variant<T, ErrorData>> decode_envelope(std::string_view body,
                                                         PayloadReader<T> read_payload) {
  using Out = std::variant<T, ErrorData>;
  json::Reader r(body);
  AGENT_TRY(r.begin_object("enum ApiResponse"));
  AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
  // An empty object has no key to choose by, so it is an error and not an empty payload.
  if (!key) return std::unexpected(r.peek_error("expected value"));
  std::optional<Out> out;
  if (*key == "data") {
    AGENT_ASSIGN_OR_RETURN(auto payload, read_payload(r));
    // Placed by index, so the alternative follows from the key that was read and not from what the
    // payload type converts to.
    out.emplace(std::in_place_index<0>, std::move(payload));
  } else if (*key == "error") {
    AGENT_ASSIGN_OR_RETURN(auto error, json::read<ErrorData>(r));
    out.emplace(std::in_place_index<1>, std::move(error));
  } else {
    return std::unexpected(r.fix(json::unknown_variant(*key, {"data", "error"})));
  }
  // The value is handed out only after both closing checks, so a payload that decoded well is
  // still dropped when the rest of the body is malformed.
  AGENT_TRY(r.end_enum_object());
  AGENT_TRY(r.finish());
  return std::move(*out);
}

// What an answer other than a success means: 401 with an error body is Unauthorized; any other
// status is the service's error when the body holds one, else the status itself.
asio::awaitable<SessionApiError> failed_answer(ResponseStream& stream) {
  // The stream is the caller's and is only borrowed; the caller awaits this coroutine, which keeps
  // the stream alive across the read.
  const int status = stream.status();
  auto body = co_await detail::read_body(stream);
  if (status == 401) {
    // For a 401 an unreadable or undecodable body gives InvalidResponse, not Unauthorized. For
    // other statuses a failed read is passed on as the transport error.
    if (!body) co_return SessionApiError::invalid_response();
    auto error = json::from_str<ErrorResponse>(*body);
    if (!error) co_return SessionApiError::invalid_response();
    co_return SessionApiError::unauthorized(std::move(error->error.message));
  }
  if (!body) co_return SessionApiError(std::move(body.error()));
  std::string text = detail::body_text(stream.head(), std::move(*body));
  if (auto error = json::from_str<ErrorResponse>(text))
    co_return SessionApiError::other(std::move(error->error.name), std::move(error->error.message));
  // Keeps the status and the raw text for bodies that are not an error record: a 503 with the body
  // "busy" becomes the name "503 Service Unavailable" and the message "Unexpected response: busy".
  co_return SessionApiError::other(fmt::format("{} {}", status, http_client::reason_phrase(status)),
                                   "Unexpected response: " + text);
}

template <class T>
asio::awaitable<ApiResult<T>> parse_api_response(ResponseStream stream, PayloadReader<T> read_payload) {
  // Only 200 carries an envelope here. Even a 201 or 204 goes to failed_answer and ends as an
  // error, unlike in close_session and store_bookmarks, which accept the whole 2xx range.
  if (stream.status() != 200) {
    auto failure = co_await failed_answer(stream);
    co_return std::unexpected(std::move(failure));
  }
  auto body = co_await detail::read_body(stream);
  if (!body) co_return std::unexpected(SessionApiError::invalid_response());
  auto envelope = decode_envelope<T>(*body, read_payload);
  // The decoder's own error is dropped: callers see the same InvalidResponse for a failed read and
  // for a malformed envelope.
  if (!envelope) co_return std::unexpected(SessionApiError::invalid_response());
  // A 200 answer can still report a failure through the "error" member.
  if (auto* error = std::get_if<ErrorData>(&*envelope))
    co_return std::unexpected(SessionApiError::other(std::move(error->name), std::move(error->message)));
  co_return std::move(std::get<0>(*envelope));
}

// Steps shared by every request: URL, fresh client, bearer header, JSON body, send.
// Arguments are references or trivial views: GCC 12 mishandles temporaries in co_await.
asio::awaitable<ApiResult<ResponseStream>> send_request(const service_records::DrmCfg& drm,
                                                        const std::string& path, std::string_view method,
                                                        const std::string& access_token,
                                                        const std::string* json_body) {
  // api_url takes the path by value; moving from a named copy avoids creating a temporary string
  // inside the co_await expression.
  auto joined = path;
  AGENT_CO_ASSIGN_OR_RETURN(auto url, co_await api_url(drm, std::move(joined)));
  AGENT_CO_ASSIGN_OR_RETURN(auto client, service_http_client());
  http_client::Request request;
  request.method = std::string(method);
  request.url = std::string(url.href());
  // Can fail, in which case the request ends here with nothing sent.
  AGENT_CO_TRY(detail::add_bearer(request, access_token));
  // Null means no body and no content type. The pointer refers to a local of the calling
  // coroutine, which stays suspended and alive until this one returns.
  if (json_body) {
    request.headers.set("content-type", "application/json");
    request.body = *json_body;
  }
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(std::move(request)));
  // The client is destroyed when this coroutine ends, while the caller goes on to read the body
  // from the returned stream.
  co_return std::move(stream);
}

// These wrappers give the record readers exactly the signature PayloadReader asks for, so that
// parse_api_response can take their addresses.
json::Result<service_records::CreateSessionResponse> read_session(json::Reader& r) {
  return service_records::read_create_session_response(r);
}
json::Result<std::vector<service_records::Bookmark>> read_bookmarks(json::Reader& r) {
  return service_records::read_bookmark_list(r);
}
json::Result<std::optional<service_records::CallbackSettings>> read_callback(json::Reader& r) {
  return service_records::read_callback_settings_payload(r);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

asio::awaitable<ApiResult<service_records::CreateSessionResponse>> create_session(
    const service_records::DrmCfg& drm, std::string access_token,
    service_records::CreateSessionRequest request) {
  // Body and path are named locals because send_request receives them by pointer and reference and
  // uses them across its suspensions.
  const auto body = service_records::write_create_session_request(request);
  const std::string path = "session";
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await send_request(drm, path, "POST", access_token, &body));
  co_return co_await parse_api_response<service_records::CreateSessionResponse>(std::move(stream),
                                                                                &read_session);
}

asio::awaitable<ApiResult<void>> close_session(const service_records::DrmCfg& drm, std::string access_token,
                                               std::string session_id) {
  // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb" and cannot address another
  // resource. An id of "." or ".." fails here, before a request is built.
  AGENT_CO_ASSIGN_OR_RETURN(auto segment, path_segment(session_id));
  const std::string path = "session/" + segment;
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await send_request(drm, path, "DELETE", access_token, nullptr));
  if (is_success(stream.status())) co_return ApiResult<void>{};
  // The body is read only for the event.
  if (logging::enabled(logging::Level::Warn)) {
    AGENT_CO_ASSIGN_OR_RETURN(auto body, co_await detail::read_body(stream));
    const std::string text = detail::body_text(stream.head(), std::move(body));
    AGENT_LOG_WARN("drm::session", fmt::format("Failed to close session: {}", text));
  }
  co_return ApiResult<void>{};
}

asio::awaitable<ApiResult<std::vector<service_records::Bookmark>>> fetch_bookmarks(
    const service_records::DrmCfg& drm, std::string access_token) {
  const std::string path = "bookmark";
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await send_request(drm, path, "GET", access_token, nullptr));
  co_return co_await parse_api_response<std::vector<service_records::Bookmark>>(std::move(stream),
                                                                                &read_bookmarks);
}

asio::awaitable<ApiResult<void>> store_bookmarks(const service_records::DrmCfg& drm, std::string access_token,
                                                 std::vector<service_records::Bookmark> bookmarks) {
  const auto body = service_records::write_bookmark_list(bookmarks);
  const std::string path = "bookmark";
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await send_request(drm, path, "PUT", access_token, &body));
  // A refused store is a failure the caller must see, not a success.
  if (!is_success(stream.status())) {
    auto failure = co_await failed_answer(stream);
    co_return std::unexpected(std::move(failure));
  }
  // Nothing in a 2xx body is looked at, so even an envelope holding an error would count as
  // stored.
  co_return ApiResult<void>{};
}

asio::awaitable<ApiResult<std::optional<service_records::CallbackSettings>>> get_callback_settings(
    const service_records::DrmCfg& drm, std::string access_token) {
  AGENT_CO_ASSIGN_OR_RETURN(auto segment, path_segment(drm.app_id));
  const std::string path = "app/" + segment + "/callback";
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await send_request(drm, path, "GET", access_token, nullptr));
  // The payload type is itself optional, so there are two levels to check: an unexpected result
  // means the request failed, while a successful but empty one means there are no callback
  // settings.
  co_return co_await parse_api_response<std::optional<service_records::CallbackSettings>>(std::move(stream),
                                                                                          &read_callback);
}

}  // namespace service_api
