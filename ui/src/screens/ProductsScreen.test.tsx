import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PICTURE_FILTER, REVIEWS_FILE_FILTER } from "../products/tables";
import { draft, folderView, need, product } from "../test/drafts";
import { FakeShell } from "../test/fakeShell";
import type { FolderDraft, FolderView, Need } from "../types";
import { ProductsScreen, type ProductsScreenProps } from "./ProductsScreen";

// Testing Library lets fake timers run its own waits only when it sees
// Jest's: lend it Vitest's under that name.
const lent = globalThis as { jest?: unknown };
beforeEach(() => {
  vi.useFakeTimers();
  lent.jest = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) };
});
afterEach(() => {
  delete lent.jest;
  vi.useRealTimers();
});

const SUBJECTS = ["Math", "Science"];

function show(view: FolderView, over: Partial<ProductsScreenProps> = {}) {
  const props: ProductsScreenProps = {
    view,
    stores: ["Maple Class", "Second"],
    subjects: SUBJECTS,
    onBack: vi.fn(),
    onBuilt: vi.fn(),
    onDraft: vi.fn(),
    ...over,
  };
  const user = userEvent.setup({ delay: null });
  const rendered = render(<ProductsScreen {...props} />);
  return { user, props, ...rendered };
}

const saved = (shell: FakeShell) => shell.sent("save_folder").map((a) => (a as { draft: FolderDraft }).draft);
const next = () => screen.getByRole("button", { name: /^(Next|Getting your products ready…)$/ }) as HTMLButtonElement;
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("the screen's texts", () => {
  it("tells a folder draft where its products are and lists the skipped folders", () => {
    new FakeShell().answer("save_folder", []);
    show(folderView(draft([product("A")], { skipped: ["Notes", "Old/Drafts"] }), [], { notes: ["A read note."] }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Look Over Your Products");
    expect(document.querySelector(".lead")!.textContent).toBe(
      "We found 1 product in /home/t/Products. Check each one and fix anything marked in red. Your files stay where they are; nothing is moved or copied.",
    );
    expect(document.querySelector(".lead code")!.textContent).toBe("/home/t/Products");
    expect([...document.querySelectorAll("p.note-line")].map((p) => p.textContent)).toEqual(["A read note."]);
    expect(document.querySelector(".notes summary")!.textContent).toBe("We skipped 2 folders with nothing to sell in them");
    expect([...document.querySelectorAll(".notes code")].map((c) => c.textContent)).toEqual(["Notes", "Old/Drafts"]);
    expect(screen.getByRole("button", { name: "Choose a different folder" }).className).toBe("ghost");
    expect(document.querySelector(".panel h2")!.textContent).toBe("Set Up Your Store");
    expect(screen.queryByText("Bring Your Reviews")).toBeNull();
  });

  it("tells a shop draft about its shop and its currency", () => {
    new FakeShell().answer("save_folder", []);
    const products = [product("1", { include: false }), product("2")];
    show(folderView(draft(products, { source: "etsy", skipped: ["x"] }), [], { currency: "EUR" }));
    expect(document.querySelector(".lead")!.textContent).toBe(
      "We found 2 products in your Etsy shop and matched them to the files in /home/t/Products. Check each one and fix anything marked in red. Your files stay where they are.",
    );
    expect(document.querySelector("p.note-line")!.textContent).toBe(
      "Your Etsy prices are in EUR. Lessonfair prices are in US dollars, so check each price.",
    );
    expect(document.querySelector(".notes summary")!.textContent).toBe("We skipped 1 folder with nothing to sell in it");
    expect(document.querySelector(".folder-path")!.textContent).toBe("On Etsy: listing 1");
    expect(screen.getByRole("button", { name: "Back" })).toBeTruthy();
  });
});

describe("the store panel", () => {
  it("offers the account's stores, first naming a store that is not among them", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const { user, props } = show(folderView(draft([product("A")], { store_name: "Old Name" })));
    const store = screen.getByLabelText("Store") as HTMLSelectElement;
    expect([...store.options].map((o) => o.textContent)).toEqual(["Old Name", "Maple Class", "Second"]);
    expect(store.value).toBe("");
    await user.selectOptions(store, "Second");
    expect([...store.options].map((o) => o.textContent)).toEqual(["Maple Class", "Second"]);
    await wait(400);
    expect(saved(shell).at(-1)!.store_name).toBe("Second");
    expect(props.onDraft).toHaveBeenLastCalledWith(expect.objectContaining({ store_name: "Second" }), []);
  });

  it("reads Choose your store for a blank name and offers a text field without stores", () => {
    new FakeShell().answer("save_folder", []);
    const first = show(folderView(draft([product("A")], { store_name: "" })));
    expect((screen.getByLabelText("Store") as HTMLSelectElement).options[0].textContent).toBe("Choose your store");
    first.unmount();
    show(folderView(draft([product("A")], { store_name: "" })), { stores: [] });
    const field = screen.getByLabelText("Store") as HTMLInputElement;
    expect([field.tagName, field.placeholder]).toEqual(["INPUT", "Your store's name"]);
  });

  it("stores 0 for a cleared store-wide price and shows it in every product's placeholder", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const { user } = show(folderView(draft([product("A"), product("B")], { default_price_cents: 450 })));
    const price = screen.getByLabelText("Price for Every Product") as HTMLInputElement;
    expect(price.value).toBe("4.50");
    await user.clear(price);
    expect([...document.querySelectorAll<HTMLInputElement>(".card .money input")].map((i) => i.placeholder)).toEqual([
      "0.00",
      "0.00",
    ]);
    await user.type(price, "-2");
    await wait(400);
    expect(price.value).toBe("-2");
    expect(saved(shell).at(-1)!.default_price_cents).toBe(0);
  });

  it("picks a banner in the draft's root and stores it as relative_path answers", async () => {
    const shell = new FakeShell().answer("save_folder", []).answer("relative_path", "art/banner.png");
    shell.dialogGives("/home/t/Products/art/banner.png");
    const { user } = show(folderView(draft([product("A")])));
    await user.click(screen.getByRole("button", { name: "Choose a picture" }));
    await wait(0);
    expect(shell.dialogs).toEqual([{ directory: false, filters: PICTURE_FILTER, defaultPath: "/home/t/Products" }]);
    expect(shell.sent("relative_path")).toEqual([{ root: "/home/t/Products", path: "/home/t/Products/art/banner.png" }]);
    expect(screen.getByText("banner.png").className).toBe("quiet");
    await user.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.getByText("None")).toBeTruthy();
    await wait(400);
    expect(saved(shell).at(-1)!.banner).toBeNull();
  });
});

describe("the toolbar", () => {
  const products = [product("A", { subject: "" }), product("B", { subject: "Cooking" }), product("C", { subject: "", include: false }), product("D")];

  it("gives every included product without a known subject the chosen one", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const { user } = show(folderView(draft(products)));
    const setter = screen.getByLabelText("Subject for products without one") as HTMLSelectElement;
    expect(setter.options[0].textContent).toBe("Subject for the 2 without one");
    const use = screen.getByRole("button", { name: "Use It" }) as HTMLButtonElement;
    expect(use.disabled).toBe(true);
    await user.selectOptions(setter, "Science");
    await user.click(use);
    await wait(400);
    expect(saved(shell).at(-1)!.products.map((p) => p.subject)).toEqual(["Science", "Science", "", "Math"]);
    expect(screen.queryByLabelText("Subject for products without one")).toBeNull();
  });

  it("hides the subject setter for one product without a subject", () => {
    new FakeShell().answer("save_folder", []);
    show(folderView(draft([product("A", { subject: "" }), product("B")])));
    expect(screen.queryByLabelText("Subject for products without one")).toBeNull();
  });

  it("counts the products that need the teacher and can show only them", async () => {
    new FakeShell().answer("save_folder", []);
    const needs = [need("A", "subject"), need("B", "subject"), need("B", "cover")];
    const { user } = show(folderView(draft(products), needs));
    expect(document.querySelector(".need-count")!.textContent).toBe("2 products need you");
    await user.click(screen.getByLabelText(/Show only these/));
    expect([...document.querySelectorAll(".card .title-field")].map((i) => (i as HTMLInputElement).value)).toEqual([
      "Title of A",
      "Title of B",
    ]);
  });

  it("reads how many included products are ready once nothing is needed", () => {
    new FakeShell().answer("save_folder", []);
    show(folderView(draft([product("A", { include: false })])));
    expect(document.querySelector(".ok-count")!.textContent).toBe("0 products are ready");
    expect(next().disabled).toBe(true);
  });
});

describe("the autosave", () => {
  it("saves once after the screen is shown and once after a burst of typing, answering needs", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const { user, props } = show(folderView(draft([product("A")])));
    await wait(400);
    expect(saved(shell)).toHaveLength(1);
    const found: Need[] = [need("A", "title", "Type a name for this product.")];
    shell.answer("save_folder", found);
    const title = screen.getByLabelText("Title");
    await user.clear(title);
    await wait(399);
    expect(saved(shell)).toHaveLength(1);
    await wait(1);
    expect(saved(shell).map((d) => d.products[0].title)).toEqual(["Title of A", ""]);
    expect(title.className).toBe("field plain title-field bad");
    expect(document.querySelector(".needs-list")!.textContent).toBe("Type a name for this product.");
    expect(props.onDraft).toHaveBeenLastCalledWith(expect.objectContaining({ store_name: "Maple Class" }), found);
    expect(next().disabled).toBe(true);
  });

  it("keeps one save under way and sends the latest draft after it", async () => {
    const shell = new FakeShell().next("save_folder", "hold").answer("save_folder", []);
    const { user } = show(folderView(draft([product("A")])));
    await wait(400);
    await user.type(screen.getByLabelText("Title"), "1");
    await wait(400);
    await user.type(screen.getByLabelText("Title"), "2");
    await wait(400);
    expect(saved(shell)).toHaveLength(1);
    await act(async () => shell.release("save_folder").resolve([]));
    expect(saved(shell).map((d) => d.products[0].title)).toEqual(["Title of A", "Title of A12"]);
  });

  it("sends an edit made just before leaving at once", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const { user, unmount, props } = show(folderView(draft([product("A")])));
    await wait(400);
    await user.type(screen.getByLabelText("Title"), "!");
    await user.click(screen.getByRole("button", { name: "Choose a different folder" }));
    expect(props.onBack).toHaveBeenCalledOnce();
    unmount();
    expect(saved(shell).map((d) => d.products[0].title)).toEqual(["Title of A", "Title of A!"]);
    await wait(1000);
    expect(saved(shell)).toHaveLength(2);
  });

  it("hides a product's needs at once when it is left out and counts it once the save answers", async () => {
    const shell = new FakeShell().answer("save_folder", []).next("save_folder", "hold");
    const { user } = show(folderView(draft([product("A", { cover: null }), product("B")]), [need("A", "cover")]));
    expect(document.querySelector(".need-count")!.textContent).toBe("1 product needs you");
    await user.click(screen.getAllByLabelText(/Bring this product/)[0]);
    expect(document.querySelector(".needs-list")).toBeNull();
    expect(document.querySelector(".card")!.className).toBe("card left-out");
    expect(document.querySelector(".need-count")!.textContent).toBe("1 product needs you");
    await wait(400);
    expect((saved(shell)[0].products[0]).include).toBe(false);
    await act(async () => shell.release("save_folder").resolve([]));
    expect(document.querySelector(".ok-count")!.textContent).toBe("1 product is ready");
  });

  it("keeps the needs it had when a save fails", async () => {
    const shell = new FakeShell().fail("save_folder", "could not save your changes (disk full)");
    show(folderView(draft([product("A", { cover: null })]), [need("A", "cover", "Choose a cover picture.")]));
    await wait(400);
    expect(saved(shell)).toHaveLength(1);
    expect(document.querySelector(".needs-list")!.textContent).toBe("Choose a cover picture.");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("Next", () => {
  it.each<[string, Partial<FolderDraft>, Need[]]>([
    ["a product needs something", {}, [need("A", "file")]],
    ["no product is included", { products: [product("A", { include: false })] }, []],
    ["the store name is blank", { store_name: "  " }, []],
  ])("stays disabled while %s", (_, over, needs) => {
    new FakeShell().answer("save_folder", needs);
    show(folderView(draft([product("A")], over), needs));
    expect(next().disabled).toBe(true);
  });

  it("builds the draft as it is and hands on the report", async () => {
    const report = { kind: "set", parts: 1, totals: {}, issues: [], notes: [], subjects: [] };
    const shell = new FakeShell().answer("save_folder", []).next("build_folder", "hold");
    const { user, props } = show(folderView(draft([product("A")])));
    await user.type(screen.getByLabelText("Title"), "!");
    await user.click(next());
    expect(next().textContent).toBe("Getting your products ready…");
    expect(next().disabled).toBe(true);
    expect((shell.sent("build_folder")[0] as { draft: FolderDraft }).draft.products[0].title).toBe("Title of A!");
    await act(async () => shell.release("build_folder").resolve(report));
    expect(props.onBuilt).toHaveBeenCalledWith(report);
    expect(next().textContent).toBe("Next");
  });

  it("shows a failed build's text unchanged and stays", async () => {
    new FakeShell().answer("save_folder", []).fail("build_folder", "Title of A: Choose a cover picture.");
    const { user, props } = show(folderView(draft([product("A")])));
    await user.click(next());
    await wait(0);
    expect(screen.getByRole("alert").textContent).toBe("Title of A: Choose a cover picture.");
    expect(props.onBuilt).not.toHaveBeenCalled();
    expect(next().disabled).toBe(false);
  });
});

describe("the reviews of a Shopify draft", () => {
  const shopify = () => folderView(draft([product("fraction-strips")], { source: "shopify" }));

  it("reads a reviews file into the draft and says what came of it", async () => {
    const shell = new FakeShell().answer("save_folder", []);
    const imported = { draft: { ...shopify().draft, reviews: [{ source_id: "fraction-strips" }, { source_id: "fraction-strips" }] }, added: 2, unmatched: 1, notes: ["Row 4 has no rating, so it stays behind."] };
    shell.answer("shopify_reviews", imported);
    shell.dialogGives("/home/t/reviews.csv");
    const { user } = show(shopify());
    expect(screen.getByText(/^Shopify keeps reviews/).textContent).toBe(
      "Shopify keeps reviews in a reviews app. In Judge.me, open Settings › Import/Export and export your reviews, then choose that file here. Reviewers' emails are never brought.",
    );
    expect(screen.getByText("No reviews yet")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Choose the reviews file" }));
    await wait(0);
    expect(shell.dialogs).toEqual([{ directory: false, filters: REVIEWS_FILE_FILTER }]);
    expect(shell.sent("shopify_reviews")).toEqual([{ draft: shopify().draft, path: "/home/t/reviews.csv" }]);
    expect(screen.getByText("2 reviews ready")).toBeTruthy();
    expect([...document.querySelectorAll(".panel > .hint")].map((p) => p.textContent)).toEqual([
      "We found 2 reviews for your products.",
      "1 review is for products that aren't in your Shopify store anymore, so it stays behind.",
      "Row 4 has no rating, so it stays behind.",
    ]);
    await user.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.getByText("No reviews yet")).toBeTruthy();
    expect(document.querySelectorAll(".panel > .hint")).toHaveLength(0);
    await wait(400);
    expect(saved(shell).at(-1)!.reviews).toEqual([]);
  });

  it("shows a refused file's text and keeps the draft", async () => {
    const text = "That file doesn't look like a reviews export. It needs rating, body, and product_id or product_handle columns.";
    const shell = new FakeShell().answer("save_folder", []).fail("shopify_reviews", text);
    shell.dialogGives("/home/t/other.csv");
    const { user } = show(shopify());
    await user.click(screen.getByRole("button", { name: "Choose the reviews file" }));
    await wait(0);
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(screen.getByText("No reviews yet")).toBeTruthy();
  });
});
