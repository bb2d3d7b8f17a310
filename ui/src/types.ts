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

// The draft is edited by the product editor; the frame only carries it.
export type FolderDraft = Record<string, unknown>;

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

export interface ReviewImport {
  [key: string]: unknown;
}
