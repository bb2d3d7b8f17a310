// The one Node module the tests use (the page itself has no Node types).
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
}
