import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { FakeShell } from "../test/fakeShell";
import type { CheckIssue, CheckReport, SourceId, SubjectQuestion } from "../types";
import { CheckScreen, type CheckScreenProps } from "./CheckScreen";

const TOTALS = { stores: 1, products: 1234, bundles: 2, reviews: 7, questions: 0, files: 5, bytes: 2_500_000 };

function report(over: Partial<CheckReport> = {}): CheckReport {
  return { kind: "set", parts: 1, totals: TOTALS, issues: [], notes: [], subjects: [], ...over };
}

const issue = (n: number): CheckIssue => ({ place: `Row ${n}`, message: `Problem ${n}`, detail: `detail ${n}` });
const question = (n: number, suggestion: string | null = null): SubjectQuestion => ({
  key: `resources\nitem-${n}`,
  title: `Product ${n}`,
  suggestion,
});

function show(over: Partial<CheckScreenProps> = {}) {
  const props: CheckScreenProps = {
    source: "tpt",
    report: report(),
    folder: "/home/me/Downloads",
    busy: false,
    error: "",
    onReport: vi.fn(),
    onBack: vi.fn(),
    onRecheck: vi.fn(),
    onNext: vi.fn(),
    ...over,
  };
  const user = userEvent.setup();
  const view = render(<CheckScreen {...props} />);
  const again = (more: Partial<CheckScreenProps>) => view.rerender(<CheckScreen {...props} {...more} />);
  return { user, props, again };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const buttons = () =>
  [...document.querySelectorAll(".actions button")].map((b) => [b.textContent, b.className, (b as HTMLButtonElement).disabled]);

describe("a folder without an export", () => {
  it("shows only the plain screen, whatever the report's totals", async () => {
    new FakeShell();
    const { user, props } = show({ report: report({ kind: "plain", issues: [issue(1)], notes: ["n"] }), error: "x" });
    expect(heading()).toBe("We Didn't Find a Shelfpack Export Here");
    const lead = document.querySelector(".lead")!;
    expect(lead.textContent).toBe(
      "This folder has no files named like lessonfair-export-…-part-01.zip. Choose the folder where the Shelfpack saved them, usually Downloads.",
    );
    expect(lead.querySelector("code")!.textContent).toBe("lessonfair-export-…-part-01.zip");
    expect(document.querySelector(".counts, .issues, .error")).toBeNull();
    expect(buttons()).toEqual([["Choose a different folder", "primary", false]]);
    await user.click(screen.getByRole("button"));
    expect(props.onBack).toHaveBeenCalledOnce();
  });
});

describe("the report's frame", () => {
  it("shows the parts, the folder and the four counts", () => {
    new FakeShell();
    show({ report: report({ kind: "parts", parts: 2 }) });
    expect(heading()).toBe("Everything Checks Out");
    const lead = document.querySelector(".lead")!;
    expect(lead.className).toBe("lead small-lead");
    expect(lead.textContent).toBe("2 parts in /home/me/Downloads");
    expect(lead.querySelector("code")!.textContent).toBe("/home/me/Downloads");
    const cells = [...document.querySelectorAll(".counts > div")].map((d) => [
      d.querySelector(".num")!.textContent,
      d.querySelector(".what")!.textContent,
    ]);
    expect(cells).toEqual([
      ["1,234", "products"],
      ["2", "bundles"],
      ["7", "reviews"],
      ["3 MB", "5 files"],
    ]);
  });

  it("shows only the folder for a set, and the top component's failure", () => {
    new FakeShell();
    show({ error: "That folder could not be opened." });
    expect(document.querySelector(".lead")!.textContent).toBe("/home/me/Downloads");
    expect(screen.getByRole("alert").textContent).toBe("That folder could not be opened.");
  });
});

describe("issues", () => {
  it.each<[number, SourceId, string, string, string[]]>([
    [1, "tpt", "Fix 1 Thing", "Fix these in the Shelfpack and export again, or ask Lessonfair support for help.", ["Choose a different folder", "Check again"]],
    [3, "tpt", "Fix 3 Things", "Fix these in the Shelfpack and export again, or ask Lessonfair support for help.", ["Choose a different folder", "Check again"]],
    [3, "folder", "Fix 3 Things", "Go back to your products to fix these, or ask Lessonfair support for help.", ["Back to your products"]],
    [1, "etsy", "Fix 1 Thing", "Go back to your products to fix these, or ask Lessonfair support for help.", ["Back to your products"]],
  ])("%i issue(s) from source %s", (count, source, title, advice, labels) => {
    new FakeShell();
    const issues = Array.from({ length: count }, (_, i) => issue(i + 1));
    // Questions and notes wait until the issues are fixed.
    show({ source, report: report({ issues, subjects: [question(1)], notes: ["later"] }) });
    expect(heading()).toBe(title);
    expect(screen.getByText(advice).tagName).toBe("P");
    const items = [...document.querySelectorAll("ul.issues > li.issue")];
    expect(items.map((li) => li.querySelector(".issue-head")!.textContent)).toEqual(
      issues.map((i) => `${i.place}${i.message}`),
    );
    expect(document.querySelector(".subjects, .notes")).toBeNull();
    expect(buttons().map((b) => b[0])).toEqual(labels);
    expect(buttons().every((b) => b[1] === "ghost")).toBe(true);
  });

  it("opens one issue's detail at a time", async () => {
    new FakeShell();
    const { user } = show({ report: report({ issues: [issue(1), issue(2)] }) });
    const toggles = () => screen.getAllByRole("button", { name: /details/ });
    const details = () => [...document.querySelectorAll("code.detail")].map((c) => c.textContent);
    expect(toggles().map((b) => [b.textContent, b.className])).toEqual([
      ["Show details", "link small"],
      ["Show details", "link small"],
    ]);
    expect(details()).toEqual([]);
    await user.click(toggles()[0]);
    expect(details()).toEqual(["detail 1"]);
    expect(toggles().map((b) => b.textContent)).toEqual(["Hide details", "Show details"]);
    await user.click(toggles()[1]);
    expect(details()).toEqual(["detail 2"]);
    expect(within(document.querySelectorAll(".issue")[1] as HTMLElement).getByText("detail 2")).toBeTruthy();
    await user.click(toggles()[1]);
    expect(details()).toEqual([]);
  });

  it("checks again only while the top component is not busy", async () => {
    new FakeShell();
    const { user, props, again } = show({ report: report({ issues: [issue(1)] }) });
    await user.click(screen.getByRole("button", { name: "Check again" }));
    expect(props.onRecheck).toHaveBeenCalledOnce();
    again({ busy: true });
    expect((screen.getByRole("button", { name: "Check again" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Choose a different folder" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("subject questions", () => {
  const select = (n: number) => document.getElementById(`s-resources\nitem-${n}`) as HTMLSelectElement;

  it("asks for this product, seeded from the suggestion, with the subject names in their order", async () => {
    const shell = new FakeShell().answer("subject_list", ["Math", "Art", "Science"]);
    show({ report: report({ subjects: [question(1, "Art")] }) });
    expect(heading()).toBe("Choose a Few Subjects");
    expect(
      screen.getByText(/^TpT had subjects/).textContent,
    ).toBe("TpT had subjects that Lessonfair doesn't use, so pick the closest one for this product. We've filled in a guess where we could.");
    await waitFor(() => expect(select(1).options.length).toBe(4));
    expect([...select(1).options].map((o) => [o.value, o.textContent])).toEqual([
      ["", "Choose a subject"],
      ["Math", "Math"],
      ["Art", "Art"],
      ["Science", "Science"],
    ]);
    expect(select(1).value).toBe("Art");
    expect(select(1).className).toBe("field select");
    const label = screen.getByText("Product 1");
    expect([label.tagName, label.className, label.closest("li")!.className]).toEqual(["LABEL", "subject-title", "subject-row"]);
    expect(screen.getByLabelText("Product 1")).toBe(select(1));
    expect(shell.names()).toEqual(["subject_list"]);
    // A suggestion counts as chosen.
    expect(buttons()).toEqual([
      ["Choose a different folder", "ghost", false],
      ["Save subjects", "primary", false],
    ]);
  });

  it("asks for these 12 products and waits for every choice", async () => {
    new FakeShell();
    const questions = Array.from({ length: 12 }, (_, i) => question(i + 1, i < 11 ? "Math" : null));
    const { user } = show({ source: "folder", report: report({ subjects: questions }) });
    expect(screen.getByText(/pick the closest one for these 12 products\./)).toBeTruthy();
    await waitFor(() => expect(select(12).options.length).toBe(3));
    const save = () => screen.getByRole("button", { name: "Save subjects" }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    await user.selectOptions(select(12), "Science");
    expect(save().disabled).toBe(false);
    await user.selectOptions(select(3), "");
    expect(save().disabled).toBe(true);
    expect(buttons()[0][0]).toBe("Back to your products");
  });

  it("offers only Choose a subject when the subject list fails", async () => {
    const shell = new FakeShell().fail("subject_list", "boom");
    show({ report: report({ subjects: [question(1)] }) });
    await waitFor(() => expect(shell.names()).toEqual(["subject_list"]));
    expect([...select(1).options].map((o) => o.textContent)).toEqual(["Choose a subject"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("saves every choice, hands the answer on, and seeds again from each new report", async () => {
    const shell = new FakeShell().next("choose_subjects", "hold");
    const first = report({ subjects: [question(1, "Math"), question(2)] });
    const { user, props, again } = show({ report: first });
    await waitFor(() => expect(select(2).options.length).toBe(3));
    await user.selectOptions(select(2), "Science");
    await user.click(screen.getByRole("button", { name: "Save subjects" }));

    expect(shell.sent("choose_subjects")).toEqual([
      { chosen: { "resources\nitem-1": "Math", "resources\nitem-2": "Science" } },
    ]);
    const saving = screen.getByRole("button", { name: "Saving…" }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);

    const answer = report({ subjects: [question(3, "Science"), question(4)] });
    await act(async () => shell.release("choose_subjects").resolve(answer));
    expect(props.onReport).toHaveBeenCalledWith(answer);
    expect(screen.getByRole("button", { name: "Save subjects" })).toBeTruthy();

    again({ report: answer });
    expect(select(3).value).toBe("Science");
    expect(select(4).value).toBe("");
    // The same questions in a new report start from its suggestions again.
    await user.selectOptions(select(3), "Math");
    again({ report: { ...answer } });
    expect(select(3).value).toBe("Science");
  });

  it("shows a save failure under the questions and keeps the choices", async () => {
    const shell = new FakeShell().fail("choose_subjects", "Could not save your subject choices (disk full).");
    const { user, props } = show({ report: report({ subjects: [question(1)] }), error: "" });
    await waitFor(() => expect(select(1).options.length).toBe(3));
    await user.selectOptions(select(1), "Science");
    await user.click(screen.getByRole("button", { name: "Save subjects" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Could not save your subject choices (disk full).");
    expect(alert.previousElementSibling!.className).toBe("subjects");
    expect(select(1).value).toBe("Science");
    expect(props.onReport).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Save subjects" }) as HTMLButtonElement).disabled).toBe(false);

    // The next save empties it first.
    shell.next("choose_subjects", "hold");
    await user.click(screen.getByRole("button", { name: "Save subjects" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("a clean report", () => {
  it.each([
    [["One thing"], "1 note about your export"],
    [["One", "Two"], "2 notes about your export"],
  ])("shows the notes closed, then goes on with Next", async (notes, summary) => {
    new FakeShell();
    const { user, props } = show({ report: report({ notes }) });
    const details = document.querySelector("details.notes") as HTMLDetailsElement;
    expect(details.open).toBe(false);
    expect(details.querySelector("summary")!.textContent).toBe(summary);
    expect([...details.querySelectorAll("li")].map((li) => li.textContent)).toEqual(notes);
    expect(buttons()).toEqual([
      ["Choose a different folder", "ghost", false],
      ["Next", "primary", false],
    ]);
    await user.click(screen.getByRole("button", { name: "Next" }));
    expect(props.onNext).toHaveBeenCalledOnce();
  });

  it("shows no notes block without notes, and Checking… while busy", () => {
    new FakeShell();
    const { again } = show();
    expect(document.querySelector(".notes")).toBeNull();
    again({ busy: true });
    expect(buttons()).toEqual([
      ["Choose a different folder", "ghost", false],
      ["Checking…", "primary", true],
    ]);
  });
});
