// "Bring Your Reviews" of a Shopify draft: Shopify keeps reviews in a
// reviews app, whose export the teacher chooses here.
import { SHOPIFY_REVIEWS_APP } from "../settings";
import type { ReviewImport } from "../types";

export interface ReviewsPanelProps {
  count: number; // the draft's reviews
  lines: string[];
  onChoose: () => void;
  onRemove: () => void;
}

// What the answer of a reviews file says, line by line.
export function reviewLines(answer: ReviewImport): string[] {
  const lines = [`We found ${answer.added} ${answer.added === 1 ? "review" : "reviews"} for your products.`];
  if (answer.unmatched !== 0) {
    const one = answer.unmatched === 1;
    lines.push(
      `${answer.unmatched} ${one ? "review is" : "reviews are"} for products that aren't in your Shopify store anymore, so ${one ? "it stays" : "they stay"} behind.`,
    );
  }
  return [...lines, ...answer.notes];
}

export function ReviewsPanel({ count, lines, onChoose, onRemove }: ReviewsPanelProps) {
  return (
    <div className="panel">
      <h2>Bring Your Reviews</h2>
      <p className="quiet">
        {`Shopify keeps reviews in a reviews app. In ${SHOPIFY_REVIEWS_APP}, open `}
        <b>Settings › Import/Export</b>
        {" and export your reviews, then choose that file here. Reviewers' emails are never brought."}
      </p>
      <div className="row">
        <span>{count > 0 ? `${count} ${count === 1 ? "review" : "reviews"} ready` : "No reviews yet"}</span>
        <button type="button" className="link small" onClick={onChoose}>
          {count > 0 ? "Choose a different file" : "Choose the reviews file"}
        </button>
        {count > 0 && (
          <button type="button" className="link small" onClick={onRemove}>
            Remove
          </button>
        )}
      </div>
      {lines.map((line, i) => (
        <p key={i} className="hint">
          {line}
        </p>
      ))}
    </div>
  );
}
