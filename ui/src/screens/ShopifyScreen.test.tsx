import { act, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { VIEW, actions, alertText, button, facts, heading, lead, mount, status } from "../test/shopScreens";
import { ShopifyScreen, shopifyProgressText } from "./ShopifyScreen";

const STORE = "maple-class.myshopify.com";
const field = () => screen.getByLabelText("Shopify store name") as HTMLInputElement;

const notConnected = () => new FakeShell().answer("shopify_status", { shop: null });
const connected = () => new FakeShell().answer("shopify_status", { shop: STORE });

describe("shopifyProgressText", () => {
  it.each([
    ["products", 0, 0, "Reading your products…"],
    ["products", 50, 0, "Reading your products… 50 so far"],
    ["pictures", 0, 0, "Saving pictures… 0 of 0"],
    ["pictures", 3, 10, "Saving pictures… 3 of 10"],
  ])("%s %d of %d reads %j", (step, done, total, text) => {
    expect(shopifyProgressText({ step, done, total })).toBe(text);
  });
});

describe("not connected", () => {
  it("asks for the store name beside Shopify's store domain", async () => {
    const shell = notConnected();
    mount(ShopifyScreen, {});
    await act(async () => {});
    expect(heading()).toBe("Connect Your Shopify Store");
    expect(lead()).toBe(
      "Type your Shopify store name, then sign in to Shopify in your web browser. We only read your products and pictures. We can't change anything in your store.",
    );
    expect(document.querySelector("label.field-label")!.getAttribute("for")).toBe("shop-name");
    const f = field();
    expect([f.id, f.className, f.getAttribute("autocomplete"), f.getAttribute("spellcheck"), f.placeholder]).toEqual([
      "shop-name",
      "field plain",
      "off",
      "false",
      "yourstore",
    ]);
    expect(f.parentElement!.className).toBe("shop-name");
    expect(f.nextElementSibling!.outerHTML).toBe('<span class="quiet">.myshopify.com</span>');
    expect(document.querySelector(".hint")!.innerHTML).toBe(
      "It's the name in your Shopify admin's web address, like <b>yourstore</b>.myshopify.com.",
    );
    expect(status()).toBeNull();
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Connect Shopify", "primary", true],
    ]);
    expect(shell.sent("shopify_status").length).toBeGreaterThan(0);
  });

  it("shows the sign-in form when the status cannot be read", async () => {
    new FakeShell().fail("shopify_status", "The password store is locked.");
    mount(ShopifyScreen, {});
    await act(async () => {});
    expect(field()).toBeTruthy();
    expect(alertText()).toBeNull();
  });

  it("keeps Connect Shopify off for a blank name, and Enter does nothing", async () => {
    const shell = notConnected();
    const { user } = mount(ShopifyScreen, {});
    await user.type(field(), "   {Enter}");
    expect(button("Connect Shopify").disabled).toBe(true);
    expect(shell.sent("shopify_connect")).toEqual([]);
  });
});

describe("connecting", () => {
  it("sends the name as typed, waits for the browser and shows the store the back end named", async () => {
    const shell = notConnected().next("shopify_connect", "hold");
    const { user } = mount(ShopifyScreen, {});
    await user.type(field(), "  Maple-Class ");
    await user.click(button("Connect Shopify"));
    expect(shell.sent("shopify_connect")).toEqual([{ shop: "  Maple-Class " }]);
    expect(status()).toBe("Finish signing in to Shopify in your web browser, then come back here.");
    expect(field().disabled).toBe(true);
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Stop waiting", "ghost", false],
    ]);
    const asked = shell.sent("shopify_status").length;
    await act(async () => shell.release("shopify_connect").resolve(STORE));
    expect(lead()).toMatch(/^Connected to maple-class\.myshopify\.com\. Shopify doesn't share/);
    expect(document.querySelector(".lead b")!.textContent).toBe(STORE);
    expect(shell.sent("shopify_status").length).toBe(asked);
  });

  it("connects on Enter", async () => {
    const shell = notConnected().answer("shopify_connect", STORE);
    const { user } = mount(ShopifyScreen, {});
    await user.type(field(), "maple-class{Enter}");
    expect(shell.sent("shopify_connect")).toEqual([{ shop: "maple-class" }]);
    expect(await screen.findByText(STORE)).toBeTruthy();
  });

  it("Stop waiting cancels without waiting for an answer, then shows the connect's sentence", async () => {
    const shell = notConnected().next("shopify_connect", "hold").next("shopify_cancel", "hold");
    const { user } = mount(ShopifyScreen, {});
    await user.type(field(), "maple-class");
    await user.click(button("Connect Shopify"));
    await user.click(button("Stop waiting"));
    expect(shell.sent("shopify_cancel")).toEqual([{}]);
    // The cancel itself is never answered here; the screen still waits for the connect.
    expect(status()).toBe("Finish signing in to Shopify in your web browser, then come back here.");
    await act(async () => shell.release("shopify_connect").reject("Connecting to Shopify was stopped."));
    expect(alertText()).toBe("Connecting to Shopify was stopped.");
    expect(document.querySelector(".error")!.nextElementSibling!.className).toBe("actions");
    expect(status()).toBeNull();
    expect(field().disabled).toBe(false);
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Connect Shopify", "primary", false],
    ]);

    shell.next("shopify_connect", "hold");
    await user.click(button("Connect Shopify"));
    expect(alertText()).toBeNull();
  });
});

describe("connected", () => {
  it("names the store and what comes over", async () => {
    connected();
    mount(ShopifyScreen, {});
    expect(await screen.findByText(STORE)).toBeTruthy();
    expect(lead()).toBe(
      `Connected to ${STORE}. Shopify doesn't share the files you sell, so choose the folder on this computer where you keep them. We'll match each product to its file by name, and you can change any match.`,
    );
    expect(facts()).toEqual([
      "We bring each product's title, description, price, and pictures from Shopify.",
      "Products that ship as physical items start left out. Lessonfair sells downloads only.",
      "You can add your reviews on the next screen from a Judge.me reviews export.",
    ]);
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Use a different store", "ghost", false],
      ["Choose folder", "primary", false],
    ]);
  });

  it("reads the store with its progress and hands the view on", async () => {
    const shell = connected().dialogGives(null, "/home/t/Sold").next("shopify_read", "hold");
    const { user, onRead, onBack } = mount(ShopifyScreen, {});
    await user.click(await screen.findByRole("button", { name: "Choose folder" }));
    expect(shell.sent("shopify_read")).toEqual([]);
    expect(shell.dialogs).toEqual([{ directory: true }]);

    await user.click(button("Choose folder"));
    expect(shell.sent("shopify_read")).toEqual([{ files: "/home/t/Sold", store: "Maple Class" }]);
    expect(status()).toBe("Reading your products…");
    expect(actions()).toEqual([
      ["Back", "ghost", false],
      ["Use a different store", "ghost", true],
      ["Bringing your products…", "primary", true],
    ]);
    act(() => shell.emit("shopify-progress", { step: "products", done: 50, total: 0 }));
    expect(status()).toBe("Reading your products… 50 so far");
    act(() => shell.emit("shopify-progress", { step: "pictures", done: 3, total: 10 }));
    expect(status()).toBe("Saving pictures… 3 of 10");
    await user.click(button("Back"));
    expect(onBack).toHaveBeenCalledOnce();

    await act(async () => shell.release("shopify_read").resolve(VIEW));
    expect(onRead).toHaveBeenCalledWith(VIEW);
    expect(status()).toBeNull();
    // An event that comes after the answer does not bring the status back.
    act(() => shell.emit("shopify-progress", { step: "pictures", done: 10, total: 10 }));
    expect(status()).toBeNull();
  });

  it("shows a failed read and stays connected; the next read clears the failure", async () => {
    connected()
      .dialogGives("/home/t/Sold", "/home/t/Sold")
      .next("shopify_read", { fail: "That folder could not be opened." })
      .next("shopify_read", "hold");
    const { user, onRead } = mount(ShopifyScreen, {});
    await user.click(await screen.findByRole("button", { name: "Choose folder" }));
    expect(alertText()).toBe("That folder could not be opened.");
    expect(button("Choose folder").disabled).toBe(false);
    expect(onRead).not.toHaveBeenCalled();
    await user.click(button("Choose folder"));
    expect(alertText()).toBeNull();
  });

  it("forgets the store on Use a different store, also when the disconnect fails", async () => {
    const shell = connected().fail("shopify_disconnect", "The password store is locked.");
    const { user } = mount(ShopifyScreen, {});
    await user.click(await screen.findByRole("button", { name: "Use a different store" }));
    expect(shell.sent("shopify_disconnect")).toEqual([{}]);
    expect(field()).toBeTruthy();
    expect(alertText()).toBeNull();
  });
});

describe("the progress listener", () => {
  it("is removed when the screen goes away, also before its set-up has finished", async () => {
    const shell = notConnected();
    const { unmount } = mount(ShopifyScreen, {});
    await act(async () => {});
    expect(shell.listening("shopify-progress")).toBe(1);
    unmount();
    expect(shell.listening("shopify-progress")).toBe(0);

    shell.holdListens();
    const again = mount(ShopifyScreen, {});
    again.unmount();
    await act(async () => shell.releaseListens());
    expect(shell.listening("shopify-progress")).toBe(0);
  });
});
