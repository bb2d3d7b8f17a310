// The product editor with a draft of 1,000 products in the real window,
// against the fake gateway: prints how long the list takes to paint after
// the scan_folder answer arrives, the delay from a keystroke in a title to
// the frame that shows it while thumbnails load, and the web process's
// memory. A measurement, never a test: run it by hand with
//   (cd e2e && LF_APP_BINARY=../build/app/lessonfair-uploader node bench/editor_1000.js)
// LF_BENCH_PRODUCTS=N changes the draft's size. LF_BENCH_ENV='{"NAME":"value"}'
// adds variables to the window's environment, for comparing renderers: on a
// machine without a GPU render node the window draws on the CPU;
// {"WEBKIT_SKIA_ENABLE_CPU_RENDERING":"0"} makes it draw through Mesa's
// software GL, which compiles a shader the first time each kind of drawing
// appears (the harness turns Mesa's shader cache off).
import assert from "node:assert/strict";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { Environment, GATEWAY_KEY, until } from "../support/harness.js";
import { productFolder } from "../support/folder.js";

const PRODUCTS = Number(process.env.LF_BENCH_PRODUCTS ?? 1000);
const SUBJECTS = ["Math", "Science", "Art", "Music", "Spanish"];
const KEYSTROKES = 30;

function writeFolder(root) {
  for (let i = 0; i < PRODUCTS; i++) {
    const subject = SUBJECTS[i % SUBJECTS.length];
    productFolder(root, `${subject}/Unit ${String(i + 1).padStart(4, "0")}`, { colour: [40 + (i % 200), 120, 200] });
  }
}

// Every process under `pid` whose command line names the web process.
function webProcesses(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // gone already
    }
  }
  const under = (child) => {
    for (let p = child; p > 1; p = parents.get(p) ?? 0) if (p === pid) return true;
    return false;
  };
  return [...parents.keys()].filter((p) => {
    try {
      return under(p) && readFileSync(`/proc/${p}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false;
    }
  });
}

const rssMiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/)[1]) / 1024;

// In the page: note when the scan's answer comes back through the bridge and
// when the first frame with every card is painted after it.
function instrumentScan() {
  const handler = window.webkit.messageHandlers.lf;
  // The bridge's own function, kept from the first time.
  const post = (window.__post ??= handler.postMessage.bind(handler));
  window.__figures = {};
  handler.postMessage = (text) => {
    const call = JSON.parse(text);
    const answer = post(text);
    if (call.command !== "scan_folder") return answer;
    return answer.then((reply) => {
      window.__figures.answered = performance.now();
      const seen = new MutationObserver(() => {
        if (document.querySelector(".card") === null) return;
        seen.disconnect();
        window.__figures.committed = performance.now();
      });
      seen.observe(document.body, { childList: true, subtree: true });
      const painted = () => {
        if (document.querySelectorAll(".card").length === 0) return requestAnimationFrame(painted);
        // The frame that draws the cards starts here and ends at the next one.
        window.__figures.drawing = performance.now();
        requestAnimationFrame(() => (window.__figures.painted = performance.now()));
      };
      requestAnimationFrame(painted);
      return reply;
    });
  };
  return handler.postMessage !== post;
}

// In the page: for each keystroke in `id`, the time from the key's event to
// the frame after the field shows the new text.
function instrumentKeys(id) {
  const field = document.getElementById(id);
  window.__delays = [];
  let down = 0;
  field.addEventListener("keydown", (e) => (down = e.timeStamp), true);
  field.addEventListener("input", () => {
    const start = down;
    requestAnimationFrame(() => window.__delays.push(performance.now() - start));
  });
}

const started = Date.now();
const progress = (what) => console.error(`[${((Date.now() - started) / 1000).toFixed(1)} s] ${what}`);

// In the page: the time from a change of the whole window's colour to the
// frame after the one that shows it.
function repaintOnce(done) {
  const start = performance.now();
  document.body.style.opacity = document.body.style.opacity ? "" : "0.99";
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const root = mkdtempSync(join(tmpdir(), "lf-bench-1000-"));
const env = new Environment(JSON.parse(process.env.LF_BENCH_ENV ?? "{}"));
try {
  writeFolder(root);
  progress("folder written");
  await env.start();
  const driver = await env.openApp();
  const text = (css) => driver.executeScript("return document.querySelector(arguments[0])?.textContent ?? null", css);
  const heading = (h) => until(async () => (await text("h1")) === h, h, 120000);
  const click = async (label) => {
    for (const b of await driver.findElements(By.css("button"))) if ((await b.getText()) === label) return b.click();
    throw new Error(`no button ${label}`);
  };
  await heading("Bring Your Products to Lessonfair");
  await click("Get started");
  await heading("Sign In With Your Lessonfair API Key");
  await driver.findElement(By.id("api-key")).sendKeys(GATEWAY_KEY);
  await click("Sign in");
  await heading("Choose Where Your Products Are Now");
  await driver.findElement(By.xpath("//button[.//span[text()='A folder of my files']]")).click();
  await click("Next");
  await heading("Choose the Folder With Your Products");

  const web = webProcesses((await env.automation({ op: "pid" })).value);
  assert.ok(web.length > 0, "no web process found");
  const before = rssMiB(web[0]);
  // The scan, shown twice: the first time the window also sets up the faces
  // and controls of a screen it has not drawn yet.
  const scan = async () => {
    assert.equal(await driver.executeScript(instrumentScan), true, "the bridge could not be watched");
    assert.equal((await env.automation({ op: "queue_dialog", answer: root })).ok, true);
    await click("Choose folder");
    await heading("Look Over Your Products");
    return until(() => driver.executeScript("return window.__figures.painted ? window.__figures : null"), "the painted list", 60000).catch(
      async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await driver.executeScript("return window.__figures"))}`);
      },
    );
  };
  const figures = await scan();
  progress("list painted, once");
  await click("Choose a different folder");
  await heading("Choose the Folder With Your Products");
  const again = await scan();
  progress("list painted");
  const cards = await driver.executeScript("return document.querySelectorAll('.card').length");
  const products = await text(".lead");
  // What one frame that repaints the whole window costs on this display, for
  // reading the figure above.
  const repaints = [];
  for (let i = 0; i < 5; i++) repaints.push(await driver.executeAsyncScript(repaintOnce));
  const afterPaint = rssMiB(web[0]);

  // Keystrokes in a card halfway down, scrolled to just before, so that its
  // neighbours' thumbnails load meanwhile.
  const ids = await driver.executeScript("return [...document.querySelectorAll('.card')].map((c) => c.id)");
  const id = `${ids[Math.floor(ids.length / 2)]}-title`;
  await driver.executeScript("document.getElementById(arguments[0]).scrollIntoView({ block: 'center' })", id);
  await driver.executeScript(instrumentKeys, id);
  progress("typing");
  const field = driver.findElement(By.id(id));
  for (let i = 0; i < KEYSTROKES; i++) await field.sendKeys("x");
  const delays = await until(
    () => driver.executeScript("return window.__delays.length >= arguments[0] ? window.__delays : null", KEYSTROKES),
    "every keystroke",
  );
  const thumbs = await driver.executeScript("return document.querySelectorAll('.thumb img').length");
  await new Promise((r) => setTimeout(r, 2000));
  const settled = rssMiB(web[0]);

  console.log(`${products.match(/^We found [\d,]+ products/)?.[0] ?? products}; ${cards} cards in the page at once`);
  const after = (f, at) => (f[at] - f.answered).toFixed(0);
  const paint = (f) =>
    `${after(f, "painted")} ms (cards in the document after ${after(f, "committed")} ms, the frame drawing them began after ${after(f, "drawing")} ms)`;
  console.log(`list painted after the scan_folder answer: ${paint(figures)} the first time, ${paint(again)} the second (target 1000 ms)`);
  console.log(`one frame repainting the whole window takes ${median(repaints).toFixed(0)} ms on this display`);
  console.log(
    `keystroke to frame: median ${median(delays).toFixed(1)} ms, worst ${Math.max(...delays).toFixed(1)} ms over ${delays.length} keys, ${thumbs} thumbnails loaded (target 50 ms)`,
  );
  console.log(`web process resident memory: ${before.toFixed(0)} MiB before the scan, ${afterPaint.toFixed(0)} MiB once painted, ${settled.toFixed(0)} MiB after typing`);
} finally {
  await env.stop();
  rmSync(root, { recursive: true, force: true });
}
