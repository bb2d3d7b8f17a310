import type { ReactNode } from "react";

// A command's failure text, shown as it came.
export function ErrorLine({ text }: { text: string }) {
  return text ? (
    <p className="error" role="alert">
      {text}
    </p>
  ) : null;
}

export function Actions({ children }: { children: ReactNode }) {
  return <div className="actions">{children}</div>;
}
