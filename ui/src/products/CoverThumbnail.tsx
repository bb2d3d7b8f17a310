// A product's cover as a small picture. It asks the back end for the picture
// only once its box has come into view, once per path, and drops an answer
// that arrives after the path changed or the card went away.
import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";

export interface CoverThumbnailProps {
  root: string;
  path: string | null;
  alt: string;
}

// What came back for one root and path.
interface Loaded {
  key: string;
  picture: string | null;
  failed: boolean;
}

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
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  useEffect(() => {
    if (path === null || box.current === null) return;
    let live = true;
    const stop = whenVisible(box.current, () => {
      invoke("picture", { root, path }).then(
        (picture) => live && setLoaded({ key, picture, failed: false }),
        () => live && setLoaded({ key, picture: null, failed: true }),
      );
    });
    return () => {
      live = false;
      stop();
    };
  }, [root, path, key]);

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
