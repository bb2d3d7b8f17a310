// The real window in a real web view, driven through WebKitWebDriver.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Environment, until } from "../support/harness.js";

const DESKTOP_ENTRY = join(dirname(fileURLToPath(import.meta.url)), "../../app/shell/com.lessonfair.uploader.desktop.in");

const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self'; font-src 'self'; " +
  "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

let env;
let driver;

before(async () => {
  env = await new Environment().start();
  driver = await env.openApp();
});

after(async () => {
  await env?.stop();
});

test("the window opens at 980 by 720 and keeps its minimum of 720 by 560", async () => {
  const rect = await driver.manage().window().getRect();
  assert.equal(rect.width, 980);
  assert.equal(rect.height, 720);
  assert.equal(await driver.getTitle(), "Lessonfair Uploader");
  await driver.manage().window().setRect({ width: 600, height: 400 });
  const small = await driver.manage().window().getRect();
  assert.ok(small.width >= 720 && small.height >= 560, `resized to ${small.width}x${small.height}`);
  await driver.manage().window().setRect({ width: 1100, height: 800 });
  const large = await driver.manage().window().getRect();
  assert.equal(large.width, 1100);
  assert.equal(large.height, 800);
});

test("the window has the program's icon at every size and the class its desktop entry names", async () => {
  assert.deepEqual(await env.automation({ op: "window_icon" }), {
    ok: true,
    value: [16, 24, 32, 48, 64, 256].map((size) => [size, size]),
  });
  // The taskbar finds the entry, and so its icon, by the window's class.
  const windowClass = readFileSync(DESKTOP_ENTRY, "utf8").match(/^StartupWMClass=(.+)$/m)[1];
  assert.deepEqual(await env.automation({ op: "window_class" }), { ok: true, value: [windowClass, windowClass] });
});

test("the page comes from the embedded files under the content security policy", async () => {
  assert.equal(await driver.getCurrentUrl(), "app://localhost/index.html");
  await until(() => driver.executeScript("return document.getElementById('root')?.childElementCount > 0"), "the page to render");
  const served = await driver.executeAsyncScript(function (done) {
    const script = [...document.scripts].find((s) => s.type === "module");
    Promise.all([fetch("/index.html"), fetch(script.src), fetch("/no/such/page")]).then(async ([page, js, other]) =>
      done({
        policy: page.headers.get("content-security-policy"),
        pageType: page.headers.get("content-type"),
        scriptType: js.headers.get("content-type"),
        fallback: (await other.text()).includes('id="root"'),
      }), (e) => done({ error: String(e) }));
  });
  assert.deepEqual(served, { policy: POLICY, pageType: "text/html", scriptType: "text/javascript", fallback: true });

  const refused = await driver.executeAsyncScript(function (done) {
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    const inline = document.createElement("script");
    inline.textContent = "window.__inlineRan = true;";
    document.body.appendChild(inline);
    // Refused by the policy before anything is sent; loopback only in any case.
    fetch("http://127.0.0.1:9/").then(() => "fetched", () => "refused").then((remote) =>
      setTimeout(() => done({ inline: window.__inlineRan === true, remote, violations }), 100));
  });
  assert.equal(refused.inline, false);
  assert.equal(refused.remote, "refused");
  assert.ok(refused.violations.some((d) => d.startsWith("script-src")), JSON.stringify(refused.violations));
  assert.ok(refused.violations.some((d) => d.startsWith("connect-src")), JSON.stringify(refused.violations));
});

test("subject_list answers the 31 names through the bridge", async () => {
  const answer = await env.invoke("subject_list");
  assert.equal(answer.ok, true);
  assert.equal(answer.value.length, 31);
  assert.equal(answer.value[0], "Math");
  assert.equal(answer.value[30], "Holidays & Seasonal");
});

test("a command's failure reaches the page as its text", async () => {
  assert.deepEqual(await env.invoke("Account"), { ok: false, error: "Command Account not found" });
  assert.deepEqual(await env.invoke("relative_path", { path: "/a" }), {
    ok: false,
    error: "invalid args `root` for command `relative_path`: command relative_path missing required key root",
  });
  assert.deepEqual(await env.invoke("relative_path", { root: "/a", path: "/a/b/c.pdf" }), { ok: true, value: "b/c.pdf" });
  assert.deepEqual(await env.invoke("is_uploading"), { ok: true, value: false });
});

test("an event sent from a worker thread arrives with its payload", async () => {
  await driver.executeScript(function () {
    const page = window.__lfEvent;
    window.__seen = [];
    window.__lfEvent = (name, payload) => {
      window.__seen.push([name, payload]);
      if (typeof page === "function") page(name, payload);
    };
  });
  const payload = { phase: "checking", file: "a \"quoted\" </script> name", done_bytes: 1 };
  assert.equal((await env.automation({ op: "emit_from_thread", name: "upload-progress", payload })).ok, true);
  const seen = await until(() => driver.executeScript("return window.__seen.length ? window.__seen : null"), "the event");
  assert.equal(seen[0][0], "upload-progress");
  assert.equal(seen[0][1], JSON.stringify(payload));
});

test("a secret round-trips through the real Secret Service", async () => {
  const attributes = ["service", "com.lessonfair.uploader", "user", "etsy-sign-in"];
  env.secretTool(["store", "--label=Etsy sign-in", ...attributes],
    JSON.stringify({ access_token: "a", refresh_token: null, expires_at: 1, shop: "Paper Owl" }));
  assert.deepEqual(await env.invoke("etsy_status"), { ok: true, value: { connected: true, shop: "Paper Owl" } });
  assert.deepEqual(await env.invoke("etsy_disconnect"), { ok: true, value: null });
  assert.deepEqual(await env.invoke("etsy_disconnect"), { ok: true, value: null });
  assert.deepEqual(await env.invoke("etsy_status"), { ok: true, value: { connected: false, shop: null } });
  assert.throws(() => env.secretTool(["lookup", ...attributes]));
  assert.deepEqual(await env.invoke("sign_out"), { ok: true, value: null });
});

test("the open dialog answers from the test's queue and addresses are only recorded", async () => {
  await env.automation({ op: "queue_dialog", answer: "/home/teacher/products" });
  await env.automation({ op: "queue_dialog", answer: null });
  const dialog = (options) => driver.executeAsyncScript(function (options, done) {
    window.webkit.messageHandlers.lf.postMessage(JSON.stringify({ kind: "dialog", ...options }))
      .then((t) => done(JSON.parse(t)), (e) => done({ error: e.message }));
  }, options);
  assert.equal(await dialog({ directory: true }), "/home/teacher/products");
  assert.equal(await dialog({ directory: false, filters: [{ name: "PDF", extensions: ["pdf"] }] }), null);

  const open = (url) => driver.executeAsyncScript(function (url, done) {
    window.webkit.messageHandlers.lf.postMessage(JSON.stringify({ kind: "open_url", url }))
      .then((t) => done({ ok: true, value: JSON.parse(t) }), (e) => done({ ok: false, error: e.message }));
  }, url);
  assert.deepEqual(await open("https://lessonfair.com/"), { ok: true, value: null });
  const refused = await open("file:///etc/passwd");
  assert.equal(refused.ok, false);
  assert.deepEqual((await env.automation({ op: "opened_urls" })).value, ["https://lessonfair.com/"]);
});

test("navigation away from the app and new windows are refused", async () => {
  await driver.executeScript("window.open('https://lessonfair.com/'); location.href = 'https://lessonfair.com/';");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await driver.getCurrentUrl(), "app://localhost/index.html");
  assert.equal((await driver.getAllWindowHandles()).length, 1);
});
