import { describe, expect, it } from "vitest";
import { etsyProgressText } from "./etsyProgress";

describe("etsyProgressText", () => {
  it.each([
    ["listings", 0, 0, "Reading your listings…"],
    ["listings", 125, 0, "Reading your listings… 125 so far"],
    ["files", 0, 0, "Looking at each listing's files… 0%"],
    ["files", 455, 0, "Looking at each listing's files… 46%"],
    ["files", 454, 0, "Looking at each listing's files… 45%"],
    ["files", 1000, 0, "Looking at each listing's files… 100%"],
    ["reviews", 12, 0, "Reading your reviews…"],
    ["pictures", 0, 0, "Saving pictures… 0 of 0"],
    ["pictures", 4, 9, "Saving pictures… 4 of 9"],
    ["products", 3, 0, ""],
    ["", 0, 0, ""],
  ])("%j %d of %d reads %j", (step, done, total, text) => {
    expect(etsyProgressText({ step, done, total })).toBe(text);
  });
});
