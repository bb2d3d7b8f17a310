// The folder road in the real window, against the fake gateway: a folder of
// the teacher's own files (one product without a cover, two in a grouping
// folder) is scanned, the missing cover is chosen from outside the folder,
// a title is edited just before going back and survives a new scan, the
// draft is built and checked and uploaded to the end, and every product
// arrives exactly once. The editor is photographed in both palettes (a long
// title, many grades, a missing cover) into build/e2e-screens/folder-road/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { By, Key } from "selenium-webdriver";
import { sharedGateway } from "../support/gateway.js";
import { APP_BINARY, Environment, until as waitUntil } from "../support/harness.js";
import { png, productFolder, write } from "../support/folder.js";

const BUILD = resolve(dirname(APP_BINARY), "..");
const SCREENS = join(BUILD, "e2e-screens/folder-road");
const KEY = "e2e-folder-key";
const LONG_TITLE =
  "Algebra Foundations: Solving One-Step and Two-Step Equations with Task Cards, Exit Tickets and an Answer Key for Grades 6 to 9";

const gateway = sharedGateway(KEY);
const fake = gateway.fake;

const until = (check, what, ms = 15000) => waitUntil(check, what, ms);

function page(env, shots) {
  const driver = env.driver;
  const script = (code, ...args) => driver.executeScript(code, ...args);
  const text = (css) => script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  const card = (id) => driver.findElement(By.id(`p-${id}`));
  return {
    text,
    script,
    card,
    async waitHeading(expected, ms) {
      await until(async () => (await text("h1")) === expected, `the heading "${expected}"`, ms);
    },
    async click(label) {
      for (const b of await driver.findElements(By.css("button"))) {
        if ((await b.getText()) === label) return b.click();
      }
      throw new Error(`no button "${label}"`);
    },
    async choose(select, label) {
      await select.findElement(By.xpath(`.//option[normalize-space(.)=${JSON.stringify(label)}]`)).click();
    },
    async retitle(id, title) {
      const field = driver.findElement(By.id(`p-${id}-title`));
      // Each call lets go of its keys: a Ctrl held on would cut at the "x".
      await field.sendKeys(Key.chord(Key.CONTROL, "a"));
      await field.sendKeys(Key.BACK_SPACE);
      await field.sendKeys(title);
    },
    title: (id) => script("return document.getElementById(arguments[0]).value", `p-${id}-title`),
    needsOf: (id) =>
      script("return [...document.querySelectorAll('#' + arguments[0] + ' .needs-list li')].map((li) => li.textContent)", `p-${id}`),
    async queueDialog(answer) {
      assert.equal((await env.automation({ op: "queue_dialog", answer })).ok, true);
    },
    async shot(name) {
      await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
      writeFileSync(join(shots, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
    },
  };
}

// The width of a card's thumbnail once it has loaded (320 for a wide cover).
const thumbWidth = (p, id) =>
  p.script("const i = document.querySelector('#' + arguments[0] + ' .thumb img'); return i && i.complete ? i.naturalWidth : 0", `p-${id}`);

async function scan(p, folder) {
  await p.queueDialog(folder);
  await p.click("Choose folder");
  await p.waitHeading("Look Over Your Products");
}

for (const palette of ["light", "dark"]) {
  test(`the folder road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    const shots = join(SCREENS, palette);
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    await fake("reset", {});
    await fake("stores", { store_name: "Maple Class", active: true });
    const root = mkdtempSync(join(tmpdir(), "lf-e2e-folder-"));
    const outside = mkdtempSync(join(tmpdir(), "lf-e2e-pictures-"));
    productFolder(root, "Fractions", { colour: [220, 120, 60] });
    productFolder(root, "Math/Algebra");
    productFolder(root, "Math/Geometry", { colour: [60, 160, 90] });
    productFolder(root, "Reading Log", { cover: false });
    write(join(root, "Notes", "todo.txt"), Buffer.from("nothing to sell"));
    const outsideCover = join(outside, "reading-cover.png");
    write(outsideCover, png(90, 120, [150, 80, 160]));

    const env = await new Environment({
      LESSONFAIR_GATEWAY_URL: gateway.url,
      ...(palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {}),
    }).start();
    try {
      const driver = await env.openApp();
      const p = page(env, shots);
      await p.waitHeading("Bring Your Products to Lessonfair");
      await p.click("Get started");
      await p.waitHeading("Sign In With Your Lessonfair API Key");
      await driver.findElement(By.id("api-key")).sendKeys(KEY);
      await p.click("Sign in");
      await p.waitHeading("Choose Where Your Products Are Now");
      await driver.findElement(By.xpath("//button[.//span[text()='A folder of my files']]")).click();
      await p.click("Next");
      await p.waitHeading("Choose the Folder With Your Products");
      await scan(p, root);

      // What the scan found, and what two of the products still need.
      assert.equal(
        await p.text(".lead"),
        `We found 4 products in ${root}. Check each one and fix anything marked in red. Your files stay where they are; nothing is moved or copied.`,
      );
      const places = await p.script("return [...document.querySelectorAll('.folder-path')].map((e) => e.textContent)");
      assert.deepEqual(places, ["Fractions", "Math/Algebra", "Math/Geometry", "Reading Log"]);
      assert.equal(await p.text(".need-count"), "2 products need you");
      assert.deepEqual(await p.needsOf("reading-log"), ["Choose a cover picture.", "Choose a subject."]);
      assert.equal(await p.text(".notes summary"), "We skipped 1 folder with nothing to sell in it");
      assert.equal(await p.script("return document.getElementById('store-name').value"), "Maple Class");
      assert.equal(await p.text("#p-reading-log .thumb"), "No cover");
      assert.equal(await until(() => thumbWidth(p, "fractions"), "the first thumbnail"), 320);

      // A long title and many grades, photographed with the missing cover.
      await p.retitle("algebra", LONG_TITLE);
      const algebra = p.card("algebra");
      await algebra.findElement(By.xpath(".//button[text()='More']")).click();
      for (const grade of ["6", "7", "8", "9", "Higher Ed", "Adult", "Homeschool", "Not Grade Specific"]) {
        await algebra.findElement(By.xpath(`.//button[text()=${JSON.stringify(grade)}]`)).click();
      }
      await p.shot("01-editor-needs");
      await driver.executeScript("document.getElementById('p-reading-log').scrollIntoView({ block: 'center' })");
      await p.shot("02-editor-missing-cover");

      // The missing cover from outside the folder, through the dialog; both
      // missing subjects from the toolbar.
      await p.queueDialog(outsideCover);
      await p.choose(p.card("reading-log").findElement(By.css("select[aria-label='Cover picture']")), "Choose a picture…");
      assert.equal(await until(() => thumbWidth(p, "reading-log"), "the chosen cover's thumbnail"), 240);
      const setter = driver.findElement(By.css("select[aria-label='Subject for products without one']"));
      assert.equal(await p.text("select[aria-label='Subject for products without one'] option"), "Subject for the 2 without one");
      await p.choose(setter, "Math");
      await p.click("Use It");
      await until(async () => (await p.text(".ok-count")) === "4 products are ready", "every product ready");
      await driver.executeScript("window.scrollTo(0, 0)");
      await p.shot("03-editor-ready");

      // A title typed just before going back is saved all the same, and a
      // new scan of the folder brings it back.
      await p.retitle("fractions", "Fraction Strips");
      await p.click("Choose a different folder");
      await p.waitHeading("Choose the Folder With Your Products");
      await scan(p, root);
      assert.equal(await p.title("fractions"), "Fraction Strips");
      assert.equal(await p.title("algebra"), LONG_TITLE);
      assert.equal(await p.text(".ok-count"), "4 products are ready");

      // Built and checked; back from the check shows the same products.
      await p.click("Next");
      await p.waitHeading("Everything Checks Out", 30000);
      await p.shot("04-check");
      await p.click("Back to your products");
      await p.waitHeading("Look Over Your Products");
      assert.equal(await p.title("fractions"), "Fraction Strips");
      await p.click("Next");
      await p.waitHeading("Everything Checks Out", 30000);

      // A folder brings no reviews: no agreement to ask for.
      await p.click("Next");
      await p.waitHeading("Start Your Upload");
      await p.click("Start upload");
      await p.waitHeading("Your Products Are on Lessonfair", 60000);
      await p.shot("05-finished");

      const state = await fake("state");
      const items = Object.fromEntries(state.items.map((item) => [item.source_id, item]));
      assert.deepEqual(Object.keys(items).sort(), ["algebra", "fractions", "geometry", "reading-log"]);
      for (const item of state.items) assert.equal(item.times_imported, 1, item.source_id);
      assert.equal(items.fractions.values.title, "Fraction Strips");
      assert.equal(items.algebra.values.title, LONG_TITLE);
      assert.equal(items["reading-log"].values.subject, "Math");
      assert.deepEqual(items.algebra.values.grades, ["6", "7", "8", "9", "HIGHER", "ADULT", "HOMESCHOOL", "NOT_SPECIFIC"]);
      for (const item of state.items) assert.deepEqual(item.files.map((f) => f.role).sort(), ["cover", "file"], item.source_id);
      assert.equal(items["reading-log"].files.find((f) => f.role === "cover").path, "images/reading-log/reading-cover.png");
      for (const imported of state.imports) assert.ok(imported.files.every((f) => f.received), JSON.stringify(imported));
    } finally {
      await env.stop();
      rmSync(root, { recursive: true, force: true });
      rmSync(outside, { recursive: true, force: true });
    }
  });
}
