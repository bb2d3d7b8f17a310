// Above the product list: how many products need the teacher (or are
// ready), the filter to those, and one subject for every included product
// that has none yet.
import { useState } from "react";
import { groupDigits } from "../format";
import { Options } from "./fields";

export interface ProductsToolbarProps {
  needing: number; // products with at least one need
  ready: number; // included products
  onlyNeeds: boolean;
  onOnlyNeeds: (on: boolean) => void;
  withoutSubject: number;
  subjects: string[];
  onSubject: (subject: string) => void;
}

export function ProductsToolbar(props: ProductsToolbarProps) {
  const { needing, ready, onlyNeeds, onOnlyNeeds, withoutSubject, subjects, onSubject } = props;
  const [chosen, setChosen] = useState("");
  return (
    <div className="toolbar">
      {needing > 0 ? (
        <span className="need-count">{`${groupDigits(needing)} ${needing === 1 ? "product needs" : "products need"} you`}</span>
      ) : (
        <span className="ok-count">{`${groupDigits(ready)} ${ready === 1 ? "product is" : "products are"} ready`}</span>
      )}
      {needing > 0 && (
        <label className="check">
          <input type="checkbox" checked={onlyNeeds} onChange={(e) => onOnlyNeeds(e.target.checked)} /> Show only these
        </label>
      )}
      {withoutSubject > 1 && (
        <>
          <select
            className="field select compact"
            aria-label="Subject for products without one"
            value={chosen}
            onChange={(e) => setChosen(e.target.value)}
          >
            <option value="">{`Subject for the ${groupDigits(withoutSubject)} without one`}</option>
            <Options values={subjects} />
          </select>
          <button
            type="button"
            className="ghost compact"
            disabled={chosen === ""}
            onClick={() => {
              onSubject(chosen);
              setChosen("");
            }}
          >
            Use It
          </button>
        </>
      )}
    </div>
  );
}
