export const SIDEBAR_INITIAL = 240;
export const CONTENT_MIN = 550;

// The pane widths for a sidebar width x in a window of the given width: the content keeps
// at least 550 px.
/**
 * @param {number} x
 * @param {number} windowWidth
 */
export function paneWidths(x, windowWidth) {
  const rest = windowWidth - x;
  if (rest < CONTENT_MIN) return { sidebar: windowWidth - CONTENT_MIN, content: CONTENT_MIN };
  return { sidebar: x, content: rest };
}
