import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { draft, need } from "../test/drafts";
import type { FolderDraft, Need } from "../types";
import { DraftSaver } from "./draftSaver";

// A save that answers only when the test says so.
function sender() {
  const sent: { draft: FolderDraft; answer: (needs: Need[]) => void; refuse: () => void }[] = [];
  const send = (d: FolderDraft) =>
    new Promise<Need[]>((resolve, reject) => sent.push({ draft: d, answer: resolve, refuse: () => reject(new Error("no")) }));
  return { sent, send };
}

const named = (store_name: string) => draft([], { store_name });

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("DraftSaver", () => {
  it("sends one save 400 ms after the last of a burst of changes", async () => {
    const { sent, send } = sender();
    const saver = new DraftSaver(send, () => {});
    saver.changed(named("a"));
    await vi.advanceTimersByTimeAsync(399);
    saver.changed(named("ab"));
    await vi.advanceTimersByTimeAsync(399);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent.map((s) => s.draft.store_name)).toEqual(["ab"]);
  });

  it("keeps one save under way and sends the latest draft once it answers", async () => {
    const { sent, send } = sender();
    const answers: Need[][] = [];
    const saver = new DraftSaver(send, (needs) => answers.push(needs));
    saver.changed(named("1"));
    await vi.advanceTimersByTimeAsync(400);
    saver.changed(named("2"));
    await vi.advanceTimersByTimeAsync(400);
    saver.changed(named("3"));
    await vi.advanceTimersByTimeAsync(400);
    expect(sent.map((s) => s.draft.store_name)).toEqual(["1"]);
    sent[0].answer([need("a", "title")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((s) => s.draft.store_name)).toEqual(["1", "3"]);
    expect(answers).toEqual([[need("a", "title")]]);
    // A failure is ignored; the next change saves again.
    sent[1].refuse();
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toHaveLength(1);
    saver.changed(named("4"));
    await vi.advanceTimersByTimeAsync(400);
    expect(sent.map((s) => s.draft.store_name)).toEqual(["1", "3", "4"]);
  });

  it("sends a waiting save at once when flushed, and nothing when none waits", async () => {
    const { sent, send } = sender();
    const answers: Need[][] = [];
    const saver = new DraftSaver(send, (needs) => answers.push(needs));
    saver.changed(named("edited"));
    await vi.advanceTimersByTimeAsync(100);
    saver.flush();
    expect(sent.map((s) => s.draft.store_name)).toEqual(["edited"]);
    // The answer of a save sent on leaving is not reported.
    sent[0].answer([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(answers).toEqual([]);
    saver.flush();
    expect(sent).toHaveLength(1);
  });

  it("sends a save flushed while another runs once that one answers", async () => {
    const { sent, send } = sender();
    const saver = new DraftSaver(send, () => {});
    saver.changed(named("1"));
    await vi.advanceTimersByTimeAsync(400);
    saver.changed(named("2"));
    saver.flush();
    expect(sent).toHaveLength(1);
    sent[0].answer([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent.map((s) => s.draft.store_name)).toEqual(["1", "2"]);
  });
});
