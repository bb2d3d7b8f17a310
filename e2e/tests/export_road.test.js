// The export road in the real window, against the fake gateway: a two-part
// TpT export with reviews and two subjects Lessonfair does not use goes
// through the check, the subject answers, the agreement and an upload that
// is paused, resumed, loses its connection and carries on by itself. Then a
// second upload is cut off by closing the window and resumed by a new start.
// Every screen is photographed in both palettes into
// build/e2e-screens/export-road/<palette>/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { By } from "selenium-webdriver";
import { sharedGateway } from "../support/gateway.js";
import { APP_BINARY, Environment, until as waitUntil } from "../support/harness.js";
import { resource, review, writeExport } from "../support/export.js";

const BUILD = resolve(dirname(APP_BINARY), "..");
const SCREENS = join(BUILD, "e2e-screens/export-road");
const KEY = "e2e-paid-key";
const MARKETPLACE = "https://lessonfair.com";
// The worker's first wait for the network is 15 seconds.
const AFTER_WAIT_MS = 40000;
const SECOND_PART_ITEMS = 30;

const gateway = sharedGateway(KEY);
const fake = gateway.fake;

const until = (check, what, ms = 15000) => waitUntil(check, what, ms);

function page(driver, shots) {
  const text = (css) =>
    driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  const labels = () =>
    driver.executeScript("return [...document.querySelectorAll('.actions button')].map((b) => b.textContent)");
  return {
    text,
    labels,
    heading: () => text("h1"),
    async waitHeading(expected, ms) {
      await until(async () => (await text("h1")) === expected, `the heading "${expected}"`, ms);
    },
    async waitText(css, expected, ms) {
      await until(async () => (await text(css)) === expected, `"${expected}" in ${css}`, ms);
    },
    // The button whose whole text is `label`.
    async click(label) {
      for (const b of await driver.findElements(By.css("button"))) {
        if ((await b.getText()) === label) return b.click();
      }
      throw new Error(`no button "${label}"`);
    },
    async shot(name) {
      await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
      writeFileSync(join(shots, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
    },
  };
}

// Signs in on a fresh start, or walks past the welcome when the key is stored.
async function toPick(env, p, signedIn) {
  await p.waitHeading("Bring Your Products to Lessonfair");
  if (signedIn) await until(async () => (await p.text(".who span")) === "Maple Class", "the stored key's account");
  await p.click("Get started");
  if (!signedIn) {
    await p.waitHeading("Sign In With Your Lessonfair API Key");
    await env.driver.findElement(By.id("api-key")).sendKeys(KEY);
    await p.click("Sign in");
  }
  await p.waitHeading("Choose Where Your Products Are Now");
  await env.driver.findElement(By.css("button.source")).click();
  await p.click("Next");
  await p.waitHeading("Find Your Shelfpack Files");
}

async function chooseFolder(env, p, folder) {
  assert.equal((await env.automation({ op: "queue_dialog", answer: folder })).ok, true);
  await p.click("Choose folder");
}

const requests = () => fake("requests");
const isReviewBody = (r) => typeof r.body === "string" && /"reviews"\s*:\s*\[\s*\{/.test(r.body);

for (const palette of ["light", "dark"]) {
  test(`the export road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    const shots = join(SCREENS, palette);
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    await fake("reset", {});
    await fake("stores", { store_name: "Maple Class", active: true });
    const folder = mkdtempSync(join(tmpdir(), "lf-e2e-road-"));
    const second = mkdtempSync(join(tmpdir(), "lf-e2e-road2-"));
    await writeExport(folder, "lessonfair-export-maple", [
      { resources: [resource("r1", "Unknown"), resource("r2")], reviews: [review("r1", "Loved it"), review("r2", "Useful")] },
      { resources: [resource("r3", "Unknown"), resource("r4", "Science")], reviews: [review("r3", "Great")] },
    ]);
    // The second part is large enough for the window to close in its middle.
    const laterIds = Array.from({ length: SECOND_PART_ITEMS }, (_, i) => `t${i + 1}`);
    await writeExport(second, "lessonfair-export-maple", [
      { resources: [resource("s1"), resource("s2")] },
      { resources: laterIds.map((id) => resource(id)), coverSize: 3 * 1024 * 1024 },
    ]);

    const env = await new Environment({
      LESSONFAIR_GATEWAY_URL: gateway.url,
      ...(palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {}),
    }).start();
    try {
      let driver = await env.openApp();
      let p = page(driver, shots);
      await toPick(env, p, false);

      // The check asks for the two subjects; answering them clears the questions.
      await chooseFolder(env, p, folder);
      await p.waitHeading("Choose a Few Subjects");
      assert.equal(await p.text(".lead"), `2 parts in ${folder}`);
      const counts = await driver.executeScript(
        "return [...document.querySelectorAll('.counts > div')].map((d) => d.textContent)",
      );
      assert.deepEqual(counts.slice(0, 3), ["4products", "0bundles", "3reviews"]);
      assert.match(counts[3], /4 files$/);
      const selects = await driver.findElements(By.css(".subjects select"));
      assert.equal(selects.length, 2);
      assert.deepEqual(await p.labels(), ["Choose a different folder", "Save subjects"]);
      await p.shot("01-check-subjects");
      for (const [i, subject] of ["Math", "Science"].entries()) {
        await selects[i].findElement(By.css(`option[value="${subject}"]`)).click();
      }
      await p.click("Save subjects");
      await p.waitHeading("Everything Checks Out");
      const saved = JSON.parse(readFileSync(join(folder, ".lfbulk-subjects.json"), "utf8"));
      assert.deepEqual(Object.values(saved.subjects).sort(), ["Math", "Science"]);
      await p.shot("02-check-clean");

      // No agreement on file yet: the terms, then the typed words.
      await p.click("Next");
      await p.waitHeading("Bring Your 3 Reviews Too");
      assert.match(await p.text(".terms"), /^Before you upload this Shelfpack export, you agree that:/);
      await p.shot("03-agree");
      await driver.findElement(By.id("agree-words")).sendKeys("I agree");
      await p.click("Agree and continue");
      await p.waitHeading("Start Your Upload");
      assert.equal(await p.text(".lead"), "4 products, 4 files, 262 KB in all. Your reviews come too.");
      assert.equal((await fake("state")).agreements.length, 1);
      await p.shot("04-upload-ready");

      // A slow first check of the run leaves time to pause it.
      await fake("script", { method: "POST", path: "/bulk-import/validate", times: 2, status: 200, body: "{}", delay_ms: 1500 });
      await p.click("Start upload");
      await p.waitHeading("Uploading Your Products");
      assert.deepEqual(await p.labels(), ["Pause"]);
      await p.waitText(".progress-block .quiet", "Checking your products with Lessonfair");
      await p.shot("05-upload-checking");
      await p.click("Pause");
      await p.waitHeading("Upload Paused");
      assert.deepEqual(await p.labels(), ["Back", "Resume upload"]);
      assert.equal(await p.text("[role=alert]"), null);
      await p.shot("06-upload-paused");

      // Resumed with the connections to the gateway dropping: the waiting message.
      await fake("drop", { count: 100000, match: "POST /stores/" });
      await p.click("Resume upload");
      await p.waitHeading("Uploading Your Products");
      const waiting = await until(() => p.text(".waiting"), "the waiting message");
      assert.match(waiting, /^Waiting for the internet\. We'll carry on by ourselves\. \(.+\)$/);
      assert.deepEqual(await p.labels(), ["Pause"]);
      await p.shot("07-upload-waiting");

      // The connection is back: the run carries on by itself to the finish.
      await fake("drop", { count: 0, match: "" });
      await p.waitHeading("Your Products Are on Lessonfair", AFTER_WAIT_MS);
      assert.equal(
        await p.text(".lead"),
        "4 products, 0 bundles and 3 reviews arrived as drafts. Open your store on Lessonfair to look them over and publish.",
      );
      assert.deepEqual(await p.labels(), ["Open Lessonfair"]);
      await p.shot("08-finished");
      await p.click("Open Lessonfair");
      assert.deepEqual((await env.automation({ op: "opened_urls" })).value, [MARKETPLACE]);

      // Every item arrived once, with its subject and its reviews; reviews only
      // after the agreement.
      const state = await fake("state");
      const items = Object.fromEntries(state.items.map((item) => [item.source_id, item]));
      assert.deepEqual(Object.keys(items).sort(), ["r1", "r2", "r3", "r4"]);
      for (const item of state.items) assert.equal(item.times_imported, 1, item.source_id);
      assert.deepEqual(
        ["r1", "r2", "r3", "r4"].map((id) => [items[id].values.subject, items[id].reviews.length]),
        [["Math", 1], ["Math", 1], ["Science", 1], ["Science", 0]],
      );
      for (const imported of state.imports) assert.ok(imported.files.every((f) => f.received), JSON.stringify(imported));
      const log = await requests();
      const agreed = log.findIndex((r) => r.method === "POST" && r.target === "/v1/lfbulk/agreements");
      const firstReview = log.findIndex(isReviewBody);
      assert.ok(agreed >= 0 && firstReview > agreed, `agreement at ${agreed}, first review at ${firstReview}`);

      // A second export, whose upload the closing window cuts off in the
      // middle of its second part.
      await driver.quit();
      driver = await env.openApp();
      p = page(driver, shots);
      await toPick(env, p, true);
      await chooseFolder(env, p, second);
      await p.waitHeading("Everything Checks Out");
      await p.click("Next");
      await p.waitHeading("Start Your Upload");
      await p.click("Start upload");
      const laterFiles = (state) =>
        state.imports.flatMap((imported) => imported.files).filter((f) => /^images\/t\d+\.png$/.test(f.path));
      await until(async () => laterFiles(await fake("state")).some((f) => f.received), "the second part under way", 60000);
      await fake("drop", { count: 100000, match: "PUT " });
      await until(() => p.text(".waiting"), "the waiting message of the second upload", 20000);
      await p.shot("09-second-upload-waiting");
      const pid = (await env.automation({ op: "pid" })).value;
      await driver.close();
      await until(() => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      }, "the closed window's process to end");
      const parts = JSON.parse(readFileSync(join(second, ".lfbulk-parts-state.json"), "utf8")).parts;
      assert.equal(parts["lessonfair-export-maple-part-01"]?.status, "done", JSON.stringify(parts));
      assert.equal(parts["lessonfair-export-maple-part-02"], undefined);
      const cut = laterFiles(await fake("state"));
      assert.ok(cut.some((f) => f.received) && !laterIds.every((id) => cut.some((f) => f.path === `images/${id}.png` && f.received)));

      // A new start skips the first part and the second part's items that got through.
      await fake("drop", { count: 0, match: "" });
      try {
        await env.driver.quit();
      } catch {
        // the window is gone already
      }
      driver = await env.openApp();
      p = page(driver, shots);
      await toPick(env, p, true);
      await chooseFolder(env, p, second);
      await p.waitHeading("Everything Checks Out");
      await p.click("Next");
      await p.waitHeading("Start Your Upload");
      await p.click("Start upload");
      await p.waitHeading("Your Products Are on Lessonfair", AFTER_WAIT_MS);
      await p.shot("10-second-upload-resumed");

      const end = await fake("state");
      const byId = Object.fromEntries(end.items.map((item) => [item.source_id, item]));
      for (const id of ["s1", "s2"]) assert.equal(byId[id]?.times_imported, 1, id);
      for (const id of laterIds) assert.ok(byId[id], id);
      const onceOnly = laterIds.filter((id) => byId[id].times_imported === 1);
      assert.ok(onceOnly.length > 0 && onceOnly.length < laterIds.length, `sent once: ${onceOnly}`);
      for (const id of laterIds) {
        const arrived = end.imports.some((imported) => imported.files.some((f) => f.path === `images/${id}.png` && f.received));
        assert.ok(arrived, `the cover of ${id}`);
      }
    } finally {
      await env.stop();
      rmSync(folder, { recursive: true, force: true });
      rmSync(second, { recursive: true, force: true });
    }
  });
}
