import { Actions, ErrorLine } from "./common";

export interface PickScreenProps {
  source: "tpt" | "folder";
  busy: boolean;
  error: string;
  onChoose: () => void;
  onBack: () => void;
}

function FolderHelp() {
  return (
    <>
      <h1>Choose the Folder With Your Products</h1>
      <p className="lead">
        {"Pick the folder that holds your products. Give each product its own folder with the file you sell (a PDF or zip) and its cover picture. A folder named for a subject, like "}
        <b>Math</b>
        {", can hold several product folders."}
      </p>
      <ul className="facts">
        <li>We use the picture named like the folder, or with "cover" in its name, as the cover.</li>
        <li>
          {"Other pictures, and pictures in a "}
          <b>previews</b>
          {" or "}
          <b>thumbs</b>
          {" folder, become preview pictures."}
        </li>
        <li>When there are several versions of a file, we pick the newest, and you can change it.</li>
      </ul>
    </>
  );
}

function ExportHelp() {
  return (
    <>
      <h1>Find Your Shelfpack Files</h1>
      <p className="lead">
        {"Choose the folder where the Shelfpack saved your export. It's usually "}
        <b>Downloads</b>
        {". The files are named like"} <code>lessonfair-export-yourstore-part-01.zip</code>
        {". Leave them zipped."}
      </p>
    </>
  );
}

export function PickScreen({ source, busy, error, onChoose, onBack }: PickScreenProps) {
  return (
    <section className="screen">
      {source === "folder" ? <FolderHelp /> : <ExportHelp />}
      <ErrorLine text={error} />
      <Actions>
        <button type="button" className="ghost" onClick={onBack}>
          Back
        </button>
        <button type="button" className="primary" disabled={busy} onClick={onChoose}>
          {busy ? "Looking through your files…" : "Choose folder"}
        </button>
      </Actions>
    </section>
  );
}
