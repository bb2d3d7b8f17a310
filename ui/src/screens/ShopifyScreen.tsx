// Connects a Shopify store in the browser, then reads it into a draft
// matched against the folder of the files the teacher sells.
import { useEffect, useState } from "react";
import { failureText, invoke } from "../bridge";
import { SHOPIFY_REVIEWS_APP, SHOPIFY_STORE_SUFFIX } from "../settings";
import type { ReadProgress } from "../types";
import { ConnectFoot, ReadFoot, type ShopScreenProps, useShopRead } from "./shopRead";

export function shopifyProgressText({ step, done, total }: ReadProgress): string {
  if (step === "products") return done !== 0 ? `Reading your products… ${done} so far` : "Reading your products…";
  return `Saving pictures… ${done} of ${total}`;
}

const READ_START: ReadProgress = { step: "products", done: 0, total: 0 };

export function ShopifyScreen({ store, onBack, onRead }: ShopScreenProps) {
  const [connected, setConnected] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [waiting, setWaiting] = useState(false);
  const { progress, error, setError, read } = useShopRead("shopify-progress", onRead);

  useEffect(() => {
    invoke("shopify_status", {}).then(
      (status) => setConnected(status.shop),
      () => {},
    );
  }, []);

  const canConnect = typed.trim() !== "" && !waiting;

  // The name goes as typed: the back end trims and checks it.
  const connect = async () => {
    setError("");
    setWaiting(true);
    try {
      setConnected(await invoke("shopify_connect", { shop: typed }));
    } catch (thrown) {
      setError(failureText(thrown));
    } finally {
      setWaiting(false);
    }
  };

  const disconnect = async () => {
    // A failed disconnect still leaves the teacher free to name another store.
    await invoke("shopify_disconnect", {}).catch(() => null);
    setError("");
    setConnected(null);
  };

  if (connected !== null) {
    return (
      <section className="screen">
        <h1>Connect Your Shopify Store</h1>
        <p className="lead">
          {"Connected to "}
          <b>{connected}</b>
          {". Shopify doesn't share the files you sell, so choose the folder on this computer where you keep them. We'll match each product to its file by name, and you can change any match."}
        </p>
        <ul className="facts">
          <li>We bring each product's title, description, price, and pictures from Shopify.</li>
          <li>Products that ship as physical items start left out. Lessonfair sells downloads only.</li>
          <li>{`You can add your reviews on the next screen from a ${SHOPIFY_REVIEWS_APP} reviews export.`}</li>
        </ul>
        <ReadFoot
          progressText={progress && shopifyProgressText(progress)}
          error={error}
          onBack={onBack}
          change={{ label: "Use a different store", className: "ghost", onClick: disconnect }}
          bringing="Bringing your products…"
          canChoose
          onChoose={() => read(READ_START, (files) => invoke("shopify_read", { files, store }))}
        />
      </section>
    );
  }

  return (
    <section className="screen">
      <h1>Connect Your Shopify Store</h1>
      <p className="lead">
        Type your Shopify store name, then sign in to Shopify in your web browser. We only read your products and
        pictures. We can't change anything in your store.
      </p>
      <label className="field-label" htmlFor="shop-name">
        Shopify store name
      </label>
      <div className="shop-name">
        <input
          id="shop-name"
          className="field plain"
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder="yourstore"
          disabled={waiting}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && canConnect) void connect();
          }}
        />
        <span className="quiet">{SHOPIFY_STORE_SUFFIX}</span>
      </div>
      <p className="hint">
        {"It's the name in your Shopify admin's web address, like "}
        <b>yourstore</b>
        {`${SHOPIFY_STORE_SUFFIX}.`}
      </p>
      <ConnectFoot
        waiting={waiting}
        waitText="Finish signing in to Shopify in your web browser, then come back here."
        error={error}
        onBack={onBack}
        connectLabel="Connect Shopify"
        canConnect={canConnect}
        onConnect={connect}
      />
    </section>
  );
}
