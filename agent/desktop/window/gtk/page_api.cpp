#include "gtk/page_api.hpp"

#include <fmt/format.h>

#include "commands/text_bound.hpp"
#include "json/writer.hpp"

namespace desktop::shell {
namespace {

// Calls and answers cross between the two worlds as DOM events with text details.
constexpr std::string_view kPageApi = R"js((() => {
  if (window.__AGENT_SHELL__) return;
  const label = __LABEL__;
  // Only a page of a trusted origin learns them (the relay of the player bridge reads them).
  const trusted = __TRUSTED_ORIGINS__;
  const trustedOrigins = Object.freeze(trusted.includes(location.origin) ? trusted : []);
  const pending = new Map();
  const closeListeners = new Set();
  let nextId = 1;
  document.addEventListener('agent-shell:answer', (event) => {
    let answer;
    try { answer = JSON.parse(event.detail); } catch (e) { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.value);
  });
  document.addEventListener('agent-shell:close-requested', () => {
    for (const listener of closeListeners) {
      try { listener(); } catch (e) { console.error(e); }
    }
  });
  // A call is the line "[id,name]" and the arguments' JSON text after it: the channel reads the
  // line alone and carries the arguments unread.
  const invoke = (cmd, args = {}, options = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    const call = JSON.stringify([id, String(cmd)]) + '\n' + (JSON.stringify(args) ?? '{}');
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('agent-shell:call', { detail: call }));
  });
  const current = {
    label,
    show: () => invoke('plugin:window|show', { label }),
    hide: () => invoke('plugin:window|hide', { label }),
    close: () => invoke('plugin:window|close', { label }),
    setFocus: () => invoke('plugin:window|set_focus', { label }),
    setTitle: (value) => invoke('plugin:window|set_title', { label, value }),
    onCloseRequested: (listener) => {
      closeListeners.add(listener);
      return () => closeListeners.delete(listener);
    },
  };
  Object.defineProperty(window, '__AGENT_SHELL__', {
    value: Object.freeze({
      invoke,
      trustedOrigins,
      currentWindow: current,
      window: Object.freeze({ getCurrent: () => current }),
      dialog: Object.freeze({
        message: (message, title) => invoke('plugin:dialog|message', { message, title }),
        confirm: (message, title) => invoke('plugin:dialog|confirm', { message, title }),
      }),
      opener: Object.freeze({ openUrl: (url) => invoke('plugin:opener|open_url', { url }) }),
      notification: Object.freeze({
        isPermissionGranted: () => invoke('plugin:notification|is_permission_granted', {}),
        requestPermission: () => invoke('plugin:notification|request_permission', {}),
        // A title alone, or {id?, title, body?, icon?}.
        sendNotification: (options) => invoke('plugin:notification|notify',
            { options: typeof options === 'string' ? { title: options } : options }),
        active: () => invoke('plugin:notification|get_active', {}),
        pending: () => invoke('plugin:notification|get_pending', {}),
        cancel: (ids) => invoke('plugin:notification|cancel', { notifications: ids }),
        removeActive: (ids) => invoke('plugin:notification|remove_active', { notifications: ids }),
      }),
      process: Object.freeze({
        exit: (code = 0) => invoke('plugin:process|exit', { code }),
        restart: () => invoke('plugin:process|restart', {}),
      }),
    }),
  });
})();)js";

// The web engine's media player reads http(s), blob, data and file addresses only, whatever a
// custom scheme answers. A media source of the secure-vod scheme is therefore played from the
// same stream route of the page's own server, which the scheme serves in-process.
constexpr std::string_view kMediaSources = R"js((() => {
  if (window.__agentShellMedia || !/^https?:$/.test(location.protocol)) return;
  window.__agentShellMedia = true;
  const playable = (value) => {
    const text = String(value);
    if (!/^secure-vod:/i.test(text)) return value;
    try {
      const url = new URL(text);
      return location.origin + url.pathname + url.search + url.hash;
    } catch (e) {
      return value;
    }
  };
  const isMedia = (element) => element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
  for (const proto of [HTMLMediaElement.prototype, HTMLSourceElement.prototype]) {
    const src = Object.getOwnPropertyDescriptor(proto, 'src');
    Object.defineProperty(proto, 'src', { ...src, set(value) { src.set.call(this, playable(value)); } });
  }
  const setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    const mapped = isMedia(this) && String(name).toLowerCase() === 'src' ? playable(value) : value;
    return setAttribute.call(this, name, mapped);
  };
  // Sources written in the markup.
  const fix = (element) => {
    const src = element.getAttribute('src');
    if (src && /^secure-vod:/i.test(src)) setAttribute.call(element, 'src', playable(src));
  };
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        if (isMedia(node)) fix(node);
        node.querySelectorAll?.('video, audio, source').forEach(fix);
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();)js";

constexpr std::string_view kChannel = R"js((() => {
  if (window.__agentShellChannel) return;
  window.__agentShellChannel = true;
  const answer = (id, ok, value) => document.dispatchEvent(
      new CustomEvent('agent-shell:answer', { detail: JSON.stringify({ id, ok, value }) }));
  // A call too long to carry is answered here, from its first characters alone; any other goes
  // to the shell with the document's address, its arguments unread.
  document.addEventListener('agent-shell:call', async (event) => {
    const call = event.detail;
    if (typeof call !== 'string') return;
    const start = /^\[(\d{1,15}),/.exec(call.slice(0, 20));
    if (!start) return;
    const id = Number(start[1]);
    const url = String(location.href);
    if (call.length + url.length > __MAX_CALL__) return answer(id, false, __OVERLONG__);
    const lineEnd = call.indexOf('\n');
    if (lineEnd < 0) return;
    let head;
    try { head = JSON.parse(call.slice(0, lineEnd)); } catch (e) { return; }
    if (!Array.isArray(head) || typeof head[1] !== 'string') return;
    try {
      const reply = await window.webkit.messageHandlers.__CHANNEL__.postMessage(
          { cmd: head[1], url, args: call.slice(lineEnd + 1) });
      const outcome = JSON.parse(reply);
      answer(id, outcome.ok, outcome.value);
    } catch (e) {
      answer(id, false, String(e && e.message || e));
    }
  });
})();)js";

std::string replace(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out(text);
  const auto at = out.find(placeholder);
  if (at != std::string::npos) out.replace(at, placeholder.size(), value);
  return out;
}

}  // namespace

std::string page_api_script(std::string_view label, const std::vector<std::string>& trusted_origins) {
  json::Writer label_literal;
  label_literal.string(label);
  json::Writer origins_literal;
  origins_literal.begin_array();
  for (const auto& origin : trusted_origins) origins_literal.string(origin);
  origins_literal.end_array();
  return replace(replace(kPageApi, "__LABEL__", std::move(label_literal).str()), "__TRUSTED_ORIGINS__",
                 std::move(origins_literal).str()) +
         std::string(kMediaSources);
}

std::string channel_script() {
  return replace(
      replace(replace(kChannel, "__CHANNEL__", kChannelName), "__MAX_CALL__", std::to_string(kMaxCallBytes)),
      "__OVERLONG__", overlong_call_rejection());
}

std::string close_requested_script() {
  return "document.dispatchEvent(new CustomEvent('agent-shell:close-requested'));";
}

}  // namespace desktop::shell
