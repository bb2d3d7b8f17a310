// Connects an Etsy shop in the browser, then reads it into a draft matched
// against the folder of the files the teacher sells.
import { useEffect, useState } from "react";
import { failureText, invoke } from "../bridge";
import type { EtsyStatus, ReadProgress } from "../types";
import { etsyProgressText } from "./etsyProgress";
import { ConnectFoot, ReadFoot, type ShopScreenProps, useShopRead } from "./shopRead";

const NOT_CONNECTED: EtsyStatus = { connected: false, shop: null };
const READ_START: ReadProgress = { step: "listings", done: 0, total: 0 };

export function EtsySignInScreen({ store, onBack, onRead }: ShopScreenProps) {
  const [status, setStatus] = useState<EtsyStatus>(NOT_CONNECTED);
  const [waiting, setWaiting] = useState(false);
  const { progress, error, setError, read } = useShopRead("etsy-progress", onRead);

  useEffect(() => {
    invoke("etsy_status", {}).then(setStatus, () => {});
  }, []);

  const connect = async () => {
    setError("");
    setWaiting(true);
    try {
      await invoke("etsy_connect", {});
      setStatus(await invoke("etsy_status", {}));
    } catch (thrown) {
      setError(failureText(thrown));
    } finally {
      setWaiting(false);
    }
  };

  const disconnect = async () => {
    // A failed disconnect still leaves the teacher free to connect another shop.
    await invoke("etsy_disconnect", {}).catch(() => null);
    setError("");
    setStatus(NOT_CONNECTED);
  };

  if (status.connected) {
    return (
      <section className="screen">
        <h1>Connect Your Etsy Shop</h1>
        <p className="lead">
          {"Connected to "}
          {status.shop !== null ? <b>{status.shop}</b> : "your Etsy shop"}
          {". Etsy doesn't share the files you sell, so choose the folder on this computer where you keep them. We'll find each listing's file by its name and size, and you can change any match."}
        </p>
        <ul className="facts">
          <li>We bring each listing's title, description, price, pictures, and reviews from Etsy.</li>
          <li>Listings that ship as physical items start left out. Lessonfair sells downloads only.</li>
          <li>Etsy doesn't share reviewers' names, so reviews show "Teacher" as the reviewer.</li>
        </ul>
        <ReadFoot
          progressText={progress && etsyProgressText(progress)}
          error={error}
          onBack={onBack}
          change={{ label: "Use a different shop", className: "ghost", onClick: disconnect }}
          bringing="Bringing your listings…"
          canChoose
          onChoose={() => read(READ_START, (files) => invoke("etsy_read", { files, store }))}
        />
      </section>
    );
  }

  return (
    <section className="screen">
      <h1>Connect Your Etsy Shop</h1>
      <p className="lead">
        Sign in to Etsy in your web browser and allow Lessonfair to read your shop. We only read your listings,
        pictures, and reviews. We can't change anything in your shop.
      </p>
      <ConnectFoot
        waiting={waiting}
        waitText="Finish signing in to Etsy in your web browser, then come back here."
        error={error}
        onBack={onBack}
        connectLabel="Connect Etsy"
        canConnect
        onConnect={connect}
      />
    </section>
  );
}
