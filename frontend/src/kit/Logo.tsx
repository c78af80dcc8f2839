// The application's mark and display name, drawn inline so they need no asset request; shared by the header and the about view.
export function Logo({ size = 28 }: { size?: number | string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true">
      <rect width="64" height="64" rx="14" fill="#1d4ed8" />
      <rect x="26" y="12" width="12" height="26" rx="6" fill="#fff" />
      <path d="M18 30a14 14 0 0 0 28 0" fill="none" stroke="#fff" strokeWidth="4" strokeLinecap="round" />
      <path d="M32 44v8" stroke="#fff" strokeWidth="4" strokeLinecap="round" />
    </svg>
  );
}

export const DISPLAY_NAME = "Rarova";
