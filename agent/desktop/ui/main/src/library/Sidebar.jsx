import { memo, useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { agent } from '../app/agent.js';
import { useDialog } from '../app/dialog.jsx';
import { useNavigation } from '../app/navigation.jsx';
import { unfinishedCount } from '../logic/rows.js';
import { resetScrollMemory } from '../tables/scroll-memory.js';
import { ChevronDown, ChevronRight, ClockIcon, DownloadIcon, GearIcon, Logo, PlayIcon } from './icons.jsx';
import { SettingsDialog } from './SettingsDialog.jsx';

const LOCAL = { path: 'local', title: 'Local' };
const RECENT = { path: 'recent', title: 'Recent playback' };
const DOWNLOAD = { path: 'download', title: 'Download' };

/**
 * A folder of the content keys as the side bar shows it: open or closed.
 * @typedef {{ key: string, name: string, children: TreeNode[], expanded?: boolean }} TreeNode
 * @typedef {{ path: string, title: string }} MenuEntry
 */

// Sets `expanded` on the tree's node of that key, wherever it lies.
/**
 * @param {TreeNode} node
 * @param {string} key
 * @param {boolean} flag
 */
export function setExpanded(node, key, flag) {
  for (const child of node.children ?? []) {
    if (child.key === key) child.expanded = flag;
    setExpanded(child, key, flag);
  }
}

// A folder's chevron is a control of its own (Tab reaches it, Enter or Space toggles it); the
// other icons only decorate their entry.
/**
 * @param {{ itemKey?: string, name: string, icon: import('react').ReactNode, hasChildren?: boolean, expanded?: boolean,
 *   badge?: number, onSelect(): void, onIcon?(): void }} props
 */
export function MenuItem({ itemKey, name, icon, hasChildren = true, expanded, badge, onSelect, onIcon }) {
  const { command } = useNavigation();
  const active = itemKey && ((itemKey === 'local' && !command) || itemKey === command);
  return (
    <li className={`flex items-center gap-2 rounded px-3 py-2 ${active ? 'text-primary' : ''}`} data-key={itemKey ?? ''}
      data-active={active ? 'true' : 'false'}>
      {expanded !== undefined && hasChildren ? (
        <button type="button" className="shrink-0 rounded" onClick={onIcon} aria-label={name} aria-expanded={expanded}
          data-testid="chevron">{icon}</button>
      ) : (
        <button type="button" className="shrink-0" style={{ opacity: hasChildren ? 1 : 0 }} onClick={onIcon}
          tabIndex={-1} aria-hidden="true">{icon}</button>
      )}
      <button type="button" className="min-w-0 flex-1 truncate text-left" onClick={onSelect}>{name}</button>
      {badge ? <span className="badge badge-sm rounded-full border-0 bg-blue-500 text-white" data-testid="badge">{badge}</span> : null}
    </li>
  );
}

/**
 * @param {{ folder: TreeNode, onSelectMenu(entry: MenuEntry): void,
 *   onFolderExtended(node: TreeNode, flag: boolean): void }} props
 */
function FolderNode({ folder, onSelectMenu, onFolderExtended }) {
  const hasChildren = folder.children.length > 0;
  return (
    <ul className="pl-2">
      <MenuItem itemKey={folder.key} name={folder.name} hasChildren={hasChildren} expanded={Boolean(folder.expanded)}
        icon={folder.expanded ? <ChevronDown /> : <ChevronRight />}
        onSelect={() => onSelectMenu({ path: folder.key, title: folder.name })}
        onIcon={() => onFolderExtended(folder, !folder.expanded)} />
      {folder.expanded && folder.children.map((child) => (
        <FolderNode key={child.key} folder={child} onSelectMenu={onSelectMenu} onFolderExtended={onFolderExtended} />
      ))}
    </ul>
  );
}

export const Sidebar = memo(function Sidebar() {
  const { t } = useTranslation();
  const { updateCommand } = useNavigation();
  const { openDialog } = useDialog();
  const [downloadingCount, setDownloadingCount] = useState(0);
  const [folder, setFolder] = useState(/** @type {TreeNode | null} */ (null));

  useEffect(() => {
    const loadDownloads = () => agent().getDownloadItems().then((list) => setDownloadingCount(unfinishedCount(list)), () => {});
    const loadFolders = () => agent().getContentRootFolder().then((root) => setFolder({ ...root }), () => {});
    loadDownloads();
    loadFolders();
    const onContent = (/** @type {import('agent-player/src/bridge/agent-lists.js').ListMessage} */ event) => { if (['Added', 'Removed', 'Reloaded'].includes(event.name ?? '')) loadFolders(); };
    const onDownload = () => loadDownloads();
    agent().addEventListener('content', onContent);
    agent().addEventListener('download', onDownload);
    return () => {
      agent().removeEventListener(onContent);
      agent().removeEventListener(onDownload);
    };
  }, []);

  const onSelectMenu = useCallback((/** @type {MenuEntry} */ entry) => {
    resetScrollMemory();
    updateCommand(entry.path);
  }, [updateCommand]);

  const onFolderExtended = useCallback((/** @type {TreeNode} */ node, /** @type {boolean} */ flag) => {
    setFolder((root) => {
      if (!root) return root;
      setExpanded(root, node.key, flag);
      return { key: root.key ?? '/', name: root.name ?? '', children: root.children };
    });
  }, []);

  return (
    <div>
      <Logo />
      <div className="overflow-auto" style={{ height: 'calc(100vh - 90px)' }}>
        <ul className="px-2 py-2">
          <MenuItem itemKey="local" name={t('Local')} icon={<PlayIcon />} onSelect={() => onSelectMenu(LOCAL)} />
          {folder?.children.map((child) => (
            <FolderNode key={child.key} folder={child} onSelectMenu={onSelectMenu} onFolderExtended={onFolderExtended} />
          ))}
        </ul>
        <ul className="border-t border-base-300 px-2 py-2">
          <MenuItem itemKey="recent" name={t('Recent play list')} icon={<ClockIcon />} onSelect={() => onSelectMenu(RECENT)} />
          <MenuItem itemKey="download" name={t('Download')} icon={<DownloadIcon />} badge={downloadingCount}
            onSelect={() => onSelectMenu(DOWNLOAD)} />
        </ul>
        <ul className="border-t border-base-300 px-2 py-2">
          <MenuItem name={t('Setting')} icon={<GearIcon />}
            onSelect={() => openDialog({ id: 'setting', content: <SettingsDialog /> })} />
        </ul>
      </div>
    </div>
  );
});
