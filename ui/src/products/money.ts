// Prices as the editor shows and reads them: cents in the draft, dollars in
// the fields.

// "3.50" for 350 cents, "" for no price.
export function centsToText(cents: number | null | undefined): string {
  if (cents === null || cents === undefined) return "";
  return (cents / 100).toFixed(2);
}

// The cents of a typed price, or null when the text is blank or no price.
// "$", "," and blanks are ignored; the rest is read as JavaScript reads a
// number, so ".5" and "1e3" count. A price that cannot be stored as a whole
// number of cents (beyond 2^53) is no price either: the back end would refuse
// the whole draft, and every later save with it.
export function textToCents(text: string): number | null {
  const rest = text.replace(/[$,\s]/g, "");
  if (rest === "") return null;
  const dollars = Number(rest);
  if (!Number.isFinite(dollars) || dollars < 0) return null;
  // Fifteen digits drop the binary error of the product, so 12.345 rounds
  // up to 1235 cents as written rather than down from 1234.4999….
  const cents = Math.round(Number((dollars * 100).toPrecision(15)));
  return Number.isSafeInteger(cents) ? cents : null;
}
