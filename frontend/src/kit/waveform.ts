// The picture of a stored recording: a fixed pseudo-random bar shape, the same on every draw, seeded by the
// recording's id and length (the samples are not read for it).

const MODULUS = 2147483647;

/** The Park–Miller minimal standard generator, yielding numbers in [0, 1). */
function parkMiller(seed: number): () => number {
  let state = seed % MODULUS;
  if (state <= 0) state += MODULUS - 1;
  return () => {
    state = (state * 16807) % MODULUS;
    return (state - 1) / (MODULUS - 1);
  };
}

export function waveformSeed(id: string, durationMs: number): number {
  let codes = 0;
  for (let i = 0; i < id.length; i++) codes += id.charCodeAt(i);
  const seed = codes * 31 + Math.round(durationMs / 37) * 17;
  return seed === 0 ? 1 : seed;
}

/** The height of each of `count` bars, in percent of the strip. */
export function waveformBarHeights(id: string, durationMs: number, count: number): number[] {
  const next = parkMiller(waveformSeed(id, durationMs));
  return Array.from({ length: count }, (_, i) => {
    const x = count <= 1 ? 0 : i / (count - 1);
    const r1 = next();
    const r2 = next();
    const h = Math.sin(Math.PI * x ** 0.85) * (0.45 + 0.55 * r1) + (0.12 + 0.2 * r2);
    return Math.round(35 + 55 * Math.min(1, Math.max(0.12, h)));
  });
}

/** How many bars fit a strip of the measured width (58 while it is unknown). */
export function waveformBarCount(width: number | null): number {
  if (width === null) return 58;
  return Math.min(120, Math.max(24, Math.floor((width + 2) / 4)));
}

/** The width of one bar for `count` bars 2 px apart in `width` pixels. */
export function waveformBarWidth(width: number, count: number): number {
  return Math.min(4, Math.max(2, (width - 2 * (count - 1)) / count));
}
