// Loaded by the web engine into each process that runs the agent's pages. The windows' user
// agent holds no per-run token, so that the engine sends it nowhere on its own (WebSocket
// handshakes, workers) and no other frame reads it: here it is added to each request for the
// agent's own servers (redirects included) that the agent, its own pages or the service's sites
// started, and to what frames of those origins read. Their pages hand it on where the engine
// does not ask here: their event channel and service worker. A page of the agent's that a frame
// of any other origin asks for is never sent, and its other requests go without the token.
//
// This file is built on its own, without the program's libraries or sanitizers: the engine's
// processes load it.

#include <algorithm>
#include <string>
#include <vector>

#include <glib.h>
#include <webkit2/webkit-web-extension.h>

namespace {

struct Settings {
  std::vector<std::string> own;    // origins of the agent's servers, with their ports
  std::vector<std::string> sites;  // the service's site origins
  std::string mark;                // the part of the user agent that names the token
};

Settings* settings = nullptr;

// "scheme://host[:port]" of a web address, as the engine writes it (lower case, no default port);
// empty for anything else.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && *host) {
    std::string name = host;
    if (name.find(':') != std::string::npos) name = "[" + name + "]";
    origin = std::string(scheme) + "://" + name;
    if (g_uri_get_port(parsed) > 0) origin += ":" + std::to_string(g_uri_get_port(parsed));
  }
  g_uri_unref(parsed);
  return origin;
}

bool listed(const std::vector<std::string>& origins, const std::string& origin) {
  return !origin.empty() && std::ranges::find(origins, origin) != origins.end();
}

std::string with_mark(const std::string& agent) {
  return agent.find(settings->mark) == std::string::npos ? agent + settings->mark : agent;
}

bool trusted(const std::string& origin) {
  return listed(settings->own, origin) || listed(settings->sites, origin);
}

// Whether the agent itself, one of its pages or a page of the service's sites started the
// request. The engine names no frame here, but the fields that it alone writes name the
// initiator: Origin, else the fetch metadata (the same origin, or a load the user or the shell
// started), else the Referer. A frame of any other origin, or one that hides where it is
// (an opaque origin, no Referer), is not one of them.
bool started_by_trusted(SoupMessageHeaders* headers) {
  if (const char* origin = soup_message_headers_get_one(headers, "Origin")) return trusted(origin);
  const char* site = soup_message_headers_get_one(headers, "Sec-Fetch-Site");
  if (site && (g_strcmp0(site, "same-origin") == 0 || g_strcmp0(site, "none") == 0)) return true;
  const char* referer = soup_message_headers_get_one(headers, "Referer");
  return referer && trusted(origin_of(referer));
}

bool asks_for(SoupMessageHeaders* headers, const char* destination) {
  return g_strcmp0(soup_message_headers_get_one(headers, "Sec-Fetch-Dest"), destination) == 0;
}

// A window's first document names nobody when it is asked for from the empty page a window
// starts with: the shell's (a link that arrives before the first page) or an opener's that the
// shell let open a window (the agent's pages and the service's sites alone). A frame of another
// site lives in a page that has shown one already.
bool first_document(WebKitWebPage* page, SoupMessageHeaders* headers) {
  if (!asks_for(headers, "document")) return false;
  const bool first = !g_object_get_data(G_OBJECT(page), "agent-shown");
  g_object_set_data(G_OBJECT(page), "agent-shown", GINT_TO_POINTER(1));
  return first;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (!settings) return TRUE;  // cancels it
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return FALSE;
  const bool first = first_document(page, headers);  // whatever its host
  if (!listed(settings->own, origin_of(webkit_uri_request_get_uri(request)))) return FALSE;
  // A page it would refuse is never sent.
  if (!started_by_trusted(headers) && !first)
    return asks_for(headers, "document") || asks_for(headers, "iframe") || asks_for(headers, "frame");
  const char* agent = soup_message_headers_get_one(headers, "User-Agent");
  const std::string marked = with_mark(agent ? agent : "");
  if (!agent || marked != agent) soup_message_headers_replace(headers, "User-Agent", marked.c_str());
  return FALSE;
}

// A frame of the agent's own origins reads the user agent with the token.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* location = jsc_context_evaluate(context, "String(location.origin)", -1);
  gchar* frame_origin = jsc_value_to_string(location);
  const bool own = frame_origin && trusted(frame_origin);
  g_free(frame_origin);
  g_object_unref(location);
  if (own) {
    JSCValue* agent = jsc_context_evaluate(context, "navigator.userAgent", -1);
    gchar* text = jsc_value_to_string(agent);
    const std::string marked = with_mark(text ? text : "");
    g_free(text);
    g_object_unref(agent);
    gchar* quoted = g_strescape(marked.c_str(), nullptr);
    gchar* script = g_strdup_printf(R"js((() => {
  const marked = "%s";
  for (const [name, value] of [['userAgent', marked], ['appVersion', marked.replace(/^Mozilla\//, '')]]) {
    const held = Object.getOwnPropertyDescriptor(Navigator.prototype, name);
    if (!held || !held.get) continue;
    Object.defineProperty(Navigator.prototype, name,
        { configurable: false, enumerable: held.enumerable, get: { [name]() { return value; } }[name] });
  }
})();)js",
                                    quoted);
    g_object_unref(jsc_context_evaluate(context, script, -1));
    g_free(script);
    g_free(quoted);
  }
  g_object_unref(context);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

std::vector<std::string> strings_of(GVariant* list) {
  std::vector<std::string> out;
  GVariantIter it;
  g_variant_iter_init(&it, list);
  const char* text = nullptr;
  while (g_variant_iter_next(&it, "&s", &text)) out.emplace_back(text);
  return out;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* variant = const_cast<GVariant*>(data);
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("(asass)"))) {
    // Without its settings nothing here knows the token: this process sends no request at all.
    g_printerr("agent request filter: no settings, every request is refused\n");
  } else {
    GVariant* own = g_variant_get_child_value(variant, 0);
    GVariant* sites = g_variant_get_child_value(variant, 1);
    const char* mark = nullptr;
    g_variant_get_child(variant, 2, "&s", &mark);
    settings = new Settings{strings_of(own), strings_of(sites), mark ? mark : ""};
    g_variant_unref(sites);
    g_variant_unref(own);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  if (settings)
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}
