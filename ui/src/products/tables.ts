// The fixed choices of the product editor and its cards.
import type { DialogFilter } from "../bridge";

export const PICTURE_FILTER: DialogFilter[] = [
  { name: "Pictures", extensions: ["png", "jpg", "jpeg", "webp", "gif", "bmp"] },
];

export const SOLD_FILE_FILTER: DialogFilter[] = [
  {
    name: "Files you sell",
    extensions: ["pdf", "zip", "pptx", "ppt", "docx", "doc", "xlsx", "xls", "pub", "key", "pages", "notebook", "flipchart"],
  },
];

export const REVIEWS_FILE_FILTER: DialogFilter[] = [{ name: "Reviews export", extensions: ["csv"] }];

// The grades a card shows until "More" is pressed.
export const COMMON_GRADES: readonly string[] = ["PREK", "K", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"];

// A grade chip's label by code; a code without one is shown as itself.
export const GRADE_LABELS: Readonly<Record<string, string>> = {
  PREK: "Pre-K",
  K: "K",
  COLLEGE: "College",
  UNDERGRADUATE: "Undergraduate",
  POST_GRADUATE: "Graduate",
  HIGHER: "Higher Ed",
  ADULT: "Adult",
  HOMESCHOOL: "Homeschool",
  STAFF: "Staff",
  NOT_SPECIFIC: "Not Grade Specific",
};

export function gradeLabel(code: string): string {
  return Object.hasOwn(GRADE_LABELS, code) ? GRADE_LABELS[code] : code;
}

// The first type choice stands for a product without a type.
export const DEFAULT_TYPE = "Digital Download";
