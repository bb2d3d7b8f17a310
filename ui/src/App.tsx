// The top component: holds the step and everything later steps need, draws
// the frame and the first four screens, and mounts the rest. Answers are
// applied whenever they arrive, whatever is showing by then.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke, openDialog } from "./bridge";
import { Stepper } from "./Stepper";
import type { Account, CheckReport, FolderView, ReviewsGate, SourceId, SourcesReady, Step } from "./types";
import { PickScreen } from "./screens/PickScreen";
import { SignInScreen } from "./screens/SignInScreen";
import { SourceScreen } from "./screens/SourceScreen";
import { WelcomeScreen } from "./screens/WelcomeScreen";
import { AgreeScreen } from "./screens/AgreeScreen";
import { CheckScreen } from "./screens/CheckScreen";
import { UploadScreen } from "./screens/UploadScreen";
import { ProductsScreen } from "./screens/ProductsScreen";
import { ShopifyScreen } from "./screens/ShopifyScreen";
import { EtsyScreen } from "./screens/EtsyScreen";

export const PRODUCT_NAME = "Lessonfair Uploader";

const SIGNED_OUT: Account = { signed_in: false, stores: [] };

export default function App() {
  const [step, setStep] = useState<Step>("welcome");
  const [account, setAccount] = useState<Account | null>(null);
  const [keyText, setKeyText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [source, setSource] = useState<SourceId | null>(null);
  const [folder, setFolder] = useState("");
  const [report, setReport] = useState<CheckReport | null>(null);
  const [gate, setGate] = useState<ReviewsGate | null>(null);
  const [view, setView] = useState<FolderView | null>(null);
  const [subjects, setSubjects] = useState<string[]>([]);
  const [ready, setReady] = useState<SourcesReady>({ shopify: false, etsy: false });

  // Strict mode runs effects twice; the start-up commands go out once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    invoke("account", {}).then(setAccount, () => setAccount(SIGNED_OUT));
    invoke("subject_list", {}).then(setSubjects, () => {});
    invoke("sources_ready", {}).then(setReady, () => {});
  }, []);

  const signedIn = account?.signed_in === true;
  const firstStore = account && account.stores.length > 0 ? account.stores[0] : null;

  // Every step change empties the error first.
  const go = (next: Step) => {
    setError("");
    setStep(next);
  };

  // The pattern of the commands App starts itself: busy while under way, the
  // failure text shown unchanged on the screen that is showing.
  const run = async <T,>(send: () => Promise<T>, apply: (answer: T) => void) => {
    setBusy(true);
    setError("");
    try {
      const answer = await send();
      apply(answer);
    } catch (thrown) {
      setError(failureText(thrown));
    } finally {
      setBusy(false);
    }
  };

  const signIn = () =>
    run(
      () => invoke("sign_in", { apiKey: keyText }),
      (answer) => {
        setAccount(answer);
        setKeyText("");
        go("source");
      },
    );

  const signOut = () => {
    const done = () => {
      setAccount(SIGNED_OUT);
      go("signin");
    };
    invoke("sign_out", {}).then(done, done);
  };

  const checkFolder = (path: string) =>
    run(
      () => invoke("check_folder", { path }),
      (answer) => {
        setReport(answer);
        go("check");
      },
    );

  const scanFolder = (path: string) =>
    run(
      () => invoke("scan_folder", { path, store: firstStore }),
      (answer) => {
        setView(answer);
        go("products");
      },
    );

  const reviewsGate = () =>
    run(
      () => invoke("reviews_gate", {}),
      (answer) => {
        setGate(answer);
        go(answer.gate.kind === "must_ask" || answer.gate.kind === "skipped" ? "agree" : "upload");
      },
    );

  const chooseFolder = async () => {
    let path: string | null;
    try {
      path = await openDialog({ directory: true });
    } catch (thrown) {
      setError(failureText(thrown));
      return;
    }
    if (path === null) return;
    setFolder(path);
    if (source === "folder") void scanFolder(path);
    else void checkFolder(path);
  };

  const readView = (next: FolderView) => {
    setView(next);
    go("products");
  };

  const screen = () => {
    switch (step) {
      case "welcome":
        return <WelcomeScreen onStart={() => go(signedIn ? "source" : "signin")} />;
      case "signin":
        return (
          <SignInScreen
            keyText={keyText}
            busy={busy}
            error={error}
            onKeyText={setKeyText}
            onSignIn={signIn}
            onBack={() => go("welcome")}
          />
        );
      case "source":
        return <SourceScreen source={source} ready={ready} onPick={setSource} onNext={() => go("pick")} />;
      case "pick":
        if (source === "shopify")
          return <ShopifyScreen store={firstStore} onBack={() => go("source")} onRead={readView} />;
        if (source === "etsy")
          return (
            <EtsyScreen
              store={firstStore}
              connect={ready.etsy}
              onBack={() => go("source")}
              onRead={readView}
            />
          );
        if (source === "tpt" || source === "folder")
          return (
            <PickScreen
              source={source}
              busy={busy}
              error={error}
              onChoose={chooseFolder}
              onBack={() => go("source")}
            />
          );
        return null;
      case "products":
        return view ? (
          <ProductsScreen
            view={view}
            stores={account?.stores ?? []}
            subjects={subjects}
            onBack={() => go("pick")}
            onBuilt={(next) => {
              setReport(next);
              go("check");
            }}
            onDraft={(draft, needs) => setView((held) => (held ? { ...held, draft, needs } : held))}
          />
        ) : null;
      case "check":
        return report && source ? (
          <CheckScreen
            source={source}
            report={report}
            folder={folder}
            busy={busy}
            error={error}
            onReport={setReport}
            onBack={() => go(source === "tpt" ? "pick" : "products")}
            onRecheck={() => checkFolder(folder)}
            onNext={reviewsGate}
          />
        ) : null;
      case "agree":
        return gate ? (
          <AgreeScreen gate={gate} onGate={setGate} onBack={() => go("check")} onNext={() => go("upload")} />
        ) : null;
      case "upload":
        return (
          <UploadScreen
            totals={report ? report.totals : null}
            reviewsGoing={gate?.gate.kind === "accepted"}
            onBack={() => go("check")}
          />
        );
    }
  };

  return (
    <div className="shell">
      <header className="top">
        <div className="brand">
          <span className="mark" aria-hidden="true">
            {PRODUCT_NAME[0]}
          </span>
          <span className="name">{PRODUCT_NAME}</span>
        </div>
        {signedIn && (
          <div className="who">
            <span>{firstStore ?? "Signed in"}</span>
            <button type="button" className="link" onClick={signOut}>
              Sign out
            </button>
          </div>
        )}
      </header>
      {step !== "welcome" && <Stepper step={step} />}
      <main className="page">{screen()}</main>
    </div>
  );
}
