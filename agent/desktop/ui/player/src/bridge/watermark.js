import { choosePlace, normalizeSettings, phaseStep, placeText } from './watermark-layout.js';

const TICK_MS = 500;

// The watermark text over one stream's picture, hidden for `interval` seconds and shown
// for `duration` seconds in turn.
export class Watermark {
  /**
   * @param {HTMLVideoElement} video
   * @param {import('./watermark-layout.js').WatermarkSettings} settings
   */
  constructor(video, settings, now = () => Date.now()) {
    this.settings = normalizeSettings(settings);
    this.video = video;
    this.now = now;
    this.intrinsic = { width: video.videoWidth || 16, height: video.videoHeight || 9 };
    this.element = this.#makeElement();
    this.phaseStart = now();
    this.place = choosePlace(this.settings.position);
    this.#observe();
    this.timer = setInterval(() => this.#tick(), TICK_MS);
  }

  close() {
    clearInterval(this.timer);
    this.observer?.disconnect();
    if (this.onResize) window.removeEventListener('resize', this.onResize);
    this.element.remove();
  }

  layout() {
    const container = this.element.parentElement;
    if (!container) throw new Error('Watermark container not found');
    const point = placeText({
      container: { width: container.clientWidth, height: container.clientHeight },
      video: this.intrinsic,
      element: { width: this.element.offsetWidth, height: this.element.offsetHeight },
      ...this.place,
      textSize: this.settings.textSize,
    });
    this.element.style.fontSize = `${point.fontSize}px`;
    this.element.style.left = `${point.x}px`;
    this.element.style.top = `${point.y}px`;
  }

  #safeLayout() {
    try {
      this.layout();
    } catch (error) {
      console.warn('watermark', error);
    }
  }

  #makeElement() {
    const element = document.createElement('div');
    element.textContent = String(this.settings.text ?? '');
    Object.assign(element.style, {
      position: 'absolute', whiteSpace: 'nowrap', margin: '0', padding: '0', opacity: '0',
      color: this.settings.textColor, userSelect: 'none', cursor: 'default', pointerEvents: 'none',
    });
    element.style.setProperty('text-shadow', '0 0 2pt black, 2pt 2pt 2pt black', 'important');
    // The web view's engine reads only the prefixed form.
    element.style.setProperty('-webkit-user-select', 'none');
    const container = document.getElementById('tq-watermark-container') ?? this.video.parentElement;
    if (this.video.parentElement === container) this.video.after(element);
    else /** @type {HTMLElement} */ (container).append(element);
    return element;
  }

  #observe() {
    const layout = () => this.#safeLayout();
    if (typeof ResizeObserver === 'function') {
      this.observer = new ResizeObserver(layout);
      this.observer.observe(/** @type {HTMLElement} */ (this.element.parentElement));
    } else {
      this.onResize = layout;
      window.addEventListener('resize', layout);
      setTimeout(layout, 1);
    }
  }

  #tick() {
    const step = phaseStep({
      shown: this.element.style.opacity !== '0',
      elapsedSeconds: (this.now() - this.phaseStart) / 1000,
      interval: this.settings.interval,
      duration: this.settings.duration,
    });
    if (step === 'show') {
      this.place = choosePlace(this.settings.position);
      this.phaseStart = this.now();
      this.#safeLayout();
      this.element.style.opacity = String(this.settings.textOpacity);
    } else if (step === 'hide') {
      this.phaseStart = this.now();
      this.element.style.opacity = '0';
    }
  }
}
