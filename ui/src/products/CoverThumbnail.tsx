// A product's cover as a small picture. It asks the back end for the picture
// only once its box has come into view, once per path, and drops an answer
// that arrives after the path changed or the card went away.
import { createContext, useContext, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";

export interface CoverThumbnailProps {
  root: string;
  path: string | null;
  alt: string;
}

// What came back for one root and path.
export interface Loaded {
  key: string;
  picture: string | null;
  failed: boolean;
}

// The pictures an editor has loaded, by root and path, so that a card that
// leaves the windowed list and comes back does not ask again.
export type PictureCache = Map<string, Loaded>;
export const PictureCacheContext = createContext<PictureCache | null>(null);

// Calls `show` once, the first time any part of `box` is inside the window.
// Without IntersectionObserver (never in the window's web view) it calls at once.
function whenVisible(box: Element, show: () => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    show();
    return () => {};
  }
  const observer = new IntersectionObserver((entries) => {
    if (!entries.some((entry) => entry.isIntersecting)) return;
    observer.disconnect();
    show();
  });
  observer.observe(box);
  return () => observer.disconnect();
}

export function CoverThumbnail({ root, path, alt }: CoverThumbnailProps) {
  const box = useRef<HTMLDivElement>(null);
  const key = `${root}\n${path ?? ""}`;
  const cache = useContext(PictureCacheContext);
  const [loaded, setLoaded] = useState<Loaded | null>(() => cache?.get(key) ?? null);

  useEffect(() => {
    if (path === null || box.current === null) return;
    const known = cache?.get(key);
    if (known) {
      setLoaded(known);
      return;
    }
    let live = true;
    const keep = (answer: Loaded) => {
      cache?.set(key, answer);
      if (live) setLoaded(answer);
    };
    const stop = whenVisible(box.current, () => {
      invoke("picture", { root, path }).then(
        (picture) => keep({ key, picture, failed: false }),
        () => keep({ key, picture: null, failed: true }),
      );
    });
    return () => {
      live = false;
      stop();
    };
  }, [root, path, key, cache]);

  // An answer for an earlier path is never shown.
  const current = loaded?.key === key ? loaded : null;
  let content = null;
  if (path === null) content = "No cover";
  else if (current?.picture) content = <img src={current.picture} alt={alt} />;
  else if (current?.failed) content = "Can't show this picture";
  return (
    <div className="thumb" ref={box}>
      {content}
    </div>
  );
}
