// How the product card names files, their sizes and dates.

// The last piece of a path split at "/" and "\".
export function fileName(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1] || path;
}

// Sizes in powers of 1000, one decimal from a megabyte on; never below 1 KB.
export function fileSizeText(bytes: number): string {
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  if (bytes >= 1e6) return `${(bytes / 1e6).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}

const DATE_FORMAT = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

// The day a file was last changed, in the user's locale ("Mar 5, 2024");
// empty when unknown.
export function editedDate(seconds: number | null | undefined): string {
  if (!seconds) return "";
  return DATE_FORMAT.format(new Date(seconds * 1000));
}
