// Fixed settings of the interface, chosen when the program is built.

// The marketplace's web site: opened from the finish screen, and named by its
// domain on the sign-in screen.
export const MARKETPLACE_URL = "https://lessonfair.com";

export function shortAddress(url: string): string {
  return new URL(url).hostname;
}
