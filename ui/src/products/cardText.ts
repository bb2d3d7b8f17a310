// The lines of a product card that are made of the product's fields.
import type { FileChoice, ProductDraft } from "../types";
import { editedDate, fileName, fileSizeText } from "./fileText";

// Where the product comes from: its folder, or its place in a shop.
export function placeText(folder: string, shop: string | null): string {
  if (shop === "Etsy") {
    return folder.startsWith("row-")
      ? `On Etsy: row ${folder.slice("row-".length)} of your listings file`
      : `On Etsy: listing ${folder}`;
  }
  if (shop !== null) return `On ${shop}: ${folder}`;
  return folder === "." ? "This folder" : folder;
}

// "2 preview pictures · preview PDF sample.pdf".
export function previewsText(p: ProductDraft): string {
  const count = p.previews.length;
  let text = count === 0 ? "No preview pictures" : `${count} preview ${count === 1 ? "picture" : "pictures"}`;
  if (p.preview_pdf) text += ` · preview PDF ${fileName(p.preview_pdf)}`;
  if (p.preview_video) text += ` · preview video ${fileName(p.preview_video)}`;
  return text;
}

// One entry of the sold-file list: "sheet.pdf · 2.5 MB · edited Mar 5, 2024",
// the first of several marked as the best match (a shop) or the newest.
export function soldChoiceText(choice: FileChoice, first: boolean, several: boolean, shop: string | null): string {
  let text = `${fileName(choice.path)} · ${fileSizeText(choice.size)}`;
  const edited = editedDate(choice.modified);
  if (edited) text += ` · edited ${edited}`;
  if (first && several) text += shop !== null ? " (best match)" : " (newest)";
  return text;
}
