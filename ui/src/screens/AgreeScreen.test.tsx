import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import type { GateKind, ReviewsGate } from "../types";
import { AgreeScreen, type AgreeScreenProps } from "./AgreeScreen";

const TERMS = "Import terms\n\nYou own these reviews.\nLast line";
const DECLINED = "You didn't agree to the import terms, so your reviews stay behind. Your products still upload.";

function gate(kind: GateKind, reviews = 5): ReviewsGate {
  return kind === "skipped"
    ? { gate: { kind, reason: "declined" }, reviews, text: TERMS, why: DECLINED }
    : { gate: { kind }, reviews, text: TERMS, why: null };
}

// Shows the screen as App does: a gate handed to onGate replaces the shown one.
function show(start: ReviewsGate) {
  const onBack = vi.fn();
  const onNext = vi.fn();
  const onGate = vi.fn();
  let rerender: (gate: ReviewsGate) => void = () => {};
  const props = (g: ReviewsGate): AgreeScreenProps => ({
    gate: g,
    onGate: (next) => {
      onGate(next);
      rerender(next);
    },
    onBack,
    onNext,
  });
  const view = render(<AgreeScreen {...props(start)} />);
  rerender = (g) => view.rerender(<AgreeScreen {...props(g)} />);
  return { user: userEvent.setup(), onBack, onNext, onGate };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const field = () => screen.getByLabelText("Type I agree to bring your reviews") as HTMLInputElement;

describe("a skipped gate", () => {
  it("explains why and uploads the products without sending anything", async () => {
    const shell = new FakeShell();
    const { user, onBack, onNext } = show(gate("skipped"));
    expect(heading()).toBe("Your Reviews Can't Come This Time");
    expect(document.querySelector(".lead")!.textContent).toBe(DECLINED);
    expect(screen.getByText(/^Your 5 reviews/).textContent).toBe(
      "Your 5 reviews stay in your export, so you can add them in a later upload.",
    );
    expect([...document.querySelectorAll(".actions button")].map((b) => [b.textContent, b.className])).toEqual([
      ["Back", "ghost"],
      ["Upload my products", "primary"],
    ]);
    await user.click(button("Upload my products"));
    await user.click(button("Back"));
    expect(onNext).toHaveBeenCalledOnce();
    expect(onBack).toHaveBeenCalledOnce();
    expect(shell.calls).toEqual([]);
  });

  it("says 1 review for one", () => {
    new FakeShell();
    show(gate("skipped", 1));
    expect(screen.getByText(/^Your 1 review stay/)).toBeTruthy();
  });
});

describe("the terms", () => {
  it("shows the terms line by line, the field and no Back", () => {
    new FakeShell();
    show(gate("must_ask", 1));
    expect(heading()).toBe("Bring Your 1 Review Too");
    expect(document.querySelector(".lead")!.textContent).toBe(
      "Lessonfair can import your reviews once you agree to these terms. Your products upload either way.",
    );
    const lines = [...document.querySelectorAll(".terms > p")].map((p) => p.textContent);
    expect(lines).toEqual(["Import terms", "", "You own these reviews.", "Last line"]);
    const label = document.querySelector("label.field-label")!;
    expect(label.querySelector("b")!.textContent).toBe("I agree");
    expect([field().id, field().className, field().getAttribute("autocomplete"), field().placeholder]).toEqual([
      "agree-words",
      "field",
      "off",
      "I agree",
    ]);
    expect([...document.querySelectorAll(".actions button")].map((b) => [b.textContent, b.className])).toEqual([
      ["Upload without reviews", "ghost"],
      ["Agree and continue", "primary"],
    ]);
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
  });

  it.each([
    ["", true],
    ["i agree", true],
    ["I agree.", true],
    ["I  agree", true],
    ["I agree", false],
    ["  I agree \t", false],
  ])("typed %j: Agree and continue disabled %s", async (typed, disabled) => {
    new FakeShell();
    const { user } = show(gate("must_ask"));
    if (typed) await user.type(field(), typed);
    expect(button("Agree and continue").disabled).toBe(disabled);
  });
});

describe("sending the agreement", () => {
  it.each(["I agree", "  I agree  "])("sends %j as typed and moves on when accepted", async (typed) => {
    const shell = new FakeShell().next("agree", "hold");
    const { user, onGate, onNext } = show(gate("must_ask"));
    await user.type(field(), typed);
    await user.click(button("Agree and continue"));
    expect(shell.sent("agree")).toEqual([{ typed }]);
    expect(button("Saving…").disabled).toBe(true);
    expect(button("Upload without reviews").disabled).toBe(true);
    await act(async () => shell.release("agree").resolve(gate("accepted")));
    expect(onGate).toHaveBeenCalledWith(gate("accepted"));
    expect(onNext).toHaveBeenCalledOnce();
  });

  it("stays and explains when the agreement could not be recorded", async () => {
    const why = "Lessonfair couldn't check or record your agreement just now, so your reviews stay behind. Try the upload again later to add them.";
    const answer: ReviewsGate = {
      gate: { kind: "skipped", reason: "agreement_check_unavailable" },
      reviews: 5,
      text: TERMS,
      why,
    };
    new FakeShell().answer("agree", answer);
    const { user, onGate, onNext } = show(gate("must_ask"));
    await user.type(field(), "I agree");
    await user.click(button("Agree and continue"));
    expect(onGate).toHaveBeenCalledWith(answer);
    expect(onNext).not.toHaveBeenCalled();
    expect(heading()).toBe("Your Reviews Can't Come This Time");
    expect(document.querySelector(".lead")!.textContent).toBe(why);
  });

  it("shows the terms again when the marketplace still asks", async () => {
    new FakeShell().answer("agree", gate("must_ask", 2));
    const { user, onNext } = show(gate("must_ask"));
    await user.type(field(), "I agree");
    await user.click(button("Agree and continue"));
    expect(onNext).not.toHaveBeenCalled();
    expect(heading()).toBe("Bring Your 2 Reviews Too");
    expect(field().value).toBe("I agree");
    expect(button("Agree and continue").disabled).toBe(false);
  });

  it("uploads without reviews by sending the empty text, whatever the answer", async () => {
    const shell = new FakeShell().answer("agree", gate("skipped"));
    const { user, onGate, onNext } = show(gate("must_ask"));
    await user.type(field(), "I agree");
    await user.click(button("Upload without reviews"));
    expect(shell.sent("agree")).toEqual([{ typed: "" }]);
    expect(onGate).toHaveBeenCalledWith(gate("skipped"));
    expect(onNext).toHaveBeenCalledOnce();
  });

  it("shows a failure above the buttons and keeps the gate and the typed text", async () => {
    const shell = new FakeShell().fail("agree", "Sign in again: your API key is not saved on this computer.");
    const { user, onGate, onNext } = show(gate("must_ask"));
    await user.type(field(), "I agree");
    await user.click(button("Agree and continue"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Sign in again: your API key is not saved on this computer.");
    expect(alert.nextElementSibling!.className).toBe("actions");
    expect(onGate).not.toHaveBeenCalled();
    expect(onNext).not.toHaveBeenCalled();
    expect(field().value).toBe("I agree");
    expect(button("Agree and continue").disabled).toBe(false);

    shell.next("agree", "hold");
    await user.click(button("Upload without reviews"));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
