// One product of the draft editor: shows and edits one ProductDraft. It never
// saves: every edit goes to the editor through `onChange` with the changed
// fields only, and files are picked through the editor's `pick`, which
// answers them relative to the draft's root (or null when the dialog closed).
import { memo, useRef, useState } from "react";
import type { DialogFilter } from "../bridge";
import type { Need, ProductDraft } from "../types";
import { placeText, previewsText, soldChoiceText } from "./cardText";
import { CoverThumbnail } from "./CoverThumbnail";
import { fileName } from "./fileText";
import type { Slot } from "./CardList";
import { MoneyField, Options, Stack } from "./fields";
import { GradeChips } from "./GradeChips";
import { centsToText, textToCents } from "./money";
import { PathList, type PathOption } from "./PathList";
import { DEFAULT_TYPE, PICTURE_FILTER, SOLD_FILE_FILTER } from "./tables";

export type Pick = (filters: DialogFilter[]) => Promise<string | null>;

export interface ProductCardProps {
  p: ProductDraft;
  root: string;
  needs: Need[]; // of this product's folder
  subjects: string[];
  types: string[];
  grades: string[];
  defaultPrice: number;
  onChange: (changes: Partial<ProductDraft>) => void;
  pick: Pick;
  shop: string | null;
  slot?: Slot; // where a windowed list measures the card
}

function fieldClass(base: string, bad: boolean): string {
  return bad ? `${base} bad` : base;
}

function coverOptions(p: ProductDraft): PathOption[] {
  const paths = p.cover !== null && !p.pictures.includes(p.cover) ? [...p.pictures, p.cover] : p.pictures;
  return paths.map((path) => ({ path, label: fileName(path) }));
}

function soldOptions(p: ProductDraft, shop: string | null): PathOption[] {
  const several = p.sold_choices.length > 1;
  const options = p.sold_choices.map((choice, i) => ({
    path: choice.path,
    label: soldChoiceText(choice, i === 0, several, shop),
  }));
  if (p.sold_file !== null && !p.sold_choices.some((choice) => choice.path === p.sold_file)) {
    options.push({ path: p.sold_file, label: fileName(p.sold_file) });
  }
  return options;
}

function CardFields({ p, root, needs, subjects, types, grades, defaultPrice, onChange, pick, shop, slot }: ProductCardProps) {
  // A pick answers later: read the product as it is by then.
  const latest = useRef(p);
  latest.current = p;
  const [priceText, setPriceText] = useState(() => centsToText(p.price_cents));
  const id = `p-${p.source_id}`;
  const lacks = (what: Need["what"]) => needs.some((need) => need.what === what);
  const showNeeds = p.include && needs.length > 0;

  const chooseCover = (path: string) =>
    onChange({ cover: path, previews: latest.current.previews.filter((preview) => preview !== path) });
  const pickCover = () => void pick(PICTURE_FILTER).then((path) => path !== null && chooseCover(path));
  const pickSoldFile = () =>
    void pick(SOLD_FILE_FILTER).then((path) => path !== null && onChange({ sold_file: path, include: true }));

  const typePrice = (text: string) => {
    setPriceText(text);
    if (text.trim() === "") onChange({ price_cents: null });
    else {
      const cents = textToCents(text);
      if (cents !== null) onChange({ price_cents: cents });
    }
  };

  const className = ["card", !p.include && "left-out", showNeeds && "needs"].filter(Boolean).join(" ");
  const knownSubject = subjects.includes(p.subject) ? p.subject : "";
  const type = p.resource_type !== null && p.resource_type !== DEFAULT_TYPE ? p.resource_type : "";

  return (
    <li className={className} id={id} data-index={slot?.index} ref={slot?.measure}>
      <div className="card-side">
        <CoverThumbnail root={root} path={p.cover} alt={`Cover of ${p.title}`} />
        <PathList
          id={`${id}-cover`}
          className={fieldClass("field select compact", lacks("cover"))}
          ariaLabel="Cover picture"
          value={p.cover}
          options={coverOptions(p)}
          emptyLabel="Choose a cover"
          diskLabel="Choose a picture…"
          onChoose={chooseCover}
          onDisk={pickCover}
        />
        <label className="check">
          <input
            id={`${id}-include`}
            type="checkbox"
            checked={p.include}
            onChange={(e) => onChange({ include: e.target.checked })}
          />{" "}
          Bring this product
        </label>
      </div>
      <div className="card-main">
        <div className="folder-path" title={p.folder}>
          {placeText(p.folder, shop)}
        </div>
        {p.note && <p className="note-line small">{p.note}</p>}
        <label className="sr-only" htmlFor={`${id}-title`}>
          Title
        </label>
        <input
          id={`${id}-title`}
          className={fieldClass("field plain title-field", lacks("title"))}
          value={p.title}
          onChange={(e) => onChange({ title: e.target.value })}
        />
        <div className="card-grid">
          <Stack htmlFor={`${id}-subject`} label="Subject">
            <select
              id={`${id}-subject`}
              className={fieldClass("field select", lacks("subject"))}
              value={knownSubject}
              onChange={(e) => onChange({ subject: e.target.value })}
            >
              <option value="">
                {p.subject_folder !== null ? `Choose (folder: ${p.subject_folder})` : "Choose a subject"}
              </option>
              <Options values={subjects} />
            </select>
          </Stack>
          <Stack htmlFor={`${id}-price`} label="Price">
            <MoneyField id={`${id}-price`} placeholder={centsToText(defaultPrice)} text={priceText} onText={typePrice} />
          </Stack>
          <Stack htmlFor={`${id}-type`} label="Type">
            <select
              id={`${id}-type`}
              className="field select"
              value={type}
              onChange={(e) => onChange({ resource_type: e.target.value === "" ? null : e.target.value })}
            >
              <option value="">{DEFAULT_TYPE}</option>
              <Options values={types.filter((t) => t !== DEFAULT_TYPE)} />
            </select>
          </Stack>
        </div>
        <GradeChips chosen={p.grades} all={grades} onChange={(next) => onChange({ grades: next })} />
        <Stack htmlFor={`${id}-file`} label="File You Sell">
          <PathList
            id={`${id}-file`}
            className={fieldClass("field select", lacks("file"))}
            value={p.sold_file}
            options={soldOptions(p, shop)}
            emptyLabel="Choose the file you sell"
            diskLabel="Choose a file…"
            onChoose={(path) => onChange({ sold_file: path })}
            onDisk={pickSoldFile}
          />
        </Stack>
        <p className="quiet small">{previewsText(p)}</p>
        <details className="more">
          <summary>Edit the Description</summary>
          <textarea
            id={`${id}-description`}
            className="field plain"
            rows={5}
            aria-label="Description"
            value={p.description}
            onChange={(e) => onChange({ description: e.target.value })}
          />
          <p className="hint">You can also format it later on Lessonfair.</p>
        </details>
        {showNeeds && (
          <ul className="needs-list">
            {needs.map((need) => (
              <li key={need.what}>{need.message}</li>
            ))}
          </ul>
        )}
      </div>
    </li>
  );
}

function sameNeeds(a: Need[], b: Need[]): boolean {
  return a.length === b.length && a.every((need, i) => need.what === b[i].what && need.message === b[i].message);
}

// A save answers a fresh needs list for every product: a card whose own
// needs read the same is not drawn again.
export const ProductCard = memo(CardFields, (before, after) => {
  for (const key of Object.keys(after) as (keyof ProductCardProps)[]) {
    if (key === "needs") {
      if (!sameNeeds(before.needs, after.needs)) return false;
    } else if (key === "slot") {
      if (before.slot?.index !== after.slot?.index || before.slot?.measure !== after.slot?.measure) return false;
    } else if (before[key] !== after[key]) return false;
  }
  return true;
});
