import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { MARKETPLACE_URL } from "../settings";
import { FakeShell } from "../test/fakeShell";
import type { CheckTotals, UploadFinished, UploadOutcome, UploadProgress } from "../types";
import { UploadScreen, percentDone, type UploadScreenProps } from "./UploadScreen";

const TOTALS: CheckTotals = { stores: 1, products: 3, bundles: 1, reviews: 4, questions: 0, files: 10, bytes: 3_000_000 };

function progress(over: Partial<UploadProgress> = {}): UploadProgress {
  return {
    phase: "uploading",
    file: "",
    done_bytes: 0,
    total_bytes: 3_000_000,
    done_files: 0,
    total_files: 10,
    message: "",
    ...over,
  };
}

const finished = (phase: UploadFinished["phase"], message: string, outcome: UploadOutcome | null = null): UploadFinished => ({
  phase,
  message,
  outcome,
});

const tally = (created: number) => ({ created, skipped: 0, failed: 0 });

function show(shell: FakeShell, over: Partial<UploadScreenProps> = {}) {
  const props: UploadScreenProps = { totals: TOTALS, reviewsGoing: false, onBack: vi.fn(), ...over };
  const user = userEvent.setup();
  const view = render(<UploadScreen {...props} />);
  // Lets the listen answers and is_uploading come back.
  const settle = () => act(async () => {});
  const emit = (event: string, payload: unknown) => act(async () => shell.emit(event, payload));
  return { user, props, view, settle, emit };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const lead = () => document.querySelector(".lead")!.textContent;
const buttons = () => [...document.querySelectorAll(".actions button")].map((b) => [b.textContent, b.className]);
const meta = () => [...document.querySelectorAll(".bar-meta > span")].map((s) => s.textContent);
const fill = () => (document.querySelector(".bar > span") as HTMLElement).style.width;

describe("listening", () => {
  it("asks for both listeners, and only once they are in, whether an upload runs", async () => {
    const shell = new FakeShell().answer("is_uploading", false).holdListens();
    const { settle } = show(shell);
    await settle();
    expect(shell.order).toEqual(["listen upload-progress", "listen upload-finished"]);
    shell.releaseListens();
    await settle();
    expect(shell.order).toEqual(["listen upload-progress", "listen upload-finished", "invoke is_uploading"]);
    expect(shell.listening("upload-progress")).toBe(1);
    expect(shell.listening("upload-finished")).toBe(1);
  });

  it("stops both listeners when the screen goes, also before they were set up", async () => {
    const shell = new FakeShell().answer("is_uploading", false).holdListens();
    const early = show(shell);
    early.view.unmount();
    shell.releaseListens();
    await early.settle();
    expect([shell.listening("upload-progress"), shell.listening("upload-finished")]).toEqual([0, 0]);
    expect(shell.sent("is_uploading")).toEqual([]);

    const late = show(shell);
    await late.settle();
    expect(shell.listening("upload-finished")).toBe(1);
    late.view.unmount();
    expect([shell.listening("upload-progress"), shell.listening("upload-finished")]).toEqual([0, 0]);
  });

  it("ignores a failing is_uploading and shows the ready screen", async () => {
    const shell = new FakeShell().fail("is_uploading", "boom");
    const { settle } = show(shell, { reviewsGoing: true });
    await settle();
    expect(heading()).toBe("Start Your Upload");
    expect(lead()).toBe("3 products, 10 files, 3 MB in all. Your reviews come too.");
    expect(document.querySelector(".progress-block, [role=alert]")).toBeNull();
    expect(buttons()).toEqual([
      ["Back", "ghost"],
      ["Start upload", "primary"],
    ]);
  });

  it("has an empty lead without totals", async () => {
    const shell = new FakeShell().answer("is_uploading", false);
    const { settle } = show(shell, { totals: null, reviewsGoing: true });
    await settle();
    expect(lead()).toBe("");
  });
});

describe("a run, event by event", () => {
  it("starts, follows, waits, pauses, resumes and finishes", async () => {
    const shell = new FakeShell().answer("is_uploading", false).answer("start_upload", null).answer("pause_upload", null);
    const { user, settle, emit, props } = show(shell);
    await settle();
    await user.click(screen.getByRole("button", { name: "Start upload" }));
    expect(shell.sent("start_upload")).toEqual([{}]);

    // Uploading, before any progress: the bar at 0 and only Pause.
    expect(heading()).toBe("Uploading Your Products");
    expect(lead()).toBe(
      "You can keep using your computer. If the internet drops or the computer sleeps, we carry on from where we stopped.",
    );
    expect(buttons()).toEqual([["Pause", "ghost"]]);
    const block = document.querySelector(".progress-block")!;
    expect(block.getAttribute("aria-live")).toBe("polite");
    const bar = screen.getByRole("progressbar");
    expect([bar.className, bar.getAttribute("aria-valuemin"), bar.getAttribute("aria-valuemax")]).toEqual(["bar", "0", "100"]);
    expect(meta()).toEqual(["0%"]);

    await emit("upload-progress", progress({ phase: "checking", message: "Checking your products with Lessonfair" }));
    expect(screen.getByText("Checking your products with Lessonfair").className).toBe("quiet");

    await emit(
      "upload-progress",
      progress({ file: "part-01/math.pdf", done_bytes: 1_500_000, done_files: 3 }),
    );
    expect(meta()).toEqual(["50%", "2 MB of 3 MB · 3 of 10 files"]);
    expect(bar.getAttribute("aria-valuenow")).toBe("50");
    expect(fill()).toBe("50%");
    const sending = screen.getByText("Sending part-01/math.pdf");
    expect(sending.className).toBe("quiet file-name");
    expect(document.querySelector(".progress-block .quiet:not(.file-name)")).toBeNull();

    const waitingText = "Waiting for the internet. We'll carry on by ourselves. (Could not connect)";
    await emit("upload-progress", progress({ phase: "waiting", done_bytes: 1_500_000, done_files: 3, message: waitingText }));
    expect(screen.getByText(waitingText).className).toBe("waiting");
    expect(heading()).toBe("Uploading Your Products");
    expect(buttons()).toEqual([["Pause", "ghost"]]);

    // The internet is back: the run carries on by itself.
    await emit("upload-progress", progress({ file: "part-01/art.pdf", done_bytes: 2_000_000, done_files: 4 }));
    expect(document.querySelector(".waiting")).toBeNull();
    expect(meta()).toEqual(["66%", "2 MB of 3 MB · 4 of 10 files"]);

    await user.click(screen.getByRole("button", { name: "Pause" }));
    expect(shell.sent("pause_upload")).toEqual([{}]);
    expect(heading()).toBe("Uploading Your Products");
    const paused = "Paused. Press Resume to carry on.";
    await emit("upload-progress", progress({ phase: "paused", done_bytes: 2_000_000, done_files: 4, message: paused }));
    await emit("upload-finished", finished("paused", paused));
    expect(heading()).toBe("Upload Paused");
    expect(lead()).toBe("3 products, 10 files, 3 MB in all.");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(document.querySelector(".file-name")).toBeNull();
    expect(meta()).toEqual(["66%", "2 MB of 3 MB · 4 of 10 files"]);
    expect(buttons()).toEqual([
      ["Back", "ghost"],
      ["Resume upload", "primary"],
    ]);
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(props.onBack).toHaveBeenCalledOnce();

    await user.click(screen.getByRole("button", { name: "Resume upload" }));
    expect(shell.sent("start_upload")).toEqual([{}, {}]);
    // The last progress stays until a new one arrives.
    expect(heading()).toBe("Uploading Your Products");
    expect(meta()).toEqual(["66%", "2 MB of 3 MB · 4 of 10 files"]);

    const outcome: UploadOutcome = {
      parts: [
        { name: "part-01", status: "skipped", summary: {} },
        {
          name: "part-02",
          status: "done",
          summary: { bundles: tally(1), "q-and-a": tally(9), resources: tally(2), reviews: tally(4), "store pages": tally(1), stores: tally(1) },
        },
        { name: "part-03", status: "done", summary: { resources: tally(1), reviews: { skipped: 0, failed: 0 } as never } },
      ],
      failures: [],
      notes: ["Two reviews were for products that are not in this export.", "One cover was resized."],
      stopped_at: null,
    };
    await emit("upload-progress", progress({ phase: "done", done_bytes: 3_000_000, done_files: 10, message: "Everything is uploaded." }));
    await emit("upload-finished", finished("done", "Everything is uploaded.", outcome));
    expect(heading()).toBe("Your Products Are on Lessonfair");
    expect(lead()).toBe(
      "3 products, 1 bundle and 4 reviews arrived as drafts. Open your store on Lessonfair to look them over and publish.",
    );
    const notes = document.querySelector("details.notes") as HTMLDetailsElement;
    expect(notes.open).toBe(false);
    expect(notes.querySelector("summary")!.textContent).toBe("2 notes from the upload");
    expect([...notes.querySelectorAll("li")].map((li) => li.textContent)).toEqual(outcome.notes);
    expect(document.querySelector(".progress-block")).toBeNull();
    expect(buttons()).toEqual([["Open Lessonfair", "primary"]]);
    await user.click(screen.getByRole("button", { name: "Open Lessonfair" }));
    expect(shell.opened).toEqual([MARKETPLACE_URL]);

    // The finish stays, whatever comes later.
    await emit("upload-progress", progress({ phase: "checking" }));
    expect(heading()).toBe("Your Products Are on Lessonfair");
  });

  it("comes up uploading when a run is under way, and pauses it", async () => {
    const shell = new FakeShell().answer("is_uploading", true).answer("pause_upload", null);
    const { settle, user } = show(shell);
    await settle();
    expect(heading()).toBe("Uploading Your Products");
    expect(buttons()).toEqual([["Pause", "ghost"]]);
    expect(meta()).toEqual(["0%"]);
    expect(fill()).toBe("0%");
    await user.click(screen.getByRole("button", { name: "Pause" }));
    expect(shell.sent("pause_upload")).toEqual([{}]);
  });

  it.each([
    [null, "0 products, 0 bundles and 0 reviews"],
    [{ parts: [], failures: [], notes: [], stopped_at: null }, "0 products, 0 bundles and 0 reviews"],
    [
      { parts: [{ name: "p", status: "done", summary: { resources: tally(1), bundles: tally(0) } }], failures: [], notes: [], stopped_at: null },
      "1 product, 0 bundles and 0 reviews",
    ],
  ] as [UploadOutcome | null, string][])("counts a finish with outcome %j", async (outcome, counts) => {
    const shell = new FakeShell().answer("is_uploading", true);
    const { settle, emit } = show(shell);
    await settle();
    await emit("upload-finished", finished("done", "Everything is uploaded.", outcome));
    expect(lead()).toBe(`${counts} arrived as drafts. Open your store on Lessonfair to look them over and publish.`);
    expect(document.querySelector(".notes")).toBeNull();
  });
});

describe("failures", () => {
  it("shows a failed run's message and its failures, and lets the user resume", async () => {
    const shell = new FakeShell().answer("is_uploading", true).answer("start_upload", null);
    const { settle, emit, user } = show(shell);
    await settle();
    await emit("upload-progress", progress({ file: "part-01/a.pdf", done_bytes: 300_000, done_files: 1 }));
    const message = "Lessonfair found 2 thing(s) to fix before uploading:\nRow 3: no title\nRow 9: no file";
    const outcome: UploadOutcome = {
      parts: [],
      failures: ["part-01: Row 3: no title", "part-01: Row 9: no file"],
      notes: [],
      stopped_at: "part-01",
    };
    await emit("upload-finished", finished("failed", message, outcome));

    expect(heading()).toBe("Start Your Upload");
    const box = screen.getByRole("alert");
    expect([box.tagName, box.className]).toEqual(["DIV", "error"]);
    const text = box.querySelector("p")!;
    expect([text.className, text.textContent]).toEqual(["pre", message]);
    expect(document.querySelector(".file-name")).toBeNull();
    expect(meta()).toEqual(["10%", "300 KB of 3 MB · 1 of 10 files"]);

    const toggle = screen.getByRole("button", { name: "Show details" });
    expect(toggle.className).toBe("link small");
    expect(box.querySelector("code")).toBeNull();
    await user.click(toggle);
    const detail = box.querySelector("code")!;
    expect([detail.className, detail.textContent]).toEqual(["detail", "part-01: Row 3: no title\npart-01: Row 9: no file"]);
    await user.click(screen.getByRole("button", { name: "Hide details" }));
    expect(box.querySelector("code")).toBeNull();

    expect(buttons()).toEqual([
      ["Back", "ghost"],
      ["Resume upload", "primary"],
    ]);
    await user.click(screen.getByRole("button", { name: "Resume upload" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(heading()).toBe("Uploading Your Products");
  });

  it("shows an error run's message without details", async () => {
    const shell = new FakeShell().answer("is_uploading", true);
    const { settle, emit } = show(shell);
    await settle();
    await emit("upload-progress", progress({ phase: "error", total_bytes: 0, total_files: 0, message: "The disk is gone." }));
    await emit("upload-finished", finished("error", "The disk is gone."));
    expect(heading()).toBe("Start Your Upload");
    expect(screen.getByRole("alert").textContent).toBe("The disk is gone.");
    expect(screen.queryByRole("button", { name: "Show details" })).toBeNull();
    expect(meta()).toEqual(["0%", "0 bytes of 0 bytes · 0 of 0 files"]);
    expect(fill()).toBe("0%");
    expect(buttons()[1]).toEqual(["Resume upload", "primary"]);
  });

  it("shows a start_upload failure above the buttons and stays ready", async () => {
    const shell = new FakeShell()
      .answer("is_uploading", false)
      .fail("start_upload", "Sign in again: your API key is not saved on this computer.");
    const { settle, user } = show(shell);
    await settle();
    await user.click(screen.getByRole("button", { name: "Start upload" }));
    const alert = await screen.findByRole("alert");
    expect([alert.tagName, alert.className]).toEqual(["P", "error"]);
    expect(alert.textContent).toBe("Sign in again: your API key is not saved on this computer.");
    expect(alert.nextElementSibling!.className).toBe("actions");
    expect(heading()).toBe("Start Your Upload");
    expect(buttons()[1]).toEqual(["Start upload", "primary"]);

    shell.next("start_upload", "hold");
    await user.click(screen.getByRole("button", { name: "Start upload" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("does not take an answer that a run ended since it was asked for", async () => {
    const shell = new FakeShell().next("is_uploading", "hold").next("start_upload", "hold");
    const { settle, emit, user } = show(shell);
    await settle();
    await emit("upload-finished", finished("error", "The disk is gone."));
    await act(async () => shell.release("is_uploading").resolve(true));
    expect(heading()).toBe("Start Your Upload");

    await user.click(screen.getByRole("button", { name: "Resume upload" }));
    await emit("upload-finished", finished("paused", "Paused."));
    await act(async () => shell.release("start_upload").resolve(null));
    expect(heading()).toBe("Upload Paused");
    expect(buttons()[1]).toEqual(["Resume upload", "primary"]);
  });
});

describe("the percent", () => {
  it.each([
    [null, 0],
    [progress({ done_bytes: 0, total_bytes: 0 }), 0],
    [progress({ done_bytes: 1_500_000, total_bytes: 3_000_000 }), 50],
    [progress({ done_bytes: 2, total_bytes: 3 }), 66],
    // Divided first, then multiplied: 29 / 100 * 100 is just under 29.
    [progress({ done_bytes: 29, total_bytes: 100 }), 28],
    [progress({ done_bytes: 3_000_000, total_bytes: 3_000_000 }), 100],
    [progress({ done_bytes: 5, total_bytes: 4 }), 100],
  ])("of %j is %i", (payload, percent) => {
    expect(percentDone(payload)).toBe(percent);
  });
});
