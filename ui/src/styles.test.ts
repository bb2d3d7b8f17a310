// The stylesheet's tables: both palettes, the two copies of the dark one,
// and the font faces in their order.
import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";

// Vitest runs in the ui folder.
const css = readFileSync("src/styles.css", "utf8");
const fonts = readFileSync("src/fonts.css", "utf8");

const PALETTE: [string, string, string][] = [
  ["--paper", "#fff", "#121826"],
  ["--header", "#f6f3ee", "#1a2233"],
  ["--ink", "#1b2a4a", "#eef1f7"],
  ["--body", "#4a5568", "#c4cad6"],
  ["--muted", "#5e6c8c", "#98a2b8"],
  ["--line", "#e3e1de", "#2c3548"],
  ["--surface", "#fff", "#182031"],
  ["--surface-muted", "#f3f4f6", "#1f2839"],
  ["--action", "#1b2a4a", "#ffc107"],
  ["--action-hover", "#24375f", "#ffd24d"],
  ["--on-action", "#fff", "#1b2a4a"],
  ["--amber", "#ffc107", "#ffc107"],
  ["--good", "#1f6f43", "#7fd3a2"],
  ["--good-surface", "#e6f4ec", "#173225"],
  ["--danger", "#b42318", "#ff9a8f"],
  ["--danger-surface", "#fef3f2", "#3a1b1a"],
  ["--focus", "#1b2a4a", "#ffc107"],
  ["--waiting-ink", "#3d2e00", "#ffe08a"],
  ["--waiting-surface", "#fff4cc", "#3a3110"],
];

function block(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  expect(start, selector).toBeGreaterThanOrEqual(0);
  const body = css.slice(start, css.indexOf("}", start));
  return Object.fromEntries([...body.matchAll(/(--[a-z-]+|color-scheme):\s*([^;]+);/g)].map((m) => [m[1], m[2]]));
}

describe("palettes", () => {
  const light = block(":root");
  const darkBySystem = block(':root:not([data-theme="light"])');
  const darkByAttribute = block(':root[data-theme="dark"]');

  it.each(PALETTE)("%s is %s in light and %s in dark", (token, lightValue, darkValue) => {
    expect(light[token]).toBe(lightValue);
    expect(darkBySystem[token]).toBe(darkValue);
    expect(darkByAttribute[token]).toBe(darkValue);
  });

  it("declares the colour scheme with each palette", () => {
    expect([light["color-scheme"], darkBySystem["color-scheme"], darkByAttribute["color-scheme"]]).toEqual([
      "light",
      "dark",
      "dark",
    ]);
  });

  it("follows the system unless the root says light", () => {
    expect(css).toMatch(/@media \(prefers-color-scheme: dark\) \{\s*:root:not\(\[data-theme="light"\]\)/);
  });
});

describe("font faces", () => {
  it("declares Inter 400, Inter 600 and IBM Plex Serif 600 by subset, woff2 before woff", () => {
    const faces = [...fonts.matchAll(/@font-face \{([^}]*)\}/g)].map((m) => {
      const body = m[1];
      const src = /src: url\("[^"]*\/([^/"]+)\.woff2"\) format\("woff2"\), url\("[^"]*\/\1\.woff"\) format\("woff"\)/.exec(body);
      expect(body).toContain("font-display: swap;");
      expect(body).toContain("font-style: normal;");
      return src ? src[1] : null;
    });
    const subsets = ["cyrillic-ext", "cyrillic", "greek-ext", "greek", "vietnamese", "latin-ext", "latin"];
    expect(faces).toEqual([
      ...subsets.map((s) => `inter-${s}-400-normal`),
      ...subsets.map((s) => `inter-${s}-600-normal`),
      ...subsets.filter((s) => !s.startsWith("greek")).map((s) => `ibm-plex-serif-${s}-600-normal`),
    ]);
  });
});
