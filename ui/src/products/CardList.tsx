// The editor's list of cards, windowed: only the cards near the visible part
// of the page are in the document, the rest stand in as padding of the
// list, so a draft of a thousand products opens and types as fast as a short
// one. The page itself scrolls; each card's height is measured once drawn.
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import type { ProductDraft } from "../types";

// A card as it is usually drawn, before it is measured.
const ESTIMATED_CARD_PX = 440;
// The cards drawn beyond each edge of the window.
const OVERSCAN = 4;
// The gap between cards in rem, as the list's style sets it.
const GAP_REM = 0.9;

// What a card needs to be measured: its place in the list and the callback
// for its list item.
export interface Slot {
  index: number;
  measure: (element: HTMLLIElement | null) => void;
}

export interface CardListProps {
  products: ProductDraft[];
  card: (p: ProductDraft, slot: Slot) => ReactNode;
}

function remPx(): number {
  return parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
}

export function CardList({ products, card }: CardListProps) {
  const list = useRef<HTMLUListElement>(null);
  // Where the list starts on the page: what lies above it can change height.
  const [top, setTop] = useState(0);
  useLayoutEffect(() => {
    if (list.current) setTop(list.current.getBoundingClientRect().top + window.scrollY);
  });

  const virtualizer = useWindowVirtualizer({
    count: products.length,
    estimateSize: () => ESTIMATED_CARD_PX,
    overscan: OVERSCAN,
    scrollMargin: top,
    gap: GAP_REM * remPx(),
    getItemKey: (index) => products[index].folder,
  });

  const items = virtualizer.getVirtualItems();
  const before = items.length > 0 ? items[0].start - top : 0;
  const after = items.length > 0 ? virtualizer.getTotalSize() - (items[items.length - 1].end - top) : 0;
  return (
    <ul className="cards" ref={list} style={{ paddingTop: before, paddingBottom: Math.max(0, after) }}>
      {items.map((item) => card(products[item.index], { index: item.index, measure: virtualizer.measureElement }))}
    </ul>
  );
}
