import type { SourceId, SourcesReady } from "../types";
import { Actions } from "./common";

export interface SourceChoice {
  id: SourceId;
  title: string;
  blurb: string;
}

export const SOURCE_CHOICES: readonly SourceChoice[] = [
  {
    id: "tpt",
    title: "My TpT export",
    blurb: "The part files the Lessonfair Shelfpack saved to your computer.",
  },
  {
    id: "folder",
    title: "A folder of my files",
    blurb: "Your own folders of PDFs and cover pictures. We'll sort them into products.",
  },
  {
    id: "shopify",
    title: "My Shopify store",
    blurb: "Sign in to Shopify and we'll bring over your products, pictures, and reviews.",
  },
  {
    id: "etsy",
    title: "My Etsy shop",
    blurb: "Sign in to Etsy and we'll bring over your listings, pictures, and reviews.",
  },
];

// Without the gateway's Etsy sign-in the Etsy card leads to the listings file.
const ETSY_FILE_BLURB =
  "Download your listings file from Etsy, and we'll bring over your listings and pictures.";

export interface SourceScreenProps {
  source: SourceId | null;
  ready: SourcesReady;
  onPick: (source: SourceId) => void;
  onNext: () => void;
}

export function SourceScreen({ source, ready, onPick, onNext }: SourceScreenProps) {
  return (
    <section className="screen">
      <h1>Choose Where Your Products Are Now</h1>
      <p className="lead">Pick one. You can come back and bring products from somewhere else later.</p>
      <div className="sources">
        {SOURCE_CHOICES.map((choice) => {
          const picked = choice.id === source;
          const disabled = choice.id === "shopify" && !ready.shopify;
          const blurb = choice.id === "etsy" && !ready.etsy ? ETSY_FILE_BLURB : choice.blurb;
          return (
            <button
              key={choice.id}
              type="button"
              className={picked ? "source picked" : "source"}
              aria-pressed={picked}
              disabled={disabled}
              onClick={() => onPick(choice.id)}
            >
              <span className="source-title">{choice.title}</span>
              <span className="source-blurb">{blurb}</span>
              {disabled && <span className="soon">Coming soon</span>}
            </button>
          );
        })}
      </div>
      <Actions>
        <button type="button" className="primary" disabled={source === null} onClick={onNext}>
          Next
        </button>
      </Actions>
    </section>
  );
}
