// A scripted stand-in for the application shell: records every call, answers
// commands from per-command scripts and lets a test hold an answer back.
import type { OpenDialogOptions, Shell } from "../bridge";
import { useShell } from "../bridge";

type Answer = { ok: true; value: unknown } | { ok: false; text: string };

export interface Pending {
  resolve: (value: unknown) => void;
  reject: (text: string) => void;
}

export class FakeShell implements Shell {
  calls: { command: string; args: object }[] = [];
  dialogs: OpenDialogOptions[] = [];
  opened: string[] = [];
  private scripts = new Map<string, (Answer | "hold")[]>();
  private held = new Map<string, Pending[]>();
  private fallback = new Map<string, Answer>();
  private dialogAnswers: (string | null)[] = [];
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  private holdingListens = false;
  private heldListens: (() => void)[] = [];
  // Every invoke ("invoke name") and listen request ("listen name"), in order.
  order: string[] = [];

  constructor() {
    useShell(this);
    this.answer("account", { signed_in: false, stores: [] });
    this.answer("subject_list", ["Math", "Science"]);
    this.answer("sources_ready", { shopify: false, etsy: false });
    this.answer("sign_out", null);
  }

  // The answer of every later call of the command.
  answer(command: string, value: unknown): this {
    this.fallback.set(command, { ok: true, value });
    return this;
  }

  fail(command: string, text: string): this {
    this.fallback.set(command, { ok: false, text });
    return this;
  }

  // The next call alone: answered, failed or held until `release`.
  next(command: string, answer: { value: unknown } | { fail: string } | "hold"): this {
    const list = this.scripts.get(command) ?? [];
    list.push(
      answer === "hold"
        ? "hold"
        : "fail" in answer
          ? { ok: false, text: answer.fail }
          : { ok: true, value: answer.value },
    );
    this.scripts.set(command, list);
    return this;
  }

  // The oldest held call of the command.
  release(command: string): Pending {
    const pending = this.held.get(command)?.shift();
    if (!pending) throw new Error(`no held call of ${command}`);
    return pending;
  }

  dialogGives(...paths: (string | null)[]): this {
    this.dialogAnswers.push(...paths);
    return this;
  }

  sent(command: string): object[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  names(): string[] {
    return this.calls.map((c) => c.command);
  }

  emit(event: string, payload: unknown) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  // How many handlers are set up for the event now.
  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  // Later listen requests wait, not yet set up, until `releaseListens`.
  holdListens(): this {
    this.holdingListens = true;
    return this;
  }

  releaseListens() {
    this.holdingListens = false;
    for (const setUp of this.heldListens.splice(0)) setUp();
  }

  invoke(command: string, args: object): Promise<unknown> {
    this.calls.push({ command, args });
    this.order.push(`invoke ${command}`);
    const scripted = this.scripts.get(command)?.shift();
    const answer = scripted ?? this.fallback.get(command);
    if (answer === "hold") {
      return new Promise((resolve, reject) => {
        const list = this.held.get(command) ?? [];
        list.push({ resolve, reject: (text) => reject(new Error(text)) });
        this.held.set(command, list);
      });
    }
    if (!answer) return Promise.reject(new Error(`Command ${command} not found`));
    return answer.ok ? Promise.resolve(answer.value) : Promise.reject(new Error(answer.text));
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    this.order.push(`listen ${event}`);
    const setUp = () => {
      let set = this.listeners.get(event);
      if (!set) this.listeners.set(event, (set = new Set()));
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    };
    if (!this.holdingListens) return Promise.resolve(setUp());
    return new Promise((resolve) => this.heldListens.push(() => resolve(setUp())));
  }

  async openDialog(options: OpenDialogOptions): Promise<string | null> {
    this.dialogs.push(options);
    return this.dialogAnswers.shift() ?? null;
  }

  async openUrl(url: string): Promise<void> {
    this.opened.push(url);
  }
}
