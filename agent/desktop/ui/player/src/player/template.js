import { RATES, rateClass } from '../../skin/rates.js';
import { word } from '../words.js';

/** @param {number} rate */
export function rateId(rate) {
  return `tq-rate-button-${rate.toFixed(1).replace('.', '_')}`;
}

// A control of the bar: reached by Tab, named for screen readers, activated by Enter and Space.
/**
 * @param {string} id
 * @param {string} className
 * @param {string} name
 * @param {string} [extra]
 */
const control = (id, className, name, extra = '') => `<a id="${id}" class="${className}" role="button" tabindex="0" aria-label="${name}"${extra}></a>`;

const rateButtons = () => RATES.map((rate) => control(rateId(rate), rateClass(rate), word('Playback rate {rate}', { rate: rate.toFixed(1) }),
  ` data-rate="${rate.toFixed(1)}" aria-pressed="false"`)).join('');

// The player's fixed markup, in the page's language; no outside text is ever put in here. The
// controls stand in the order they are seen, so that Tab walks them from left to right.
export const playerMarkup = () => `
<div id="tq-video-container">
  <div id="tq-video"></div>
  <div id="tq-bookmark-container" class="tq-hidden" tabindex="-1" role="dialog" aria-label="${word('Bookmark')}">
    <div class="tq-bookmark-header">${word('Bookmark')}</div>
    <button id="tq-add-bookmark-button" type="button" title="${word('Add bookmark')}" aria-label="${word('Add bookmark')}"></button>
    <div id="tq-bookmark-list"></div>
  </div>
</div>
<div id="tq-control-container" class="Tessaro_skin01">
  <div class="tq-seek">
    <div id="tq-track-playback-container" class="track" role="slider" tabindex="0" aria-label="${word('Seek')}"
      aria-valuemin="0" aria-valuemax="0" aria-valuenow="0" aria-valuetext="00:00:00 / 00:00:00">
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
      ${control('tq-play-button', 'btn_play', word('Play'))}
      <div id="tq-status-text">${word('Closed')}</div>
      <div class="tq-time"><strong id="tq-current-time">00:00:00</strong> / <span id="tq-text_duration">00:00:00</span></div>
    </div>
    <div class="tq-right">
      <div class="tq-skip">${control('tq-rewind-button', 'btn_rewind', word('Skip back'))}
        <input id="tq-skip-text" type="text" value="10" aria-label="${word('Skip seconds')}">${control('tq-forward-button', 'btn_forward', word('Skip forward'))}</div>
      <span class="separator"></span>
      <div class="tq-rates" role="group">${rateButtons()}</div>
      <span class="separator"></span>
      ${control('tq-show-bookmark-list-button', 'btn_bookmark', word('Bookmark'), ' aria-expanded="false"')}
      ${control('tq-repeat-button', 'btn_repeat', word('A-B repeat'), ' aria-pressed="false"')}
      ${control('tq-fullscreen-button', 'btn_fullScr', word('Fullscreen'))}
      ${control('tq-pip-button', 'btn_pipEnter', word('Picture in picture'))}
      <div class="tq-volume">${control('tq-volume-button', 'btn_sound', word('Mute'))}
        <div id="tq-track-volume-container" role="slider" tabindex="0" aria-label="${word('Volume')}" aria-valuemin="0"
          aria-valuemax="100" aria-valuenow="100"><div id="tq-track-volume" style="width: 100%"></div></div></div>
    </div>
  </div>
</div>`;
