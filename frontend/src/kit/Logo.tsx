// The application's mark and display name, drawn inline so they need no asset request; shared by the
// header and the about view. Two strokes in the theme's accent and signal colours.
export function Logo({ size = 28 }: { size?: number | string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <rect x="24" y="8" width="16" height="32" rx="8" fill="none" stroke="var(--app-palette-accent, #8B7CFF)" strokeWidth="5" />
      <path d="M14 30a18 18 0 0 0 36 0M32 48v8" fill="none" stroke="var(--app-palette-signal, #3FD8D0)" strokeWidth="5" strokeLinecap="round" />
    </svg>
  );
}

export const DISPLAY_NAME = "Rarova";
