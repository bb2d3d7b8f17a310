// One fake gateway for all the tests of a file: started before them, stopped
// after them, and driven through its control requests under /_fake/.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { startGateway } from "./harness.js";

// A control request to the fake gateway at `url`: a GET without a body, else
// a POST of `body` as JSON. Answers the JSON answer.
export async function fakeControl(url, what, body) {
  const res = await fetch(`${url}/_fake/${what}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) });
  assert.equal(res.ok, true, `/_fake/${what}`);
  return res.json();
}

export function sharedGateway(key) {
  const gateway = { url: null, process: null };
  before(async () => {
    ({ process: gateway.process, url: gateway.url } = await startGateway(key));
  });
  after(() => {
    gateway.process?.kill("SIGTERM");
  });
  gateway.fake = (what, body) => fakeControl(gateway.url, what, body);
  return gateway;
}
