// Starts, follows, pauses and resumes the upload, and shows the finish. The
// upload itself runs in the back end; this screen learns of it only through
// the "upload-progress" and "upload-finished" events.
import { useEffect, useRef, useState } from "react";
import { failureText, invoke, listen, openUrl } from "../bridge";
import { countLabel, formatBytes, groupDigits } from "../format";
import { MARKETPLACE_URL } from "../settings";
import type { CheckTotals, UploadFinished, UploadOutcome, UploadProgress } from "../types";
import { Actions, ErrorLine } from "./common";

export interface UploadScreenProps {
  totals: CheckTotals | null;
  reviewsGoing: boolean;
  onBack: () => void;
}

// The whole percent of bytes done, at most 100.
export function percentDone(progress: UploadProgress | null): number {
  if (!progress || progress.total_bytes === 0) return 0;
  return Math.min(100, Math.trunc((progress.done_bytes / progress.total_bytes) * 100));
}

function created(outcome: UploadOutcome | null | undefined, target: string): number {
  let sum = 0;
  for (const part of outcome?.parts ?? []) sum += part.summary?.[target]?.created ?? 0;
  return sum;
}

function Finish({ outcome }: { outcome: UploadOutcome | null | undefined }) {
  const notes = outcome?.notes ?? [];
  return (
    <section className="screen">
      <h1>Your Products Are on Lessonfair</h1>
      <p className="lead">
        {countLabel(created(outcome, "resources"), "product")}
        {", "}
        {countLabel(created(outcome, "bundles"), "bundle")}
        {" and "}
        {countLabel(created(outcome, "reviews"), "review")}
        {" arrived as drafts. Open your store on Lessonfair to look them over and publish."}
      </p>
      {notes.length > 0 && (
        <details className="notes">
          <summary>{`${countLabel(notes.length, "note")} from the upload`}</summary>
          <ul>
            {notes.map((note, i) => (
              <li key={i}>{note}</li>
            ))}
          </ul>
        </details>
      )}
      <Actions>
        <button type="button" className="primary" onClick={() => openUrl(MARKETPLACE_URL).catch(() => {})}>
          Open Lessonfair
        </button>
      </Actions>
    </section>
  );
}

function ProgressBlock({ progress, uploading }: { progress: UploadProgress | null; uploading: boolean }) {
  const percent = percentDone(progress);
  return (
    <div className="progress-block" aria-live="polite">
      <div className="bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <span style={{ width: `${percent}%` }} />
      </div>
      <div className="bar-meta">
        <span>{`${percent}%`}</span>
        {progress && (
          <span>
            {`${formatBytes(progress.done_bytes)} of ${formatBytes(progress.total_bytes)} · `}
            {`${groupDigits(progress.done_files)} of ${countLabel(progress.total_files, "file")}`}
          </span>
        )}
      </div>
      {progress?.phase === "waiting" && <p className="waiting">{progress.message}</p>}
      {progress?.phase === "checking" && <p className="quiet">{progress.message}</p>}
      {uploading && progress?.file && <p className="quiet file-name">{`Sending ${progress.file}`}</p>}
    </div>
  );
}

function FailureBox({ finished }: { finished: UploadFinished }) {
  const [open, setOpen] = useState(false);
  const failures = finished.outcome?.failures ?? [];
  return (
    <div className="error" role="alert">
      <p className="pre">{finished.message}</p>
      {failures.length > 0 && (
        <>
          <button type="button" className="link small" onClick={() => setOpen(!open)}>
            {open ? "Hide details" : "Show details"}
          </button>
          {open && <code className="detail">{failures.join("\n")}</code>}
        </>
      )}
    </div>
  );
}

export function UploadScreen({ totals, reviewsGoing, onBack }: UploadScreenProps) {
  const [progress, setProgress] = useState<UploadProgress | null>(null);
  const [finished, setFinished] = useState<UploadFinished | null>(null);
  const [uploading, setUploading] = useState(false);
  const [failure, setFailure] = useState("");
  // Counts "upload-finished" events: an answer that says the upload runs is
  // stale when a run has ended since it was asked for.
  const ends = useRef(0);

  useEffect(() => {
    let shown = true;
    const stops: (() => void)[] = [];
    // A listener whose set-up answers after the screen has gone stops at once.
    const keep = (stop: () => void) => {
      if (shown) stops.push(stop);
      else stop();
    };
    const listening = [
      listen("upload-progress", (payload) => setProgress(payload)).then(keep),
      listen("upload-finished", (payload) => {
        ends.current += 1;
        setFinished(payload);
        setUploading(false);
      }).then(keep),
    ];
    // Asked only once both listeners are in, so no end of a run goes unseen.
    void Promise.allSettled(listening).then(() => {
      if (!shown) return;
      const endsBefore = ends.current;
      invoke("is_uploading", {}).then(
        (answer) => {
          if (shown && ends.current === endsBefore) setUploading(answer);
        },
        () => {},
      );
    });
    return () => {
      shown = false;
      for (const stop of stops.splice(0)) stop();
    };
  }, []);

  if (finished?.phase === "done") return <Finish outcome={finished.outcome} />;

  const start = async () => {
    setFailure("");
    setFinished(null);
    const endsBefore = ends.current;
    try {
      await invoke("start_upload", {});
      if (ends.current === endsBefore) setUploading(true);
    } catch (thrown) {
      setFailure(failureText(thrown));
    }
  };

  const pause = () => {
    invoke("pause_upload", {}).catch(() => {});
  };

  const phase = finished ? finished.phase : progress?.phase;
  const heading = uploading ? "Uploading Your Products" : phase === "paused" ? "Upload Paused" : "Start Your Upload";

  let lead = "";
  if (uploading) {
    lead = "You can keep using your computer. If the internet drops or the computer sleeps, we carry on from where we stopped.";
  } else if (totals) {
    lead = `${countLabel(totals.products, "product")}, ${countLabel(totals.files, "file")}, ${formatBytes(totals.bytes)} in all.`;
    if (reviewsGoing) lead += " Your reviews come too.";
  }

  return (
    <section className="screen">
      <h1>{heading}</h1>
      <p className="lead">{lead}</p>
      {(uploading || progress) && <ProgressBlock progress={progress} uploading={uploading} />}
      {finished && finished.phase !== "paused" && <FailureBox finished={finished} />}
      <ErrorLine text={failure} />
      <Actions>
        {uploading ? (
          <button type="button" className="ghost" onClick={pause}>
            Pause
          </button>
        ) : (
          <>
            <button type="button" className="ghost" onClick={onBack}>
              Back
            </button>
            <button type="button" className="primary" onClick={start}>
              {progress || finished ? "Resume upload" : "Start upload"}
            </button>
          </>
        )}
      </Actions>
    </section>
  );
}
