// Closing the window ends the program at once, even while blocking work
// (such as an upload) is still running.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { Environment } from "../support/harness.js";

let env;

before(async () => {
  env = await new Environment().start();
  await env.openApp();
});

after(async () => {
  await env?.stop();
});

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

test("closing the window ends the process without waiting for a running job", async () => {
  const pid = (await env.automation({ op: "pid" })).value;
  assert.ok(Number.isInteger(pid) && alive(pid));
  assert.equal((await env.automation({ op: "hold_worker" })).ok, true);
  await env.driver.close();
  const end = Date.now() + 10000;
  while (alive(pid) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assert.equal(alive(pid), false);
});
