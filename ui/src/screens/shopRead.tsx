// What the shop screens share: the read of a shop into a draft with its
// progress line, and ending a sign-in that waits for the browser.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke, listen, openDialog } from "../bridge";
import type { FolderView, ReadProgress } from "../types";

// The properties App gives every shop screen.
export interface ShopScreenProps {
  store: string | null;
  onBack: () => void;
  onRead: (view: FolderView) => void;
}

export function StatusLine({ text }: { text: string }) {
  return (
    <p className="quiet" role="status">
      {text}
    </p>
  );
}

// Stops the browser wait of either shop's connect. Its answer is not awaited:
// the pending connect then fails with the back end's sentence.
export function stopWaiting() {
  invoke("shopify_cancel", {}).catch(() => {});
}

export interface ShopRead {
  // The last progress of the running read; null while no read runs.
  progress: ReadProgress | null;
  error: string;
  setError: (text: string) => void;
  // Asks for the folder of the sold files and, on a choice, sends the read.
  read: (start: ReadProgress, send: (files: string) => Promise<FolderView>) => Promise<void>;
}

// A read that finishes after the screen went away still hands its view on,
// so App shows the products.
export function useShopRead(event: "etsy-progress" | "shopify-progress", onRead: (view: FolderView) => void): ShopRead {
  const [progress, setProgress] = useState<ReadProgress | null>(null);
  const [error, setError] = useState("");
  // An event that arrives after its read has answered must not bring the
  // progress line back.
  const reading = useRef(false);

  useEffect(() => {
    let gone = false;
    let stop: (() => void) | null = null;
    void listen(event, (payload) => {
      if (reading.current) setProgress(payload);
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [event]);

  const read = async (start: ReadProgress, send: (files: string) => Promise<FolderView>) => {
    let files: string | null;
    try {
      files = await openDialog({ directory: true });
    } catch (thrown) {
      setError(failureText(thrown));
      return;
    }
    if (files === null) return;
    setError("");
    reading.current = true;
    setProgress(start);
    try {
      onRead(await send(files));
    } catch (thrown) {
      setError(failureText(thrown));
    } finally {
      reading.current = false;
      setProgress(null);
    }
  };

  return { progress, error, setError, read };
}
