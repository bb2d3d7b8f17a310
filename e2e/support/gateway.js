// One fake gateway for all the tests of a file: started before them, stopped
// after them, and driven through its control requests under /_fake/.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { startGateway } from "./harness.js";

export function sharedGateway(key) {
  const gateway = { url: null, process: null };
  before(async () => {
    ({ process: gateway.process, url: gateway.url } = await startGateway(key));
  });
  after(() => {
    gateway.process?.kill("SIGTERM");
  });
  // A control request: a GET without a body, else a POST of `body` as JSON.
  gateway.fake = async (what, body) => {
    const res = await fetch(`${gateway.url}/_fake/${what}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) });
    assert.equal(res.ok, true, `/_fake/${what}`);
    return res.json();
  };
  return gateway;
}
