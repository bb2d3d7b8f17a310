// Fixtures of the shop roads: a picture host on 127.0.0.1 whose answers a
// test can hold back (to photograph a read in the middle), a proxy standing
// for Etsy's picture host, a fake Shopify Admin API, and an Etsy shop in
// Etsy's shapes for the fake gateway.
import { createServer } from "node:http";
import { png } from "./folder.js";

const COLOURS = [[233, 196, 106], [42, 157, 143], [231, 111, 81], [38, 70, 83]];

// Answers at once until `hold(n)`; then n more, and the rest wait until
// `release`.
function gate() {
  let free = Infinity;
  const waiting = [];
  return {
    pass(answer) {
      if (free > 0) {
        free -= 1;
        answer();
      } else {
        waiting.push(answer);
      }
    },
    hold(n = 0) {
      free = n;
    },
    release() {
      free = Infinity;
      for (const answer of waiting.splice(0)) answer();
    },
  };
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${server.address().port}`;
}

// Serves every path as a picture.
export async function startPictureHost() {
  const { pass, hold, release } = gate();
  const served = [];
  const server = createServer((req, res) =>
    pass(() => {
      served.push(req.url);
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(png(600, 450, COLOURS[served.length % COLOURS.length]));
    }),
  );
  return { url: await listen(server), served, hold, release, close: () => new Promise((r) => server.close(r)) };
}

// An HTTPS proxy that reaches no site: each tunnel it is asked for is
// refused, once the gate lets it through. Stands for Etsy's picture host,
// which the listings file's pictures must be on.
export async function startRefusingProxy() {
  const { pass, hold, release } = gate();
  const asked = [];
  const server = createServer((req, res) => res.writeHead(502).end());
  server.on("connect", (req, socket) => {
    asked.push(req.url);
    socket.on("error", () => {});
    pass(() => socket.end("HTTP/1.1 502 Bad Gateway\r\n\r\n"));
  });
  return { url: await listen(server), asked, hold, release, close: () => new Promise((r) => server.close(r)) };
}

// A store's Admin API that answers the products query with `products`
// (product nodes as the query returns them) on one page.
export async function startShopifyAdmin(shop, products) {
  const queries = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      queries.push({ method: req.method, url: req.url, token: req.headers["x-shopify-access-token"], body });
      const page = { pageInfo: { hasNextPage: false, endCursor: null }, nodes: products };
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ data: { shop, products: page } }));
    });
  });
  return { url: await listen(server), queries, close: () => new Promise((r) => server.close(r)) };
}

// A download product of the store, its pictures on `pictures`.
export function shopifyProduct(id, title, handle, pictures, pictureCount = 1) {
  return {
    id: `gid://shopify/Product/${id}`,
    handle,
    title,
    descriptionHtml: `<p>${title} for the classroom.</p>`,
    productType: "Task Cards",
    tags: ["3rd grade", "math"],
    status: "ACTIVE",
    onlineStoreUrl: null,
    isGiftCard: false,
    media: { nodes: Array.from({ length: pictureCount }, (_, i) => ({ image: { url: `${pictures}/${handle}-${i}.png` } })) },
    variants: { nodes: [{ price: "4.50", inventoryItem: { requiresShipping: false } }] },
  };
}

const SHOP_ID = 48211937;

// A download listing of the fake Etsy shop: its pictures on `pictures`, its
// one file named `file` with `size` bytes.
export function etsyListing(id, title, file, size, pictures, pictureCount = 1) {
  return {
    listing_id: id,
    shop_id: SHOP_ID,
    title,
    description: `${title} for the classroom.\n\nAnswer key included.`,
    state: "active",
    listing_type: "download",
    tags: ["math", "3rd grade"],
    price: { amount: 450, divisor: 100, currency_code: "USD" },
    images: Array.from({ length: pictureCount }, (_, i) => ({
      listing_id: id,
      listing_image_id: id * 10 + i,
      rank: i + 1,
      url_fullxfull: `${pictures}/il_fullxfull.${id}_${i}.png`,
    })),
    files: [{ listing_file_id: id * 10, listing_id: id, rank: 1, filename: file, size_bytes: size }],
  };
}

export function etsyShop(listings, reviews) {
  return {
    user_id: 734019288,
    shop_id: SHOP_ID,
    shop: { shop_id: SHOP_ID, user_id: 734019288, shop_name: "MapleClassroom", currency_code: "USD" },
    listings,
    reviews,
  };
}

export function etsyReview(listingId, transactionId, review) {
  return {
    shop_id: SHOP_ID,
    listing_id: listingId,
    transaction_id: transactionId,
    rating: 5,
    review,
    create_timestamp: 1706000000,
    created_timestamp: 1706000000,
  };
}
