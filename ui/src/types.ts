// The JSON answers and event payloads the page reads, as the back end's
// commands send them. Only the keys the page uses are spelled out in full.

export type Step =
  | "welcome"
  | "signin"
  | "source"
  | "pick"
  | "products"
  | "check"
  | "agree"
  | "upload";

export type SourceId = "tpt" | "folder" | "shopify" | "etsy";

export interface Account {
  signed_in: boolean;
  stores: string[];
}

export interface SourcesReady {
  shopify: boolean;
  etsy: boolean;
}

export interface CheckTotals {
  stores: number;
  products: number;
  bundles: number;
  reviews: number;
  questions: number;
  files: number;
  bytes: number;
}

export interface CheckIssue {
  place: string;
  message: string;
  detail: string;
}

export interface SubjectQuestion {
  key: string;
  title: string;
  suggestion: string | null;
}

export interface CheckReport {
  kind: "plain" | "set" | "parts";
  parts: number;
  totals: CheckTotals;
  issues: CheckIssue[];
  notes: string[];
  subjects: SubjectQuestion[];
}

export type GateKind = "no_reviews" | "accepted" | "must_ask" | "skipped";

export interface ReviewsGate {
  gate: { kind: GateKind; reason?: string };
  reviews: number;
  text: string;
  why: string | null;
}

export interface Need {
  folder: string;
  title: string;
  what: "title" | "file" | "cover" | "subject";
  message: string;
}

// One candidate file to sell.
export interface FileChoice {
  path: string;
  size: number; // bytes
  modified: number; // Unix seconds
}

// One product of a draft. `folder` tells products apart; paths are relative
// to the draft's root with "/" separators, or full paths outside it.
export interface ProductDraft {
  folder: string;
  source_id: string;
  include: boolean;
  title: string;
  description: string;
  price_cents: number | null; // null: the draft's default price
  subject: string;
  subject_folder: string | null;
  grades: string[];
  resource_type: string | null; // null: "Digital Download"
  cover: string | null;
  previews: string[];
  pictures: string[];
  sold_file: string | null;
  sold_choices: FileChoice[];
  preview_pdf: string | null;
  preview_video: string | null;
  note: string | null;
}

// The page only carries a draft's reviews; their fields are the back end's.
export type ReviewDraft = Record<string, unknown>;

// The editable draft of one source: "" for a folder of the teacher's own
// files, "etsy" or "shopify" for a shop.
export interface FolderDraft {
  root: string;
  store_name: string;
  banner: string | null;
  default_price_cents: number;
  products: ProductDraft[];
  skipped: string[];
  source: string;
  origin: string | null;
  reviews: ReviewDraft[];
}

export interface FolderView {
  draft: FolderDraft;
  needs: Need[];
  grades: string[];
  types: string[];
  currency: string | null;
  notes: string[];
}

export interface UploadProgress {
  phase: string;
  file: string | null;
  done_bytes: number;
  total_bytes: number;
  done_files: number;
  total_files: number;
  message: string;
}

export interface PartOutcome {
  name: string;
  status: "done" | "failed" | "skipped";
  summary: Record<string, { created: number; skipped: number; failed: number }>;
}

export interface UploadOutcome {
  parts: PartOutcome[];
  failures: string[];
  notes: string[];
  stopped_at: string | null;
}

export interface UploadFinished {
  phase: "done" | "failed" | "paused" | "error";
  message: string;
  outcome: UploadOutcome | null;
}

// The payload of "etsy-progress" and "shopify-progress": how far a shop read is.
export interface ReadProgress {
  step: string;
  done: number;
  total: number;
}

export interface EtsyStatus {
  connected: boolean;
  shop: string | null;
}

export interface ShopifyStatus {
  shop: string | null;
}

// The answer of a Shopify reviews file: the draft as saved with its new
// reviews, how many were added and left behind, and notes on skipped rows.
export interface ReviewImport {
  draft: FolderDraft;
  added: number;
  unmatched: number;
  notes: string[];
}
