// Which of the three windows this page is, decided once from the page's query.
export type WindowKind = "main" | "pill-overlay" | "toast-overlay";

export function windowKindFromQuery(search: string): WindowKind {
  const query = new URLSearchParams(search);
  if (query.get("pill-overlay") === "1") return "pill-overlay";
  if (query.get("toast-overlay") === "1") return "toast-overlay";
  return "main";
}

let kind: WindowKind = "main";

export function setWindowKind(next: WindowKind): void {
  kind = next;
}

export function windowKind(): WindowKind {
  return kind;
}
