// Small pieces the editor's forms repeat: a caption above its control, one
// choice per text, and a dollar price field.
import type { ReactNode } from "react";

export function Stack({ htmlFor, label, children }: { htmlFor?: string; label: string; children: ReactNode }) {
  return (
    <div className="stack">
      {htmlFor ? (
        <label className="field-label" htmlFor={htmlFor}>
          {label}
        </label>
      ) : (
        <span className="field-label">{label}</span>
      )}
      {children}
    </div>
  );
}

// One option per text, the text as its value.
export function Options({ values }: { values: readonly string[] }) {
  return values.map((value) => (
    <option key={value} value={value}>
      {value}
    </option>
  ));
}

export interface MoneyFieldProps {
  id: string;
  placeholder: string;
  text: string;
  onText: (text: string) => void;
}

export function MoneyField({ id, placeholder, text, onText }: MoneyFieldProps) {
  return (
    <div className="money">
      <span aria-hidden="true">$</span>
      <input
        id={id}
        className="field plain"
        inputMode="decimal"
        placeholder={placeholder}
        value={text}
        onChange={(e) => onText(e.target.value)}
      />
    </div>
  );
}
