import { RATES, rateClass } from '../../skin/rates.js';

/** @param {number} rate */
export function rateId(rate) {
  return `tq-rate-button-${rate.toFixed(1).replace('.', '_')}`;
}

const rateButtons = RATES.map((rate) => `<a id="${rateId(rate)}" class="${rateClass(rate)}" data-rate="${rate.toFixed(1)}"></a>`).join('');

// The player's fixed markup; no outside text is ever put in here.
export const PLAYER_MARKUP = `
<div id="tq-video-container">
  <div id="tq-video"></div>
  <div id="tq-bookmark-container" class="tq-hidden" tabindex="-1">
    <div class="tq-bookmark-header">Bookmark</div>
    <button id="tq-add-bookmark-button" type="button" title="Add bookmark"></button>
    <div id="tq-bookmark-list"></div>
  </div>
</div>
<div id="tq-control-container" class="Tessaro_skin01">
  <div class="tq-seek">
    <div id="tq-track-playback-container" class="track">
      <div id="tq-track-playback-buffered" style="width: 0%"></div>
      <div id="tq-track-playback-repeat" class="tq-hidden"></div>
      <div id="tq-track-playback-progress" style="width: 0%"></div>
      <div id="tq-track-playback-thumb" class="thumb" style="left: 0%"></div>
      <div id="tq-tq-track-playback-repeat-a" class="repeat_a tq-hidden" style="left: 0%"></div>
      <div id="tq-tq-track-playback-repeat-b" class="repeat_b tq-hidden" style="left: 100%"></div>
    </div>
  </div>
  <div class="tq-controls">
    <div class="tq-left">
      <a id="tq-play-button" class="btn_play"></a>
      <div id="tq-status-text">Closed</div>
      <div class="tq-time"><strong id="tq-current-time">00:00:00</strong> / <span id="tq-text_duration">00:00:00</span></div>
    </div>
    <div class="tq-right">
      <div class="tq-volume"><a id="tq-volume-button" class="btn_sound"></a>
        <div id="tq-track-volume-container"><div id="tq-track-volume" style="width: 100%"></div></div></div>
      <a id="tq-pip-button" class="btn_pipEnter"></a>
      <a id="tq-fullscreen-button" class="btn_fullScr"></a>
      <a id="tq-repeat-button" class="btn_repeat"></a>
      <a id="tq-show-bookmark-list-button" class="btn_bookmark"></a>
      <span class="separator"></span>
      <div class="tq-rates">${rateButtons}</div>
      <span class="separator"></span>
      <div class="tq-skip"><a id="tq-rewind-button" class="btn_rewind"></a>
        <input id="tq-skip-text" type="text" value="10"><a id="tq-forward-button" class="btn_forward"></a></div>
    </div>
  </div>
</div>`;
