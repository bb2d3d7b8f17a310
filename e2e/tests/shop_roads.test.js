// The shop roads in the real window, end to end against the fake gateway, a
// fake picture host and a fake Shopify Admin API: Etsy's listings file
// without a sign-in, its covers chosen in the editor; an Etsy shop connected
// in the browser (played by the test), read with its progress, edited,
// built, checked, agreed and uploaded; a Shopify store likewise, with a
// reviews file. Every product arrives exactly once. The reads' progress is
// photographed in both palettes into build/e2e-screens/shop-roads/<palette>/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { By, Key } from "selenium-webdriver";
import { APP_BINARY, Environment, until } from "../support/harness.js";
import { pdf, png, write } from "../support/folder.js";
import { page } from "../support/page.js";
import {
  etsyListing,
  etsyReview,
  etsyShop,
  shopifyProduct,
  startPictureHost,
  startRefusingProxy,
  startShopifyAdmin,
} from "../support/shops.js";
import { browse, fake, pick, toSource } from "../support/walk.js";

const BUILD = resolve(dirname(APP_BINARY), "..");
const SCREENS = join(BUILD, "e2e-screens/shop-roads");
const ETSY_PICTURE = "https://i.etsystatic.com/48211937/r/il/a41c2e/5123456789/il_fullxfull.";

// The teacher's folder of sold files: answers each file's size.
function soldFiles(root, names) {
  const sizes = {};
  for (const name of names) {
    write(join(root, name), pdf(name));
    sizes[name] = statSync(join(root, name)).size;
  }
  return sizes;
}

async function retitle(driver, id, title) {
  const field = await driver.findElement(By.id(`p-${id}-title`));
  await field.sendKeys(Key.chord(Key.CONTROL, "a"));
  await field.sendKeys(Key.BACK_SPACE);
  await field.sendKeys(title);
}

// Chooses the cover of the product `id` through the open dialog.
async function chooseCover(env, id, path) {
  await env.automation({ op: "queue_dialog", answer: path });
  const select = await env.driver.findElement(By.css(`#p-${id} select[aria-label='Cover picture']`));
  await env.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", select);
  await select.findElement(By.xpath(".//option[normalize-space(.)='Choose a picture…']")).click();
}

// Builds, checks, agrees to bring the reviews (when there are any) and
// uploads; answers the fake gateway's items by source id, each imported once.
async function buildAndUpload(env, p, reviews) {
  await p.click("Next");
  await p.waitHeading("Everything Checks Out", 30000);
  await p.click("Next");
  if (reviews > 0) {
    await p.waitHeading(`Bring Your ${reviews} Reviews Too`, 15000);
    await env.driver.findElement(By.id("agree-words")).sendKeys("I agree");
    await p.click("Agree and continue");
  }
  await p.waitHeading("Start Your Upload", 15000);
  await p.click("Start upload");
  await p.waitHeading("Your Products Are on Lessonfair", 60000);
  const state = await fake(env, "state");
  for (const item of state.items) assert.equal(item.times_imported, 1, item.source_id);
  for (const imported of state.imports) assert.ok(imported.files.every((f) => f.received), JSON.stringify(imported));
  return Object.fromEntries(state.items.map((item) => [item.source_id, item]));
}

// Chooses `root` as the folder and reads while `gate` lets only the first
// download through: the status line stands at `status`, with only Back
// offered, while it is photographed as `shot`. Then the editor.
async function readHeld(env, p, { gate, root, status, change, bringing, shot }) {
  gate.hold(1);
  await env.automation({ op: "queue_dialog", answer: root });
  await p.click("Choose folder");
  await p.waitText("[role=status]", status, 15000);
  assert.deepEqual(await p.actions(), [["Back", true], [change, false], [bringing, false]]);
  await p.shot(shot);
  gate.release();
  await p.waitHeading("Look Over Your Products", 30000);
}

for (const palette of ["light", "dark"]) {
  const theme = palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {};
  const shots = join(SCREENS, palette);

  test(`the listings file road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const root = mkdtempSync(join(tmpdir(), "lf-e2e-listings-"));
    const outside = mkdtempSync(join(tmpdir(), "lf-e2e-download-"));
    soldFiles(root, ["Fractions-Task-Cards.pdf", "Telling-Time.pdf"]);
    const cover = join(outside, "cover.png");
    write(cover, png(600, 450, [90, 130, 200]));
    const csv = join(outside, "EtsyListingsDownload.csv");
    writeFileSync(csv, [
      "TITLE,DESCRIPTION,PRICE,CURRENCY_CODE,TAGS,IMAGE1,IMAGE2,SKU",
      `Fractions Task Cards,"32 task cards.\n\nAnswer key included.",4.50,USD,"math,3rd grade",${ETSY_PICTURE}1.jpg,${ETSY_PICTURE}2.jpg,fractions-cards`,
      "Telling Time,Clock centers.,3.00,USD,math,,,telling-time",
    ].join("\n") + "\n");
    // Etsy's picture host lies behind a proxy that refuses every tunnel.
    const proxy = await startRefusingProxy();
    const env = await new Environment({ ...theme, https_proxy: proxy.url }).start();
    try {
      await fake(env, "stores", { store_name: "Maple Class", active: true });
      await fake(env, "config", { etsy_broker: false });
      const driver = await env.openApp();
      const p = page(driver, shots);
      await toSource(p);
      await pick(driver, p, "My Etsy shop", "Bring Your Etsy Listings");
      await env.automation({ op: "queue_dialog", answer: csv });
      await p.click("Choose listings file");
      await p.waitText("p.quiet b", "EtsyListingsDownload.csv");

      // The first picture is refused at once, the second waits.
      await readHeld(env, p, {
        gate: proxy,
        root,
        status: "Saving pictures… 1 of 2",
        change: "Choose a different file",
        bringing: "Bringing your listings…",
        shot: "listings-file-1-reading",
      });
      assert.equal(proxy.asked.length, 2);
      assert.equal(await p.text(".need-count"), "2 products need you");
      await p.shot("listings-file-2-products");

      // No picture came: a cover for each, then the upload.
      await chooseCover(env, "fractions-cards", cover);
      await chooseCover(env, "telling-time", cover);
      await until(async () => (await p.text(".ok-count")) === "2 products are ready", "every product ready");
      const items = await buildAndUpload(env, p, 0);
      assert.deepEqual(Object.keys(items).sort(), ["fractions-cards", "telling-time"]);
      assert.equal(items["fractions-cards"].values.title, "Fractions Task Cards");
    } finally {
      await env.stop();
      await proxy.close();
      rmSync(root, { recursive: true, force: true });
      rmSync(outside, { recursive: true, force: true });
    }
  });

  test(`the Etsy road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const root = mkdtempSync(join(tmpdir(), "lf-e2e-etsy-"));
    const sizes = soldFiles(root, ["Fractions-Task-Cards.pdf", "Telling-Time.pdf"]);
    const pictures = await startPictureHost();
    const env = await new Environment(theme).start();
    try {
      await fake(env, "stores", { store_name: "Maple Class", active: true });
      await fake(env, "etsy_shop", etsyShop(
        [
          etsyListing(1623456789, "Fractions Task Cards", "Fractions-Task-Cards.pdf", sizes["Fractions-Task-Cards.pdf"], pictures.url, 2),
          etsyListing(1623456790, "Telling Time Centers", "Telling-Time.pdf", sizes["Telling-Time.pdf"], pictures.url, 1),
        ],
        [etsyReview(1623456789, 1, "My students loved these!"), etsyReview(1623456790, 2, "Great for centers.")],
      ));
      const driver = await env.openApp();
      const p = page(driver, shots);
      await toSource(p);
      await pick(driver, p, "My Etsy shop", "Connect Your Etsy Shop");
      await p.click("Connect Etsy");
      await browse(env, 1);
      await until(async () => (await p.text(".lead"))?.startsWith("Connected to "), "the connected shop", 15000);

      // The first picture arrives, the second waits: the read stands still.
      await readHeld(env, p, {
        gate: pictures,
        root,
        status: "Saving pictures… 1 of 3",
        change: "Use a different shop",
        bringing: "Bringing your listings…",
        shot: "etsy-1-reading",
      });
      assert.equal(pictures.served.length, 3);
      // The read named the shop in the sign-in.
      assert.deepEqual((await env.invoke("etsy_status")).value, { connected: true, shop: "MapleClassroom" });
      assert.equal(await p.text(".ok-count"), "2 products are ready");
      await p.shot("etsy-2-products");

      // An edited title is what arrives, with each listing's review.
      await retitle(driver, "1623456789", "Fraction Task Cards for Grade 3");
      const items = await buildAndUpload(env, p, 2);
      await p.shot("etsy-3-finished");
      assert.deepEqual(Object.keys(items).sort(), ["1623456789", "1623456790"]);
      assert.equal(items["1623456789"].values.title, "Fraction Task Cards for Grade 3");
      assert.deepEqual(Object.values(items).map((item) => item.reviews.length), [1, 1]);
    } finally {
      await env.stop();
      await pictures.close();
      rmSync(root, { recursive: true, force: true });
    }
  });

  test(`the Shopify road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const root = mkdtempSync(join(tmpdir(), "lf-e2e-shopify-"));
    soldFiles(root, ["Fractions-Task-Cards.pdf", "Telling-Time.pdf"]);
    const outside = mkdtempSync(join(tmpdir(), "lf-e2e-reviews-"));
    const reviews = join(outside, "judgeme-reviews.csv");
    writeFileSync(reviews, [
      "title,body,rating,review_date,reviewer_name,reviewer_email,product_id,product_handle",
      "Loved it,My students loved these!,5,2025-03-01,Ana P.,ana@example.com,,fractions-task-cards",
      "Handy,Great for centers.,4,2025-04-02,Ben K.,ben@example.com,,telling-time",
      "Lost,For a product the store no longer has.,5,2025-05-03,Cy D.,cy@example.com,,gone-product",
    ].join("\n") + "\n");
    const pictures = await startPictureHost();
    const admin = await startShopifyAdmin({ name: "Maple Class Shop", currencyCode: "USD" }, [
      shopifyProduct("8012345678901", "Fractions Task Cards", "fractions-task-cards", pictures.url, 2),
      shopifyProduct("8012345678902", "Telling Time", "telling-time", pictures.url, 1),
    ]);
    const env = await new Environment({ ...theme, LESSONFAIR_SHOPIFY_STORE_URL: admin.url }).start();
    try {
      await fake(env, "stores", { store_name: "Maple Class", active: true });
      const driver = await env.openApp();
      const p = page(driver, shots);
      await toSource(p);
      await pick(driver, p, "My Shopify store", "Connect Your Shopify Store");
      await p.type("shop-name", "maple-class");
      await p.click("Connect Shopify");
      await browse(env, 1);
      await p.waitText(".lead b", "maple-class.myshopify.com", 15000);

      // The first picture arrives, the second waits: the read stands still.
      await readHeld(env, p, {
        gate: pictures,
        root,
        status: "Saving pictures… 1 of 3",
        change: "Use a different store",
        bringing: "Bringing your products…",
        shot: "shopify-1-reading",
      });
      assert.equal(admin.queries.length, 1);
      assert.equal(admin.queries[0].url, "/admin/api/2026-10/graphql.json");
      assert.equal(pictures.served.length, 3);
      assert.equal(await p.text(".ok-count"), "2 products are ready");

      // The reviews app's export: two rows match a product, one does not.
      await env.automation({ op: "queue_dialog", answer: reviews });
      await p.click("Choose the reviews file");
      await until(async () => (await p.text("main"))?.includes("2 reviews ready"), "the reviews to be ready", 15000);
      await driver.executeScript(
        "[...document.querySelectorAll('h2')].find((h) => h.textContent === 'Bring Your Reviews').scrollIntoView({ block: 'start' })",
      );
      await p.shot("shopify-2-reviews");
      const items = await buildAndUpload(env, p, 2);
      await p.shot("shopify-3-finished");
      assert.deepEqual(Object.keys(items).sort(), ["8012345678901", "8012345678902"]);
      assert.deepEqual(Object.values(items).map((item) => item.reviews.length), [1, 1]);
      // Reviewers' emails are never brought.
      assert.doesNotMatch(JSON.stringify(items), /@example\.com/);
    } finally {
      await env.stop();
      await pictures.close();
      await admin.close();
      rmSync(root, { recursive: true, force: true });
      rmSync(outside, { recursive: true, force: true });
    }
  });
}
