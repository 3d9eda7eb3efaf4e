// The record of reminders already shown, by `reminderKey`. It stays small by forgetting a
// reminder only once no rule can show it again (its window has closed and it can no longer be
// kept for after a flight), so weeks of uptime never let a reminder show twice.

export class ShownReminders {
  #until = new Map(); // key -> the moment from which it can no longer be shown

  /** Records a shown reminder; without a moment it is never forgotten. */
  add(key, forgetFrom = Infinity) {
    const held = this.#until.get(key);
    this.#until.set(key, held === undefined ? forgetFrom : Math.max(held, forgetFrom));
    return this;
  }

  has(key) {
    return this.#until.has(key);
  }

  get size() {
    return this.#until.size;
  }

  /** Forgets every reminder that can no longer be shown at `now`. */
  forgetClosed(now) {
    for (const [key, until] of this.#until) if (now >= until) this.#until.delete(key);
  }

  [Symbol.iterator]() {
    return this.#until.keys();
  }
}
