// The reviews agreement: the terms and the typed "I agree", or why the reviews
// cannot come this time. The products upload either way.
import { useState } from "react";
import { failureText, invoke } from "../bridge";
import { countLabel } from "../format";
import type { ReviewsGate } from "../types";
import { Actions, ErrorLine } from "./common";

export interface AgreeScreenProps {
  gate: ReviewsGate;
  onGate: (gate: ReviewsGate) => void;
  onBack: () => void;
  onNext: () => void;
}

const AGREE_WORDS = "I agree";

export function AgreeScreen({ gate, onGate, onBack, onNext }: AgreeScreenProps) {
  const [typed, setTyped] = useState("");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState("");

  if (gate.gate.kind === "skipped") {
    return (
      <section className="screen">
        <h1>Your Reviews Can't Come This Time</h1>
        <p className="lead">{gate.why}</p>
        <p>
          {"Your "}
          {countLabel(gate.reviews, "review")}
          {" stay in your export, so you can add them in a later upload."}
        </p>
        <Actions>
          <button type="button" className="ghost" onClick={onBack}>
            Back
          </button>
          <button type="button" className="primary" onClick={onNext}>
            Upload my products
          </button>
        </Actions>
      </section>
    );
  }

  // Without reviews the upload always follows; an agreement only when the
  // marketplace took it, else the answer's gate shows instead.
  const send = async (words: string, withoutReviews: boolean) => {
    setSaving(true);
    setFailure("");
    try {
      const answer = await invoke("agree", { typed: words });
      onGate(answer);
      if (withoutReviews || answer.gate.kind === "accepted") onNext();
    } catch (thrown) {
      setFailure(failureText(thrown));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="screen">
      <h1>
        {"Bring Your "}
        {countLabel(gate.reviews, "Review")}
        {" Too"}
      </h1>
      <p className="lead">
        Lessonfair can import your reviews once you agree to these terms. Your products upload either way.
      </p>
      <div className="terms">
        {gate.text.split("\n").map((line, i) => (
          <p key={i}>{line}</p>
        ))}
      </div>
      <label className="field-label" htmlFor="agree-words">
        {"Type "}
        <b>{AGREE_WORDS}</b>
        {" to bring your reviews"}
      </label>
      <input
        id="agree-words"
        className="field"
        autoComplete="off"
        placeholder={AGREE_WORDS}
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      <ErrorLine text={failure} />
      <Actions>
        <button type="button" className="ghost" disabled={saving} onClick={() => send("", true)}>
          Upload without reviews
        </button>
        <button
          type="button"
          className="primary"
          disabled={saving || typed.trim() !== AGREE_WORDS}
          onClick={() => send(typed, false)}
        >
          {saving ? "Saving…" : "Agree and continue"}
        </button>
      </Actions>
    </section>
  );
}
