(() => {
  /** @type {Record<string, Record<string, string>>} */
  const texts = {
    ko: {
      'New Update': '새 업데이트',
      'Update': '업데이트',
      'An update to the latest version is required.': '최신 버전으로 업데이트가 필요합니다.',
      'A new version is now available. Would you like to update?': '새로운 버전이 있습니다. 업데이트하시겠습니까?',
      'Downloading': '다운로드 중',
      'Installing': '설치 중',
      'Restarting': '재시작 중',
      'OK': '확인',
      'Cancel': '취소',
    },
  };
  /** @param {string} key */
  function t(key) {
    const language = (navigator.language || '').split('-')[0] || 'en';
    const table = texts[language];
    return table && table[key] !== undefined ? table[key] : key;
  }
  /**
   * @template T
   * @param {T | null | undefined} value
   * @returns {T}
   */
  function checkNotNull(value) {
    if (value === null || value === undefined) throw new Error('T is null or undefined');
    return value;
  }
  /** @param {number} bytes */
  function formatBytes(bytes, decimals = 2) {
    if (bytes === 0) return '0 B';
    const units = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];
    const i = Math.floor(Math.log(bytes) / Math.log(1024));
    return `${parseFloat((bytes / Math.pow(1024, i)).toFixed(decimals))} ${units[i]}`;
  }
  /**
   * @param {number} done
   * @param {number} total
   */
  function progressPercent(done, total) {
    return `${Math.floor((done * 100) / total)}%`;
  }
  /** @param {string} cmd */
  const invoke = (cmd, args = {}) => {
    const shell = checkNotNull(window.__AGENT_SHELL__);
    return checkNotNull(shell.invoke).call(shell, cmd, args);
  };
  function closeWindow() {
    return invoke('plugin:window|close', { label: 'updater' });
  }
  /** @param {unknown} e */
  function errorText(e) {
    if (typeof e === 'string') return e;
    if (typeof e === 'object' && e !== null && 'message' in e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  // The window has no close button of its own: after a failure the page offers one, with the reason.
  /**
   * @param {HTMLElement} alert
   * @param {unknown} e
   */
  function showFailure(alert, e) {
    const reason = document.createElement('div');
    reason.id = 'failure';
    reason.className = 'error';
    reason.textContent = errorText(e);
    const form = document.createElement('form');
    const close = document.createElement('button');
    close.id = 'close';
    close.type = 'button';
    close.textContent = t('OK');
    close.addEventListener('click', () => closeWindow());
    form.appendChild(close);
    alert.append(reason, form);
  }

  function checkUpdate() {
    const query = new URLSearchParams(location.search);
    const endpoint = query.get('endpoint');
    const force = query.get('force') === 'true';
    const alert = checkNotNull(document.getElementById('alert'));
    const message = checkNotNull(document.getElementById('message'));
    const cancel = checkNotNull(document.getElementById('cancel'));
    const confirm = checkNotNull(document.getElementById('confirm'));
    const form = checkNotNull(document.querySelector('form'));
    message.textContent = force ? t('An update to the latest version is required.')
                                : t('A new version is now available. Would you like to update?');
    if (force) cancel.classList.add('hidden');
    for (const button of [cancel, confirm]) button.textContent = t(button.textContent.trim());

    form.addEventListener('submit', async (/** @type {SubmitEvent} */ event) => {
      event.preventDefault();
      const update = await checkNotNull(window.__AGENT_UPDATER__).check({ endpoints: [endpoint] });
      if (!update || event.submitter !== confirm) {
        await closeWindow();
        return;
      }
      alert.innerHTML = '';
      const column = document.createElement('div');
      column.className = 'column';
      column.style.cssText = 'display:flex;flex-direction:column;gap:12px;width:100%';
      const line = document.createElement('div');
      line.id = 'message';
      const track = document.createElement('div');
      track.className = 'track';
      const bar = document.createElement('div');
      bar.id = 'progress';
      track.appendChild(bar);
      column.append(line, track);
      alert.appendChild(column);
      line.textContent = `${t('Downloading')}...`;
      /** @type {number | null | undefined} */
      let total;
      let received = 0;
      try {
        await update.download((progress) => {
          if (progress.event === 'Started') {
            total = progress.data.contentLength;
          } else if (progress.event === 'Progress') {
            received += progress.data.chunkLength;
            const known = total !== undefined && total !== null && total !== 0;
            const size = /** @type {number} */ (total);
            line.textContent = `${t('Downloading')}... ${known ? progressPercent(received, size) : formatBytes(received)}`;
            if (known) bar.style.width = progressPercent(received, size);
          }
        });
        line.textContent = `${t('Installing')}...`;
        await update.install();
      } catch (e) {
        showFailure(alert, e);
        return;
      }
      line.textContent = `${t('Restarting')}...`;
      await invoke('close_sessions');
      await invoke('plugin:process|restart');
    });
  }

  checkUpdate();
})();
