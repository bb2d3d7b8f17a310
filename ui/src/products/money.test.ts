import { describe, expect, it } from "vitest";
import { centsToText, textToCents } from "./money";

describe("textToCents", () => {
  it.each([
    ["3.50", 350],
    ["$1,234.50", 123450],
    [" 12.345 ", 1235],
    ["1.005", 101],
    [".5", 50],
    ["1e3", 100000],
    ["0", 0],
    ["$ 7", 700],
    ["", null],
    ["  ", null],
    ["$", null],
    ["abc", null],
    ["-3", null],
    ["1.2.3", null],
    ["Infinity", null],
    ["1e300", null],
  ])("reads %j as %j", (text, cents) => {
    expect(textToCents(text)).toBe(cents);
  });
});

describe("centsToText", () => {
  it.each([
    [350, "3.50"],
    [0, "0.00"],
    [123450, "1234.50"],
    [5, "0.05"],
    [null, ""],
  ])("writes %j as %j", (cents, text) => {
    expect(centsToText(cents)).toBe(text);
  });
});
