// The grade chooser of a card: the common grades, every grade after "More"
// (or from the start when the product already has an uncommon one). A click
// toggles a grade; grades keep the order they were clicked in.
import { useState } from "react";
import { COMMON_GRADES, gradeLabel } from "./tables";

export interface GradeChipsProps {
  chosen: string[];
  all: string[];
  onChange: (grades: string[]) => void;
}

export function toggled(grades: string[], code: string): string[] {
  return grades.includes(code) ? grades.filter((g) => g !== code) : [...grades, code];
}

export function GradeChips({ chosen, all, onChange }: GradeChipsProps) {
  const [showAll, setShowAll] = useState(() => chosen.some((code) => !COMMON_GRADES.includes(code)));
  const codes = showAll ? all : COMMON_GRADES;
  return (
    <fieldset className="grades">
      <legend className="field-label">Grades</legend>
      {codes.map((code) => {
        const on = chosen.includes(code);
        return (
          <button
            key={code}
            type="button"
            className={on ? "chip on" : "chip"}
            aria-pressed={on}
            onClick={() => onChange(toggled(chosen, code))}
          >
            {gradeLabel(code)}
          </button>
        );
      })}
      {!showAll && (
        <button type="button" className="link small" onClick={() => setShowAll(true)}>
          More
        </button>
      )}
    </fieldset>
  );
}
