import { memo, useCallback, useMemo, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { agent } from '../app/agent.js';
import { useConfirm } from '../app/ConfirmDialog.jsx';
import { percentText, sizesText, sizeText } from '../logic/format.js';
import { titledMediaUrl } from '../logic/navigation.js';
import { distinctPart, downloadFilter, downloadOrder, folderOfKey, nameOfKey, sharedStarts, videoLink } from '../logic/rows.js';
import { CheckIcon, DownloadIcon, MinusIcon, PauseIcon } from '../library/icons.jsx';
import { CutText, FixedTable, Header, NAME_CELL, NameText, SearchBox, TableFrame, Thumbnail, TOOLBAR_LABEL } from './parts.jsx';
import { useListQuery } from './use-list-query.js';
import { VirtualBody } from './virtual-body.jsx';
import { usePending } from './use-pending.js';

// Widths of the columns: content (the rest), status, file size, management. In a medium table
// the progress line takes two lines and in a narrow one three, so that the name keeps what the
// others can spare (the status keeps the 128 px of its sizes). The last column keeps the room of
// its header, "Management".
const COLUMNS = ['', 'w-[400px] @max-6xl:w-[260px] @max-3xl:w-[140px]', 'w-[120px] @max-6xl:w-[96px] @max-3xl:w-[76px]',
  'w-[136px] @max-3xl:w-[100px]'];
// Every row has the one height of its tallest form (a progress line), which the rows drawn in
// view rely on.
const ROW_HEIGHT = 68;
const ROW_CLASS = 'h-[68px] @max-3xl:h-[96px]';
/**
 * @typedef {import('agent-player/src/bridge/agent-lists.js').DownloadEntry} DownloadEntry
 * @typedef {import('agent-player/src/bridge/agent-lists.js').ItemId} ItemId
 * @typedef {{ request(): Promise<unknown>, icon: import('react').ReactNode, children?: import('react').ReactNode,
 *   className?: string } & import('react').ButtonHTMLAttributes<HTMLButtonElement>} RequestButtonProps
 */

/** @type {Record<string, { label: string, tone: string, bar: string, action: 'pause' | 'resume' }>} */
const PROGRESS_LINE = {
  InProgress: { label: 'Downloading', tone: 'text-primary', bar: 'progress-primary', action: 'pause' },
  Pending: { label: 'Preparing', tone: 'text-primary', bar: '', action: 'pause' },
  Paused: { label: 'Pause', tone: 'text-error', bar: 'progress-error', action: 'resume' },
};

const nameOfEntry = (/** @type {DownloadEntry} */ entry) => nameOfKey(entry.contentInfo?.key ?? '');

const Spinner = () => <span className="loading loading-spinner loading-xs text-primary" data-testid="pending" />;

// A button that shows a spinner in place of its icon and takes no click while its request runs.
/** @param {RequestButtonProps} props */
function RequestButton({ request, icon, children, className, ...rest }) {
  const [pending, run] = usePending();
  return (
    <button type="button" className={className} disabled={pending} aria-busy={pending} onClick={() => run(request)} {...rest}>
      {pending ? <Spinner /> : icon}{children}
    </button>
  );
}

// A toolbar button that shows its text where the toolbar has room for all of them on one row,
// and only its icon (the text in its tooltip) where it has not.
/** @param {{ label: string } & Omit<RequestButtonProps, 'className'>} props */
function ToolbarButton({ label, ...rest }) {
  return (
    <RequestButton className="btn btn-sm" aria-label={label} title={label} {...rest}>
      <span className={TOOLBAR_LABEL}>{label}</span>
    </RequestButton>
  );
}

/** @param {{ action: 'pause' | 'resume', id: ItemId }} props */
function ActionButton({ action, id }) {
  const { t } = useTranslation();
  if (action === 'pause') {
    return <RequestButton aria-label={t('Pause')} data-testid="pause" className="btn btn-ghost btn-xs" request={() => agent().pauseDownload([id])} icon={<PauseIcon size={14} />} />;
  }
  return <RequestButton aria-label={t('Resume')} data-testid="resume" className="btn btn-ghost btn-xs" request={() => agent().resumeDownload([id])} icon={<DownloadIcon size={14} />} />;
}

/** @param {{ entry: DownloadEntry }} props */
function StatusCell({ entry }) {
  const { t } = useTranslation();
  if (entry.status === 'Completed') return <span className="badge badge-success gap-1"><CheckIcon size={12} />{t('Complete')}</span>;
  if (entry.status === 'Failed') {
    return <span className="flex items-center gap-1"><span className="badge badge-error">{t('Failed')}</span><ActionButton key="resume" action="resume" id={entry.id} /></span>;
  }
  const line = PROGRESS_LINE[entry.status];
  if (!line) return null;
  return (
    <div className="flex flex-wrap items-center gap-x-2 gap-y-1" data-testid="progress-line">
      <span className={`w-24 shrink-0 font-bold ${line.tone}`}>{t(line.label)}</span>
      <ActionButton key={line.action} action={line.action} id={entry.id} />
      {entry.progress && <progress className={`progress w-12 ${line.bar}`} value={entry.progress[0]} max={entry.progress[1]} />}
      <span className="text-xs font-bold" data-testid="percent">{percentText(entry.progress)}</span>
      <span className="w-32 whitespace-nowrap text-xs" data-testid="sizes">{t(sizesText(entry.progress))}</span>
    </div>
  );
}

/** @param {{ entry: DownloadEntry, distinct: string | null }} props */
function ContentCell({ entry, distinct }) {
  const key = entry.contentInfo?.key ?? '';
  const name = <NameText text={nameOfEntry(entry)} distinct={distinct} className="text-[14px]" data-testid="name" />;
  return (
    <div className="flex items-center gap-2">
      <Thumbnail src={entry.contentInfo?.thumbnailUrl} />
      <div className="min-w-0 flex-1">
        {entry.localUrl ? <Link to={videoLink(titledMediaUrl(entry.localUrl, nameOfKey(key)))} className="block">{name}</Link> : name}
        <CutText text={folderOfKey(key)} className="text-[12px] opacity-60" />
      </div>
    </div>
  );
}

// One row, drawn again only when its own entry changes. The Agent writes a download's progress
// into its entry in place (a new array each time), so the progress is a property of its own.
/**
 * @typedef {{ entry: DownloadEntry, progress: DownloadEntry['progress'], distinct: string | null,
 *   onManage(entry: DownloadEntry): void }} RowProps
 */
const DownloadRow = memo(function DownloadRow(/** @type {RowProps} */ { entry, progress, distinct, onManage }) {
  const { t } = useTranslation();
  return (
    <tr data-id={entry.id} data-status={entry.status} className={ROW_CLASS}>
      <td className={NAME_CELL}><ContentCell entry={entry} distinct={distinct} /></td>
      <td><StatusCell entry={entry} /></td>
      <td className="whitespace-nowrap">{progress ? sizeText(progress[1]) : '0 B'}</td>
      <td>
        {entry.status === 'Completed'
          ? <button type="button" className="btn btn-ghost btn-sm btn-square tooltip tooltip-left" data-tip={t('_Delete from list')} data-testid="manage" onClick={() => onManage(entry)}><MinusIcon /></button>
          : <button type="button" className="link" data-testid="manage" onClick={() => onManage(entry)}>{t('Cancel')}</button>}
      </td>
    </tr>
  );
});

const DIALOGS = {
  done: { title: 'Are you sure you want to delete it?', subtitle: 'It is deleted from the download list only.', confirm: '_Delete from list' },
  other: { title: 'Are you sure you want to cancel?', subtitle: 'The download will be canceled and removed from the list.', confirm: 'Cancel Download' },
};

function DownloadView() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const firstSeen = useRef(new Map());
  const query = useCallback(() => agent().getDownloadItems().then((list) => downloadOrder(list, firstSeen.current)), []);
  const { items, isLoading, onSearch } = useListQuery({ query, eventType: 'download', filter: downloadFilter });
  const ids = items.map((e) => e.id);
  const ask = useCallback((/** @type {DownloadEntry} */ entry) => confirm({
    id: 'delete',
    ...(entry.status === 'Completed' ? DIALOGS.done : DIALOGS.other),
    onConfirm: () => agent().removeDownload([entry.id]).catch(() => {}),
  }), [confirm]);
  const shared = useMemo(() => sharedStarts(items.map(nameOfEntry)), [items]);
  const renderRow = useCallback((/** @type {DownloadEntry} */ entry) => (
    <DownloadRow key={entry.id} entry={entry} progress={entry.progress}
      distinct={distinctPart(nameOfEntry(entry), shared.get(nameOfEntry(entry)))} onManage={ask} />
  ), [ask, shared]);

  return (
    <div>
      <Header count={items.length} isLoading={isLoading}>
        <ToolbarButton label={t('Pause All')} request={() => agent().pauseDownload(ids)} icon={<PauseIcon size={14} />}
          data-testid="pause-all" />
        <ToolbarButton label={t('Start all over again')} request={() => agent().resumeDownload(ids)} icon={<DownloadIcon size={14} />}
          data-testid="resume-all" />
        <ToolbarButton label={t('Deleting from the list of finished items')} data-testid="remove-finished" icon={<MinusIcon size={14} />}
          request={() => agent().removeDownload(items.filter((e) => e.status === 'Completed').map((e) => e.id))} />
        <SearchBox onSearch={onSearch} />
      </Header>
      <TableFrame name="download" items={items} isLoading={isLoading}>
        <FixedTable columns={COLUMNS} data-testid="download-table">
          <thead>
            <tr>
              <th>{t('Content')}</th>
              <th>{t('Status')}</th>
              <th>{t('File Size')}</th>
              <th>{t('Management')}</th>
            </tr>
          </thead>
          <VirtualBody items={items} columns={COLUMNS.length} estimatedRowHeight={ROW_HEIGHT} renderRow={renderRow} />
        </FixedTable>
      </TableFrame>
    </div>
  );
}

export const DownloadTable = memo(DownloadView);
