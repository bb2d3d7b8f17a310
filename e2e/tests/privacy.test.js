// The interface keeps nothing between runs and the page gets no device
// permission: website data is ephemeral and every permission request is
// denied.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { Environment } from "../support/harness.js";

let env;

before(async () => {
  env = await new Environment().start();
});

after(async () => {
  await env?.stop();
});

test("nothing the page stores survives a new start, and nothing lands on disk", async () => {
  let driver = await env.openApp();
  await driver.executeScript("localStorage.setItem('kept', 'yes'); sessionStorage.setItem('kept', 'yes');");
  assert.equal(await driver.executeScript("return localStorage.getItem('kept')"), "yes");
  await driver.quit();

  driver = await env.openApp();
  assert.equal(await driver.executeScript("return localStorage.getItem('kept')"), null);
  assert.equal(await driver.executeScript("return sessionStorage.getItem('kept')"), null);
  await driver.quit();
  env.driver = null;

  const webData = ["lessonfair-uploader", "com.lessonfair.uploader"]
    .flatMap((name) => [join(env.home, ".local/share", name), join(env.home, ".cache", name)])
    .filter((path) => existsSync(path) && readdirSync(path).length > 0);
  assert.deepEqual(webData, []);
});

test("permission requests are denied", async () => {
  const driver = await env.openApp();
  const answers = await driver.executeAsyncScript(function (done) {
    const location = new Promise((resolve) =>
      navigator.geolocation
        ? navigator.geolocation.getCurrentPosition(() => resolve("granted"), (e) => resolve(`error ${e.code}`))
        : resolve("absent"));
    const notification = typeof Notification === "undefined" ? Promise.resolve("absent") : Notification.requestPermission();
    const media = navigator.mediaDevices?.getUserMedia
      ? navigator.mediaDevices.getUserMedia({ audio: true }).then(() => "granted", (e) => e.name)
      : Promise.resolve("absent");
    Promise.all([location, notification, media]).then(done);
  });
  assert.equal(answers[0], "error 1"); // PERMISSION_DENIED
  assert.equal(answers[1], "denied");
  assert.notEqual(answers[2], "granted"); // no device here; never granted in any case
});
