// Small drafts for the editor's tests.
import type { FolderDraft, FolderView, Need, ProductDraft } from "../types";

export const GRADES = [
  "PREK", "K", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
  "COLLEGE", "UNDERGRADUATE", "POST_GRADUATE", "HIGHER", "ADULT", "HOMESCHOOL", "STAFF", "NOT_SPECIFIC",
];

export const TYPES = ["Digital Download", "Worksheets", "Task Cards", "Other"];

export function product(folder: string, over: Partial<ProductDraft> = {}): ProductDraft {
  return {
    folder,
    source_id: folder.toLowerCase().replace(/[^a-z0-9]+/g, "-"),
    include: true,
    title: `Title of ${folder}`,
    description: "",
    price_cents: null,
    subject: "Math",
    subject_folder: null,
    grades: [],
    resource_type: null,
    cover: `${folder}/cover.png`,
    previews: [],
    pictures: [`${folder}/cover.png`],
    sold_file: `${folder}/sheet.pdf`,
    sold_choices: [{ path: `${folder}/sheet.pdf`, size: 2_450_000, modified: 0 }],
    preview_pdf: null,
    preview_video: null,
    note: null,
    ...over,
  };
}

export function draft(products: ProductDraft[], over: Partial<FolderDraft> = {}): FolderDraft {
  return {
    root: "/home/t/Products",
    store_name: "Maple Class",
    banner: null,
    default_price_cents: 300,
    products,
    skipped: [],
    source: "",
    origin: null,
    reviews: [],
    ...over,
  };
}

export function folderView(d: FolderDraft, needs: Need[] = [], over: Partial<FolderView> = {}): FolderView {
  return { draft: d, needs, grades: GRADES, types: TYPES, currency: null, notes: [], ...over };
}

export const need = (folder: string, what: Need["what"], message = `Needs ${what}`): Need => ({
  folder,
  title: `Title of ${folder}`,
  what,
  message,
});
