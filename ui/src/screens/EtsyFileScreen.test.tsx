import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { VIEW, actions, alertText, button, facts, heading, lead, mount, status } from "../test/shopScreens";
import { EtsyFileScreen } from "./EtsyFileScreen";
import { EtsyScreen } from "./EtsyScreen";

const steps = () => [...document.querySelectorAll("ol.steps > li")].map((li) => li.innerHTML);
const chosen = () => document.querySelector("p.quiet:not([role])")?.innerHTML ?? null;

describe("the listings file screen", () => {
  it("explains where the file comes from and waits for it", () => {
    const shell = new FakeShell();
    mount(EtsyFileScreen, {});
    expect(heading()).toBe("Bring Your Etsy Listings");
    expect(lead()).toBe(
      "Etsy lets you download a file of your listings. We use it to bring over each listing's title, description, price, tags, and pictures.",
    );
    expect(steps()).toEqual([
      "On Etsy, open <b>Shop Manager</b>, then <b>Settings</b>, then <b>Options</b>.",
      'Open the <b>Download Data</b> tab and click <b>Download CSV</b> under "Currently for Sale Listings."',
      "Choose that file below, then choose the folder on this computer where you keep the files you sell.",
    ]);
    expect(facts()).toEqual([
      "Etsy's file doesn't include your file names, so we match each listing to a file by its title. You can change any match.",
      "Etsy's file doesn't include reviews, so reviews stay on Etsy.",
    ]);
    expect(chosen()).toBeNull();
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Choose listings file", "primary", false],
      ["Choose folder", "primary", true],
    ]);
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ["/home/t/Downloads/EtsyListingsDownload.csv"],
    ["C:\\Users\\t\\Downloads\\EtsyListingsDownload.csv"],
  ])("shows the last piece of the chosen file %j", async (path) => {
    const shell = new FakeShell().dialogGives(null, path);
    const { user } = mount(EtsyFileScreen, {});
    await user.click(button("Choose listings file"));
    expect(chosen()).toBeNull();
    await user.click(button("Choose listings file"));
    expect(shell.dialogs).toEqual([
      { directory: false, filters: [{ name: "Etsy listings file", extensions: ["csv"] }] },
      { directory: false, filters: [{ name: "Etsy listings file", extensions: ["csv"] }] },
    ]);
    expect(chosen()).toBe("Listings file: <b>EtsyListingsDownload.csv</b>");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Choose a different file", "ghost", false],
      ["Choose folder", "primary", false],
    ]);
  });

  it("reads the file with the folder, showing the pictures from the start", async () => {
    const csv = "/home/t/Downloads/listings.csv";
    const shell = new FakeShell().dialogGives(csv, "/home/t/Sold").next("etsy_read_csv", "hold");
    const { user, onRead } = mount(EtsyFileScreen, {});
    await user.click(button("Choose listings file"));
    await user.click(button("Choose folder"));
    expect(shell.dialogs[1]).toEqual({ directory: true });
    expect(shell.sent("etsy_read_csv")).toEqual([{ csv, files: "/home/t/Sold", store: "Maple Class" }]);
    expect(status()).toBe("Saving pictures… 0 of 0");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Choose a different file", "ghost", true],
      ["Bringing your listings…", "primary", true],
    ]);
    act(() => shell.emit("etsy-progress", { step: "pictures", done: 1, total: 4 }));
    expect(status()).toBe("Saving pictures… 1 of 4");
    await act(async () => shell.release("etsy_read_csv").resolve(VIEW));
    expect(onRead).toHaveBeenCalledWith(VIEW);
  });

  it("keeps the chosen file after a failed read", async () => {
    const sentence = "That file doesn't look like Etsy's listings download.";
    const shell = new FakeShell().dialogGives("/t/listings.csv", "/t/Sold").fail("etsy_read_csv", sentence);
    const { user } = mount(EtsyFileScreen, {});
    await user.click(button("Choose listings file"));
    await user.click(button("Choose folder"));
    expect(alertText()).toBe(sentence);
    expect(chosen()).toBe("Listings file: <b>listings.csv</b>");
    expect(status()).toBeNull();

    shell.dialogGives("/t/other.csv");
    await user.click(button("Choose a different file"));
    expect(alertText()).toBeNull();
    expect(chosen()).toBe("Listings file: <b>other.csv</b>");
  });
});

describe("EtsyScreen", () => {
  it("switches to a fresh sign-in when the sign-in turns out to be offered", async () => {
    const shell = new FakeShell().answer("etsy_status", { connected: false, shop: null });
    const props = { store: null, onBack: vi.fn(), onRead: vi.fn() };
    const view = render(<EtsyScreen {...props} connect={false} />);
    expect(heading()).toBe("Bring Your Etsy Listings");
    expect(shell.sent("etsy_status")).toEqual([]);
    view.rerender(<EtsyScreen {...props} connect={true} />);
    await act(async () => {});
    expect(heading()).toBe("Connect Your Etsy Shop");
    expect(shell.sent("etsy_status")).toEqual([{}]);
  });
});
