import type { ReadProgress } from "../types";

// The status line of a running Etsy read. A shop read goes through listings,
// files, reviews and pictures; a listings file only through pictures.
export function etsyProgressText({ step, done, total }: ReadProgress): string {
  switch (step) {
    case "listings":
      return done !== 0 ? `Reading your listings… ${done} so far` : "Reading your listings…";
    case "files":
      // `done` counts thousandths of the listings looked at.
      return `Looking at each listing's files… ${Math.round(done / 10)}%`;
    case "reviews":
      return "Reading your reviews…";
    case "pictures":
      return `Saving pictures… ${done} of ${total}`;
    default:
      return "";
  }
}
