// The pill's live waveform: one value per bar, following the microphone level while recording and a slow
// wave while the recording is processed; flat at rest.
export const WAVE = {
  barWidth: 3,
  gap: 2,
  radius: 1.5,
  smoothing: 0.35,
  decay: 0.86,
  snap: 0.0005,
  amplitude: 0.14,
  phaseStep: 0.16,
  phaseDivisor: 0.55,
  colourMs: 260,
} as const;

const PITCH = WAVE.barWidth + WAVE.gap;

export const barCount = (width: number) => Math.max(6, Math.floor(width / PITCH));

/** The level the bars move towards, from one "recording_level" list; null without levels. */
export function levelTarget(levels: readonly number[]): number | null {
  if (levels.length === 0) return null;
  const average = levels.reduce((sum, v) => sum + v, 0) / levels.length;
  const peak = Math.max(...levels);
  return Math.min(1, Math.sqrt(Math.min(1, Math.max(0, 0.6 * average + 0.8 * peak))) * 1.3);
}

export class WaveModel {
  history: number[];
  level = 0;
  target = 0;
  phase = 0;

  constructor(readonly bars: number) {
    this.history = new Array(bars).fill(0);
  }

  feed(levels: readonly number[]): void {
    const target = levelTarget(levels);
    if (target !== null) this.target = target;
  }

  /** One display frame while recording (active) or processing. */
  step(active: boolean, processing: boolean): void {
    this.level += (this.target - this.level) * WAVE.smoothing;
    this.target *= WAVE.decay;
    if (this.target < WAVE.snap) this.target = 0;
    if (this.level < WAVE.snap) this.level = 0;
    this.phase = (this.phase + WAVE.phaseStep) % (2 * Math.PI);
    const value = processing && !active ? WAVE.amplitude * (1 + Math.sin(this.phase / WAVE.phaseDivisor)) : this.level;
    this.history.shift();
    this.history.push(value);
  }

  reset(): void {
    this.history.fill(0);
    this.level = this.target = this.phase = 0;
  }
}

export interface Bar {
  x: number;
  y: number;
  width: number;
  height: number;
  opacity: number;
}

export function barsOf(history: readonly number[], width: number, height: number): Bar[] {
  const bars = history.length;
  const minimum = Math.max(2, 0.08 * height);
  const maximum = height;
  const offset = Math.max(0, (width - (bars * PITCH - WAVE.gap)) / 2);
  return history.map((value, j) => {
    const h = Math.max(minimum, Math.min(maximum, maximum * value));
    return { x: offset + PITCH * j, y: height / 2 - h / 2, width: WAVE.barWidth, height: h, opacity: 0.35 + (0.65 * j) / Math.max(1, bars - 1) };
  });
}

type Rgba = [number, number, number, number];

export function parseColour(colour: string): Rgba {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour.trim());
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 1];
  }
  const parts = /^rgba?\(([^)]+)\)$/i.exec(colour.trim())?.[1].split(",").map((p) => parseFloat(p));
  if (parts && parts.length >= 3 && parts.every((p) => Number.isFinite(p))) return [parts[0], parts[1], parts[2], parts[3] ?? 1];
  return [255, 255, 255, 1];
}

/** The colour a fraction t (0..1) of the way from one colour to another. */
export function mixColour(from: string, to: string, t: number): string {
  const a = parseColour(from);
  const b = parseColour(to);
  const k = Math.min(1, Math.max(0, t));
  const c = a.map((v, i) => v + (b[i] - v) * k);
  return `rgba(${Math.round(c[0])}, ${Math.round(c[1])}, ${Math.round(c[2])}, ${+c[3].toFixed(3)})`;
}
