#include "gtk/navigation_guard.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "session/default_handler.hpp"
#include "shell/shell.hpp"
#include "webview/navigation_policy.hpp"
#include "webview/own_load.hpp"

namespace desktop::shell {
namespace {

constexpr std::string_view kTarget = "agent_app";
constexpr guint kMiddleButton = 2;
// The engine's error for a load its content filter stopped (its public list of codes lacks it).
constexpr int kBlockedByContentFilter = 104;
constexpr const char* kGuardKey = "agent-navigation-guard";

// What the guard of one view holds: the list to judge by, the shell's load in waiting, and
// whether the view still shows the empty document it was made with. In the empty document of a
// window the shell made only the shell's own scripts run (a link's navigation at the first start):
// whatever it asks for, and the first load's redirects, are the agent's.
struct Guard {
  const TrustedLookup* trusted = nullptr;
  OwnLoad own_load;
  bool shell_document = false;
};

// Back, forward and reload go again where the window has been.
bool steps_through_history(WebKitNavigationAction* action) {
  const auto type = webkit_navigation_action_get_navigation_type(action);
  return type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
}

NavigationVerdict verdict_for(const TrustedLookup& trusted, const NavigationAsk& ask) {
  const TrustedOrigins* origins = trusted ? trusted() : nullptr;
  return origins ? navigation_verdict(*origins, ask) : NavigationVerdict::kRefuse;
}

NavigationVerdict document_verdict_for(const TrustedLookup& trusted, const std::string& url) {
  const TrustedOrigins* origins = trusted ? trusted() : nullptr;
  return origins ? document_verdict(*origins, url) : NavigationVerdict::kRefuse;
}

// A server redirect of the window's own document: the engine names its destination for it.
bool redirects_top_document(WebKitNavigationAction* action, WebKitURIRequest* request) {
  if (!webkit_navigation_action_is_redirect(action)) return false;
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && g_strcmp0(destination, "document") == 0;
}

// The page a navigation's request names as its Referer, if any.
const char* referer_of(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  return headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
}

// Who asks for a navigation: the page its Referer names. One that names none is the agent's own
// when `agent_asks` (the agent's loads name none), else a page that named none.
std::optional<std::string_view> asking_page(const char* referer, bool agent_asks) {
  if (referer) return referer;
  return agent_asks ? std::nullopt : std::optional<std::string_view>("");
}

// Carries out a verdict other than kFollow: the web view does nothing, the browser may get it.
void keep_out(NavigationVerdict verdict, const std::string& url) {
  if (verdict == NavigationVerdict::kHandToBrowser) {
    if (auto opened = session::open_with_default_handler(url); !opened) {
      AGENT_LOG_ERROR(
          kTarget, "",
          logging::field("e", fmt::format("cannot hand {} to the browser: {}", url, opened.error())));
    }
    return;
  }
  AGENT_LOG_ERROR(kTarget, "", logging::field("e", fmt::format("refused to open {}", url)));
}

// True when the view would save the answer as a file instead of showing it.
bool becomes_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& guard = *static_cast<Guard*>(data);
  const auto& trusted = *guard.trusted;
  NavigationVerdict verdict = NavigationVerdict::kFollow;
  std::string url;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    // Frames load what the pages ask for; a file being saved is no document of the window.
    if (!webkit_response_policy_decision_is_main_frame_main_resource(answer) || becomes_download(answer))
      return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    url = response && webkit_uri_response_get_uri(response) ? webkit_uri_response_get_uri(response) : "";
    verdict = document_verdict_for(trusted, url);
  } else {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    url = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const bool clicked =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    const bool modified =
        (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
    const bool middle = webkit_navigation_action_get_mouse_button(action) == kMiddleButton;
    const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    const char* referer = referer_of(request);
    // The agent asks for the shell's load, for what the shell's empty document asks and for steps
    // through the window's history, never for a new window; a later redirect is no load of the
    // shell's (a frame's names none as well).
    const bool agent_asks = !new_window && !referer &&
                            (guard.shell_document || steps_through_history(action) ||
                             (!webkit_navigation_action_is_redirect(action) && guard.own_load.take(url)));
    verdict = verdict_for(trusted, {.url = url,
                                    .new_window = new_window,
                                    .elsewhere = clicked && (modified || middle),
                                    .from = asking_page(referer, agent_asks)});
    if (verdict == NavigationVerdict::kFollow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        redirects_top_document(action, request))
      verdict = document_verdict_for(trusted, url);
  }
  if (verdict == NavigationVerdict::kFollow) return FALSE;  // the view's own handling
  webkit_policy_decision_ignore(decision);
  keep_out(verdict, url);
  return TRUE;
}

// The engine tells a navigation of the top-level document from a frame's only once it has been
// followed: the content filter (top_frame_filter) stops the top-level one before it is sent, and
// here its page gets the verdict of a document. The window stays on its page, with no error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter)) return FALSE;
  const std::string url = uri ? uri : "";
  const auto verdict = document_verdict_for(*static_cast<const Guard*>(data)->trusted, url);
  if (verdict != NavigationVerdict::kFollow) keep_out(verdict, url);
  return TRUE;
}

// A page's document replaced the empty one.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Guard*>(data)->shell_document = false;
}

}  // namespace

void guard_navigation(WebKitWebView* view, const TrustedLookup& trusted, bool opened_by_page) {
  auto* guard = new Guard{.trusted = &trusted, .shell_document = !opened_by_page};
  g_object_set_data_full(G_OBJECT(view), kGuardKey, guard,
                         [](gpointer data) { delete static_cast<Guard*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), guard);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), guard);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
}

void mark_own_load(WebKitWebView* view, const std::string& url) {
  if (auto* guard = static_cast<Guard*>(g_object_get_data(G_OBJECT(view), kGuardKey)))
    guard->own_load.mark(url);
}

bool admit_new_window(const TrustedLookup& trusted, WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string url =
      request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const auto verdict =
      verdict_for(trusted, {.url = url, .new_window = true, .from = asking_page(referer_of(request), false)});
  if (verdict == NavigationVerdict::kFollow) return true;
  keep_out(verdict, url);
  return false;
}

bool admit_download(const TrustedLookup& trusted, const std::string& url) {
  const auto verdict = document_verdict_for(trusted, url);
  if (verdict == NavigationVerdict::kFollow) return true;
  keep_out(verdict, url);
  return false;
}

}  // namespace desktop::shell
