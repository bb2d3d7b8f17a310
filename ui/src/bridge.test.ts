import { describe, expect, it, vi } from "vitest";
import { webkitShell } from "./bridge";

function fakeWindow(reply: (text: string) => Promise<unknown>) {
  const posted: string[] = [];
  const win = {
    webkit: {
      messageHandlers: {
        lf: {
          postMessage: (text: string) => {
            posted.push(text);
            return reply(text);
          },
        },
      },
    },
  } as unknown as Window & Record<string, unknown>;
  return { win, posted };
}

describe("webkitShell", () => {
  it("sends a command as JSON text and parses the JSON text answer", async () => {
    const { win, posted } = fakeWindow(async () => '{"signed_in":true,"stores":["A"]}');
    const shell = webkitShell(win);
    await expect(shell.invoke("account", {})).resolves.toEqual({ signed_in: true, stores: ["A"] });
    expect(JSON.parse(posted[0])).toMatchObject({ command: "account", args: {} });
  });

  it("rejects with the shell's failure text unchanged", async () => {
    const { win } = fakeWindow(async () => {
      throw new Error("Paste your API key first.");
    });
    await expect(webkitShell(win).invoke("sign_in", { apiKey: "" })).rejects.toThrow(
      "Paste your API key first.",
    );
  });

  it("delivers events to listeners until they stop", async () => {
    const { win } = fakeWindow(async () => "null");
    const shell = webkitShell(win);
    const seen = vi.fn();
    const stop = await shell.listen("upload-progress", seen);
    const deliver = (win as unknown as Record<string, (n: string, p: unknown) => void>).__lfEvent;
    deliver("upload-progress", '{"phase":"uploading"}');
    deliver("upload-finished", '{"phase":"done"}');
    stop();
    deliver("upload-progress", '{"phase":"waiting"}');
    expect(seen.mock.calls).toEqual([[{ phase: "uploading" }]]);
  });
});
