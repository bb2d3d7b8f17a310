// What a test reads and does on the page of the real window: texts by CSS
// selector, buttons by their whole text, and screenshots once the page has
// painted.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { until } from "./harness.js";

export function page(driver, shots) {
  const text = (css) =>
    driver.executeScript("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  const find = async (label) => {
    for (const b of await driver.findElements(By.css("button"))) {
      if ((await b.getText()) === label) return b;
    }
    throw new Error(`no button "${label}"`);
  };
  return {
    text,
    heading: () => text("h1"),
    // The actions row: each button's text and whether it is enabled.
    actions: () =>
      driver.executeScript(
        "return [...document.querySelectorAll('.actions button')].map((b) => [b.textContent, !b.disabled])",
      ),
    async waitHeading(expected, ms) {
      await until(async () => (await text("h1")) === expected, `the heading "${expected}"`, ms);
    },
    async waitText(css, expected, ms) {
      await until(async () => (await text(css)) === expected, `"${expected}" in ${css}`, ms);
    },
    button: find,
    async click(label) {
      await (await find(label)).click();
    },
    async type(id, value) {
      const field = await driver.findElement(By.id(id));
      await field.clear();
      await field.sendKeys(value);
    },
    // A screenshot right after a change can be stale: two frames first.
    async shot(name) {
      await driver.executeAsyncScript("requestAnimationFrame(() => requestAnimationFrame(arguments[0]))");
      writeFileSync(join(shots, `${name}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
    },
  };
}
