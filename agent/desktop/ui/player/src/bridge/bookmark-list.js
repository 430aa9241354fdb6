// The bookmarks of one stream. Loaded clean; every change marks it dirty for good, so
// once changed each save sends the whole list.
export class BookmarkList {
  /** @type {import('agent-ui-shared/commands.js').Bookmark[]} */
  bookmarks = [];
  isDirty = false;

  /**
   * @param {string} streamUrl
   * @param {import('agent-ui-shared/commands.js').Invoke} invoke
   */
  constructor(streamUrl, invoke) {
    this.streamUrl = streamUrl;
    this.invoke = invoke;
  }

  async load() {
    this.bookmarks = (await this.invoke('get_bookmarks', { streamUrl: this.streamUrl })) ?? [];
    this.isDirty = false;
    return this;
  }

  items() {
    return this.bookmarks;
  }

  /** @param {import('agent-ui-shared/commands.js').Bookmark} bookmark */
  add(bookmark) {
    this.bookmarks.push(bookmark);
    this.bookmarks.sort((a, b) => a.pos - b.pos);
    this.#changed();
  }

  /** @param {number} index */
  removeAt(index) {
    this.bookmarks.splice(index, 1);
    this.#changed();
  }

  /**
   * @param {number} index
   * @param {string} title
   */
  updateTitle(index, title) {
    this.bookmarks[index].title = title;
    this.#changed();
  }

  stash() {
    return this.invoke('stash_bookmarks', { streamUrl: this.streamUrl, bookmarks: this.bookmarks });
  }

  async save() {
    if (this.isDirty) await this.invoke('update_bookmarks', { streamUrl: this.streamUrl, bookmarks: this.bookmarks });
  }

  #changed() {
    this.isDirty = true;
    this.stash()?.catch?.(() => {});
  }
}
