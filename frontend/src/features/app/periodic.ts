// A task run now and then every `periodMs`; a run still going when the next is due makes that one skip.
export function startPeriodic(task: () => Promise<unknown>, periodMs: number): () => void {
  let running = false;
  const tick = () => {
    if (running) return;
    running = true;
    task()
      .catch(() => undefined)
      .finally(() => {
        running = false;
      });
  };
  tick();
  const timer = setInterval(tick, periodMs);
  return () => clearInterval(timer);
}
