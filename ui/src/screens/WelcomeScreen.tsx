import { Actions } from "./common";

export function WelcomeScreen({ onStart }: { onStart: () => void }) {
  return (
    <section className="screen welcome">
      <h1>Bring Your Products to Lessonfair</h1>
      <p className="lead">
        This app moves your teaching products, cover pictures and reviews into your Lessonfair
        store. It only uses files that are already on this computer.
      </p>
      <ul className="facts">
        <li>About five minutes of your time. The upload carries on by itself.</li>
        <li>If the internet drops or the computer sleeps, we pick up where we left off.</li>
        <li>Your products arrive as drafts. Nothing goes live until you publish it on Lessonfair.</li>
      </ul>
      <Actions>
        <button type="button" className="primary" onClick={onStart}>
          Get started
        </button>
      </Actions>
    </section>
  );
}
