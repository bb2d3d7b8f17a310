// The first steps of the interface in the real window, against the fake
// gateway: welcome, a refused and an accepted key, the source and pick
// screens, sign out. Each screen is photographed in the light and the dark
// palette into build/e2e-screens/first-steps/<palette>/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { By } from "selenium-webdriver";
import { APP_BINARY, Environment, startGateway, until } from "../support/harness.js";

// The build tree the application binary comes from.
const BUILD = resolve(dirname(APP_BINARY), "..");
export const SCREENS = join(BUILD, "e2e-screens/first-steps");
const KEY = "e2e-paid-key";
const KEY_ATTRIBUTES = ["service", "com.lessonfair.uploader", "user", "lessonfair-api-key"];

let gateway;
let gatewayUrl;
let folder;

before(async () => {
  ({ process: gateway, url: gatewayUrl } = await startGateway(KEY));
  const added = await fetch(`${gatewayUrl}/_fake/stores`, {
    method: "POST",
    body: JSON.stringify({ store_name: "Maple Class", active: true }),
  });
  assert.equal(added.ok, true);
  folder = mkdtempSync(join(tmpdir(), "lf-e2e-export-"));
});

after(() => {
  gateway?.kill("SIGTERM");
  if (folder) rmSync(folder, { recursive: true, force: true });
});


function page(driver, shots) {
  const text = (css) =>
    driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  return {
    text,
    heading: () => text("h1"),
    async waitHeading(expected) {
      await until(async () => (await text("h1")) === expected, `the heading "${expected}"`);
    },
    async button(label) {
      const buttons = await driver.findElements(By.css("button"));
      for (const b of buttons) if ((await b.getText()).includes(label)) return b;
      throw new Error(`no button "${label}"`);
    },
    async click(label) {
      await (await this.button(label)).click();
    },
    async typeKey(key) {
      const field = await driver.findElement(By.id("api-key"));
      await field.clear();
      await field.sendKeys(key);
    },
    // A screenshot right after a change can be stale: two frames first.
    async shot(name) {
      await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
      writeFileSync(join(shots, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
    },
  };
}

for (const palette of ["light", "dark"]) {
  test(`first steps in the ${palette} palette`, async (t) => {
    const shots = join(SCREENS, palette);
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const env = await new Environment({
      LESSONFAIR_GATEWAY_URL: gatewayUrl,
      ...(palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {}),
    }).start();
    try {
      let driver = await env.openApp();
      let p = page(driver, shots);
      const dark = () => driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches");

      await p.waitHeading("Bring Your Products to Lessonfair");
      assert.equal(await dark(), palette === "dark");
      assert.equal(await p.text(".who"), null);
      await p.shot("01-welcome");

      await p.click("Get started");
      await p.waitHeading("Sign In With Your Lessonfair API Key");
      await p.typeKey("not-this-key");
      await p.click("Sign in");
      const refusal = await until(() => p.text("[role=alert]"), "the refusal");
      assert.equal(refusal, "Lessonfair did not recognise that API key.");
      await p.shot("02-sign-in-refused");
      assert.throws(() => env.secretTool(["lookup", ...KEY_ATTRIBUTES]));

      await p.typeKey(`  ${KEY} `);
      await p.click("Sign in");
      await p.waitHeading("Choose Where Your Products Are Now");
      assert.equal(await p.text(".who span"), "Maple Class");
      assert.equal(env.secretTool(["lookup", ...KEY_ATTRIBUTES]).trim(), KEY);

      // The key stays on this computer: a new start is signed in at once.
      await driver.quit();
      driver = await env.openApp();
      p = page(driver, shots);
      await until(async () => (await p.text(".who span")) === "Maple Class", "the stored key's account");
      await p.shot("03-welcome-signed-in");
      await p.click("Get started");
      await p.waitHeading("Choose Where Your Products Are Now");

      await p.click("My TpT export");
      assert.equal(await (await p.button("My TpT export")).getAttribute("aria-pressed"), "true");
      await p.shot("04-source");
      await p.click("Next");
      await p.waitHeading("Find Your Shelfpack Files");
      await p.shot("05-pick");

      assert.equal((await env.automation({ op: "queue_dialog", answer: folder })).ok, true);
      await p.click("Choose folder");
      // The folder goes to check_folder; whatever it answers moves the page on
      // or shows its text here.
      await until(
        async () => (await p.text("[role=alert]")) !== null || (await p.heading()) !== "Find Your Shelfpack Files",
        "the folder check's answer",
      );
      await p.shot("06-picked");

      await p.click("Sign out");
      await p.waitHeading("Sign In With Your Lessonfair API Key");
      assert.equal(await p.text(".who"), null);
      assert.throws(() => env.secretTool(["lookup", ...KEY_ATTRIBUTES]));
      await p.shot("07-signed-out");
    } finally {
      await env.stop();
    }
  });
}
