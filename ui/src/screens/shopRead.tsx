// What the shop screens share: the read of a shop into a draft with its
// progress line, and ending a sign-in that waits for the browser.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke, listen, openDialog } from "../bridge";
import type { FolderView, ReadProgress } from "../types";
import { Actions, ErrorLine } from "./common";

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

function BackButton({ onBack }: { onBack: () => void }) {
  return (
    <button type="button" className="ghost" onClick={onBack}>
      Back
    </button>
  );
}

export interface ConnectFootProps {
  waiting: boolean;
  // The status line while the browser sign-in runs.
  waitText: string;
  error: string;
  onBack: () => void;
  connectLabel: string;
  canConnect: boolean;
  onConnect: () => void;
}

// The foot of a sign-in form: while the browser sign-in runs only Stop
// waiting and Back are offered.
export function ConnectFoot({ waiting, waitText, error, onBack, connectLabel, canConnect, onConnect }: ConnectFootProps) {
  return (
    <>
      {waiting && <StatusLine text={waitText} />}
      <ErrorLine text={error} />
      <Actions>
        <BackButton onBack={onBack} />
        {waiting ? (
          <button type="button" className="ghost" onClick={stopWaiting}>
            Stop waiting
          </button>
        ) : (
          <button type="button" className="primary" disabled={!canConnect} onClick={onConnect}>
            {connectLabel}
          </button>
        )}
      </Actions>
    </>
  );
}

export interface ReadFootProps {
  // The status line of the running read; null while none runs.
  progressText: string | null;
  error: string;
  onBack: () => void;
  // The button that changes what is read: another store, shop or file.
  change: { label: string; className: string; onClick: () => void };
  // What Choose folder reads while the read runs.
  bringing: string;
  canChoose: boolean;
  onChoose: () => void;
}

// The foot of a screen that reads a shop: while the read runs only Back is offered.
export function ReadFoot({ progressText, error, onBack, change, bringing, canChoose, onChoose }: ReadFootProps) {
  const reading = progressText !== null;
  return (
    <>
      {reading && <StatusLine text={progressText} />}
      <ErrorLine text={error} />
      <Actions>
        <BackButton onBack={onBack} />
        <button type="button" className={change.className} disabled={reading} onClick={change.onClick}>
          {change.label}
        </button>
        <button type="button" className="primary" disabled={reading || !canChoose} onClick={onChoose}>
          {reading ? bringing : "Choose folder"}
        </button>
      </Actions>
    </>
  );
}

// Stops the browser wait of either shop's connect. Its answer is not awaited:
// the pending connect then fails with the back end's sentence.
function stopWaiting() {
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
