import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { FakeIntersection } from "../test/fakeIntersection";
import { FakeShell } from "../test/fakeShell";
import { CoverThumbnail, PictureCacheContext, type PictureCache } from "./CoverThumbnail";

let seen: FakeIntersection;
afterEach(() => seen.remove());

function setUp() {
  seen = new FakeIntersection();
  return new FakeShell();
}

const box = () => document.querySelector(".thumb")!;

describe("CoverThumbnail", () => {
  it("asks for the picture only once it comes into view, and only once", async () => {
    const shell = setUp().answer("picture", "data:image/jpeg;base64,AAA");
    const view = render(<CoverThumbnail root="/r" path="A/cover.png" alt="Cover of A" />);
    expect(shell.sent("picture")).toEqual([]);
    expect(box().textContent).toBe("");
    await seen.show(box());
    expect(shell.sent("picture")).toEqual([{ root: "/r", path: "A/cover.png" }]);
    const img = box().querySelector("img")!;
    expect([img.getAttribute("src"), img.getAttribute("alt")]).toEqual(["data:image/jpeg;base64,AAA", "Cover of A"]);
    expect(seen.watching(box())).toBe(0);
    view.rerender(<CoverThumbnail root="/r" path="A/cover.png" alt="Cover of A, renamed" />);
    await seen.show(box());
    expect(shell.sent("picture")).toHaveLength(1);
  });

  it("shows No cover without a path and sends nothing", async () => {
    const shell = setUp();
    render(<CoverThumbnail root="/r" path={null} alt="x" />);
    expect(box().textContent).toBe("No cover");
    await seen.show(box());
    expect(shell.sent("picture")).toEqual([]);
  });

  it("shows a failure as its own text", async () => {
    setUp().fail("picture", "could not read the picture (bad)");
    render(<CoverThumbnail root="/r" path="a.png" alt="x" />);
    await seen.show(box());
    expect(box().textContent).toBe("Can't show this picture");
  });

  it("drops an answer for an earlier path and one after the card went away", async () => {
    const shell = setUp().next("picture", "hold").next("picture", "hold").next("picture", "hold");
    const view = render(<CoverThumbnail root="/r" path="old.png" alt="x" />);
    await seen.show(box());
    view.rerender(<CoverThumbnail root="/r" path="new.png" alt="x" />);
    expect(box().textContent).toBe("");
    await seen.show(box());
    expect(shell.sent("picture")).toEqual([
      { root: "/r", path: "old.png" },
      { root: "/r", path: "new.png" },
    ]);
    await act(async () => shell.release("picture").resolve("data:old"));
    expect(box().querySelector("img")).toBeNull();
    await act(async () => shell.release("picture").resolve("data:new"));
    expect(box().querySelector("img")!.getAttribute("src")).toBe("data:new");

    view.rerender(<CoverThumbnail root="/r" path="third.png" alt="x" />);
    await seen.show(box());
    view.unmount();
    await act(async () => shell.release("picture").resolve("data:third"));
    expect(document.querySelector(".thumb")).toBeNull();
  });
});

describe("CoverThumbnail in an editor", () => {
  it("asks once per path across cards that leave the list and come back", async () => {
    const shell = setUp().answer("picture", "data:one");
    const cache: PictureCache = new Map();
    const shown = () => (
      <PictureCacheContext.Provider value={cache}>
        <CoverThumbnail root="/r" path="a.png" alt="x" />
      </PictureCacheContext.Provider>
    );
    const first = render(shown());
    await seen.show(box());
    first.unmount();
    render(shown());
    expect(box().querySelector("img")!.getAttribute("src")).toBe("data:one");
    await seen.show(box());
    expect(shell.sent("picture")).toHaveLength(1);
  });
});
