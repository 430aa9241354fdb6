import { memo, useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { agent } from '../app/agent.js';
import { useConfirm } from '../app/ConfirmDialog.jsx';
import { percentText, sizesText, sizeText } from '../logic/format.js';
import { downloadFilter, downloadOrder, folderOfKey, nameOfKey, videoLink } from '../logic/rows.js';
import { CheckIcon, DownloadIcon, MinusIcon, PauseIcon } from '../library/icons.jsx';
import { Header, SearchBox, TableFrame, Thumbnail } from './parts.jsx';
import { useListQuery } from './use-list-query.js';

const ignore = () => {};
const PROGRESS_LINE = {
  InProgress: { label: 'Downloading', tone: 'text-primary', bar: 'progress-primary', action: 'pause' },
  Pending: { label: 'Preparing', tone: 'text-primary', bar: '', action: 'pause' },
  Paused: { label: 'Pause', tone: 'text-error', bar: 'progress-error', action: 'resume' },
};

function ActionButton({ action, id }) {
  if (action === 'pause') {
    return <button type="button" aria-label="pause" className="btn btn-ghost btn-xs" onClick={() => agent().pauseDownload([id]).catch(ignore)}><PauseIcon size={14} /></button>;
  }
  return <button type="button" aria-label="resume" className="btn btn-ghost btn-xs" onClick={() => agent().resumeDownload([id]).catch(ignore)}><DownloadIcon size={14} /></button>;
}

function StatusCell({ entry }) {
  const { t } = useTranslation();
  if (entry.status === 'Completed') return <span className="badge badge-success gap-1"><CheckIcon size={12} />{t('Complete')}</span>;
  if (entry.status === 'Failed') {
    return <span className="flex items-center gap-1"><span className="badge badge-error">{t('Failed')}</span><ActionButton action="resume" id={entry.id} /></span>;
  }
  const line = PROGRESS_LINE[entry.status];
  if (!line) return null;
  return (
    <div className="flex items-center gap-2" data-testid="progress-line">
      <span className={`w-24 font-bold ${line.tone}`}>{t(line.label)}</span>
      <ActionButton action={line.action} id={entry.id} />
      {entry.progress && <progress className={`progress w-12 ${line.bar}`} value={entry.progress[0]} max={entry.progress[1]} />}
      <span className="text-xs font-bold" data-testid="percent">{percentText(entry.progress)}</span>
      <span className="w-32 text-xs" data-testid="sizes">{sizesText(entry.progress)}</span>
    </div>
  );
}

function ContentCell({ entry }) {
  const key = entry.contentInfo?.key ?? '';
  const name = <div className="truncate text-[14px]" data-testid="name">{nameOfKey(key)}</div>;
  return (
    <div className="flex items-center gap-2">
      <Thumbnail src={entry.contentInfo?.thumbnailUrl} />
      <div className="min-w-0">
        {entry.localUrl ? <Link to={videoLink(entry.localUrl)}>{name}</Link> : name}
        <div className="truncate text-[12px] opacity-60">{folderOfKey(key)}</div>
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
    onConfirm: () => agent().removeDownload([entry.id]).catch(ignore),
  });

  return (
    <div>
      <Header count={items.length}>
        <div className="grid grid-cols-2 gap-2 lg:flex">
          <button type="button" className="btn btn-sm" onClick={() => agent().pauseDownload(ids).catch(ignore)}><PauseIcon size={14} />{t('Pause All')}</button>
          <button type="button" className="btn btn-sm" onClick={() => agent().resumeDownload(ids).catch(ignore)}><DownloadIcon size={14} />{t('Start all over again')}</button>
          <button type="button" className="btn btn-sm" data-testid="remove-finished"
            onClick={() => agent().removeDownload(items.filter((e) => e.status === 'Completed').map((e) => e.id)).catch(ignore)}>
            <MinusIcon size={14} />{t('Deleting from the list of finished items')}
          </button>
          <SearchBox onSearch={onSearch} />
        </div>
      </Header>
      <TableFrame name="download" items={items} isLoading={isLoading}>
        <table className="table" data-testid="download-table">
          <thead>
            <tr>
              <th>{t('Content')}</th>
              <th className="min-w-[120px]">{t('Status')}</th>
              <th>{t('File Size')}</th>
              <th className="w-[30px]">{t('Management')}</th>
            </tr>
          </thead>
          <tbody>
            {items.map((entry) => (
              <tr key={entry.id} data-id={entry.id} data-status={entry.status}>
                <td><ContentCell entry={entry} /></td>
                <td><StatusCell entry={entry} /></td>
                <td>{entry.progress ? sizeText(entry.progress[1]) : '0 B'}</td>
                <td>
                  {entry.status === 'Completed'
                    ? <button type="button" className="btn btn-ghost btn-sm tooltip" data-tip={t('_Delete from list')} data-testid="manage" onClick={() => ask(entry)}><MinusIcon /></button>
                    : <button type="button" className="link" data-testid="manage" onClick={() => ask(entry)}>{t('Cancel')}</button>}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </TableFrame>
    </div>
  );
}

export const DownloadTable = memo(DownloadView);
