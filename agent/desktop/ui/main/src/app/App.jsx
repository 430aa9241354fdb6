import { useEffect } from 'react';
import { Route, Routes } from 'react-router';
import { LibraryPage } from '../library/LibraryPage.jsx';
import { CommandPage } from './CommandPage.jsx';
import { shellInvoke } from './agent.js';
import { DialogProvider } from './dialog.jsx';
import { ThemeProvider } from './theme.jsx';
import { VideoPage } from './VideoPage.jsx';

export function App() {
  useEffect(() => {
    const label = window.__AGENT_SHELL__?.currentWindow?.label ?? 'main';
    shellInvoke('plugin:window|show', { label }).catch((e) => console.error(e));
  }, []);
  return (
    <ThemeProvider>
      <DialogProvider>
        <Routes>
          <Route index element={<LibraryPage />} />
          <Route path="/command/:command" element={<CommandPage />} />
          <Route path="/video" element={<VideoPage />} />
          <Route path="*" element={<LibraryPage />} />
        </Routes>
      </DialogProvider>
    </ThemeProvider>
  );
}
