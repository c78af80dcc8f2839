// A load (a chunk fetched on first use) made once: a load that succeeded is kept; a failed one is passed
// to the caller and tried again at the next use.
export function loadedOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}
