import type { Step } from "./types";

export interface Stage {
  id: Step;
  label: string;
}

export const STEPPER_STAGES: readonly Stage[] = [
  { id: "signin", label: "Sign in" },
  { id: "source", label: "Your products" },
  { id: "pick", label: "Find them" },
  { id: "check", label: "Check" },
  { id: "upload", label: "Upload" },
];

// The stage a step shows as; the welcome has none.
export function stageOf(step: Step): Step | null {
  if (step === "welcome") return null;
  if (step === "products") return "check";
  if (step === "agree") return "upload";
  return step;
}

// Shows where the user is; its items do nothing when clicked.
export function Stepper({ step }: { step: Step }) {
  const here = STEPPER_STAGES.findIndex((s) => s.id === stageOf(step));
  return (
    <ol className="stepper" aria-label="Progress">
      {STEPPER_STAGES.map((stage, i) => {
        const state = i < here ? "done" : i === here ? "here" : undefined;
        return (
          <li key={stage.id} className={state} aria-current={i === here ? "step" : undefined}>
            <span className="dot">{i < here ? "✓" : i + 1}</span>
            <span className="label">{stage.label}</span>
          </li>
        );
      })}
    </ol>
  );
}
