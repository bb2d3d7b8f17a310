// The screens that later work fills in, with the properties App passes them.
// Until then each shows a plain frame with its way back, so that every step
// can be reached.
import type { FolderView } from "../types";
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

export interface ShopScreenProps {
  store: string | null;
  onBack: () => void;
  onRead: (view: FolderView) => void;
}

export function ShopifyScreen({ onBack }: ShopScreenProps) {
  return <Placeholder title="My Shopify store" onBack={onBack} />;
}

export function EtsyScreen({ onBack }: ShopScreenProps & { connect: boolean }) {
  return <Placeholder title="My Etsy shop" onBack={onBack} />;
}
