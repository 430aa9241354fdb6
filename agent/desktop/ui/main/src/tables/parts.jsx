import { createContext, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { DEFAULT_THUMBNAIL, EmptyBoxIcon, SearchIcon } from '../library/icons.jsx';
import { savedScroll, saveScroll } from './scroll-memory.js';

/** @typedef {{ children?: import('react').ReactNode }} WithChildren */

/** @param {{ onSearch(text: string): void }} props */
export function SearchBox({ onSearch }) {
  const { t } = useTranslation();
  return (
    <label className="input input-sm w-56 @max-[44rem]/toolbar:w-40">
      <SearchIcon size={14} />
      <input type="search" placeholder={t('Search')} data-testid="search" onChange={(e) => onSearch(e.target.value)} />
    </label>
  );
}

// Hidden in a narrow table, where the name needs the room.
/** @param {{ src?: URL | string | null }} props */
export function Thumbnail({ src }) {
  const [failed, setFailed] = useState(false);
  return (
    <img src={!src || failed ? DEFAULT_THUMBNAIL : String(src)} onError={() => setFailed(true)} alt=""
      width="42" height="29" className="h-[29px] w-[42px] shrink-0 rounded object-cover @max-3xl:hidden" data-testid="thumbnail" />
  );
}

// A name on one line, cut with an ellipsis where the column ends and shown whole on hover.
/** @param {{ text: string, className?: string } & import('react').HTMLAttributes<HTMLDivElement>} props */
export function CutText({ text, className = '', ...rest }) {
  return <div className={`truncate ${className}`} title={text} {...rest}>{text}</div>;
}

// The cell of a row's name: closer to its row's edges, for its two lines and the folder below.
export const NAME_CELL = 'py-1.5';

// A row's name, shown whole on hover: on up to two lines where it fits there, else its start
// and, on the second line, the part where it differs from the other names (`distinct`), so that
// no two names of a list read alike however narrow the column.
/**
 * @param {{ text: string, distinct?: string | null, className?: string }
 *   & import('react').HTMLAttributes<HTMLDivElement>} props
 */
export function NameText({ text, distinct, className = '', ...rest }) {
  const lines = 'leading-[17px]';
  const [first, cut] = useCut(text);
  if (!distinct) {
    return <div className={`line-clamp-2 h-[34px] text-ellipsis [overflow-wrap:anywhere] ${lines} ${className}`} title={text} {...rest}>{text}</div>;
  }
  // The differing part only where the first line cannot show the whole name.
  return (
    <div className="h-[34px]" title={text}>
      <div ref={first} className={`truncate ${lines} ${className}`} title={text} {...rest}>{text}</div>
      {cut && <div className={`truncate ${lines} ${className}`} aria-hidden="true" data-distinct="">{distinct}</div>}
    </div>
  );
}

// Whether the element given the returned ref is cut at its end, as its width changes.
/** @param {string} text */
function useCut(text) {
  const ref = useRef(/** @type {HTMLDivElement | null} */ (null));
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return undefined;
    const check = () => setCut(node.scrollWidth > node.clientWidth);
    check();
    const observer = new ResizeObserver(check);
    observer.observe(node);
    return () => observer.disconnect();
  }, [text]);
  return /** @type {const} */ ([ref, cut]);
}

// A table whose columns keep the widths given here (class lists, one per column; the column
// without one takes the rest), so that a long name is cut instead of widening the table.
// Below a 48rem wide frame the cells and texts are set closer together. Headers break only
// between words (Korean ones too, which the engines would break between any two syllables).
/**
 * @param {{ columns: (string | undefined)[], className?: string }
 *   & import('react').TableHTMLAttributes<HTMLTableElement>} props
 */
export function FixedTable({ columns, className = '', children, ...rest }) {
  return (
    <table className={`table table-fixed [&_th]:whitespace-normal [&_th]:break-keep @max-3xl:text-xs @max-3xl:[&_thead]:text-xs @max-3xl:[&_:is(th,td)]:px-1.5 ${className}`}
      {...rest}>
      <colgroup>{columns.map((width, at) => <col key={at} className={width} />)}</colgroup>
      {children}
    </table>
  );
}

export function EmptyState() {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col items-center gap-3 py-16 text-center" data-testid="empty-state">
      <EmptyBoxIcon className="text-[#8A9AA7]" />
      <p className="whitespace-pre-line">{t('No content downloaded. Please start downloading from the site you are taking.')}</p>
    </div>
  );
}

// The texts of toolbar buttons show where the header has room for them (the English ones
// need about 58rem); elsewhere the buttons show their icons, so the toolbar keeps one row.
export const TOOLBAR_LABEL = 'hidden @min-[58rem]/toolbar:inline';

// The row count, or while the first list is loading a sign of it in place of a count of 0.
/** @param {{ count: number, isLoading: boolean } & WithChildren} props */
export function Header({ count, isLoading, children }) {
  const { t } = useTranslation();
  return (
    <div className="@container/toolbar">
      <div className="mb-3 flex flex-wrap items-center justify-between gap-2" data-testid="header">
        {isLoading
          ? <span className="flex items-center gap-2 whitespace-nowrap" role="status" data-testid="loading">
            <span className="loading loading-spinner loading-sm text-primary" />{t('Loading')}</span>
          : <span className="whitespace-nowrap" data-testid="total">{t('Total {{count}}', { count })}</span>}
        <div className="flex flex-wrap items-center gap-2">{children}</div>
      </div>
    </div>
  );
}

// The scrolling frame around a table, for the rows that draw only what is in its view.
export const FrameContext = createContext(/** @type {HTMLDivElement | null} */ (null));

// The scrolling frame of a table; its offset is kept under the view's name.
/** @param {{ name: string, items: unknown[], isLoading: boolean } & WithChildren} props */
export function TableFrame({ name, items, isLoading, children }) {
  const frame = useRef(/** @type {HTMLDivElement | null} */ (null));
  const [node, setNode] = useState(/** @type {HTMLDivElement | null} */ (null));
  const attach = useCallback((/** @type {HTMLDivElement | null} */ element) => {
    frame.current = element;
    setNode(element);
  }, []);
  const hasRows = items.length > 0;
  useLayoutEffect(() => {
    const node = frame.current;
    if (node) node.scrollTop = savedScroll(name);
    return () => { if (node) saveScroll(name, node.scrollTop); };
  }, [name]);
  useLayoutEffect(() => {
    if (hasRows && frame.current) frame.current.scrollTop = savedScroll(name);
  }, [hasRows, name]);
  return (
    <div ref={attach} className="@container overflow-auto rounded-lg border border-base-300" style={{ height: 'calc(100vh - 200px)' }}
      data-testid="table-frame">
      <FrameContext.Provider value={node}>{!isLoading && !hasRows ? <EmptyState /> : children}</FrameContext.Provider>
    </div>
  );
}
