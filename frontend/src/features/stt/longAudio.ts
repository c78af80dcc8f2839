// The long-audio rule every batch transcriber shares: recordings over 60 s are cut into 60 s segments
// overlapping by 5 s, transcribed a few at a time, and joined by a merge that drops the words heard twice.
import { toFloat32 } from "./audio";
import type { TranscribeInput, TranscribeOutput } from "./types";

export abstract class SegmentedTranscriber {
  getSegmentDurationSec(): number {
    return 60;
  }

  getOverlapDurationSec(): number {
    return 5;
  }

  /** How many segments are in flight at once. */
  abstract getBatchChunkCount(): number;

  abstract transcribeSegment(input: TranscribeInput & { samples: Float32Array }): Promise<TranscribeOutput>;

  async transcribeAudio(input: TranscribeInput): Promise<TranscribeOutput> {
    const samples = toFloat32(input.samples);
    if (samples.length === 0) return { text: "", metadata: null };
    const segments = cutSegments(samples.length, input.sampleRate, this.getSegmentDurationSec(), this.getOverlapDurationSec());
    if (segments.length === 1) return this.transcribeSegment({ ...input, samples });
    const results: TranscribeOutput[] = [];
    const group = Math.max(1, this.getBatchChunkCount());
    for (let at = 0; at < segments.length; at += group) {
      const batch = segments.slice(at, at + group);
      results.push(
        ...(await Promise.all(batch.map(([start, end]) => this.transcribeSegment({ ...input, samples: samples.subarray(start, end) })))),
      );
    }
    const text = results.map((r) => r.text).reduce((joined, next) => mergeTranscripts(joined, next));
    return { text, metadata: results[0].metadata };
  }
}

/** [start, end) sample ranges of the segments of a recording of `count` samples. */
export function cutSegments(count: number, rate: number, segmentSec = 60, overlapSec = 5): [number, number][] {
  const length = Math.floor(rate * segmentSec);
  if (count <= length) return [[0, count]];
  const step = Math.floor(rate * (segmentSec - overlapSec));
  if (step <= 0) throw new Error("Overlap duration must be less than segment duration");
  const out: [number, number][] = [];
  for (let start = 0; ; start += step) {
    const end = Math.min(start + length, count);
    out.push([start, end]);
    if (end >= count) return out;
  }
}

const STRIPPED = /[.,!?;:'"()[\]{}-]/g;

function normalForm(words: readonly string[]): string {
  return words.join(" ").toLowerCase().replace(STRIPPED, "").replace(/\s+/g, " ").trim();
}

function levenshtein(a: string, b: string): number {
  if (a === b) return 0;
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length];
}

function similarity(a: string, b: string): number {
  if (a === "" && b === "") return 1;
  const m = Math.max(a.length, b.length);
  return (m - levenshtein(a, b)) / m;
}

function lengthsComparable(a: string, b: string): boolean {
  const longer = Math.max(a.length, b.length);
  return longer === 0 || Math.min(a.length, b.length) / longer >= 0.5;
}

/** Joins two overlapping transcripts, removing the words that both heard. */
export function mergeTranscripts(first: string, second: string): string {
  const a = first.trim();
  const b = second.trim();
  if (a === "") return b;
  if (b === "") return a;
  const wa = a.split(/\s+/);
  const wb = b.split(/\s+/);
  const join = (keptA: string[], keptB: string[]) => {
    if (keptA.length === 0) return wb.join(" ");
    if (keptB.length === 0) return keptA.join(" ");
    return `${keptA.join(" ")} ${keptB.join(" ")}`;
  };

  // A last word cut short that the next segment heard whole.
  const lastA = normalForm(wa.slice(-1));
  const firstB = normalForm(wb.slice(0, 1));
  if (lastA.length >= 2 && firstB.startsWith(lastA) && firstB.length > lastA.length) return join(wa.slice(0, -1), wb);

  let best: { a: number; u: number; exact: boolean; score: number } | null = null;
  for (let n = 1; n <= Math.min(30, wa.length); n++) {
    const tail = normalForm(wa.slice(-n));
    for (let u = 1; u <= Math.min(30, wb.length); u++) {
      const head = normalForm(wb.slice(0, u));
      if (!lengthsComparable(tail, head)) continue;
      const g = similarity(tail, head);
      if (g < 0.75) continue;
      const exact = n === u && g >= 0.9;
      const score = 10 * u + (exact ? 5 : 0) + g;
      if (!best || score > best.score) best = { a: n, u, exact, score };
    }
  }

  if (!best && wa.length >= 2) {
    const rest = wa.slice(0, -1);
    for (let l = 1; l <= Math.min(30, rest.length); l++) {
      const tail = normalForm(rest.slice(-l));
      for (let d = 1; d <= Math.min(30, wb.length); d++) {
        const head = normalForm(wb.slice(0, d));
        if (!lengthsComparable(tail, head)) continue;
        if (l === d && similarity(tail, head) >= 0.9) return join(rest, wb.slice(d));
      }
    }
  }

  if (!best) return join(wa, wb);
  if (best.exact) return join(wa, wb.slice(best.u));
  return join(wa.slice(0, wa.length - best.a), wb);
}
