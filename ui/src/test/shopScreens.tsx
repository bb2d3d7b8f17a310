// What the shop screens' tests share: mounting a screen as App does (in
// strict mode, with its callbacks recorded) and reading what it shows.
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode, type ComponentType } from "react";
import { vi } from "vitest";
import type { ShopScreenProps } from "../screens/shopRead";
import type { FolderView } from "../types";

export const VIEW: FolderView = {
  draft: {
    root: "/home/t/Sold",
    store_name: "Maple Class",
    banner: null,
    default_price_cents: 0,
    products: [],
    skipped: [],
    source: "etsy",
    origin: null,
    reviews: [],
  },
  needs: [],
  grades: [],
  types: [],
  currency: null,
  notes: [],
};

export function mount<P extends ShopScreenProps>(Screen: ComponentType<P>, extra: Omit<P, keyof ShopScreenProps>) {
  const onBack = vi.fn();
  const onRead = vi.fn();
  const props = { store: "Maple Class", onBack, onRead, ...extra } as unknown as P;
  const view = render(
    <StrictMode>
      <Screen {...props} />
    </StrictMode>,
  );
  return { user: userEvent.setup(), onBack, onRead, unmount: view.unmount };
}

// The buttons of the actions row: text, class and whether disabled.
export function actions(): [string, string, boolean][] {
  return [...document.querySelectorAll<HTMLButtonElement>(".actions button")].map((b) => [
    b.textContent ?? "",
    b.className,
    b.disabled,
  ]);
}

export const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
export const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
export const lead = () => document.querySelector(".lead")!.textContent;
export const facts = () => [...document.querySelectorAll(".facts > li")].map((li) => li.textContent);
export const status = () => screen.queryByRole("status")?.textContent ?? null;
export const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
