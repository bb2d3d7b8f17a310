// The products step: the teacher looks over the draft a folder scan or a
// shop read made, fixes what each product still needs and sends it on to be
// built and checked. The editor keeps its own copy of the draft, saves it
// shortly after every change and shows what the save says is still missing.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { failureText, invoke, openDialog } from "../bridge";
import { groupDigits } from "../format";
import { CardList } from "../products/CardList";
import { PictureCacheContext, type PictureCache } from "../products/CoverThumbnail";
import { DraftSaver } from "../products/draftSaver";
import { ProductCard, type Pick } from "../products/ProductCard";
import { ProductsToolbar } from "../products/ProductsToolbar";
import { reviewLines, ReviewsPanel } from "../products/ReviewsPanel";
import { StorePanel } from "../products/StorePanel";
import { REVIEWS_FILE_FILTER } from "../products/tables";
import type { CheckReport, FolderDraft, FolderView, Need, ProductDraft } from "../types";
import { ErrorLine } from "./common";

export interface ProductsScreenProps {
  view: FolderView;
  stores: string[];
  subjects: string[];
  onBack: () => void;
  onBuilt: (report: CheckReport) => void;
  onDraft: (draft: FolderDraft, needs: Need[]) => void;
}

const NO_NEEDS: Need[] = [];

function shopLabel(source: string): string | null {
  if (source === "shopify") return "Shopify";
  if (source === "etsy") return "Etsy";
  return null;
}

function plural(n: number, one: string, many: string): string {
  return `${groupDigits(n)} ${n === 1 ? one : many}`;
}

function needsByFolder(needs: Need[]): Map<string, Need[]> {
  const groups = new Map<string, Need[]>();
  for (const need of needs) {
    const group = groups.get(need.folder);
    if (group) group.push(need);
    else groups.set(need.folder, [need]);
  }
  return groups;
}

function Lead({ draft, shop }: { draft: FolderDraft; shop: string | null }) {
  const found = plural(draft.products.length, "product", "products");
  if (shop !== null) {
    return (
      <p className="lead">
        {`We found ${found} in your ${shop === "Etsy" ? "Etsy shop" : "Shopify store"} and matched them to the files in `}
        <code>{draft.root}</code>
        {". Check each one and fix anything marked in red. Your files stay where they are."}
      </p>
    );
  }
  return (
    <p className="lead">
      {`We found ${found} in `}
      <code>{draft.root}</code>
      {". Check each one and fix anything marked in red. Your files stay where they are; nothing is moved or copied."}
    </p>
  );
}

function SkippedFolders({ skipped }: { skipped: string[] }) {
  if (skipped.length === 0) return null;
  const one = skipped.length === 1;
  return (
    <details className="notes">
      <summary>{`We skipped ${plural(skipped.length, "folder", "folders")} with nothing to sell in ${one ? "it" : "them"}`}</summary>
      <ul>
        {skipped.map((folder) => (
          <li key={folder}>
            <code>{folder}</code>
          </li>
        ))}
      </ul>
    </details>
  );
}

export function ProductsScreen({ view, stores, subjects, onBack, onBuilt, onDraft }: ProductsScreenProps) {
  const [draft, setDraft] = useState(view.draft);
  const [needs, setNeeds] = useState(view.needs);
  const [onlyNeeds, setOnlyNeeds] = useState(false);
  const [building, setBuilding] = useState(false);
  const [error, setError] = useState("");
  const [reviewText, setReviewText] = useState<string[]>([]);

  // One autosave for the editor's life; leaving sends a save that still waits.
  const saver = useRef<DraftSaver | null>(null);
  useEffect(() => {
    const current = new DraftSaver((d) => invoke("save_folder", { draft: d }), setNeeds);
    saver.current = current;
    return () => current.flush();
  }, []);
  useEffect(() => {
    saver.current?.changed(draft);
  }, [draft]);

  // The top component holds the latest draft and needs for a later visit.
  const report = useRef(onDraft);
  report.current = onDraft;
  const reported = useRef({ draft: view.draft, needs: view.needs });
  useEffect(() => {
    if (reported.current.draft === draft && reported.current.needs === needs) return;
    reported.current = { draft, needs };
    report.current(draft, needs);
  }, [draft, needs]);

  const pictures = useRef<PictureCache>(new Map());
  const root = draft.root;
  const shop = shopLabel(draft.source);
  const grouped = useMemo(() => needsByFolder(needs), [needs]);
  const included = draft.products.filter((p) => p.include);
  const needing = grouped.size;
  const shown = onlyNeeds ? draft.products.filter((p) => grouped.has(p.folder)) : draft.products;
  const withoutSubject = included.filter((p) => !subjects.includes(p.subject)).length;

  const changeDraft = useCallback((changes: Partial<FolderDraft>) => setDraft((d) => ({ ...d, ...changes })), []);

  // One callback per product folder, kept so that an edit draws only its card.
  const changers = useRef(new Map<string, (changes: Partial<ProductDraft>) => void>());
  const changerOf = (folder: string) => {
    let change = changers.current.get(folder);
    if (!change) {
      change = (changes) =>
        setDraft((d) => ({ ...d, products: d.products.map((p) => (p.folder === folder ? { ...p, ...changes } : p)) }));
      changers.current.set(folder, change);
    }
    return change;
  };

  const pick: Pick = useCallback(
    async (filters) => {
      try {
        const path = await openDialog({ directory: false, filters, defaultPath: root });
        return path === null ? null : await invoke("relative_path", { root, path });
      } catch (thrown) {
        setError(failureText(thrown));
        return null;
      }
    },
    [root],
  );

  const giveSubject = (subject: string) =>
    setDraft((d) => ({
      ...d,
      products: d.products.map((p) => (p.include && !subjects.includes(p.subject) ? { ...p, subject } : p)),
    }));

  const chooseReviews = async () => {
    let path: string | null;
    try {
      path = await openDialog({ directory: false, filters: REVIEWS_FILE_FILTER });
    } catch (thrown) {
      setError(failureText(thrown));
      return;
    }
    if (path === null) return;
    setError("");
    try {
      const answer = await invoke("shopify_reviews", { draft, path });
      // Only the reviews come from the answer: edits made while the file was
      // read stay.
      setDraft((d) => ({ ...d, reviews: answer.draft.reviews }));
      setReviewText(reviewLines(answer));
    } catch (thrown) {
      setError(failureText(thrown));
    }
  };

  const removeReviews = () => {
    changeDraft({ reviews: [] });
    setReviewText([]);
  };

  const build = async () => {
    setBuilding(true);
    setError("");
    try {
      onBuilt(await invoke("build_folder", { draft }));
    } catch (thrown) {
      setError(failureText(thrown));
    } finally {
      setBuilding(false);
    }
  };

  const cannotGoOn = building || needing > 0 || included.length === 0 || draft.store_name.trim() === "";

  return (
    <section className="screen wide">
      <h1>Look Over Your Products</h1>
      <Lead draft={draft} shop={shop} />
      {view.currency && (
        <p className="note-line">
          {`Your ${shop ?? ""} prices are in ${view.currency}. Lessonfair prices are in US dollars, so check each price.`}
        </p>
      )}
      {view.notes.map((note, i) => (
        <p key={i} className="note-line">
          {note}
        </p>
      ))}
      <StorePanel draft={draft} stores={stores} onChange={changeDraft} pick={pick} />
      {draft.source === "shopify" && (
        <ReviewsPanel count={draft.reviews.length} lines={reviewText} onChoose={chooseReviews} onRemove={removeReviews} />
      )}
      <ProductsToolbar
        needing={needing}
        ready={included.length}
        onlyNeeds={onlyNeeds}
        onOnlyNeeds={setOnlyNeeds}
        withoutSubject={withoutSubject}
        subjects={subjects}
        onSubject={giveSubject}
      />
      <PictureCacheContext.Provider value={pictures.current}>
        <CardList
          products={shown}
          card={(p, slot) => (
            <ProductCard
              key={p.folder}
              p={p}
              root={root}
              needs={grouped.get(p.folder) ?? NO_NEEDS}
              subjects={subjects}
              types={view.types}
              grades={view.grades}
              defaultPrice={draft.default_price_cents}
              onChange={changerOf(p.folder)}
              pick={pick}
              shop={shop}
              slot={slot}
            />
          )}
        />
      </PictureCacheContext.Provider>
      <SkippedFolders skipped={draft.skipped} />
      <ErrorLine text={error} />
      <div className="actions sticky">
        <button type="button" className="ghost" onClick={onBack}>
          {shop !== null ? "Back" : "Choose a different folder"}
        </button>
        <button type="button" className="primary" disabled={cannotGoOn} onClick={build}>
          {building ? "Getting your products ready…" : "Next"}
        </button>
      </div>
    </section>
  );
}
