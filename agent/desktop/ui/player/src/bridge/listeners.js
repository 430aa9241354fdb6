// Listeners per event type in registration order; removing takes out the first
// registration of that function.
export class Listeners {
  byType = new Map();

  add(type, listener) {
    if (!this.byType.has(type)) this.byType.set(type, []);
    this.byType.get(type).push(listener);
  }

  remove(type, listener) {
    const list = this.byType.get(type);
    const at = list ? list.indexOf(listener) : -1;
    if (at >= 0) list.splice(at, 1);
  }

  emit(type, event) {
    for (const listener of [...(this.byType.get(type) ?? [])]) {
      if (typeof listener === 'function') listener.call(event?.target, event);
      else listener?.handleEvent?.(event);
    }
  }
}
