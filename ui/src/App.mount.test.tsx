// The mounting table: which screen each step shows and what App does with
// the screens' callbacks. The later screens are replaced by doubles that
// show their properties and offer one button per callback.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import App from "./App";
import { FakeShell } from "./test/fakeShell";
import { draft, folderView } from "./test/drafts";
import { argsFor } from "./test/screenDouble";
import type { CheckReport, FolderView, ReviewsGate } from "./types";

vi.mock("./screens/ProductsScreen", async () => ({
  ProductsScreen: (await import("./test/screenDouble")).double("ProductsScreen"),
}));
vi.mock("./screens/ShopifyScreen", async () => ({
  ShopifyScreen: (await import("./test/screenDouble")).double("ShopifyScreen"),
}));
vi.mock("./screens/EtsyScreen", async () => ({
  EtsyScreen: (await import("./test/screenDouble")).double("EtsyScreen"),
}));
vi.mock("./screens/CheckScreen", async () => ({
  CheckScreen: (await import("./test/screenDouble")).double("CheckScreen"),
}));
vi.mock("./screens/AgreeScreen", async () => ({
  AgreeScreen: (await import("./test/screenDouble")).double("AgreeScreen"),
}));
vi.mock("./screens/UploadScreen", async () => ({
  UploadScreen: (await import("./test/screenDouble")).double("UploadScreen"),
}));

const TOTALS = { stores: 1, products: 3, bundles: 1, reviews: 4, questions: 0, files: 5, bytes: 1200 };
const REPORT: CheckReport = { kind: "set", parts: 1, totals: TOTALS, issues: [], notes: [], subjects: [] };
const VIEW: FolderView = folderView(draft([], { store_name: "old" }));
const gate = (kind: ReviewsGate["gate"]["kind"]): ReviewsGate => ({
  gate: { kind },
  reviews: 4,
  text: "Terms",
  why: null,
});

function shown(): { name: string; props: Record<string, unknown> } | null {
  const el = document.querySelector("[data-screen]");
  return el ? { name: el.getAttribute("data-screen")!, props: JSON.parse(el.getAttribute("data-props")!) } : null;
}

async function toPick(_shell: FakeShell, source: RegExp) {
  const user = userEvent.setup();
  render(<App />);
  await screen.findByText("Maple Class");
  await user.click(screen.getByRole("button", { name: "Get started" }));
  await user.click(screen.getByRole("button", { name: source }));
  await user.click(screen.getByRole("button", { name: "Next" }));
  return user;
}

function signedInShell() {
  return new FakeShell()
    .answer("account", { signed_in: true, stores: ["Maple Class"] })
    .answer("sources_ready", { shopify: true, etsy: false });
}

const click = (user: ReturnType<typeof userEvent.setup>, name: string) =>
  user.click(screen.getByRole("button", { name }));

describe("mounting", () => {
  it("mounts the shop screens with the first store, the Etsy sign-in flag and a way back", async () => {
    const shell = signedInShell();
    const user = await toPick(shell, /My Shopify store/);
    expect(shown()).toEqual({ name: "ShopifyScreen", props: { store: "Maple Class" } });
    await click(user, "ShopifyScreen.onBack");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Choose Where Your Products Are Now");
    await user.click(screen.getByRole("button", { name: /My Etsy shop/ }));
    await click(user, "Next");
    expect(shown()).toEqual({ name: "EtsyScreen", props: { store: "Maple Class", connect: false } });
    argsFor.onRead = [VIEW];
    await click(user, "EtsyScreen.onRead");
    expect(shown()).toEqual({
      name: "ProductsScreen",
      props: { view: VIEW, stores: ["Maple Class"], subjects: ["Math", "Science"] },
    });
  });

  it("walks a TpT export from the check to the agreement and the upload", async () => {
    const shell = signedInShell().answer("check_folder", REPORT);
    shell.dialogGives("/exports");
    const user = await toPick(shell, /My TpT export/);
    await click(user, "Choose folder");
    await waitFor(() => expect(shown()?.name).toBe("CheckScreen"));
    expect(shown()!.props).toEqual({ source: "tpt", report: REPORT, folder: "/exports", busy: false, error: "" });

    // Check again sends the held folder; a failure reaches the screen as `error`.
    shell.next("check_folder", { fail: "Part 2 is missing." });
    await click(user, "CheckScreen.onRecheck");
    await waitFor(() => expect(shown()!.props.error).toBe("Part 2 is missing."));
    expect(shell.sent("check_folder")).toEqual([{ path: "/exports" }, { path: "/exports" }]);

    shell.next("reviews_gate", { value: gate("must_ask") });
    await click(user, "CheckScreen.onNext");
    await waitFor(() => expect(shown()?.name).toBe("AgreeScreen"));
    expect(shown()!.props).toEqual({ gate: gate("must_ask") });

    argsFor.onGate = [gate("accepted")];
    await click(user, "AgreeScreen.onGate");
    await click(user, "AgreeScreen.onNext");
    expect(shown()).toEqual({ name: "UploadScreen", props: { totals: TOTALS, reviewsGoing: true } });
    expect(document.querySelectorAll(".stepper li")[4].className).toBe("here");

    await click(user, "UploadScreen.onBack");
    expect(shown()?.name).toBe("CheckScreen");
    await click(user, "CheckScreen.onBack");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Find Your Shelfpack Files");
  });

  it.each([
    ["no_reviews", "UploadScreen"],
    ["accepted", "UploadScreen"],
    ["must_ask", "AgreeScreen"],
    ["skipped", "AgreeScreen"],
  ] as const)("a gate of kind %s leads to %s", async (kind, name) => {
    const shell = signedInShell().answer("check_folder", REPORT).answer("reviews_gate", gate(kind));
    shell.dialogGives("/exports");
    const user = await toPick(shell, /My TpT export/);
    await click(user, "Choose folder");
    await waitFor(() => expect(shown()?.name).toBe("CheckScreen"));
    await click(user, "CheckScreen.onNext");
    await waitFor(() => expect(shown()?.name).toBe(name));
    if (name === "UploadScreen") expect(shown()!.props.reviewsGoing).toBe(kind === "accepted");
  });

  it("keeps the editor's draft across the check and back, and shows a new report", async () => {
    const shell = signedInShell().answer("scan_folder", VIEW);
    shell.dialogGives("/mine");
    const user = await toPick(shell, /A folder of my files/);
    await click(user, "Choose folder");
    await waitFor(() => expect(shown()?.name).toBe("ProductsScreen"));

    const needs = [{ folder: "a", title: "", what: "title", message: "Type a name for this product." }];
    argsFor.onDraft = [draft([], { store_name: "edited" }), needs];
    await click(user, "ProductsScreen.onDraft");
    argsFor.onBuilt = [REPORT];
    await click(user, "ProductsScreen.onBuilt");
    expect(shown()!.props).toMatchObject({ source: "folder", folder: "/mine", report: REPORT });

    const newer = { ...REPORT, notes: ["One note"] };
    argsFor.onReport = [newer];
    await click(user, "CheckScreen.onReport");
    expect(shown()!.props.report).toEqual(newer);

    await click(user, "CheckScreen.onBack");
    expect(shown()!.props.view).toEqual({ ...VIEW, draft: draft([], { store_name: "edited" }), needs });
    await click(user, "ProductsScreen.onBack");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Choose the Folder With Your Products");
  });

  it("shows a reviews_gate failure on the check screen and stays", async () => {
    const shell = signedInShell().answer("check_folder", REPORT);
    shell.next("reviews_gate", "hold");
    shell.dialogGives("/exports");
    const user = await toPick(shell, /My TpT export/);
    await click(user, "Choose folder");
    await waitFor(() => expect(shown()?.name).toBe("CheckScreen"));
    await click(user, "CheckScreen.onNext");
    expect(shown()!.props.busy).toBe(true);
    await act(async () => shell.release("reviews_gate").reject("Choose your folder again."));
    expect(shown()).toMatchObject({ name: "CheckScreen", props: { busy: false, error: "Choose your folder again." } });
  });
});
