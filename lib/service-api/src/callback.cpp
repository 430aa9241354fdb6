/*
 * Posts playback, download and bookmark requests to a callback server and decodes its answers. The
 * field tables describe the JSON of the requests; send_callback writes one, posts it, collects the
 * body and hands it to read_callback_answer. The kind of the request decides which answer is
 * expected, and a type key in the answer is not consulted. Requests are matched to answer names
 * and answer types by variant index, so those lists must keep the same order.
 */
#include "service_api/callback.hpp"

#include <utility>

#include "base/try.hpp"
#include "http_client/status.hpp"
#include "service_api/endpoint.hpp"
#include "service_request.hpp"

// Write-only records of the wire; keys in the order the callback server expects.
template <>
struct json::Fields<service_api::NotifyPlaybackProgress> {
  using T = service_api::NotifyPlaybackProgress;
  static constexpr std::string_view name = "NotifyPlaybackProgress";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),       json::field("sessionId", &T::session_id),
      json::field("userId", &T::user_id),     json::field("userData", &T::user_data),
      json::field("mediaUrl", &T::media_url), json::field("position", &T::position),
      json::field("duration", &T::duration),  json::field("progress", &T::progress),
  };
};

template <>
struct json::Fields<service_api::NotifyPlaybackFinish> {
  using T = service_api::NotifyPlaybackFinish;
  static constexpr std::string_view name = "NotifyPlaybackFinish";
  static constexpr bool write_nulls = true;
  // sessionId follows userData here, while the progress record has it second. The tuple order is
  // the order of the keys on the wire, so the two records cannot share one field list.
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),       json::field("userId", &T::user_id),
      json::field("userData", &T::user_data), json::field("sessionId", &T::session_id),
      json::field("mediaUrl", &T::media_url), json::field("position", &T::position),
      json::field("duration", &T::duration),  json::field("progress", &T::progress),
      json::field("reason", &T::reason),
  };
};

template <>
struct json::Fields<service_api::NotifyPlaybackStatus> {
  using T = service_api::NotifyPlaybackStatus;
  static constexpr std::string_view name = "NotifyPlaybackStatus";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),
      json::field("userId", &T::user_id),
      json::field("userData", &T::user_data),
      json::field("sessionId", &T::session_id),
      json::field("mediaUrl", &T::media_url),
      json::field("status", &T::status),
      json::field("createdAt", &T::created_at).with_codec(service_records::InstantCodec{}),
  };
};

template <>
struct json::Fields<service_api::NotifyOfflinePlaybackLog> {
  using T = service_api::NotifyOfflinePlaybackLog;
  static constexpr std::string_view name = "NotifyOfflinePlaybackLog";
  static constexpr bool write_nulls = true;
  // One record carries a list of items for a media URL. It has no sessionId key, unlike the other
  // requests in this family.
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),       json::field("userId", &T::user_id),
      json::field("userData", &T::user_data), json::field("mediaUrl", &T::media_url),
      json::field("items", &T::items),
  };
};

template <>
struct json::Fields<service_api::NotifyDownloadStatus> {
  using T = service_api::NotifyDownloadStatus;
  static constexpr std::string_view name = "NotifyDownloadStatus";
  static constexpr bool write_nulls = true;
  // The keys match those of NotifyPlaybackStatus one for one, so it is the type tag that tells the
  // two records apart.
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),
      json::field("userId", &T::user_id),
      json::field("userData", &T::user_data),
      json::field("sessionId", &T::session_id),
      json::field("mediaUrl", &T::media_url),
      json::field("status", &T::status),
      json::field("createdAt", &T::created_at).with_codec(service_records::InstantCodec{}),
  };
};

template <>
struct json::Fields<service_api::GetBookmarks> {
  using T = service_api::GetBookmarks;
  static constexpr std::string_view name = "GetBookmarks";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),       json::field("userId", &T::user_id),
      json::field("userData", &T::user_data), json::field("sessionId", &T::session_id),
      json::field("mediaUrl", &T::media_url),
  };
};

template <>
struct json::Fields<service_api::UpdateBookmarks> {
  using T = service_api::UpdateBookmarks;
  static constexpr std::string_view name = "UpdateBookmarks";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),       json::field("userId", &T::user_id),
      json::field("userData", &T::user_data), json::field("sessionId", &T::session_id),
      json::field("mediaUrl", &T::media_url), json::field("bookmarks", &T::bookmarks),
  };
};

template <>
struct json::Variants<service_api::CallbackRequest> {
  static constexpr std::string_view name = "CallbackRequest";
  // The kind is a key inside the object, next to appId and the rest, and not a wrapper around it.
  static constexpr std::string_view tag = "type";
  static constexpr auto value = std::tuple{
      json::alternative<service_api::NotifyPlaybackProgress>("NotifyPlaybackProgress"),
      json::alternative<service_api::NotifyPlaybackFinish>("NotifyPlaybackFinish"),
      json::alternative<service_api::NotifyPlaybackStatus>("NotifyPlaybackStatus"),
      json::alternative<service_api::NotifyOfflinePlaybackLog>("NotifyOfflinePlaybackLog"),
      json::alternative<service_api::NotifyDownloadStatus>("NotifyDownloadStatus"),
      json::alternative<service_api::GetBookmarks>("GetBookmarks"),
      json::alternative<service_api::UpdateBookmarks>("UpdateBookmarks"),
  };
};

namespace service_api {
namespace {

namespace asio = boost::asio;
using http_client::Error;

// Indexed by request.index(), so the order has to follow the alternatives of CallbackRequest. The
// names serve error texts and are not compared with anything in the answer.
constexpr std::string_view kAnswerNames[] = {
    "NotifyPlaybackProgressResponse", "NotifyPlaybackFinishResponse", "NotifyPlaybackStatusResponse",
    "NotifyOfflinePlaybackLog",       "NotifyDownloadStatusResponse", "GetBookmarksResponse",
    "UpdateBookmarksResponse",
};

// The "Ok" tag of an answer; any other string is an unknown variant.
json::Result<void> read_ok_tag(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto tag, r.read_string("variant identifier"));
  if (tag != "Ok") return std::unexpected(r.fix(json::unknown_variant(tag, {"Ok"})));
  return {};
}

// Reads the answer; `bookmarks` is set for the one answer that carries them.
json::Result<void> read_answer(json::Reader& r, std::string_view name,
                               std::vector<service_records::Bookmark>* bookmarks) {
  const std::string expected = "internally tagged enum " + std::string(name);
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  // The object form is {"result":"Ok"}, with a bookmarks key beside it for GetBookmarks. Keys may
  // come in either order, so the flags record what has been seen, and the check for required keys
  // waits until the object has ended.
  if (kind == json::Kind::Object) {
    if (auto b = r.begin_object(expected); !b) return b;
    bool seen_result = false;
    bool seen_bookmarks = false;
    for (;;) {
      AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
      if (!key) break;
      // Other keys are skipped together with their values, so the server may add fields. A
      // bookmarks key is treated that way too when the caller passed no vector.
      if (*key == "result") {
        if (seen_result) return std::unexpected(r.fix(json::duplicate_field("result")));
        seen_result = true;
        if (auto ok = read_ok_tag(r); !ok) return ok;
      } else if (bookmarks && *key == "bookmarks") {
        if (seen_bookmarks) return std::unexpected(r.fix(json::duplicate_field("bookmarks")));
        seen_bookmarks = true;
        // The caller's vector is filled before the rest of the answer has been checked. If a later
        // step fails, read_callback_answer returns the error and drops the vector, so a
        // half-checked list does not get out.
        AGENT_ASSIGN_OR_RETURN(auto list, service_records::read_bookmark_list(r));
        *bookmarks = std::move(list);
      } else if (auto s = r.skip_value(); !s) {
        return s;
      }
    }
    if (auto e = r.end_object(); !e) return e;
    if (!seen_result) return std::unexpected(r.fix(json::missing_field("result")));
    if (bookmarks && !seen_bookmarks) return std::unexpected(r.fix(json::missing_field("bookmarks")));
    return {};
  }
  // The array form gives the same values by position: ["Ok"], or ["Ok", list] when bookmarks are
  // wanted. An empty array reports length 0, and ["Ok"] without its wanted list reports length 1.
  if (kind == json::Kind::Array) {
    if (auto b = r.begin_array(expected); !b) return b;
    AGENT_ASSIGN_OR_RETURN(auto first, r.next_element());
    if (!first) return std::unexpected(r.fix(json::invalid_length(0, "tuple variant")));
    if (auto ok = read_ok_tag(r); !ok) return ok;
    if (bookmarks) {
      AGENT_ASSIGN_OR_RETURN(auto second, r.next_element());
      if (!second) return std::unexpected(r.fix(json::invalid_length(1, "tuple variant")));
      AGENT_ASSIGN_OR_RETURN(auto list, service_records::read_bookmark_list(r));
      *bookmarks = std::move(list);
      // Reading stops at the third element, so the error says length 3 however many elements
      // follow.
      AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
      if (more) return std::unexpected(r.fix(json::invalid_length(3, "tuple variant")));
    } else {
      // Without bookmarks, extra elements are tolerated: ["Ok", 1, 2] is accepted. Each value has
      // to be consumed before next_element can move on to the one after it.
      for (;;) {
        AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
        if (!more) break;
        if (auto s = r.skip_value(); !s) return s;
      }
    }
    return r.end_array();
  }
  return std::unexpected(r.invalid_type_here(expected));
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string_view to_string(PlaybackStatus status) { return json::enum_name(status); }
std::string_view to_string(DownloadStatus status) { return json::enum_name(status); }

std::string write_callback_request(const CallbackRequest& request) { return json::to_string(request); }

// The view points into a static table, so it stays valid after the request is gone.
std::string_view answer_name(const CallbackRequest& request) { return kAnswerNames[request.index()]; }

json::Result<CallbackResponse> read_callback_answer(const CallbackRequest& request, std::string_view body) {
  json::Reader r(body);
  // Only GetBookmarks passes a vector. The null pointer tells read_answer neither to require a
  // list nor to store one.
  const bool wants_bookmarks = std::holds_alternative<GetBookmarks>(request);
  std::vector<service_records::Bookmark> bookmarks;
  AGENT_TRY(read_answer(r, answer_name(request), wants_bookmarks ? &bookmarks : nullptr));
  AGENT_TRY(r.finish());
  // The case numbers are positions in CallbackRequest and have to move with it. The default stands
  // for index 6, UpdateBookmarks, and would also catch a kind appended later, so such a kind needs
  // its own case.
  switch (request.index()) {
    case 0: return NotifyPlaybackProgressResponse{};
    case 1: return NotifyPlaybackFinishResponse{};
    case 2: return NotifyPlaybackStatusResponse{};
    case 3: return NotifyOfflinePlaybackLogResponse{};
    case 4: return NotifyDownloadStatusResponse{};
    case 5: return GetBookmarksResponse{std::move(bookmarks)};
    default: return UpdateBookmarksResponse{};
  }
}

// Both references must stay valid until the awaitable has finished: the body runs only when
// awaited, and the request is used again to decode the answer. The scheme check has to stay ahead
// of the step that attaches the credential.
asio::awaitable<std::expected<CallbackResponse, SessionApiError>> send_callback(
    const service_records::CallbackSettings& settings, const CallbackRequest& request) {
  const std::string url(settings.url.href());
  // The credential goes only where a web request can go.
  if (!is_web_scheme(settings.url.scheme()))
    co_return std::unexpected(Error(Error::Kind::InvalidUrl, url, "callback URL is not http or https"));
  AGENT_CO_ASSIGN_OR_RETURN(auto client, service_http_client());
  auto post = http_client::Request::post(url, write_callback_request(request));
  post.headers.set("content-type", "application/json");
  // An absent or empty credential sends the post without an authorization header. One that cannot
  // be a header value ends the call before anything is sent.
  if (settings.authorization && !settings.authorization->empty()) {
    AGENT_CO_TRY(detail::add_bearer(post, *settings.authorization));
  }
  AGENT_CO_ASSIGN_OR_RETURN(auto stream, co_await client.stream(std::move(post)));
  // An error status ends the call before the body is read, so the server's own error text is not
  // part of the result.
  if (http_client::is_error_status(stream.status()))
    co_return std::unexpected(Error::from_status(stream.status(), stream.url()));
  AGENT_CO_ASSIGN_OR_RETURN(auto body, co_await detail::read_body(stream));
  auto answer = read_callback_answer(request, body);
  // The server has already received the post at this point. The error therefore means that its
  // answer could not be understood, not that the request failed to arrive.
  if (!answer) {
    co_return std::unexpected(
        Error(Error::Kind::Other, stream.url(),
              fmt::format("error decoding {}: {}", answer_name(request), answer.error())));
  }
  co_return std::move(*answer);
}

}  // namespace service_api
