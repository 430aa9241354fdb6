// Line icons of the main UI (24 x 24 view box, stroke in the current colour).
/** @typedef {{ size?: number, className?: string }} IconProps */
/** @param {IconProps & { d: string[] }} props */
const Icon = ({ d, size = 18, className = '' }) => (
  <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2"
    strokeLinecap="round" strokeLinejoin="round" className={className} aria-hidden="true">
    {d.map((path) => <path key={path} d={path} />)}
  </svg>
);

export const PlayIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M6 4l14 8-14 8z']} />;
export const ClockIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z', 'M12 7v5l3 3']} />;
export const DownloadIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M12 3v12', 'M7 10l5 5 5-5', 'M4 20h16']} />;
export const GearIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z', 'M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1']} />;
export const ChevronDown = (/** @type {IconProps} */ p) => <Icon {...p} d={['M6 9l6 6 6-6']} />;
export const ChevronRight = (/** @type {IconProps} */ p) => <Icon {...p} d={['M9 6l6 6-6 6']} />;
export const CrossIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M6 6l12 12M18 6L6 18']} />;
export const TrashIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M4 7h16', 'M10 11v6M14 11v6', 'M6 7l1 13h10l1-13', 'M9 7V4h6v3']} />;
export const PauseIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M8 5v14M16 5v14']} />;
export const MinusIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M5 12h14']} />;
export const CheckIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M5 12l5 5 9-10']} />;
export const CheckCircleIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z', 'M8 12l3 3 5-6']} />;
export const SearchIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M11 4a7 7 0 1 0 0 14 7 7 0 0 0 0-14z', 'M21 21l-5-5']} />;
export const ExitIcon = (/** @type {IconProps} */ p) => <Icon {...p} d={['M15 4h4v16h-4', 'M10 8l-4 4 4 4', 'M6 12h10']} />;
export const SortBoth = (/** @type {IconProps} */ p) => <Icon {...p} size={12} d={['M8 9l4-4 4 4', 'M8 15l4 4 4-4']} />;
export const SortUp = (/** @type {IconProps} */ p) => <Icon {...p} size={12} d={['M8 14l4-4 4 4']} />;
export const SortDown = (/** @type {IconProps} */ p) => <Icon {...p} size={12} d={['M8 10l4 4 4-4']} />;
export const EmptyBoxIcon = (/** @type {IconProps} */ p) => <Icon {...p} size={48} d={['M3 8l9-5 9 5v8l-9 5-9-5z', 'M3 8l9 5 9-5', 'M12 13v8']} />;

export const DEFAULT_THUMBNAIL = `data:image/svg+xml,${encodeURIComponent(
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 42 29"><rect width="42" height="29" fill="#d9dee3"/>'
  + '<path d="M17 9l9 5.5-9 5.5z" fill="#8a9aa7"/></svg>')}`;

export const Logo = () => (
  <div className="flex items-center gap-2 px-5 py-5 text-xl font-bold">
    <img src="/vantelo.svg" alt="" width="28" height="28" />
    <span>Vantelo</span>
  </div>
);
