// A stand-in for IntersectionObserver (jsdom has none): a test says which
// elements have come into view.
import { act } from "@testing-library/react";

type Callback = (entries: { isIntersecting: boolean; target: Element }[]) => void;

export class FakeIntersection {
  private watched = new Map<Element, Set<Callback>>();

  constructor() {
    const self = this;
    class Observer {
      private targets = new Set<Element>();
      constructor(private callback: Callback) {}
      observe(target: Element) {
        this.targets.add(target);
        const set = self.watched.get(target) ?? new Set();
        set.add(this.callback);
        self.watched.set(target, set);
      }
      disconnect() {
        for (const target of this.targets) self.watched.get(target)?.delete(this.callback);
        this.targets.clear();
      }
    }
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = Observer;
  }

  // How many observers watch the element now.
  watching(target: Element): number {
    return this.watched.get(target)?.size ?? 0;
  }

  async show(target: Element) {
    await act(async () => {
      for (const callback of [...(this.watched.get(target) ?? [])]) callback([{ isIntersecting: true, target }]);
    });
  }

  remove() {
    delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  }
}
