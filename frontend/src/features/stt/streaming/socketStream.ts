// What the three WebSocket providers share: the audio queue and its flush in pieces of 20 (or 50) to
// 100 ms, the committed and partial text, the finalize wait, and the clean-up.
import { listenEvent, type Unlisten } from "../../../bridge";
import { toFloat32 } from "../audio";

export interface ChunkLimits {
  smallest: number;
  largest: number;
}

export function chunkLimits(rate: number, smallestMs: number): ChunkLimits {
  const smallest = Math.max(1, Math.ceil((rate * smallestMs) / 1000));
  return { smallest, largest: Math.max(smallest, Math.ceil((rate * 100) / 1000)) };
}

export class AudioQueue {
  private arrays: Float32Array[] = [];
  count = 0;

  push(samples: Float32Array): void {
    if (samples.length === 0) return;
    this.arrays.push(samples);
    this.count += samples.length;
  }

  /** Takes `n` samples from the front, splitting an array when needed. */
  take(n: number): Float32Array {
    const out = new Float32Array(Math.min(n, this.count));
    let at = 0;
    while (at < out.length) {
      const head = this.arrays[0];
      const need = out.length - at;
      if (head.length <= need) {
        out.set(head, at);
        at += head.length;
        this.arrays.shift();
      } else {
        out.set(head.subarray(0, need), at);
        this.arrays[0] = head.subarray(need);
        at += need;
      }
    }
    this.count -= out.length;
    return out;
  }

  clear(): void {
    this.arrays = [];
    this.count = 0;
  }
}

/** A piece ready to send; `last` is set on a forced piece that empties the queue. */
export type SendPiece = (piece: Float32Array, last: boolean) => void;

export abstract class SocketStream {
  protected socket: WebSocket | null = null;
  protected unlisten: Unlisten | null = null;
  protected queue = new AudioQueue();
  protected committed = "";
  protected partial = "";
  protected finalizing = false;
  private finalizeDone: (() => void) | null = null;
  private received = 0;
  private sent = 0;
  private closedByUs = false;

  constructor(
    protected readonly tag: string,
    protected readonly limits: ChunkLimits,
    protected readonly onInterim?: (text: string) => void,
  ) {}

  protected abstract sendPiece(piece: Float32Array, last: boolean): void;

  /** The chunk before it is queued (a resampler, for one provider). */
  protected convert(samples: Float32Array): Float32Array {
    return samples;
  }

  /** Whether chunks that arrive before the socket is open are queued. */
  protected queueBeforeOpen = false;

  protected get open(): boolean {
    return this.socket?.readyState === WebSocket.OPEN;
  }

  currentTranscript(): string {
    if (this.committed && this.partial) return `${this.committed} ${this.partial}`;
    return this.committed || this.partial;
  }

  protected commit(text: string): void {
    const t = text.trim();
    if (t) this.committed = this.committed ? `${this.committed} ${t}` : t;
    this.partial = "";
    if (t) this.onInterim?.(t);
  }

  protected async subscribe(): Promise<void> {
    this.unlisten = await listenEvent<{ samples?: number[] }>("audio_chunk", (payload) => {
      if (this.finalizing) return;
      if (!this.open && !this.queueBeforeOpen) return;
      const samples = this.convert(toFloat32(payload?.samples));
      this.received += 1;
      if (this.received <= 3 || this.received % 10 === 0) console.debug(`${this.tag} chunk ${this.received} received (${samples.length} samples)`);
      this.queue.push(samples);
      this.flush(false);
    });
  }

  protected flush(force: boolean): void {
    if (!this.open) return;
    const { smallest, largest } = this.limits;
    while (this.queue.count >= smallest || (force && this.queue.count > 0)) {
      let piece: Float32Array;
      if (this.queue.count >= largest) piece = this.queue.take(largest);
      else if (!force && this.queue.count < smallest) break;
      else piece = this.queue.take(this.queue.count);
      const last = force && this.queue.count === 0;
      if (force && piece.length < smallest) {
        const padded = new Float32Array(smallest);
        padded.set(piece, 0);
        piece = padded;
      }
      try {
        this.sendPiece(piece, last);
      } catch (error) {
        console.error(`${this.tag} failed to send audio:`, error);
        return;
      }
      this.sent += 1;
      if (this.sent <= 3 || this.sent % 10 === 0) console.debug(`${this.tag} chunk ${this.sent} sent (${piece.length} samples)`);
    }
  }

  /** Opens the socket; resolves once it is open, fails with "WebSocket connection failed" before that. */
  protected connect(url: string, protocols?: string[]): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      let opened = false;
      const socket = protocols ? new WebSocket(url, protocols) : new WebSocket(url);
      socket.binaryType = "arraybuffer";
      this.socket = socket;
      socket.onopen = () => {
        opened = true;
        this.onOpen();
        resolve();
      };
      socket.onerror = () => {
        this.cleanup();
        if (!opened) reject(new Error("WebSocket connection failed"));
      };
      socket.onclose = () => {
        if (!opened) reject(new Error("WebSocket connection failed"));
        this.onClose();
      };
      socket.onmessage = (event) => {
        let message: Record<string, unknown>;
        try {
          message = JSON.parse(typeof event.data === "string" ? event.data : new TextDecoder().decode(event.data as ArrayBuffer));
        } catch (error) {
          console.error(`${this.tag} unreadable message:`, error);
          return;
        }
        this.onMessage(message);
      };
    });
  }

  protected onOpen(): void {}

  protected onClose(): void {
    this.cleanup();
  }

  protected abstract onMessage(message: Record<string, unknown>): void;

  /** Ends a pending finalize wait. */
  protected completeFinalize(): void {
    const done = this.finalizeDone;
    this.finalizeDone = null;
    done?.();
  }

  protected get finalizePending(): boolean {
    return this.finalizeDone !== null;
  }

  /** Waits for `completeFinalize` or `ms`. */
  protected waitForEnd(ms: number): Promise<void> {
    return new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        this.finalizeDone = null;
        resolve();
      }, ms);
      this.finalizeDone = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }

  cleanup(): void {
    this.unlisten?.();
    this.unlisten = null;
    const socket = this.socket;
    if (socket && !this.closedByUs && socket.readyState !== WebSocket.CLOSED && socket.readyState !== WebSocket.CLOSING) {
      this.closedByUs = true;
      socket.close();
    }
    this.queue.clear();
  }
}
