import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation } from 'react-router';
import { agent } from '../app/agent.js';
import { serviceActive } from '../app/service-worker.js';
import { ExitIcon } from '../library/icons.jsx';
import { isWebPageUrl, mediaTitle, playerSource } from '../logic/navigation.js';

function useMedia() {
  const { state, search } = useLocation();
  return useMemo(() => {
    if (state?.url) return { text: state.url, mode: state.mode };
    const query = new URLSearchParams(search);
    if (query.has('url')) return { text: query.get('url'), mode: query.get('mode') };
    return { text: null, mode: null };
  }, [state, search]);
}

/** @param {string | URL} text */
function parse(text) {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** @param {{ mediaUrl: string }} props */
export function PlayerFrame({ mediaUrl }) {
  const { t } = useTranslation();
  const frame = useRef(/** @type {HTMLIFrameElement | null} */ (null));
  // The player's streams need the pages' worker, which a first start may not have active yet.
  const [service, setService] = useState(/** @type {'waiting' | 'active' | 'none' | 'late'} */ ('waiting'));
  useEffect(() => {
    let current = true;
    serviceActive().then((state) => { if (current) setService(state); });
    return () => { current = false; };
  }, []);
  useEffect(() => {
    if ((service === 'active' || service === 'none') && frame.current) frame.current.src = playerSource(mediaUrl);
  }, [mediaUrl, service]);
  if (service === 'late') {
    return (
      <p role="alert" data-testid="player-not-ready" className="max-w-md px-6 text-center text-white">
        {t('The player could not start: the agent is not ready. Close the agent and open it again.')}
      </p>
    );
  }
  return (
    <iframe ref={frame} title="player" className="h-full w-full border-0" allowFullScreen
      allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share" />
  );
}

export function VideoPage() {
  const { t } = useTranslation();
  const { text, mode } = useMedia();
  // One URL object per address, so that the effects run again only for another address.
  const href = (text ? parse(text)?.href : null) ?? null;
  const url = useMemo(() => (href ? new URL(href) : null), [href]);
  const custom = mode === 'custom';

  useEffect(() => {
    if (!url) return;
    let item;
    try {
      item = url.toMediaItem?.() ?? null;
    } catch {
      item = null;
    }
    document.title = mediaTitle(item, url);
  }, [url]);

  useEffect(() => {
    if (!custom || !url) return;
    if (isWebPageUrl(url)) window.location.replace(url.href);
    else console.warn('video page: refused to open', url.protocol);
  }, [custom, url]);

  return (
    <div className="fixed inset-0 flex items-center justify-center bg-black">
      {url && !custom && <PlayerFrame mediaUrl={url.href} />}
      <button type="button" aria-label={t('Home')} data-testid="home" className="btn btn-circle btn-sm absolute right-3 top-3 z-10"
        onClick={() => agent().goHome()}>
        <ExitIcon />
      </button>
    </div>
  );
}
