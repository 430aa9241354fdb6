/*
 * Runs test scripts inside the window by polling over HTTP: a script is put up under a new number,
 * the page fetches it, runs it and posts its result, and the test finds that result among the
 * requests the server has recorded. One-shot questions and repeated waiting both go through the
 * same ask step, which holds one script at a time, so a newer script replaces the one before. The
 * waits for the main UI and the TLS host are scripts that return null until they are satisfied.
 */
#include "window_probe.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs the scripts the test serves at /probe/script ("<id>\n<body of an async function>") once
// each, in the main window's top document, and posts {id, ok, value} to /probe/result.
constexpr const char* kProbe = R"js((() => {
  if (window.top !== window) return;
  const server = SERVER;
  const done = () => Number(sessionStorage.getItem('window-test-done') || 0);
  (async () => {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      let text;
      try { text = await (await fetch(server + '/probe/script')).text(); } catch { continue; }
      const id = Number(text.slice(0, text.indexOf('\n')));
      if (!id || id <= done()) continue;
      sessionStorage.setItem('window-test-done', String(id));
      let result;
      try {
        const run = new Function(`return (async () => { ${text.slice(text.indexOf('\n') + 1)} })();`);
        result = { id, ok: true, value: (await run()) ?? null };
      } catch (e) { result = { id, ok: false, value: String(e) }; }
      fetch(server + '/probe/result', { method: 'POST', body: JSON.stringify(result) }).catch(() => {});
    }
  })();
})();
)js";

// The page's origin is not the test server's, so without this header the browser would keep the
// reply from the probe's fetch. The result is posted as a plain string, which needs no preflight,
// so the header is enough.
test_http::Reply for_the_page(test_http::Reply reply) {
  return std::move(reply.header("Access-Control-Allow-Origin", "*"));
}

}  // namespace

WindowProbe::WindowProbe(test_http::Server& server, Report report, std::chrono::milliseconds timeout)
    : server_(server), report_(std::move(report)), timeout_(timeout) {
  server_.route("/probe/script", [step = step_](const test_http::RecordedRequest&) {
    std::lock_guard lock(step->mutex);
    return for_the_page(test_http::Reply::text(200, step->text));
  });
  // The reply is empty because nothing is handled here: ask() reads the posted body from the
  // server's recorded requests.
  server_.route("/probe/result", for_the_page(test_http::Reply::text(200, "")));
}

std::string WindowProbe::script() const {
  std::string probe = kProbe;
  probe.replace(probe.find("SERVER"), 6, "'" + server_.origin() + "'");
  return probe;
}

std::optional<WindowProbe::Answer> WindowProbe::ask(const std::string& body,
                                                    std::chrono::milliseconds timeout) {
  int id = 0;
  {
    // The lock ends before the wait below, since the route needs it to hand the script out.
    // Numbers start at 1 and rise: the page ignores 0 and any number not above the last it ran.
    std::lock_guard lock(step_->mutex);
    id = ++last_id_;
    step_->text = std::to_string(id) + "\n" + body;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& r : server_.requests()) {
      if (r.path != "/probe/result") continue;
      auto result = json::parse(r.body);
      // Recorded requests include earlier answers, even late ones to a question already given up,
      // so only the matching number counts.
      if (!result || (*result)["id"].get<int>() != id) continue;
      return Answer{.ok = (*result)["ok"].get<bool>(), .value = (*result)["value"]};
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::optional<json::Value> WindowProbe::evaluate(const std::string& body) {
  const auto answer = ask(body, timeout_);
  if (!answer) {
    report_("no answer from the window to:\n" + body);
    return std::nullopt;
  }
  if (!answer->ok) {
    report_("the window's script threw " + answer->value.dump() + ":\n" + body);
    return std::nullopt;
  }
  // A script that returns nothing yields a JSON null here, which differs from the empty optional
  // of a failure.
  return answer->value;
}

std::optional<json::Value> WindowProbe::wait_for(const std::string& body) {
  // Long enough for a script that waits on the agent, short enough to ask again in time.
  constexpr std::chrono::milliseconds kAttempt = 30s;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  bool answered = false;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Each attempt gets a new number, so `body` may run several times and must bear it. With 90 s
    // and no answers, the attempts last about 30 s each.
    const auto answer = ask(body, std::min(kAttempt, left));
    answered = answered || answer.has_value();
    if (answer && !answer->ok) {
      report_("the window's script threw " + answer->value.dump() + ":\n" + body);
      return std::nullopt;
    }
    if (answer && !answer->value.is_null()) return answer->value;
    // Only a null answer needs this pause; an unanswered attempt has already used up its time.
    if (answer) std::this_thread::sleep_for(200ms);
  }
  // Silence is reported, but a script that kept answering null ends without a report.
  if (!answered) report_("no answer from the window to:\n" + body);
  return std::nullopt;
}

std::string window_test_unavailable(bool pages_embedded) {
  if (!std::getenv("DISPLAY")) return "no display: run under xvfb-run (the test's runner does)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return "no session bus for the single instance";
  if (!pages_embedded) return "the pages were not built before configuring (./dev test builds them)";
  return "";
}

std::vector<std::string> window_env(const std::string& app_id, const std::string& probe) {
  const char* display = std::getenv("DISPLAY");
  return {std::string("DISPLAY=") + (display ? display : ""), "WINDOW_TEST_APP_ID=" + app_id,
          "WINDOW_TEST_PROBE=" + probe, "NO_AT_BRIDGE=1",
          // A Korean desktop: the shell's texts, and the pages with them, speak Korean.
          "LANGUAGE=ko_KR",
          // The media servers run on 127.0.0.1 (a setting of test builds only).
          "VANTELO_TEST_PROXY_LOOPBACK=any",
          // The system's fontconfig and JavaScriptCore keep allocations until exit.
          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
}

std::optional<json::Value> wait_for_main_ui(WindowProbe& probe, const std::string& answer) {
  // `answer` must be an expression. A false result ends the wait, as only null is asked again.
  return probe.wait_for(
      "const title = document.querySelector('[data-testid=\"section-title\"]');\n"
      "return title ? (" +
      answer + ") : null;");
}

std::optional<json::Value> wait_for_tls_host(WindowProbe& probe) {
  return probe.wait_for(
      "const host = await window.__AGENT_SHELL__.invoke('get_host_url');\n"
      "return host.startsWith('https://') ? host : null;");
}
