import { useEffect } from 'react';
import { Route, Routes } from 'react-router';
import { CommandPage } from '../pages/CommandPage.jsx';
import { LibraryPage } from '../pages/LibraryPage.jsx';
import { VideoPage } from '../pages/VideoPage.jsx';
import { showOwnWindow } from './agent.js';
import { DialogProvider } from './dialog.jsx';
import { ThemeProvider } from './theme.jsx';

export function App() {
  useEffect(() => {
    showOwnWindow().catch((e) => console.error(e));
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
