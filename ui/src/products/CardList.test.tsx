import { render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { product } from "../test/drafts";
import { CardList } from "./CardList";

const CARD_PX = 400;

beforeEach(() => {
  // jsdom lays nothing out: every list item is as tall as a card.
  vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.tagName === "LI" ? CARD_PX : 0;
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe("CardList", () => {
  it("puts only the cards near the window in the page and stands in for the rest", () => {
    const products = Array.from({ length: 200 }, (_, i) => product(`P${i}`));
    render(
      <CardList
        products={products}
        card={(p, slot) => (
          <li key={p.folder} className="card" data-index={slot.index} ref={slot.measure}>
            {p.folder}
          </li>
        )}
      />,
    );
    const drawn = [...document.querySelectorAll("li.card")].map((li) => li.textContent);
    expect(drawn.length).toBeGreaterThan(1);
    expect(drawn.length).toBeLessThan(20);
    expect(drawn[0]).toBe("P0");
    const list = document.querySelector("ul.cards") as HTMLElement;
    expect(parseFloat(list.style.paddingBottom)).toBeGreaterThan(150 * CARD_PX);
  });
});
