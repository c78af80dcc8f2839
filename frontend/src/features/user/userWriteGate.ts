// Counts user saves in flight, so a refresh never puts into the store a user read while a save was running.
let inFlight = 0;
let generation = 0;

export const userWriteGate = {
  async run<T>(save: () => Promise<T>): Promise<T> {
    inFlight += 1;
    generation += 1;
    try {
      return await save();
    } finally {
      inFlight -= 1;
    }
  },
  get busy(): boolean {
    return inFlight > 0;
  },
  /** Grows with every save begun; a read is stale when a save began after it started. */
  get generation(): number {
    return generation;
  },
  async idle(pollMs = 25): Promise<void> {
    while (inFlight > 0) await new Promise((resolve) => setTimeout(resolve, pollMs));
  },
};
