// Connecting a shop from the real window: the connect command opens the
// gateway's connect page (in automation mode the shell records the address
// instead of starting a browser), a browser stand-in follows it through the
// fake gateway to the application's listener, and the sign-in lands in the
// private Secret Service.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Environment, GATEWAY_KEY, until } from "../support/harness.js";

let env;

before(async () => {
  env = await new Environment().start();
  await env.openApp();
  const signedIn = await env.invoke("sign_in", { apiKey: GATEWAY_KEY });
  assert.equal(signedIn.ok, true, signedIn.error);
});

after(async () => {
  await env?.stop();
});

// Sends a command without waiting for it; `settled` polls its answer.
async function start(command, args = {}) {
  await env.driver.executeScript(function (command, args) {
    window.lfPending = null;
    window.webkit.messageHandlers.lf
      .postMessage(JSON.stringify({ kind: "invoke", command, args }))
      .then((text) => { window.lfPending = { ok: true, value: JSON.parse(text) }; },
            (e) => { window.lfPending = { ok: false, error: e.message }; });
  }, command, args);
  return {
    settled: () => until(() => env.driver.executeScript("return window.lfPending"), `the answer of ${command}`),
  };
}

async function openedAddress(count) {
  const opened = await until(async () => {
    const urls = (await env.automation({ op: "opened_urls" })).value;
    return urls.length >= count ? urls : null;
  }, "the connect page to be opened");
  return opened[count - 1];
}

test("Etsy and Shopify connect through the browser and stay connected", async () => {
  const etsy = await start("etsy_connect");
  const etsyPage = await openedAddress(1);
  assert.match(etsyPage, new RegExp(`^${env.gatewayUrl}/etsy/connect\\?challenge=[A-Za-z0-9_-]{43}&port=\\d+$`));
  const back = await fetch(etsyPage);
  assert.equal(back.status, 200);
  assert.match(await back.text(), /<h1>You're Connected<\/h1>/);
  assert.deepEqual(await etsy.settled(), { ok: true, value: null });
  assert.deepEqual((await env.invoke("etsy_status")).value, { connected: true, shop: null });
  const stored = JSON.parse(env.secretTool(["lookup", "service", "com.lessonfair.uploader", "user", "etsy-sign-in"]));
  assert.deepEqual(Object.keys(stored), ["access_token", "refresh_token", "expires_at", "shop"]);

  const shopify = await start("shopify_connect", { shop: "  Ms-Rivera " });
  const shopifyPage = await openedAddress(2);
  assert.match(shopifyPage, /\/shopify\/connect\?shop=ms-rivera\.myshopify\.com&challenge=/);
  assert.equal((await fetch(shopifyPage)).status, 200);
  assert.deepEqual(await shopify.settled(), { ok: true, value: "ms-rivera.myshopify.com" });
  assert.deepEqual((await env.invoke("shopify_status")).value, { shop: "ms-rivera.myshopify.com" });
});

test("stop waiting ends a connect that waits for the browser", async () => {
  const waiting = await start("etsy_connect");
  await openedAddress(3);
  assert.deepEqual(await env.invoke("shopify_cancel"), { ok: true, value: null });
  assert.deepEqual(await waiting.settled(), { ok: false, error: "Connecting to Etsy was stopped." });
  const refused = await env.invoke("shopify_connect", { shop: "store.example.com" });
  assert.deepEqual(refused, { ok: false, error: "Type your Shopify store name, the part before .myshopify.com." });
});
