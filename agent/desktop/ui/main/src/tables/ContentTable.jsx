import { memo, useCallback, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { agent } from '../app/agent.js';
import { useConfirm } from '../app/ConfirmDialog.jsx';
import { useNavigation } from '../app/navigation.jsx';
import { dateText, sizeText, timeText } from '../logic/format.js';
import { contentFilter, contentRow, distinctPart, sharedStarts, videoLink } from '../logic/rows.js';
import { nextSort, sortRows } from '../logic/sort.js';
import { SortBoth, SortDown, SortUp, TrashIcon } from '../library/icons.jsx';
import { CutText, FixedTable, Header, NAME_CELL, NameText, SearchBox, TableFrame, Thumbnail } from './parts.jsx';
import { VirtualBody } from './virtual-body.jsx';
import { useListQuery } from './use-list-query.js';
import { useSelection } from './use-selection.js';

const DELETE_TOOLTIP = '목록에서 삭제';

// Widths of the Local table's columns; the Recent table has no check box and no delete column.
const COLUMNS = {
  select: 'w-12 @max-3xl:w-8',
  contents: '',
  playback: 'w-[152px] @max-3xl:w-[132px]',
  fileSize: 'w-[120px] @max-6xl:w-[96px] @max-3xl:w-[76px]',
  expires: 'w-[140px] @max-6xl:w-[120px] @max-3xl:w-[92px]',
  // The room of its header, "Management"; a narrow table shows the column's icon in its place.
  manage: 'w-[136px] @max-3xl:w-[44px]',
};
const LOCAL_COLUMNS = Object.values(COLUMNS);
// Every row has the one height that its tallest form (an expired item's two lines) needs, which
// the rows drawn in view rely on.
const ROW_HEIGHT = 68;
const ROW_CLASS = 'h-[68px]';
const RECENT_COLUMNS = [COLUMNS.contents, COLUMNS.playback, COLUMNS.fileSize, COLUMNS.expires];

/**
 * @typedef {import('../logic/rows.js').ContentRow} Row
 * @typedef {import('../logic/sort.js').SortKey} SortKey
 * @typedef {import('../logic/sort.js').SortState} SortState
 * @typedef {import('agent-player/src/bridge/agent-lists.js').ItemId} ItemId
 */

/** @param {{ sortKey: SortKey, sort: SortState, onSelectSort(key: SortKey): void, children: string }} props */
function SortHeader({ sortKey, sort, onSelectSort, children }) {
  const icon = sort.by !== sortKey ? <SortBoth /> : sort.order === 'asc' ? <SortUp /> : <SortDown />;
  return (
    <th>
      <button type="button" className="flex max-w-full items-center gap-1 text-left" data-sort={sortKey} onClick={() => onSelectSort(sortKey)}>
        <span className="shrink-0">{icon}</span>
        <span className="min-w-0 overflow-hidden text-ellipsis" title={children}>{children}</span>
      </button>
    </th>
  );
}

/** @param {{ row: Row }} props */
function PlaybackCell({ row }) {
  if (!row.progress) return <span> - </span>;
  const [played, duration] = row.progress;
  const dim = row.expires.opacity;
  return (
    <div className={`w-max min-w-[109px] text-xs ${dim ? 'opacity-30' : ''}`}>
      <div className="whitespace-nowrap" data-testid="playback-time">
        <span className={dim ? '' : 'text-primary'}>{timeText(played)}</span> / {timeText(duration)}
      </div>
      <progress className={`progress block w-[109px] ${dim ? '' : 'progress-primary'}`} value={played} max={duration} />
    </div>
  );
}

/** @param {{ expires: Row['expires'] }} props */
function ExpiryCell({ expires }) {
  const { t } = useTranslation();
  if (expires.status === 'UnLimit') return <span className="text-primary">{t('Unlimited')}</span>;
  // Dated, past the unlimited case.
  const date = dateText(/** @type {Date} */ (expires.date));
  if (expires.status === 'Day') return <span className="whitespace-nowrap text-primary" data-testid="expiry-date">{date}</span>;
  return (
    <div className="opacity-30">
      <div className="whitespace-nowrap" data-testid="expiry-date">{date}</div>
      <div className="font-bold">{t('Expiration')}</div>
    </div>
  );
}

/** @param {{ row: Row, distinct: string | null }} props */
function ContentCell({ row, distinct }) {
  return (
    <div className={`flex items-center gap-2 ${row.expires.opacity ? 'opacity-30' : ''}`}>
      <Thumbnail src={row.thumbnailUrl} />
      <Link to={videoLink(row.url)} className="min-w-0 flex-1">
        <NameText text={row.contents} distinct={distinct} className="text-[14px]" data-testid="contents" />
        <CutText text={row.path} className="text-[12px] opacity-60" />
      </Link>
    </div>
  );
}

// One row, drawn again only when its own row or its selection changes.
/**
 * @typedef {{ row: Row, distinct: string | null, recent: boolean, selected: boolean,
 *   onSelect(flag: boolean, row: Row): void, onDelete(ids: ItemId[]): void }} RowProps
 */
const ContentRow = memo(function ContentRow(/** @type {RowProps} */ { row, distinct, recent, selected, onSelect, onDelete }) {
  const { t } = useTranslation();
  return (
    <tr data-id={row.id} className={ROW_CLASS}>
      {!recent && (
        <td><input type="checkbox" className="checkbox checkbox-sm" checked={selected}
          aria-label={t('Select {{name}}', { name: row.contents })} onChange={(e) => onSelect(e.target.checked, row)} /></td>
      )}
      <td className={NAME_CELL}><ContentCell row={row} distinct={distinct} /></td>
      <td><PlaybackCell row={row} /></td>
      <td data-testid="size"><span className={`whitespace-nowrap ${row.expires.opacity ? 'opacity-30' : ''}`}>{row.size ? sizeText(row.size) : '--'}</span></td>
      <td><ExpiryCell expires={row.expires} /></td>
      {!recent && (
        <td><button type="button" className="btn btn-ghost btn-sm btn-square tooltip tooltip-left" data-tip={DELETE_TOOLTIP}
          data-testid="delete-row" onClick={() => onDelete([row.id])}><TrashIcon /></button></td>
      )}
    </tr>
  );
});

/** @param {{ recent?: boolean }} props */
function ContentView({ recent = false }) {
  const { t } = useTranslation();
  const { command } = useNavigation();
  const confirm = useConfirm();
  const [sort, setSort] = useState(/** @type {SortState} */ ({ by: null, order: null }));
  const [expiredOnly, setExpiredOnly] = useState(false);
  const query = useCallback(() => (recent ? agent().getRecentPlaylist() : agent().getContentItems()), [recent]);
  const filter = useCallback((/** @type {string} */ search) => contentFilter({ search, command, expiredOnly }), [command, expiredOnly]);
  const sorter = useCallback((/** @type {Row[]} */ rows) => sortRows(rows, sort), [sort]);
  const toRow = useCallback((/** @type {import('../logic/rows.js').ContentEntry} */ entry) => contentRow(entry), []);
  const { items, isLoading, onSearch } = useListQuery({ query, eventType: 'content', toRow, filter, sort: sorter });
  const selection = useSelection(items);
  const onSelectSort = (/** @type {SortKey} */ key) => setSort((state) => nextSort(state, key));

  const askDelete = useCallback((/** @type {ItemId[]} */ ids) => confirm({
    id: 'delete', title: 'Are you sure you want to delete it?', subtitle: '', confirm: '_Delete from list',
    onConfirm: () => agent().removeContent(ids).catch(() => {}),
  }), [confirm]);
  const selectedIds = useMemo(() => selection.selectedItem.map((r) => r.id), [selection.selectedItem]);
  const { isSelection, onSelectedItem } = selection;
  const shared = useMemo(() => sharedStarts(items.map((row) => row.contents)), [items]);
  const renderRow = useCallback((/** @type {Row} */ row) => (
    <ContentRow key={row.id} row={row} distinct={distinctPart(row.contents, shared.get(row.contents))} recent={recent}
      selected={isSelection(row)} onSelect={onSelectedItem} onDelete={askDelete} />
  ), [recent, shared, isSelection, onSelectedItem, askDelete]);

  return (
    <div>
      <Header count={items.length} isLoading={isLoading}>
        {!recent && selectedIds.length > 0 && (
          <button type="button" className="btn btn-ghost btn-sm tooltip" data-tip={DELETE_TOOLTIP} data-testid="delete-selected"
            onClick={() => askDelete(selectedIds)}><TrashIcon /></button>
        )}
        <label className="flex items-center gap-2 text-sm @max-[44rem]/toolbar:text-xs">
          <input type="checkbox" className="toggle toggle-sm" checked={expiredOnly} data-testid="expired-only"
            onChange={(e) => setExpiredOnly(e.target.checked)} />
          {t('View expired lectures only')}
        </label>
        <SearchBox onSearch={onSearch} />
      </Header>
      <TableFrame name={command} items={items} isLoading={isLoading}>
        <FixedTable columns={recent ? RECENT_COLUMNS : LOCAL_COLUMNS} data-testid="content-table">
          <thead>
            <tr>
              {!recent && (
                <th><input type="checkbox" className="checkbox checkbox-sm" checked={selection.isAllSelected}
                  aria-label={t('Select all')} data-testid="select-all" onChange={(e) => selection.onSelectedItems(e.target.checked)} /></th>
              )}
              <SortHeader sortKey="contents" sort={sort} onSelectSort={onSelectSort}>{t('Content')}</SortHeader>
              <th>{t('Last Playback Location')}</th>
              <SortHeader sortKey="fileSize" sort={sort} onSelectSort={onSelectSort}>{t('File Size')}</SortHeader>
              <SortHeader sortKey="expires" sort={sort} onSelectSort={onSelectSort}>{t('Playback duration')}</SortHeader>
              {!recent && (
                <th aria-label={t('Management')} title={t('Management')}>
                  <span className="@max-3xl:hidden">{t('Management')}</span><TrashIcon size={16} className="hidden @max-3xl:block" />
                </th>
              )}
            </tr>
          </thead>
          <VirtualBody items={items} columns={recent ? RECENT_COLUMNS.length : LOCAL_COLUMNS.length}
            estimatedRowHeight={ROW_HEIGHT} renderRow={renderRow} />
        </FixedTable>
      </TableFrame>
    </div>
  );
}

export const ContentTable = memo(ContentView);
