// The navigation policy of the agent's web views on WebKitGTK: every window's top-level document
// stays on the trusted origins, any other web page goes to the default browser.
#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "webview/trusted_origins.hpp"

namespace desktop::shell {

// The one list once setup has built it; null before (then nothing is followed).
using TrustedLookup = std::function<const TrustedOrigins*()>;

// Holds `view`'s navigations and new-window requests to the policy. `trusted` outlives the view.
// `opened_by_page`: a page opened the view, whose empty first document is that page's.
void guard_navigation(WebKitWebView* view, const TrustedLookup& trusted, bool opened_by_page);

// The shell is about to load `url` in the guarded `view`: the navigation there that names no page
// is its own (the next one only), and may take the window to the agent's pages. Any other that
// names none is a page that hid where it is.
void mark_own_load(WebKitWebView* view, const std::string& url);

// Whether a window a page asks for (`action`) may open; a page of another site goes to the
// default browser instead and no window opens, and one of the agent's pages opens only for the
// agent's own pages and the service's sites.
bool admit_new_window(const TrustedLookup& trusted, WebKitNavigationAction* action);

// Whether a file that `url` answered with may be saved by the agent: only the trusted origins'
// own downloads are; any other web page's goes to the default browser, like its pages.
bool admit_download(const TrustedLookup& trusted, const std::string& url);

}  // namespace desktop::shell
