// Starts what one end-to-end test needs and stops exactly that again: the
// fake gateway (when it is built), a virtual X server, a private D-Bus
// session with an unlocked gnome-keyring Secret Service, WebKitWebDriver on
// a free port, and the real application under it (started by the driver
// with --automation).
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, mkdirSync } from "node:fs";
import { Agent } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import webdriver from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";

const here = dirname(fileURLToPath(import.meta.url));
export const APP_BINARY = resolve(process.env.LF_APP_BINARY ?? join(here, "../../build/app/lessonfair-uploader"));
export const GATEWAY_BINARY = resolve(process.env.LF_FAKE_GATEWAY ?? join(dirname(APP_BINARY), "../tools/fake-gateway/fake-gateway"));

// Starts a fake gateway that accepts `key` on a free loopback port, for a
// test that shares one gateway across several windows; the caller kills it.
export async function startGateway(key) {
  const child = spawn(GATEWAY_BINARY, ["--key", key], { stdio: ["ignore", "pipe", "inherit"] });
  const [, port] = await firstLine(child.stdout, /^(\d+)$/, 10000, "the fake gateway");
  return { process: child, url: `http://127.0.0.1:${port}` };
}

// Polls `check` every 50 ms until it answers a true value, which it returns.
export async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

const KEYRING_PASSWORD = "lf-e2e-keyring";
// The API key the fake gateway accepts.
export const GATEWAY_KEY = "test-key";

// Resolves with the first line of `stream` that matches, or rejects after `ms`.
function firstLine(stream, pattern, ms, what) {
  return new Promise((resolvePromise, reject) => {
    let buffer = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start in time`)), ms);
    stream.on("data", (chunk) => {
      buffer += chunk.toString();
      for (const line of buffer.split("\n")) {
        const m = line.match(pattern);
        if (m) {
          clearTimeout(timer);
          resolvePromise(m);
          return;
        }
      }
    });
  });
}

function freePort() {
  return new Promise((resolvePromise, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
  });
}

async function waitForPort(port, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start in time");
}

export class Environment {
  // `extraEnv`: more variables for everything the environment starts (such
  // as GTK_THEME or LESSONFAIR_GATEWAY_URL).
  constructor(extraEnv = {}) {
    this.extraEnv = extraEnv;
    this.processes = [];
    this.home = mkdtempSync(join(tmpdir(), "lf-e2e-"));
    this.env = null;
    this.driver = null;
  }

  track(child) {
    this.processes.push(child);
    child.on("error", () => {});
    return child;
  }

  async start() {
    const runtime = join(this.home, "run");
    mkdirSync(runtime, { mode: 0o700 });
    mkdirSync(join(this.home, ".local/share"), { recursive: true });
    const base = {
      PATH: process.env.PATH,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, ".local/share"),
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      XDG_RUNTIME_DIR: runtime,
      GSETTINGS_BACKEND: "memory",
      LANG: "C.UTF-8",
      NO_AT_BRIDGE: "1",
      // The web process can outlive the window for a moment; with no shader
      // cache it has nothing left to write into the test home.
      MESA_SHADER_CACHE_DISABLE: "true",
    };
    Object.assign(base, this.extraEnv);

    // Unless the test brings its own, the app talks to a fake gateway of its
    // own on the loopback interface.
    if (!base.LESSONFAIR_GATEWAY_URL && existsSync(GATEWAY_BINARY)) {
      const gateway = this.track(spawn(GATEWAY_BINARY, ["--key", GATEWAY_KEY], { env: base, stdio: ["ignore", "pipe", "ignore"] }));
      const [, port] = await firstLine(gateway.stdout, /^(\d+)$/, 10000, "the fake gateway");
      this.gatewayUrl = `http://127.0.0.1:${port}`;
      base.LESSONFAIR_GATEWAY_URL = this.gatewayUrl;
    }

    const xvfb = this.track(spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
      { env: base, stdio: ["ignore", "pipe", "ignore"] }));
    const [, display] = await firstLine(xvfb.stdout, /^(\d+)$/, 10000, "Xvfb");

    const busPath = join(this.home, "bus");
    const bus = this.track(spawn("dbus-daemon", ["--session", "--nofork", "--nosyslog", `--address=unix:path=${busPath}`,
      "--print-address=1"], { env: base, stdio: ["ignore", "pipe", "ignore"] }));
    const [address] = await firstLine(bus.stdout, /^unix:\S+/, 10000, "dbus-daemon");
    const withBus = { ...base, DBUS_SESSION_BUS_ADDRESS: address };

    // No DISPLAY for the keyring: it would prompt on the X server.
    const keyring = this.track(spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"],
      { env: withBus, stdio: ["pipe", "ignore", "ignore"] }));
    keyring.stdin.end(KEYRING_PASSWORD);
    await this.waitForSecretService(withBus);

    this.env = { ...withBus, DISPLAY: `:${display}` };
    const port = await freePort();
    this.track(spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { env: this.env, stdio: "ignore" }));
    await waitForPort(port, 10000);
    this.port = port;
    return this;
  }

  async waitForSecretService(env) {
    const until = Date.now() + 10000;
    const args = ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"];
    while (Date.now() < until) {
      let out = "";
      try {
        out = execFileSync("dbus-send", args, { env, stdio: "pipe", timeout: 3000 }).toString();
      } catch {
        // the bus is not answering yet
      }
      if (/boolean true/.test(out)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    // The keyring may set up its unlocked default collection a moment after
    // it takes its name, and a store before that may wait for a password
    // prompt. Store and clear a probe, bounded, until that works.
    const probe = ["lf-e2e-probe", "ready"];
    const ready = Date.now() + 15000;
    for (;;) {
      try {
        execFileSync("secret-tool", ["store", "--label=probe", ...probe], { env, input: "x", stdio: "pipe", timeout: 3000 });
        execFileSync("secret-tool", ["clear", ...probe], { env, stdio: "pipe", timeout: 3000 });
        return;
      } catch {
        if (Date.now() > ready) throw new Error("the Secret Service did not become ready");
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }

  // Opens a WebDriver session, which launches the application's window.
  async openApp() {
    const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${this.port}`, new Agent({ keepAlive: false })));
    const capabilities = new webdriver.Capabilities({
      "webkitgtk:browserOptions": { binary: APP_BINARY, args: ["--automation"] },
    });
    const session = webdriver.WebDriver.createSession(executor, capabilities);
    // Without automation allowed the session never answers: bound the wait.
    let timer;
    this.driver = await Promise.race([
      session,
      new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("no WebDriver session within 30 s")), 30000);
      }),
    ]).finally(() => clearTimeout(timer));
    await this.driver.manage().setTimeouts({ script: 15000 });
    return this.driver;
  }

  // A command through the page's own bridge: resolves with {ok, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.driver.executeAsyncScript(function (command, args, done) {
      window.webkit.messageHandlers.lf
        .postMessage(JSON.stringify({ kind: "invoke", command, args }))
        .then((text) => done({ ok: true, value: JSON.parse(text) }), (e) => done({ ok: false, error: e.message }));
    }, command, args);
  }

  automation(message) {
    return this.driver.executeAsyncScript(function (text, done) {
      window.webkit.messageHandlers.lfAutomation
        .postMessage(text)
        .then((t) => done({ ok: true, value: JSON.parse(t) }), (e) => done({ ok: false, error: e.message }));
    }, JSON.stringify(message));
  }

  // The secret tool of the desktop, against the private Secret Service.
  secretTool(args, input) {
    const env = { ...this.env };
    delete env.DISPLAY;
    // Bounded: a keyring that asks for a password would otherwise hang the test.
    return execFileSync("secret-tool", args, { env, input, stdio: ["pipe", "pipe", "pipe"], timeout: 10000 }).toString();
  }

  async stop() {
    if (this.driver) {
      try {
        let timer;
        await Promise.race([this.driver.quit(), new Promise((r) => { timer = setTimeout(r, 5000); })]);
        clearTimeout(timer);
      } catch {
        // the window may already be gone
      }
      this.driver = null;
    }
    for (const child of this.processes.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
    }
    await Promise.all(this.processes.map((child) => child.exitCode !== null || child.signalCode !== null
      ? null
      : new Promise((r) => { const t = setTimeout(() => { child.kill("SIGKILL"); r(); }, 3000); child.once("exit", () => { clearTimeout(t); r(); }); })));
    this.processes = [];
    // The window's web process can outlive the program for a moment and
    // still be writing into the home: retry a folder that filled again.
    rmSync(this.home, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  }
}
