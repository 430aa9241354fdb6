import { useContext, useLayoutEffect, useRef, useState } from 'react';
import { FrameContext } from './parts.jsx';

// Rows drawn beyond each edge of the view, so that Tab and the scroll wheel find the next row
// already there.
export const OVERSCAN = 4;

// The range of rows that lies in the scrolling frame's view, for rows of one height.
/** @param {{ count: number, rowHeight: number, scrollTop: number, viewHeight: number, bodyTop: number }} view */
export function visibleRange({ count, rowHeight, scrollTop, viewHeight, bodyTop }) {
  const from = Math.floor((scrollTop - bodyTop) / rowHeight) - OVERSCAN;
  const to = Math.ceil((scrollTop - bodyTop + viewHeight) / rowHeight) + OVERSCAN;
  const first = Math.min(Math.max(from, 0), count);
  return { first, last: Math.min(Math.max(to, first), count) };
}

/** @param {{ height: number, columns: number }} props */
function Spacer({ height, columns }) {
  if (height <= 0) return null;
  return (
    <tr aria-hidden="true" data-spacer="" style={{ height }} className="border-0">
      <td colSpan={columns} className="border-0 p-0" />
    </tr>
  );
}

// A table body that draws only the rows in view (each `renderRow(item)` a row of one height,
// measured on the first one drawn) and keeps the scroll height of all of them, so that the page
// stays as light with thousands of rows as with a few.
/**
 * @template T
 * @param {{ items: T[], columns: number, renderRow(item: T): import('react').ReactNode, estimatedRowHeight: number }} props
 */
export function VirtualBody({ items, columns, renderRow, estimatedRowHeight }) {
  const frame = useContext(FrameContext);
  const body = useRef(/** @type {HTMLTableSectionElement | null} */ (null));
  const [view, setView] = useState({ scrollTop: 0, viewHeight: 1200, bodyTop: 0 });
  const [rowHeight, setRowHeight] = useState(estimatedRowHeight);

  const read = useRef(() => {});
  useLayoutEffect(() => {
    if (!frame) return undefined;
    const update = () => {
      const bodyTop = body.current
        ? body.current.getBoundingClientRect().top - frame.getBoundingClientRect().top + frame.scrollTop : 0;
      setView((last) => (last.scrollTop === frame.scrollTop && last.viewHeight === frame.clientHeight && last.bodyTop === bodyTop
        ? last : { scrollTop: frame.scrollTop, viewHeight: frame.clientHeight, bodyTop }));
    };
    read.current = update;
    update();
    frame.addEventListener('scroll', update, { passive: true });
    const observer = new ResizeObserver(update);
    observer.observe(frame);
    return () => {
      frame.removeEventListener('scroll', update);
      observer.disconnect();
    };
  }, [frame]);

  // After every drawing: a shorter list may have moved the frame's offset back (without a
  // scroll event in every engine), and the rows' height is measured again; a height within
  // half a pixel of the last ends the chain.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- after every drawing on purpose
  useLayoutEffect(() => {
    read.current();
    const row = body.current?.querySelector(':scope > tr:not([data-spacer])');
    const height = row?.getBoundingClientRect().height;
    if (height && Math.abs(height - rowHeight) > 0.5) setRowHeight(height);
  });

  const { first, last } = visibleRange({ count: items.length, rowHeight, ...view });
  return (
    <tbody ref={body}>
      <Spacer height={first * rowHeight} columns={columns} />
      {items.slice(first, last).map((item) => renderRow(item))}
      <Spacer height={(items.length - last) * rowHeight} columns={columns} />
    </tbody>
  );
}
