import { useEffect } from 'react';
import { Navigate, useLocation, useParams } from 'react-router';
import { useNavigation } from '../app/navigation.jsx';
import { stateOfSearch } from '../logic/navigation.js';

export function CommandPage() {
  const { command } = useParams();
  const { search } = useLocation();
  const { appendDownload, updateCommand } = useNavigation();

  useEffect(() => {
    if (command !== 'download') return;
    appendDownload(search);
    updateCommand('download');
  }, [command, search, appendDownload, updateCommand]);

  if (command === 'download') return <Navigate to="/" replace />;
  if (command === 'streaming') return <Navigate to="/video" replace state={stateOfSearch(search)} />;
  if (command === 'open') return <Navigate to="/video" replace state={{ ...stateOfSearch(search), mode: 'custom' }} />;
  return <p>{`unknown command: ${command}`}</p>;
}
