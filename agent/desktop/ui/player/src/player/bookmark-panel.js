import { bookmarkTitle, formatTime } from './text.js';
import { word } from '../words.js';

const MAX_BOOKMARKS = 100;
// The elements of the player's own markup (template.js).
const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));

// The bookmark panel over the right edge of the video.
export class BookmarkPanel {
  /** @type {import('../bridge/bookmark-list.js').BookmarkList | null} */
  list = null;
  open = false;

  /** @param {import('./control.js').TessaroControl} control */
  constructor(control) {
    this.control = control;
    this.video = control.video;
    this.panel = byId('tq-bookmark-container');
    this.entries = byId('tq-bookmark-list');
    this.toggle = byId('tq-show-bookmark-list-button');
    this.toggle.addEventListener('click', (e) => {
      e.preventDefault();
      if (this.open) this.close();
      else this.show();
    });
    byId('tq-add-bookmark-button').addEventListener('click', () => this.add());
    this.onKey = (/** @type {KeyboardEvent} */ e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        this.close();
      }
    };
    this.onVideoClick = (/** @type {MouseEvent} */ e) => {
      e.preventDefault();
      this.close();
    };
  }

  hasFocus() {
    return this.panel.contains(document.activeElement);
  }

  show() {
    this.open = true;
    this.toggle.setAttribute('aria-expanded', 'true');
    this.panel.classList.remove('tq-hidden');
    this.panel.focus();
    window.addEventListener('keydown', this.onKey);
    this.video.addEventListener('click', this.onVideoClick);
    this.load();
  }

  async close() {
    this.open = false;
    this.toggle.setAttribute('aria-expanded', 'false');
    this.panel.classList.add('tq-hidden');
    window.removeEventListener('keydown', this.onKey);
    this.video.removeEventListener('click', this.onVideoClick);
    if (this.list) {
      await this.list.save().catch(() => {});
      this.draw();
    }
  }

  async load() {
    try {
      this.list = await this.video.getBookmarks();
      this.draw();
    } catch {
      // The panel stays as it was.
    }
  }

  reloadIfOpen() {
    if (this.open) this.load();
  }

  add() {
    if (!this.list || this.list.items().length >= MAX_BOOKMARKS) return;
    this.list.add({ title: null, pos: this.video.currentTime });
    this.draw();
  }

  // Called once a list has loaded.
  draw() {
    const list = /** @type {import('../bridge/bookmark-list.js').BookmarkList} */ (this.list);
    this.entries.replaceChildren(...list.items().map((bookmark, index) => this.#entry(bookmark, index)));
  }

  /**
   * @param {import('agent-ui-shared/commands.js').Bookmark} bookmark
   * @param {number} index
   */
  #entry(bookmark, index) {
    const entry = document.createElement('div');
    entry.className = 'tq-bookmark';
    const icon = document.createElement('span');
    icon.className = 'tq-bookmark-icon';
    const text = document.createElement('div');
    text.className = 'tq-bookmark-text';
    // The title and time, reached by Tab; activating them seeks (the entry's click).
    Object.assign(text, { tabIndex: 0 });
    text.setAttribute('role', 'button');
    const title = document.createElement('div');
    title.className = 'tq-bookmark-title';
    title.textContent = bookmark.title || word('Untitled');
    const time = document.createElement('div');
    time.className = 'tq-bookmark-time';
    time.textContent = formatTime(bookmark.pos);
    text.append(title, time);
    const edit = document.createElement('span');
    edit.className = 'tq-bookmark-edit';
    const remove = document.createElement('span');
    remove.className = 'tq-bookmark-delete';
    for (const [icon, name] of /** @type {const} */ ([[edit, 'Edit title'], [remove, 'Delete']])) {
      icon.tabIndex = 0;
      icon.setAttribute('role', 'button');
      icon.setAttribute('aria-label', word(name));
    }
    entry.append(icon, text, edit, remove);
    entry.addEventListener('click', () => {
      if (!entry.classList.contains('edit')) this.control.seekTo(bookmark.pos);
    });
    remove.addEventListener('click', (e) => {
      e.stopPropagation();
      this.list?.removeAt(index);
      this.draw();
    });
    edit.addEventListener('click', (e) => {
      e.stopPropagation();
      this.#edit(entry, title, index);
    });
    return entry;
  }

  /**
   * @param {HTMLElement} entry
   * @param {HTMLElement} title
   * @param {number} index
   */
  #edit(entry, title, index) {
    const list = /** @type {import('../bridge/bookmark-list.js').BookmarkList} */ (this.list);
    const bookmark = list.items()[index];
    entry.classList.add('edit');
    if (!bookmark.title) title.textContent = '';
    title.contentEditable = 'plaintext-only';
    title.focus();
    const caret = document.createRange();
    caret.selectNodeContents(title);
    caret.collapse(false);
    const selection = /** @type {Selection} */ (window.getSelection());
    selection.removeAllRanges();
    selection.addRange(caret);
    let done = false;
    const finish = (/** @type {boolean} */ confirm) => {
      if (done) return;
      done = true;
      title.removeEventListener('keydown', onKey);
      title.removeEventListener('blur', onBlur);
      title.contentEditable = 'false';
      entry.classList.remove('edit');
      if (confirm) list.updateTitle(index, bookmarkTitle(title.textContent ?? ''));
      this.draw();
      this.panel.focus();
    };
    const onKey = (/** @type {KeyboardEvent} */ e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        finish(true);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        finish(false);
      }
    };
    const onBlur = () => finish(true);
    title.addEventListener('keydown', onKey);
    title.addEventListener('blur', onBlur);
  }
}
