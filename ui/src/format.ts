// Number texts shared by the screens.

// A byte count in powers of 1000, rounded to the nearest with halves upward.
// Integer arithmetic keeps the rounding exact for every safe integer.
export function formatBytes(n: number): string {
  if (n >= 100_000_000_000) return `${Math.floor((n + 500_000_000) / 1_000_000_000)} GB`;
  if (n >= 1_000_000_000) {
    const tenths = Math.floor((n + 50_000_000) / 100_000_000);
    return `${Math.floor(tenths / 10)}.${tenths % 10} GB`;
  }
  if (n >= 1_000_000) return `${Math.floor((n + 500_000) / 1_000_000)} MB`;
  if (n >= 1_000) return `${Math.floor((n + 500) / 1_000)} KB`;
  return `${n} bytes`;
}

// A count with its word: "1 file", "0 files", "1,234 files" (the digit
// grouping is the web view's locale).
export function countLabel(n: number, word: string): string {
  return `${new Intl.NumberFormat().format(n)} ${word}${n === 1 ? "" : "s"}`;
}

export function groupDigits(n: number): string {
  return new Intl.NumberFormat().format(n);
}
