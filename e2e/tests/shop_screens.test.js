// The shop screens in the real window, against the fake gateway's sign-in
// service: Etsy's listings-file screen where the gateway offers no Etsy
// sign-in, then connecting Shopify and Etsy through the browser (played by
// the test, which follows the recorded connect address), stopping a wait and
// a declined consent. Every screen is photographed in both palettes into
// build/e2e-screens/shop-screens/<palette>/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { By, Key } from "selenium-webdriver";
import { APP_BINARY, Environment, until } from "../support/harness.js";
import { page } from "../support/page.js";
import { browse, fake, opened, pick, toSource } from "../support/walk.js";

const BUILD = resolve(dirname(APP_BINARY), "..");
const SCREENS = join(BUILD, "e2e-screens/shop-screens");
const SHOPIFY_DECLINED = "Shopify didn't connect because the store owner didn't approve it. Try again and choose Install.";
const ETSY_DECLINED = "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access.";

const alertShown = (p, text) => p.waitText("[role=alert]", text, 15000);

for (const palette of ["light", "dark"]) {
  test(`the shop screens in the ${palette} palette`, async (t) => {
    const shots = join(SCREENS, palette);
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const files = mkdtempSync(join(tmpdir(), "lf-e2e-shop-"));
    const csv = join(files, "EtsyListingsDownload.csv");
    writeFileSync(csv, "TITLE,DESCRIPTION,PRICE\n");
    const env = await new Environment(palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {}).start();
    try {
      // Without the gateway's Etsy sign-in, the Etsy card leads to the listings file.
      await fake(env, "config", { etsy_broker: false });
      let driver = await env.openApp();
      let p = page(driver, shots);
      await toSource(p);
      await pick(driver, p, "My Etsy shop", "Bring Your Etsy Listings");
      assert.deepEqual(await p.actions(), [["Back", true], ["Choose listings file", true], ["Choose folder", false]]);
      await p.shot("01-etsy-file");
      await env.automation({ op: "queue_dialog", answer: csv });
      await p.click("Choose listings file");
      await p.waitText("p.quiet b", "EtsyListingsDownload.csv");
      assert.deepEqual(await p.actions(), [["Back", true], ["Choose a different file", true], ["Choose folder", true]]);
      await p.shot("02-etsy-file-chosen");

      await fake(env, "config", { etsy_broker: true });
      await driver.quit();
      driver = await env.openApp();
      p = page(driver, shots);
      await toSource(p, "Signed in");
      await pick(driver, p, "My Shopify store", "Connect Your Shopify Store");
      await p.shot("03-shopify-sign-in");

      // Stop waiting during a connect.
      await p.type("shop-name", "  Maple-Class ");
      await driver.findElement(By.id("shop-name")).sendKeys(Key.ENTER);
      await p.waitText("[role=status]", "Finish signing in to Shopify in your web browser, then come back here.");
      assert.match(await opened(env, 1), /\/shopify\/connect\?shop=maple-class\.myshopify\.com&/);
      assert.deepEqual(await p.actions(), [["Back", true], ["Stop waiting", true]]);
      await p.shot("04-shopify-waiting");
      await p.click("Stop waiting");
      await alertShown(p, "Connecting to Shopify was stopped.");
      assert.deepEqual(await p.actions(), [["Back", true], ["Connect Shopify", true]]);
      await p.shot("05-shopify-stopped");

      // A declined consent.
      await fake(env, "sign_in", { connect_error: "declined" });
      await p.click("Connect Shopify");
      await browse(env, 2);
      await alertShown(p, SHOPIFY_DECLINED);
      await p.shot("06-shopify-declined");

      await fake(env, "sign_in", { connect_error: "" });
      await p.click("Connect Shopify");
      await browse(env, 3);
      await p.waitText(".lead b", "maple-class.myshopify.com", 15000);
      assert.deepEqual(await p.actions(), [["Back", true], ["Use a different store", true], ["Choose folder", true]]);
      await p.shot("07-shopify-connected");

      await p.click("Back");
      await pick(driver, p, "My Etsy shop", "Connect Your Etsy Shop");
      await p.shot("08-etsy-sign-in");
      await p.click("Connect Etsy");
      await p.waitText("[role=status]", "Finish signing in to Etsy in your web browser, then come back here.");
      await opened(env, 4);
      await p.shot("09-etsy-waiting");
      await p.click("Stop waiting");
      await alertShown(p, "Connecting to Etsy was stopped.");
      await p.shot("10-etsy-stopped");

      await fake(env, "sign_in", { connect_error: "declined" });
      await p.click("Connect Etsy");
      await browse(env, 5);
      await alertShown(p, ETSY_DECLINED);

      await fake(env, "sign_in", { connect_error: "" });
      await p.click("Connect Etsy");
      await browse(env, 6);
      await until(async () => (await p.text(".lead"))?.startsWith("Connected to your Etsy shop."), "the connected shop", 15000);
      assert.deepEqual(await p.actions(), [["Back", true], ["Use a different shop", true], ["Choose folder", true]]);
      await p.shot("11-etsy-connected");

      await p.click("Use a different shop");
      await p.waitText(".actions .primary", "Connect Etsy");
      assert.deepEqual((await env.invoke("etsy_status")).value, { connected: false, shop: null });
    } finally {
      await env.stop();
      rmSync(files, { recursive: true, force: true });
    }
  });
}
