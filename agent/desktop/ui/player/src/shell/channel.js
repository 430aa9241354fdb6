// The command channel, run in the shell's own script world of every document, which the page's
// scripts cannot reach: it carries each call of the page API (page-api.js) to the shell with
// the document's real address. The shell writes the message handler's name, the bound on a
// call and the answer to an overlong one in place of the placeholders.
(() => {
  const marked = /** @type {{ __agentShellChannel?: boolean }} */ (/** @type {unknown} */ (window));
  if (marked.__agentShellChannel) return;
  marked.__agentShellChannel = true;
  /** @param {number} id @param {boolean} ok @param {unknown} value */
  const answer = (id, ok, value) => document.dispatchEvent(
      new CustomEvent('agent-shell:answer', { detail: JSON.stringify({ id, ok, value }) }));
  // The shell's message handlers, as the web engine puts them on the page.
  const handlers = () => /** @type {Record<string, { postMessage(message: object): Promise<string> }>} */ (
    /** @type {{ messageHandlers: unknown }} */ (window.webkit).messageHandlers);
  // A call too long to carry is answered here, from its first characters alone; any other goes
  // to the shell with the document's address, its arguments unread.
  document.addEventListener('agent-shell:call', async (event) => {
    const call = /** @type {CustomEvent} */ (event).detail;
    if (typeof call !== 'string') return;
    const start = /^\[(\d{1,15}),/.exec(call.slice(0, 20));
    if (!start) return;
    const id = Number(start[1]);
    const url = String(location.href);
    if (call.length + url.length > __AGENT_MAX_CALL__) return answer(id, false, __AGENT_OVERLONG__);
    const lineEnd = call.indexOf('\n');
    if (lineEnd < 0) return;
    let head;
    try { head = JSON.parse(call.slice(0, lineEnd)); } catch { return; }
    if (!Array.isArray(head) || typeof head[1] !== 'string') return;
    try {
      const reply = await handlers()[__AGENT_CHANNEL__].postMessage(
          { cmd: head[1], url, args: call.slice(lineEnd + 1) });
      const outcome = JSON.parse(reply);
      answer(id, outcome.ok, outcome.value);
    } catch (e) {
      const failure = /** @type {any} */ (e);
      answer(id, false, String((failure && failure.message) || failure));
    }
  });
})();
