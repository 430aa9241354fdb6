import { memo, useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { useLayout } from '../app/layout.jsx';
import { useNavigation } from '../app/navigation.jsx';
import { Sidebar } from '../library/Sidebar.jsx';
import { ContentTable } from '../tables/ContentTable.jsx';
import { DownloadTable } from '../tables/DownloadTable.jsx';

/** @type {Record<string, { path: string, title: string }>} */
export const MENU = {
  local: { path: 'local', title: 'Local' },
  download: { path: 'download', title: 'Download' },
  recent: { path: 'recent', title: 'Recent playback' },
};

// Local and Recent are separate views (their own keys), so that switching between them starts
// the search, sort, selection and expiry switch afresh; choosing a folder keeps the Local view.
// In a narrow pane the side margins shrink: the room goes to the tables' names.
const Section = memo(function Section() {
  const { t } = useTranslation();
  const { command } = useNavigation();
  const entry = MENU[command] ?? MENU.local;
  return (
    <div className="mx-10 mt-5 @max-3xl/pane:mx-4">
      <div className="mb-2 flex min-h-[72px] items-center text-2xl font-bold" data-testid="section-title">{t(entry.title)}</div>
      {command === 'download' ? <DownloadTable />
        : command === 'recent' ? <ContentTable key="recent" recent /> : <ContentTable key="local" />}
    </div>
  );
});

export function LibraryPage() {
  const { sidebar, sidebarRef, onStartResizing } = useLayout();
  useEffect(() => { document.title = 'Vantelo'; });
  return (
    <div className="flex h-full min-h-screen bg-base-100 text-base-content">
      <div ref={sidebarRef} data-testid="sidebar" className="relative h-screen max-w-[600px] shrink-0 grow-0 border-r border-[#e9e9e9]"
        style={{ width: sidebar }} onMouseDown={(event) => event.preventDefault()}>
        <Sidebar />
        <div data-testid="resize-bar" className="absolute right-0 top-0 h-full w-[3px] cursor-col-resize"
          onMouseDown={onStartResizing} />
      </div>
      <div className="@container/pane min-w-0 flex-1 overflow-auto" data-testid="content-pane">
        <Section />
      </div>
    </div>
  );
}
