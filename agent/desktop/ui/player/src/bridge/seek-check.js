// Tells position jumps apart from playback: a forward move beyond half a second per unit
// of rate, or any backward move, between two checks is a seek.
export class SeekCheck {
  /** @type {number | null} */
  previous = null;

  // Returns {position, targetPosition} when the move from the last check was a seek.
  /**
   * @param {number} current
   * @param {number} rate
   */
  check(current, rate) {
    const previous = this.previous ?? current;
    this.previous = current;
    const delta = current - previous;
    return delta > 0.5 * rate || delta < 0 ? { position: previous, targetPosition: current } : null;
  }
}
