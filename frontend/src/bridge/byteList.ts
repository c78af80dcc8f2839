// The back end takes bytes in a JSON body as the list of their values.
// Written out as a loop: Array.from walks a typed array through its iterator, which took the page about a
// millisecond for each audio chunk it streams, and several for an application's icon.
export function byteList(data: ArrayBuffer | ArrayBufferView): number[] {
  const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const values = new Array<number>(bytes.length);
  for (let i = 0; i < bytes.length; i++) values[i] = bytes[i];
  return values;
}
