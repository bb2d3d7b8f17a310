// What the check of an export or a built set found: the totals, the issues to
// fix, the subject questions, or the go-ahead to the reviews and the upload.
import { useEffect, useState } from "react";
import { failureText, invoke } from "../bridge";
import { countLabel, formatBytes, groupDigits } from "../format";
import type { CheckIssue, CheckReport, SourceId, SubjectQuestion } from "../types";
import { Actions, ErrorLine } from "./common";

export interface CheckScreenProps {
  source: SourceId;
  report: CheckReport;
  folder: string;
  busy: boolean;
  error: string;
  onReport: (report: CheckReport) => void;
  onBack: () => void;
  onRecheck: () => void;
  onNext: () => void;
}

type Choices = Record<string, string>;

// Every report starts the choices afresh from its own suggestions.
function seedChoices(questions: SubjectQuestion[]): Choices {
  const choices: Choices = {};
  for (const q of questions) if (q.suggestion) choices[q.key] = q.suggestion;
  return choices;
}

function PlainScreen({ onBack }: { onBack: () => void }) {
  return (
    <section className="screen">
      <h1>We Didn't Find a Shelfpack Export Here</h1>
      <p className="lead">
        {"This folder has no files named like "}
        <code>lessonfair-export-…-part-01.zip</code>
        {". Choose the folder where the Shelfpack saved them, usually Downloads."}
      </p>
      <Actions>
        <button type="button" className="primary" onClick={onBack}>
          Choose a different folder
        </button>
      </Actions>
    </section>
  );
}

function Counts({ report }: { report: CheckReport }) {
  const t = report.totals;
  const cells: [string, string][] = [
    [groupDigits(t.products), "products"],
    [groupDigits(t.bundles), "bundles"],
    [groupDigits(t.reviews), "reviews"],
    [formatBytes(t.bytes), countLabel(t.files, "file")],
  ];
  return (
    <div className="counts">
      {cells.map(([num, what]) => (
        <div key={what}>
          <span className="num">{num}</span>
          <span className="what">{what}</span>
        </div>
      ))}
    </div>
  );
}

function Issues({ issues, source }: { issues: CheckIssue[]; source: SourceId }) {
  const [open, setOpen] = useState<number | null>(null);
  return (
    <>
      <p>
        {source === "tpt"
          ? "Fix these in the Shelfpack and export again, or ask Lessonfair support for help."
          : "Go back to your products to fix these, or ask Lessonfair support for help."}
      </p>
      <ul className="issues">
        {issues.map((issue, i) => (
          <li className="issue" key={i}>
            <div className="issue-head">
              <span className="place">{issue.place}</span>
              <span className="msg">{issue.message}</span>
            </div>
            <button type="button" className="link small" onClick={() => setOpen(open === i ? null : i)}>
              {open === i ? "Hide details" : "Show details"}
            </button>
            {open === i && <code className="detail">{issue.detail}</code>}
          </li>
        ))}
      </ul>
    </>
  );
}

interface SubjectsProps {
  questions: SubjectQuestion[];
  names: string[];
  choices: Choices;
  failure: string;
  onChoose: (key: string, subject: string) => void;
}

function Subjects({ questions, names, choices, failure, onChoose }: SubjectsProps) {
  const q = questions.length;
  return (
    <>
      <p>
        {"TpT had subjects that Lessonfair doesn't use, so pick the closest one for "}
        {q === 1 ? "this product" : `these ${q} products`}
        {". We've filled in a guess where we could."}
      </p>
      <ul className="subjects">
        {questions.map((question) => (
          <li className="subject-row" key={question.key}>
            <label className="subject-title" htmlFor={`s-${question.key}`}>
              {question.title}
            </label>
            <select
              id={`s-${question.key}`}
              className="field select"
              value={choices[question.key] ?? ""}
              onChange={(e) => onChoose(question.key, e.target.value)}
            >
              <option value="">Choose a subject</option>
              {names.map((name) => (
                <option key={name} value={name}>
                  {name}
                </option>
              ))}
            </select>
          </li>
        ))}
      </ul>
      <ErrorLine text={failure} />
    </>
  );
}

function Notes({ notes }: { notes: string[] }) {
  return (
    <details className="notes">
      <summary>{`${countLabel(notes.length, "note")} about your export`}</summary>
      <ul>
        {notes.map((note, i) => (
          <li key={i}>{note}</li>
        ))}
      </ul>
    </details>
  );
}

export function CheckScreen(props: CheckScreenProps) {
  const { source, report, folder, busy, error, onReport, onBack, onRecheck, onNext } = props;
  const [names, setNames] = useState<string[]>([]);
  const [choices, setChoices] = useState<Choices>(() => seedChoices(report.subjects));
  const [seededFrom, setSeededFrom] = useState(report);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState("");

  if (seededFrom !== report) {
    setSeededFrom(report);
    setChoices(seedChoices(report.subjects));
  }

  useEffect(() => {
    let shown = true;
    invoke("subject_list", {}).then(
      (answer) => {
        if (shown) setNames(answer);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  if (report.kind === "plain") return <PlainScreen onBack={onBack} />;

  const issues = report.issues.length;
  const questions = report.subjects.length;
  const allChosen = report.subjects.every((q) => (choices[q.key] ?? "") !== "");

  const save = async () => {
    setSaving(true);
    setFailure("");
    try {
      onReport(await invoke("choose_subjects", { chosen: choices }));
    } catch (thrown) {
      setFailure(failureText(thrown));
    } finally {
      setSaving(false);
    }
  };

  const heading =
    issues > 0 ? `Fix ${countLabel(issues, "Thing")}` : questions > 0 ? "Choose a Few Subjects" : "Everything Checks Out";

  return (
    <section className="screen">
      <h1>{heading}</h1>
      <p className="lead small-lead">
        {report.kind === "parts" && `${countLabel(report.parts, "part")} in `}
        <code>{folder}</code>
      </p>
      <Counts report={report} />
      {issues > 0 && <Issues issues={report.issues} source={source} />}
      {issues === 0 && questions > 0 && (
        <Subjects
          questions={report.subjects}
          names={names}
          choices={choices}
          failure={failure}
          onChoose={(key, subject) => setChoices((held) => ({ ...held, [key]: subject }))}
        />
      )}
      {issues === 0 && questions === 0 && report.notes.length > 0 && <Notes notes={report.notes} />}
      <ErrorLine text={error} />
      <Actions>
        <button type="button" className="ghost" onClick={onBack}>
          {source === "tpt" ? "Choose a different folder" : "Back to your products"}
        </button>
        {issues > 0 && source === "tpt" && (
          <button type="button" className="ghost" disabled={busy} onClick={onRecheck}>
            Check again
          </button>
        )}
        {issues === 0 && questions > 0 && (
          <button type="button" className="primary" disabled={saving || !allChosen} onClick={save}>
            {saving ? "Saving…" : "Save subjects"}
          </button>
        )}
        {issues === 0 && questions === 0 && (
          <button type="button" className="primary" disabled={busy} onClick={onNext}>
            {busy ? "Checking…" : "Next"}
          </button>
        )}
      </Actions>
    </section>
  );
}
