// Reads Etsy's listings download file into a draft, where the gateway offers
// no Etsy sign-in.
import { useState } from "react";
import { failureText, invoke, openDialog, type DialogFilter } from "../bridge";
import type { ReadProgress } from "../types";
import { etsyProgressText } from "./etsyProgress";
import { ReadFoot, type ShopScreenProps, useShopRead } from "./shopRead";

export const LISTINGS_FILE_FILTER: DialogFilter[] = [{ name: "Etsy listings file", extensions: ["csv"] }];

// A listings file read only downloads pictures.
const READ_START: ReadProgress = { step: "pictures", done: 0, total: 0 };

function fileName(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1];
}

export function EtsyFileScreen({ store, onBack, onRead }: ShopScreenProps) {
  const [csv, setCsv] = useState<string | null>(null);
  const { progress, error, setError, read } = useShopRead("etsy-progress", onRead);

  const chooseFile = async () => {
    let path: string | null;
    try {
      path = await openDialog({ directory: false, filters: LISTINGS_FILE_FILTER });
    } catch (thrown) {
      setError(failureText(thrown));
      return;
    }
    if (path === null) return;
    setError("");
    setCsv(path);
  };

  const chooseFolder = () => {
    if (csv === null) return;
    void read(READ_START, (files) => invoke("etsy_read_csv", { csv, files, store }));
  };

  return (
    <section className="screen">
      <h1>Bring Your Etsy Listings</h1>
      <p className="lead">
        Etsy lets you download a file of your listings. We use it to bring over each listing's title, description,
        price, tags, and pictures.
      </p>
      <ol className="steps">
        <li>
          {"On Etsy, open "}
          <b>Shop Manager</b>
          {", then "}
          <b>Settings</b>
          {", then "}
          <b>Options</b>
          {"."}
        </li>
        <li>
          {"Open the "}
          <b>Download Data</b>
          {" tab and click "}
          <b>Download CSV</b>
          {' under "Currently for Sale Listings."'}
        </li>
        <li>Choose that file below, then choose the folder on this computer where you keep the files you sell.</li>
      </ol>
      <ul className="facts">
        <li>
          Etsy's file doesn't include your file names, so we match each listing to a file by its title. You can change
          any match.
        </li>
        <li>Etsy's file doesn't include reviews, so reviews stay on Etsy.</li>
      </ul>
      {csv !== null && (
        <p className="quiet">
          {"Listings file: "}
          <b>{fileName(csv)}</b>
        </p>
      )}
      <ReadFoot
        progressText={progress && etsyProgressText(progress)}
        error={error}
        onBack={onBack}
        change={
          csv === null
            ? { label: "Choose listings file", className: "primary", onClick: chooseFile }
            : { label: "Choose a different file", className: "ghost", onClick: chooseFile }
        }
        bringing="Bringing your listings…"
        canChoose={csv !== null}
        onChoose={chooseFolder}
      />
    </section>
  );
}
