// The page's one way to the application shell: invoke a command, listen to
// an event, the native open dialog and opening a web address. Screens import
// these four functions only; tests replace the shell underneath with
// `useShell` so that no screen knows how the shell is reached.
import type {
  Account,
  CheckReport,
  EtsyStatus,
  FolderDraft,
  FolderView,
  Need,
  ReadProgress,
  ReviewImport,
  ReviewsGate,
  ShopifyStatus,
  SourcesReady,
  UploadFinished,
  UploadProgress,
} from "./types";

type NoArgs = Record<string, never>;

// Every command of the back end: its arguments and its answer.
export interface Commands {
  account: { args: NoArgs; answer: Account };
  sign_in: { args: { apiKey: string }; answer: Account };
  sign_out: { args: NoArgs; answer: null };
  subject_list: { args: NoArgs; answer: string[] };
  sources_ready: { args: NoArgs; answer: SourcesReady };
  check_folder: { args: { path: string }; answer: CheckReport };
  choose_subjects: { args: { chosen: Record<string, string> }; answer: CheckReport };
  scan_folder: { args: { path: string; store: string | null }; answer: FolderView };
  save_folder: { args: { draft: FolderDraft }; answer: Need[] };
  build_folder: { args: { draft: FolderDraft }; answer: CheckReport };
  relative_path: { args: { root: string; path: string }; answer: string };
  picture: { args: { root: string; path: string }; answer: string };
  reviews_gate: { args: NoArgs; answer: ReviewsGate };
  agree: { args: { typed: string }; answer: ReviewsGate };
  start_upload: { args: NoArgs; answer: null };
  pause_upload: { args: NoArgs; answer: null };
  is_uploading: { args: NoArgs; answer: boolean };
  shopify_status: { args: NoArgs; answer: ShopifyStatus };
  shopify_connect: { args: { shop: string }; answer: string };
  shopify_read: { args: { files: string; store: string | null }; answer: FolderView };
  shopify_reviews: { args: { draft: FolderDraft; path: string }; answer: ReviewImport };
  shopify_cancel: { args: NoArgs; answer: null };
  shopify_disconnect: { args: NoArgs; answer: null };
  etsy_status: { args: NoArgs; answer: EtsyStatus };
  etsy_connect: { args: NoArgs; answer: null };
  etsy_read: { args: { files: string; store: string | null }; answer: FolderView };
  etsy_read_csv: {
    args: { csv: string; files: string; store: string | null };
    answer: FolderView;
  };
  etsy_disconnect: { args: NoArgs; answer: null };
}

export type CommandName = keyof Commands;

// Payloads of the events the page listens to.
export interface Events {
  "upload-progress": UploadProgress;
  "upload-finished": UploadFinished;
  "etsy-progress": ReadProgress;
  "shopify-progress": ReadProgress;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// What a shell offers the page. A command that fails rejects with an Error
// whose message is the command's failure text, unchanged.
export interface Shell {
  invoke(command: string, args: object): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  openDialog(options: OpenDialogOptions): Promise<string | null>;
  openUrl(url: string): Promise<void>;
}

let shell: Shell | null = null;

// Puts a shell in place (tests pass a fake one); answers the one it replaced.
export function useShell(next: Shell | null): Shell | null {
  const before = shell;
  shell = next;
  return before;
}

function current(): Shell {
  if (shell === null) shell = webkitShell();
  return shell;
}

export function invoke<C extends CommandName>(
  command: C,
  args: Commands[C]["args"],
): Promise<Commands[C]["answer"]> {
  return current().invoke(command, args) as Promise<Commands[C]["answer"]>;
}

export function listen<E extends keyof Events>(
  event: E,
  handler: (payload: Events[E]) => void,
): Promise<() => void> {
  return current().listen(event, handler as (payload: unknown) => void);
}

export function openDialog(options: OpenDialogOptions): Promise<string | null> {
  return current().openDialog(options);
}

export function openUrl(url: string): Promise<void> {
  return current().openUrl(url);
}

// Turns whatever a failed call threw into the failure text to show.
export function failureText(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message;
  if (typeof thrown === "string") return thrown;
  return String(thrown);
}

// ---- The WebKitGTK shell ----------------------------------------------------
//
// The page posts JSON text to the script message handler `lf` and gets JSON
// text back (or an Error carrying the failure text); the shell delivers an
// event by calling `window.__lfEvent(name, payloadText)`. Key order does not
// survive postMessage, so only text crosses in either direction.

const HANDLER = "lf";
const EVENT_FUNCTION = "__lfEvent";

interface MessageHandler {
  postMessage(text: string): Promise<unknown>;
}

interface WebkitWindow {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  [EVENT_FUNCTION]?: (name: string, payload: unknown) => void;
}

function parseText(text: unknown): unknown {
  if (typeof text !== "string") return text ?? null;
  return text === "" ? null : JSON.parse(text);
}

export function webkitShell(win: Window = window): Shell {
  const w = win as unknown as WebkitWindow;
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  const post = async (message: object): Promise<unknown> => {
    const handler = w.webkit?.messageHandlers?.[HANDLER];
    if (!handler) throw new Error("This page is not running inside Lessonfair Uploader.");
    return parseText(await handler.postMessage(JSON.stringify(message)));
  };

  w[EVENT_FUNCTION] = (name: string, payload: unknown) => {
    const value = typeof payload === "string" ? safeParse(payload) : payload;
    for (const handler of listeners.get(name) ?? []) handler(value);
  };

  return {
    invoke: (command, args) => post({ kind: "invoke", command, args }),
    listen: async (event, handler) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => {
        listeners.get(event)?.delete(entry);
      };
    },
    openDialog: async (options) => {
      const answer = await post({ kind: "dialog", ...options });
      return typeof answer === "string" ? answer : null;
    },
    openUrl: async (url) => {
      await post({ kind: "open_url", url });
    },
  };
}

// The shell drops events sent before the page defines its event function, so
// the real shell is put in place as soon as this module loads.
if (typeof window !== "undefined") shell = webkitShell(window);

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
