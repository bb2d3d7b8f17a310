import { describe, expect, it } from "vitest";
import { editedDate, fileName, fileSizeText } from "./fileText";

describe("fileSizeText", () => {
  it.each([
    [0, "1 KB"],
    [499, "1 KB"],
    [1_500, "2 KB"],
    [999_499, "999 KB"],
    [1_000_000, "1.0 MB"],
    [2_450_000, "2.5 MB"],
    [999_999_999, "1000.0 MB"],
    [1_000_000_000, "1.0 GB"],
    [12_340_000_000, "12.3 GB"],
  ])("writes %j bytes as %j", (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });
});

describe("fileName", () => {
  it.each([
    ["Math/Fractions/cover.png", "cover.png"],
    ["C:\\Users\\me\\sheet.pdf", "sheet.pdf"],
    ["plain.pdf", "plain.pdf"],
  ])("of %j is %j", (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});

describe("editedDate", () => {
  it("is empty without a time and a short date with one", () => {
    expect(editedDate(0)).toBe("");
    expect(editedDate(null)).toBe("");
    // Noon UTC keeps the day the same in nearly every time zone.
    const text = editedDate(Date.UTC(2024, 2, 5, 12) / 1000);
    expect(text).toMatch(/2024/);
    expect(text).toMatch(/\b5\b/);
  });
});
