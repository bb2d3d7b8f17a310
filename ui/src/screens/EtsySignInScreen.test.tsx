import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { VIEW, actions, alertText, button, facts, heading, lead, mount, status } from "../test/shopScreens";
import { EtsySignInScreen } from "./EtsySignInScreen";

const notConnected = () => new FakeShell().answer("etsy_status", { connected: false, shop: null });
const connectedTo = (shop: string | null) => new FakeShell().answer("etsy_status", { connected: true, shop });

async function shown(shell: FakeShell) {
  const mounted = mount(EtsySignInScreen, {});
  await act(async () => {});
  return { shell, ...mounted };
}

describe("not connected", () => {
  it("offers the browser sign-in", async () => {
    await shown(notConnected());
    expect(heading()).toBe("Connect Your Etsy Shop");
    expect(lead()).toBe(
      "Sign in to Etsy in your web browser and allow Lessonfair to read your shop. We only read your listings, pictures, and reviews. We can't change anything in your shop.",
    );
    expect(status()).toBeNull();
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Connect Etsy", "primary", false],
    ]);
  });

  it("shows the sign-in when the status cannot be read", async () => {
    await shown(new FakeShell().fail("etsy_status", "The password store is locked."));
    expect(button("Connect Etsy")).toBeTruthy();
    expect(alertText()).toBeNull();
  });

  it("waits for the browser, then takes the status that follows", async () => {
    const { shell, user } = await shown(notConnected().next("etsy_connect", "hold"));
    await user.click(button("Connect Etsy"));
    expect(shell.sent("etsy_connect")).toEqual([{}]);
    expect(status()).toBe("Finish signing in to Etsy in your web browser, then come back here.");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Stop waiting", "ghost", false],
    ]);
    shell.answer("etsy_status", { connected: true, shop: "MapleClassroom" });
    await act(async () => shell.release("etsy_connect").resolve(null));
    expect(lead()).toMatch(/^Connected to MapleClassroom\. Etsy doesn't share/);
    expect(status()).toBeNull();
  });

  it("Stop waiting cancels and shows the Etsy sentence, then offers Connect Etsy again", async () => {
    const { shell, user } = await shown(notConnected().next("etsy_connect", "hold").next("shopify_cancel", "hold"));
    await user.click(button("Connect Etsy"));
    await user.click(button("Stop waiting"));
    expect(shell.sent("shopify_cancel")).toEqual([{}]);
    await act(async () => shell.release("etsy_connect").reject("Connecting to Etsy was stopped."));
    expect(alertText()).toBe("Connecting to Etsy was stopped.");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Connect Etsy", "primary", false],
    ]);
  });

  it("shows a failed status after the sign-in", async () => {
    const { shell, user } = await shown(notConnected().answer("etsy_connect", null));
    shell.fail("etsy_status", "The password store is locked.");
    await user.click(button("Connect Etsy"));
    expect(alertText()).toBe("The password store is locked.");
    expect(button("Connect Etsy").disabled).toBe(false);
  });

  it("shows a declined consent's sentence", async () => {
    const declined = "Etsy didn't connect because the request wasn't approved. Try again and choose Allow Access.";
    const { user } = await shown(notConnected().fail("etsy_connect", declined));
    await user.click(button("Connect Etsy"));
    expect(alertText()).toBe(declined);
  });
});

describe("connected", () => {
  it("names the shop and what comes over", async () => {
    await shown(connectedTo("MapleClassroom"));
    expect(lead()).toBe(
      "Connected to MapleClassroom. Etsy doesn't share the files you sell, so choose the folder on this computer where you keep them. We'll find each listing's file by its name and size, and you can change any match.",
    );
    expect(document.querySelector(".lead b")!.textContent).toBe("MapleClassroom");
    expect(facts()).toEqual([
      "We bring each listing's title, description, price, pictures, and reviews from Etsy.",
      "Listings that ship as physical items start left out. Lessonfair sells downloads only.",
      'Etsy doesn\'t share reviewers\' names, so reviews show "Teacher" as the reviewer.',
    ]);
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Use a different shop", "ghost", false],
      ["Choose folder", "primary", false],
    ]);
  });

  it("says your Etsy shop, in plain type, when the shop has no name yet", async () => {
    await shown(connectedTo(null));
    expect(lead()).toMatch(/^Connected to your Etsy shop\. Etsy/);
    expect(document.querySelector(".lead b")).toBeNull();
  });

  it("reads the shop through each step of its progress", async () => {
    const { shell, user } = await shown(connectedTo("MapleClassroom").dialogGives("/home/t/Sold").next("etsy_read", "hold"));
    await user.click(button("Choose folder"));
    expect(shell.sent("etsy_read")).toEqual([{ files: "/home/t/Sold", store: "Maple Class" }]);
    expect(status()).toBe("Reading your listings…");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Use a different shop", "ghost", true],
      ["Bringing your listings…", "primary", true],
    ]);
    for (const [payload, text] of [
      [{ step: "listings", done: 40, total: 0 }, "Reading your listings… 40 so far"],
      [{ step: "files", done: 455, total: 0 }, "Looking at each listing's files… 46%"],
      [{ step: "reviews", done: 7, total: 0 }, "Reading your reviews…"],
      [{ step: "pictures", done: 2, total: 6 }, "Saving pictures… 2 of 6"],
    ] as const) {
      act(() => shell.emit("etsy-progress", payload));
      expect(status()).toBe(text);
    }
  });

  it("hands on a read that finishes after Back", async () => {
    const shell = connectedTo("MapleClassroom").dialogGives("/home/t/Sold").next("etsy_read", "hold");
    const { user, onBack, onRead, unmount } = await shown(shell);
    await user.click(button("Choose folder"));
    await user.click(button("Back"));
    expect(onBack).toHaveBeenCalledOnce();
    unmount();
    await act(async () => shell.release("etsy_read").resolve(VIEW));
    expect(onRead).toHaveBeenCalledWith(VIEW);
  });

  it("shows a failed read and stays connected", async () => {
    const ranOut = "Your Etsy sign-in has run out. Connect Etsy again.";
    const { user } = await shown(connectedTo("MapleClassroom").dialogGives("/home/t/Sold").fail("etsy_read", ranOut));
    await user.click(button("Choose folder"));
    expect(alertText()).toBe(ranOut);
    expect(status()).toBeNull();
    expect(button("Use a different shop").disabled).toBe(false);
  });

  it("forgets the shop on Use a different shop, also when the disconnect fails", async () => {
    const { shell, user } = await shown(connectedTo("MapleClassroom").fail("etsy_disconnect", "No."));
    await user.click(button("Use a different shop"));
    expect(shell.sent("etsy_disconnect")).toEqual([{}]);
    expect(button("Connect Etsy")).toBeTruthy();
    expect(screen.queryByText(/MapleClassroom/)).toBeNull();
  });
});
