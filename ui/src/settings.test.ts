import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { SHOPIFY_STORE_SUFFIX } from "./settings";

describe("settings", () => {
  it("shows the same Shopify store suffix that the back end's store-name check adds", () => {
    const header = readFileSync("../lf-core/shops/include/lf/shops/shop_names.h", "utf8");
    expect(header).toContain(`SHOPIFY_STORE_SUFFIX = "${SHOPIFY_STORE_SUFFIX}";`);
  });
});
