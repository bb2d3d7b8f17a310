import { describe, expect, it } from "vitest";
import { countLabel, formatBytes } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 bytes"],
    [999, "999 bytes"],
    [1_000, "1 KB"],
    [1_499, "1 KB"],
    [1_500, "2 KB"],
    [999_500, "1000 KB"],
    [1_000_000, "1 MB"],
    [1_500_000, "2 MB"],
    [999_999_999, "1000 MB"],
    [1_000_000_000, "1.0 GB"],
    [1_500_000_000, "1.5 GB"],
    [1_049_999_999, "1.0 GB"],
    [1_050_000_000, "1.1 GB"],
    [99_950_000_000, "100.0 GB"],
    [100_000_000_000, "100 GB"],
    [123_456_789_012, "123 GB"],
  ])("%d bytes reads %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("countLabel", () => {
  it.each([
    [1, "file", "1 file"],
    [0, "file", "0 files"],
    [1234, "file", "1,234 files"],
    [2, "Thing", "2 Things"],
    [1, "Thing", "1 Thing"],
  ])("%d %s reads %s", (n, word, text) => {
    expect(countLabel(n, word)).toBe(text);
  });
});
