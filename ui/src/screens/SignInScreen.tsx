import { MARKETPLACE_URL, shortAddress } from "../settings";
import { Actions, ErrorLine } from "./common";

export interface SignInScreenProps {
  keyText: string;
  busy: boolean;
  error: string;
  onKeyText: (text: string) => void;
  onSignIn: () => void;
  onBack: () => void;
}

export function SignInScreen({ keyText, busy, error, onKeyText, onSignIn, onBack }: SignInScreenProps) {
  return (
    <section className="screen">
      <h1>Sign In With Your Lessonfair API Key</h1>
      <p className="lead">
        {"On "}
        {shortAddress(MARKETPLACE_URL)}
        {", click your picture at the top right, then "}
        <b>Advanced › API key</b>
        {", and copy your key. If you downloaded it earlier, it's in "}
        <b>lessonfair-api-key.txt</b>
        {" in your Downloads. Uploading needs a Paid plan. We keep the key in this computer's password store."}
      </p>
      <label className="field-label" htmlFor="api-key">
        Lessonfair API key
      </label>
      <input
        id="api-key"
        className="field"
        type="password"
        autoComplete="off"
        spellCheck={false}
        placeholder="Paste your API key"
        value={keyText}
        onChange={(e) => onKeyText(e.target.value)}
        onKeyDown={(e) => {
          // Enter also sends a blank key, so the back end's own sentence shows.
          if (e.key === "Enter" && !busy) onSignIn();
        }}
      />
      <ErrorLine text={error} />
      <Actions>
        <button type="button" className="ghost" onClick={onBack}>
          Back
        </button>
        <button
          type="button"
          className="primary"
          disabled={busy || keyText.trim() === ""}
          onClick={onSignIn}
        >
          {busy ? "Checking your key…" : "Sign in"}
        </button>
      </Actions>
    </section>
  );
}
