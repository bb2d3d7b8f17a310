import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { STEPPER_STAGES, Stepper } from "./Stepper";
import type { Step } from "./types";

function items(step: Step) {
  render(<Stepper step={step} />);
  const list = screen.getByRole("list", { name: "Progress" });
  return within(list)
    .getAllByRole("listitem")
    .map((li) => ({
      state: li.className,
      dot: li.querySelector(".dot")!.textContent,
      label: li.querySelector(".label")!.textContent,
      current: li.getAttribute("aria-current"),
    }));
}

describe("Stepper", () => {
  it("names the five stages in order", () => {
    expect(STEPPER_STAGES.map((s) => s.label)).toEqual([
      "Sign in",
      "Your products",
      "Find them",
      "Check",
      "Upload",
    ]);
  });

  it.each<[Step, string[], string[]]>([
    ["signin", ["here", "", "", "", ""], ["1", "2", "3", "4", "5"]],
    ["source", ["done", "here", "", "", ""], ["✓", "2", "3", "4", "5"]],
    ["pick", ["done", "done", "here", "", ""], ["✓", "✓", "3", "4", "5"]],
    ["products", ["done", "done", "done", "here", ""], ["✓", "✓", "✓", "4", "5"]],
    ["check", ["done", "done", "done", "here", ""], ["✓", "✓", "✓", "4", "5"]],
    ["agree", ["done", "done", "done", "done", "here"], ["✓", "✓", "✓", "✓", "5"]],
    ["upload", ["done", "done", "done", "done", "here"], ["✓", "✓", "✓", "✓", "5"]],
  ])("on step %s", (step, states, dots) => {
    const shown = items(step);
    expect(shown.map((i) => i.state)).toEqual(states);
    expect(shown.map((i) => i.dot)).toEqual(dots);
    expect(shown.map((i) => i.current)).toEqual(states.map((s) => (s === "here" ? "step" : null)));
    expect(shown.map((i) => i.label)).toEqual(STEPPER_STAGES.map((s) => s.label));
  });
});
