// "Set Up Your Store": the store the products go to, the price every
// product takes unless it has its own, and the store's banner picture.
import { useState } from "react";
import type { FolderDraft } from "../types";
import { MoneyField, Options, Stack } from "./fields";
import { fileName } from "./fileText";
import { centsToText, textToCents } from "./money";
import type { Pick } from "./ProductCard";
import { PICTURE_FILTER } from "./tables";

export interface StorePanelProps {
  draft: FolderDraft;
  stores: string[];
  onChange: (changes: Partial<FolderDraft>) => void;
  pick: Pick;
}

function StoreField({ name, stores, onChange }: { name: string; stores: string[]; onChange: (name: string) => void }) {
  if (stores.length === 0) {
    return (
      <input
        id="store-name"
        className="field plain"
        placeholder="Your store's name"
        value={name}
        onChange={(e) => onChange(e.target.value)}
      />
    );
  }
  const known = stores.includes(name);
  return (
    <select id="store-name" className="field select" value={known ? name : ""} onChange={(e) => onChange(e.target.value)}>
      {!known && <option value="">{name.trim() === "" ? "Choose your store" : name}</option>}
      <Options values={stores} />
    </select>
  );
}

export function StorePanel({ draft, stores, onChange, pick }: StorePanelProps) {
  const [priceText, setPriceText] = useState(() => centsToText(draft.default_price_cents));
  const typePrice = (text: string) => {
    setPriceText(text);
    const cents = text.trim() === "" ? 0 : textToCents(text);
    if (cents !== null) onChange({ default_price_cents: cents });
  };
  const pickBanner = () => void pick(PICTURE_FILTER).then((path) => path !== null && onChange({ banner: path }));

  return (
    <div className="panel">
      <h2>Set Up Your Store</h2>
      <div className="panel-grid">
        <Stack htmlFor="store-name" label="Store">
          <StoreField name={draft.store_name} stores={stores} onChange={(store_name) => onChange({ store_name })} />
        </Stack>
        <Stack htmlFor="store-price" label="Price for Every Product">
          <MoneyField id="store-price" placeholder="0.00" text={priceText} onText={typePrice} />
          <p className="hint">You can change any product's price below, and again on Lessonfair.</p>
        </Stack>
        <Stack label="Store Banner (Optional)">
          <div className="row">
            <span className="quiet">{draft.banner !== null ? fileName(draft.banner) : "None"}</span>
            <button type="button" className="link small" onClick={pickBanner}>
              Choose a picture
            </button>
            {draft.banner !== null && (
              <button type="button" className="link small" onClick={() => onChange({ banner: null })}>
                Remove
              </button>
            )}
          </div>
        </Stack>
      </div>
    </div>
  );
}
