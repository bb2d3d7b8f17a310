// The editor's autosave: the draft goes out 400 ms after the last change,
// and saves land in order. At most one save is under way; a change made
// while one runs is sent, as the latest draft, once its answer is in, so an
// older draft is never written over a newer one.
import type { FolderDraft, Need } from "../types";

export const SAVE_DELAY_MS = 400;

export type SendSave = (draft: FolderDraft) => Promise<Need[]>;

export class DraftSaver {
  private latest: FolderDraft | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private again = false;
  private onNeeds: ((needs: Need[]) => void) | null;

  constructor(
    private readonly send: SendSave,
    onNeeds: (needs: Need[]) => void,
  ) {
    this.onNeeds = onNeeds;
  }

  // The draft changed (or was first shown): save it after a quiet spell.
  changed(draft: FolderDraft) {
    this.latest = draft;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.due(), SAVE_DELAY_MS);
  }

  // Sends a waiting save now (or as soon as the running one answers) and
  // stops reporting answers: the editor is going away.
  flush() {
    this.onNeeds = null;
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.due();
  }

  private due() {
    this.timer = null;
    if (this.running) this.again = true;
    else this.start();
  }

  private start() {
    const draft = this.latest;
    if (draft === null) return;
    this.running = true;
    // A failed save changes nothing: the next change tries again.
    this.send(draft)
      .then((needs) => this.onNeeds?.(needs), () => {})
      .finally(() => {
        this.running = false;
        if (this.again) {
          this.again = false;
          this.start();
        }
      });
  }
}
