// Listeners per event type in registration order; removing takes out the first
// registration of that function.
export class Listeners {
  /** @type {Map<string, (EventListenerOrEventListenerObject | null)[]>} */
  byType = new Map();

  /**
   * @param {string} type
   * @param {EventListenerOrEventListenerObject | null} listener
   */
  add(type, listener) {
    if (!this.byType.has(type)) this.byType.set(type, []);
    this.byType.get(type)?.push(listener);
  }

  /**
   * @param {string} type
   * @param {EventListenerOrEventListenerObject | null} listener
   */
  remove(type, listener) {
    const list = this.byType.get(type);
    const at = list ? list.indexOf(listener) : -1;
    if (list && at >= 0) list.splice(at, 1);
  }

  /**
   * @param {string} type
   * @param {Event | { type: string, target?: undefined }} event  an Event where the page has them
   */
  emit(type, event) {
    const asEvent = /** @type {Event} */ (event);
    for (const listener of [...(this.byType.get(type) ?? [])]) {
      if (typeof listener === 'function') listener.call(event?.target, asEvent);
      else listener?.handleEvent?.(asEvent);
    }
  }
}
