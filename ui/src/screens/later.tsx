// The screens that later work fills in, with the properties App passes them.
// Until then each shows a plain frame with its way back, so that every step
// can be reached.
import type { CheckReport, FolderDraft, FolderView, Need } from "../types";
import { Actions, ErrorLine } from "./common";

function Placeholder({ title, error, onBack }: { title: string; error?: string; onBack: () => void }) {
  return (
    <section className="screen">
      <h1>{title}</h1>
      <ErrorLine text={error ?? ""} />
      <Actions>
        <button type="button" className="ghost" onClick={onBack}>
          Back
        </button>
      </Actions>
    </section>
  );
}

export interface ProductsScreenProps {
  view: FolderView;
  stores: string[];
  subjects: string[];
  onBack: () => void;
  onBuilt: (report: CheckReport) => void;
  onDraft: (draft: FolderDraft, needs: Need[]) => void;
}

export function ProductsScreen({ onBack }: ProductsScreenProps) {
  return <Placeholder title="Your products" onBack={onBack} />;
}
