import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { App } from './app/App.jsx';
import { initTexts } from './app/i18n.js';
import { LayoutProvider } from './app/layout.jsx';
import { registerService } from './app/service-worker.js';
import { NavigationProvider } from './app/navigation.jsx';
import './styles.css';

initTexts().catch((error) => console.error(error));

createRoot(/** @type {HTMLElement} */ (document.getElementById('root'))).render(
  <BrowserRouter>
    <NavigationProvider>
      <LayoutProvider>
        <App />
      </LayoutProvider>
    </NavigationProvider>
  </BrowserRouter>,
);

window.addEventListener('load', () => registerService());
