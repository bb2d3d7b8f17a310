import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { useState } from "react";
import type { DialogFilter } from "../bridge";
import { GRADES, need, product, TYPES } from "../test/drafts";
import type { Need, ProductDraft } from "../types";
import { placeText } from "./cardText";
import { ProductCard, type ProductCardProps } from "./ProductCard";
import { PICTURE_FILTER, SOLD_FILE_FILTER } from "./tables";

// A card over a product that follows its own edits, as the editor does.
function show(p: ProductDraft, over: Partial<ProductCardProps> = {}) {
  const changes: Partial<ProductDraft>[] = [];
  const pick = vi.fn<(filters: DialogFilter[]) => Promise<string | null>>(async () => null);
  function Host() {
    const [current, setCurrent] = useState(p);
    return (
      <ul>
        <ProductCard
          p={current}
          root="/r"
          needs={[]}
          subjects={["Math", "Science"]}
          types={TYPES}
          grades={GRADES}
          defaultPrice={300}
          onChange={(c) => {
            changes.push(c);
            setCurrent((before) => ({ ...before, ...c }));
          }}
          pick={pick}
          shop={null}
          {...over}
        />
      </ul>
    );
  }
  render(<Host />);
  return { user: userEvent.setup(), changes, pick };
}

const options = (label: string) =>
  [...(screen.getByLabelText(label) as HTMLSelectElement).options].map((o) => o.textContent);
const card = () => document.querySelector("li.card")!;

describe("the place line", () => {
  it.each([
    [".", null, "This folder"],
    ["Math/Fractions", null, "Math/Fractions"],
    ["row-7", "Etsy", "On Etsy: row 7 of your listings file"],
    ["123", "Etsy", "On Etsy: listing 123"],
    ["fraction-strips", "Shopify", "On Shopify: fraction-strips"],
  ])("of folder %j from %j reads %j", (folder, shop, text) => {
    expect(placeText(folder, shop)).toBe(text);
  });
});

describe("ProductCard", () => {
  it("names its fields by the product's id and shows its lines", () => {
    show(
      product("Math/Fractions", {
        source_id: "fractions",
        note: "Two files looked alike.",
        previews: ["a.png"],
        preview_pdf: "x/sample.pdf",
        preview_video: "v/clip.mp4",
      }),
    );
    expect(card().id).toBe("p-fractions");
    expect((document.getElementById("p-fractions-title") as HTMLInputElement).value).toBe("Title of Math/Fractions");
    expect(screen.getByLabelText("Title").id).toBe("p-fractions-title");
    expect(document.querySelector(".folder-path")!.getAttribute("title")).toBe("Math/Fractions");
    expect(document.querySelector(".note-line.small")!.textContent).toBe("Two files looked alike.");
    expect(document.querySelector("p.quiet.small")!.textContent).toBe(
      "1 preview picture · preview PDF sample.pdf · preview video clip.mp4",
    );
    expect((screen.getByLabelText("Price") as HTMLInputElement).placeholder).toBe("3.00");
  });

  it("marks what the product needs, and hides it all while left out", () => {
    const needs: Need[] = [need("A", "title", "Type a name for this product."), need("A", "cover", "Choose a cover picture.")];
    const { rerender } = render(
      <ul>
        <ProductCard p={product("A", { cover: null })} root="/r" needs={needs} subjects={[]} types={TYPES} grades={GRADES}
          defaultPrice={0} onChange={() => {}} pick={async () => null} shop={null} />
      </ul>,
    );
    expect(card().className).toBe("card needs");
    expect(screen.getByLabelText("Title").className).toBe("field plain title-field bad");
    expect(screen.getByLabelText("Cover picture").className).toBe("field select compact bad");
    expect(screen.getByLabelText("File You Sell").className).toBe("field select");
    expect([...document.querySelectorAll(".needs-list li")].map((li) => li.textContent)).toEqual([
      "Type a name for this product.",
      "Choose a cover picture.",
    ]);
    rerender(
      <ul>
        <ProductCard p={product("A", { cover: null, include: false })} root="/r" needs={needs} subjects={[]} types={TYPES}
          grades={GRADES} defaultPrice={0} onChange={() => {}} pick={async () => null} shop={null} />
      </ul>,
    );
    expect(card().className).toBe("card left-out");
    expect(document.querySelector(".needs-list")).toBeNull();
  });

  it("keeps a typed price as typed and stores what it reads", async () => {
    const { user, changes } = show(product("A", { price_cents: 250 }));
    const price = screen.getByLabelText("Price") as HTMLInputElement;
    expect(price.value).toBe("2.50");
    await user.clear(price);
    await user.type(price, "$1,234.5");
    expect(price.value).toBe("$1,234.5");
    await user.type(price, "x");
    expect(price.value).toBe("$1,234.5x");
    const prices = changes.map((c) => c.price_cents);
    expect(prices[0]).toBeNull();
    expect(prices.at(-1)).toBe(123450);
    expect(prices).not.toContain(undefined);
  });

  it("chooses a cover from the list or from disk and takes it out of the previews", async () => {
    const p = product("A", {
      cover: null,
      pictures: ["A/one.png", "A/two.png"],
      previews: ["A/one.png", "A/two.png"],
    });
    const { user, changes, pick } = show(p);
    expect(options("Cover picture")).toEqual(["Choose a cover", "one.png", "two.png", "Choose a picture…"]);
    await user.selectOptions(screen.getByLabelText("Cover picture"), "two.png");
    expect(changes.at(-1)).toEqual({ cover: "A/two.png", previews: ["A/one.png"] });
    expect(options("Cover picture")).toEqual(["one.png", "two.png", "Choose a picture…"]);

    pick.mockResolvedValueOnce("/elsewhere/big.png");
    await user.selectOptions(screen.getByLabelText("Cover picture"), "Choose a picture…");
    expect(pick).toHaveBeenCalledWith(PICTURE_FILTER);
    expect(changes.at(-1)).toEqual({ cover: "/elsewhere/big.png", previews: ["A/one.png"] });
    expect(options("Cover picture")).toEqual(["one.png", "two.png", "big.png", "Choose a picture…"]);
    expect((screen.getByLabelText("Cover picture") as HTMLSelectElement).value).toBe("/elsewhere/big.png");

    // A closed dialog changes nothing.
    const before = changes.length;
    await user.selectOptions(screen.getByLabelText("Cover picture"), "Choose a picture…");
    expect(changes).toHaveLength(before);
    expect((screen.getByLabelText("Cover picture") as HTMLSelectElement).value).toBe("/elsewhere/big.png");
  });

  it("labels the sold files and includes a left-out product whose file comes from disk", async () => {
    const choices = [
      { path: "A/v2/sheet.pdf", size: 2_450_000, modified: 0 },
      { path: "A/v1/sheet.pdf", size: 0, modified: 0 },
    ];
    const { user, changes, pick } = show(product("A", { include: false, sold_file: null, sold_choices: choices }));
    expect(options("File You Sell")).toEqual([
      "Choose the file you sell",
      "sheet.pdf · 2.5 MB (newest)",
      "sheet.pdf · 1 KB",
      "Choose a file…",
    ]);
    await user.selectOptions(screen.getByLabelText("File You Sell"), "sheet.pdf · 1 KB");
    expect(changes.at(-1)).toEqual({ sold_file: "A/v1/sheet.pdf" });
    pick.mockResolvedValueOnce("/home/t/other.zip");
    await user.selectOptions(screen.getByLabelText("File You Sell"), "Choose a file…");
    expect(pick).toHaveBeenCalledWith(SOLD_FILE_FILTER);
    expect(changes.at(-1)).toEqual({ sold_file: "/home/t/other.zip", include: true });
    expect((screen.getByLabelText(/Bring this product/) as HTMLInputElement).checked).toBe(true);
    expect(options("File You Sell").slice(-2)).toEqual(["other.zip", "Choose a file…"]);
  });

  it("marks the first of several files as the best match in a shop", () => {
    show(product("A"), {
      shop: "Shopify",
      p: product("A", {
        sold_choices: [
          { path: "a.pdf", size: 1, modified: 1_700_000_000 },
          { path: "b.pdf", size: 1, modified: 0 },
        ],
      }),
    });
    expect(options("File You Sell")[0]).toMatch(/^a\.pdf · 1 KB · edited .+2023 \(best match\)$/);
  });

  it("keeps grades in click order and shows every grade after More", async () => {
    const { user, changes } = show(product("A"));
    const chips = () => [...document.querySelectorAll(".grades .chip")].map((c) => c.textContent);
    expect(chips()).toEqual(["Pre-K", "K", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"]);
    await user.click(screen.getByRole("button", { name: "3" }));
    await user.click(screen.getByRole("button", { name: "Pre-K" }));
    await user.click(screen.getByRole("button", { name: "1" }));
    await user.click(screen.getByRole("button", { name: "3" }));
    expect(changes.at(-1)).toEqual({ grades: ["PREK", "1"] });
    expect(screen.getByRole("button", { name: "Pre-K" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Pre-K" }).className).toBe("chip on");
    await user.click(screen.getByRole("button", { name: "More" }));
    expect(chips()).toHaveLength(22);
    expect(chips().slice(14)).toEqual(["College", "Undergraduate", "Graduate", "Higher Ed", "Adult", "Homeschool", "Staff", "Not Grade Specific"]);
    expect(screen.queryByRole("button", { name: "More" })).toBeNull();
  });

  it("shows every grade from the start for a product with an uncommon one", () => {
    show(product("A", { grades: ["ADULT"] }));
    expect(document.querySelectorAll(".grades .chip")).toHaveLength(22);
    expect(screen.queryByRole("button", { name: "More" })).toBeNull();
  });

  it("maps the first type to none and keeps subjects to the known ones", async () => {
    const { user, changes } = show(product("A", { resource_type: "Worksheets", subject: "Cooking", subject_folder: "Kitchen" }));
    expect(options("Type")).toEqual(["Digital Download", "Worksheets", "Task Cards", "Other"]);
    await user.selectOptions(screen.getByLabelText("Type"), "Digital Download");
    expect(changes.at(-1)).toEqual({ resource_type: null });
    await user.selectOptions(screen.getByLabelText("Type"), "Other");
    expect(changes.at(-1)).toEqual({ resource_type: "Other" });
    expect(options("Subject")).toEqual(["Choose (folder: Kitchen)", "Math", "Science"]);
    expect((screen.getByLabelText("Subject") as HTMLSelectElement).value).toBe("");
    await user.selectOptions(screen.getByLabelText("Subject"), "Science");
    expect(changes.at(-1)).toEqual({ subject: "Science" });
  });

  it("shows texts from files as text, never as markup", async () => {
    const markup = '<img src=x onerror="alert(1)"><b>bold</b>';
    const { user, changes } = show(product("A", { title: markup, description: markup, note: markup }));
    expect(document.querySelector("li.card b, li.card img[src=x]")).toBeNull();
    expect(document.querySelector(".note-line")!.textContent).toBe(markup);
    expect((screen.getByLabelText("Description") as HTMLTextAreaElement).value).toBe(markup);
    await user.click(within(card() as HTMLElement).getByText("Edit the Description"));
    await user.type(screen.getByLabelText("Description"), "!");
    expect(changes.at(-1)).toEqual({ description: `${markup}!` });
  });
});
