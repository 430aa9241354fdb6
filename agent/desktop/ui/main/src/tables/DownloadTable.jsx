import { memo, useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { agent } from '../app/agent.js';
import { useConfirm } from '../app/ConfirmDialog.jsx';
import { percentText, sizesText, sizeText } from '../logic/format.js';
import { downloadFilter, downloadOrder, folderOfKey, nameOfKey, videoLink } from '../logic/rows.js';
import { CheckIcon, DownloadIcon, MinusIcon, PauseIcon } from '../library/icons.jsx';
import { CutText, FixedTable, Header, SearchBox, TableFrame, Thumbnail } from './parts.jsx';
import { useListQuery } from './use-list-query.js';
import { usePending } from './use-pending.js';

// Widths of the columns: content (the rest), status, file size, management. In a narrow table
// the progress line takes two lines.
const COLUMNS = ['', 'w-[400px] @max-3xl:w-[240px]', 'w-[120px] @max-3xl:w-[84px]', 'w-[136px] @max-3xl:w-[64px]'];
const PROGRESS_LINE = {
  InProgress: { label: 'Downloading', tone: 'text-primary', bar: 'progress-primary', action: 'pause' },
  Pending: { label: 'Preparing', tone: 'text-primary', bar: '', action: 'pause' },
  Paused: { label: 'Pause', tone: 'text-error', bar: 'progress-error', action: 'resume' },
};

const Spinner = () => <span className="loading loading-spinner loading-xs text-primary" data-testid="pending" />;

// A button that shows a spinner in place of its icon and takes no click while its request runs.
function RequestButton({ request, icon, children, className, ...rest }) {
  const [pending, run] = usePending();
  return (
    <button type="button" className={className} disabled={pending} aria-busy={pending} onClick={() => run(request)} {...rest}>
      {pending ? <Spinner /> : icon}{children}
    </button>
  );
}

function ActionButton({ action, id }) {
  if (action === 'pause') {
    return <RequestButton aria-label="pause" className="btn btn-ghost btn-xs" request={() => agent().pauseDownload([id])} icon={<PauseIcon size={14} />} />;
  }
  return <RequestButton aria-label="resume" className="btn btn-ghost btn-xs" request={() => agent().resumeDownload([id])} icon={<DownloadIcon size={14} />} />;
}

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
      <span className="w-32 whitespace-nowrap text-xs" data-testid="sizes">{sizesText(entry.progress)}</span>
    </div>
  );
}

function ContentCell({ entry }) {
  const key = entry.contentInfo?.key ?? '';
  const name = <CutText text={nameOfKey(key)} className="text-[14px]" data-testid="name" />;
  return (
    <div className="flex items-center gap-2">
      <Thumbnail src={entry.contentInfo?.thumbnailUrl} />
      <div className="min-w-0 flex-1">
        {entry.localUrl ? <Link to={videoLink(entry.localUrl)} className="block">{name}</Link> : name}
        <CutText text={folderOfKey(key)} className="text-[12px] opacity-60" />
      </div>
    </div>
  );
}

const DIALOGS = {
  done: { title: 'Are you sure you want to delete it?', subtitle: 'It is deleted from the download list only.', confirm: '_Delete from list' },
  other: { title: 'Are you sure you want to cancel?', subtitle: 'The download will be canceled and removed from the list.', confirm: 'Cancel Download' },
};

function DownloadView() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const query = useCallback(() => agent().getDownloadItems().then(downloadOrder), []);
  const { items, isLoading, onSearch } = useListQuery({ query, eventType: 'download', filter: downloadFilter });
  const ids = items.map((e) => e.id);
  const ask = (entry) => confirm({
    id: 'delete',
    ...(entry.status === 'Completed' ? DIALOGS.done : DIALOGS.other),
    onConfirm: () => agent().removeDownload([entry.id]).catch(() => {}),
  });

  return (
    <div>
      <Header count={items.length}>
        <div className="grid grid-cols-2 gap-2 lg:flex">
          <RequestButton className="btn btn-sm" request={() => agent().pauseDownload(ids)} icon={<PauseIcon size={14} />}
            data-testid="pause-all">{t('Pause All')}</RequestButton>
          <RequestButton className="btn btn-sm" request={() => agent().resumeDownload(ids)} icon={<DownloadIcon size={14} />}
            data-testid="resume-all">{t('Start all over again')}</RequestButton>
          <RequestButton className="btn btn-sm" data-testid="remove-finished" icon={<MinusIcon size={14} />}
            request={() => agent().removeDownload(items.filter((e) => e.status === 'Completed').map((e) => e.id))}>
            {t('Deleting from the list of finished items')}
          </RequestButton>
          <SearchBox onSearch={onSearch} />
        </div>
      </Header>
      <TableFrame name="download" items={items} isLoading={isLoading}>
        <FixedTable columns={COLUMNS} data-testid="download-table">
          <thead>
            <tr>
              <th>{t('Content')}</th>
              <th>{t('Status')}</th>
              <th>{t('File Size')}</th>
              <th><CutText text={t('Management')} /></th>
            </tr>
          </thead>
          <tbody>
            {items.map((entry) => (
              <tr key={entry.id} data-id={entry.id} data-status={entry.status}>
                <td><ContentCell entry={entry} /></td>
                <td><StatusCell entry={entry} /></td>
                <td className="whitespace-nowrap">{entry.progress ? sizeText(entry.progress[1]) : '0 B'}</td>
                <td>
                  {entry.status === 'Completed'
                    ? <button type="button" className="btn btn-ghost btn-sm tooltip" data-tip={t('_Delete from list')} data-testid="manage" onClick={() => ask(entry)}><MinusIcon /></button>
                    : <button type="button" className="link" data-testid="manage" onClick={() => ask(entry)}>{t('Cancel')}</button>}
                </td>
              </tr>
            ))}
          </tbody>
        </FixedTable>
      </TableFrame>
    </div>
  );
}

export const DownloadTable = memo(DownloadView);
