// Fixed settings of the interface, chosen when the program is built.

// The marketplace's web site: opened from the finish screen, and named by its
// domain on the sign-in screen.
export const MARKETPLACE_URL = "https://lessonfair.com";

export function shortAddress(url: string): string {
  return new URL(url).hostname;
}

// The host suffix of every Shopify store; the back end's store-name check
// adds the same one (lf/shops/shop_names.h).
export const SHOPIFY_STORE_SUFFIX = ".myshopify.com";

// The Shopify reviews app whose CSV export the reviews import reads.
export const SHOPIFY_REVIEWS_APP = "Judge.me";
