// The shop roads in the real window against the fake gateway, a fake
// picture host and a fake Shopify Admin API: a Shopify store connected in
// the browser (played by the test) and read with its progress into the
// product editor. The read's progress is photographed in both palettes into
// build/e2e-screens/shop-roads/<palette>/.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { APP_BINARY, Environment, until } from "../support/harness.js";
import { page } from "../support/page.js";
import { shopifyProduct, startPictureHost, startShopifyAdmin } from "../support/shops.js";
import { browse, fake, pick, toSource } from "../support/walk.js";

const BUILD = resolve(dirname(APP_BINARY), "..");
const SCREENS = join(BUILD, "e2e-screens/shop-roads");

// The teacher's folder of sold files.
function soldFiles(root, names) {
  for (const name of names) writeFileSync(join(root, name), `%PDF-1.4\n% ${name}\n`);
}

for (const palette of ["light", "dark"]) {
  const theme = palette === "dark" ? { GTK_THEME: "Adwaita:dark" } : {};
  const shots = join(SCREENS, palette);

  test(`the Shopify road in the ${palette} palette`, { timeout: 240000 }, async (t) => {
    mkdirSync(shots, { recursive: true });
    t.diagnostic(`screenshots in ${shots}`);
    const root = mkdtempSync(join(tmpdir(), "lf-e2e-shopify-"));
    soldFiles(root, ["Fractions-Task-Cards.pdf", "Telling-Time.pdf"]);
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
      pictures.hold(1);
      await env.automation({ op: "queue_dialog", answer: root });
      await p.click("Choose folder");
      await p.waitText("[role=status]", "Saving pictures… 1 of 3", 15000);
      assert.deepEqual(await p.actions(), [["Back", true], ["Use a different store", false], ["Bringing your products…", false]]);
      await p.shot("shopify-1-reading");
      pictures.release();
      await until(async () => (await p.text(".stepper .here .label")) === "Check", "the product editor", 30000);
      assert.equal(admin.queries.length, 1);
      assert.equal(admin.queries[0].url, "/admin/api/2026-10/graphql.json");
      assert.equal(pictures.served.length, 3);
    } finally {
      await env.stop();
      await pictures.close();
      await admin.close();
      rmSync(root, { recursive: true, force: true });
    }
  });
}
