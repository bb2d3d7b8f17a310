// Walking the real window to the shop screens, and the browser's part of a
// shop sign-in: in automation mode the shell records the connect address
// instead of opening a browser, and the test follows it itself.
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { fakeControl } from "./gateway.js";
import { GATEWAY_KEY, until } from "./harness.js";

// From the welcome to the source screen, signing in unless a key is stored
// (then the header names `who`).
export async function toSource(p, who = null) {
  await p.waitHeading("Bring Your Products to Lessonfair");
  if (who) await until(async () => (await p.text(".who span")) === who, "the stored key's account");
  await p.click("Get started");
  if (!who) {
    await p.waitHeading("Sign In With Your Lessonfair API Key");
    await p.type("api-key", GATEWAY_KEY);
    await p.click("Sign in");
  }
  await p.waitHeading("Choose Where Your Products Are Now");
}

// Picks the source card titled `card` and goes on to its screen.
export async function pick(driver, p, card, heading) {
  for (const b of await driver.findElements(By.css(".source"))) {
    if ((await b.findElement(By.css(".source-title")).getText()) === card) await b.click();
  }
  await p.click("Next");
  await p.waitHeading(heading);
}

// The `count`-th address the application opened, once it has.
export async function opened(env, count) {
  const urls = await until(async () => {
    const all = (await env.automation({ op: "opened_urls" })).value;
    return all.length >= count ? all : null;
  }, "the connect page to be opened");
  return urls[count - 1];
}

// The browser: follows the `count`-th opened connect page back to the
// application's listener.
export async function browse(env, count) {
  const res = await fetch(await opened(env, count));
  assert.equal(res.status, 200);
}

// A control request to the environment's own fake gateway.
export const fake = (env, what, body) => fakeControl(env.gatewayUrl, what, body);
