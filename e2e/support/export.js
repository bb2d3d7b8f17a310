// Writes a small Shelfpack export for the end-to-end tests: ZIP parts named
// like the Shelfpack names them, each with its import.json and the covers
// its rows name.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import JSZip from "jszip";

const STORE = { store_key: "maple", store_name: "Maple Class", description: "<p>Teaching packs</p>" };

export function resource(id, subject = "Math") {
  return {
    source_id: id,
    name_values: [{ name: "source", value: "tpt" }],
    title: `Pack ${id}`,
    description: "<p>A pack for the classroom</p>",
    price_cents: 300,
    subject,
    cover_path: `images/${id}.png`,
    store_key: "maple",
  };
}

export function review(id, body) {
  return { source_id: id, rating: 5, body, reviewer: "Teacher", reviewed_on: "2024-03-01" };
}

// A cover of `size` bytes: the PNG signature, then filler.
function cover(size) {
  const bytes = Buffer.alloc(size, 0x61);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  return bytes;
}

// `parts`: for each part its {resources, reviews, coverSize}. Answers the
// part paths.
export async function writeExport(folder, name, parts) {
  const paths = [];
  for (const [i, part] of parts.entries()) {
    const doc = { format_version: 1, stores: [STORE], resources: part.resources };
    if (part.reviews?.length) doc.reviews = part.reviews;
    const zip = new JSZip();
    zip.file("import.json", JSON.stringify(doc, null, 2));
    for (const row of part.resources) zip.file(row.cover_path, cover(part.coverSize ?? 64 * 1024));
    const path = join(folder, `${name}-part-${String(i + 1).padStart(2, "0")}.zip`);
    writeFileSync(path, await zip.generateAsync({ type: "nodebuffer", compression: "STORE" }));
    paths.push(path);
  }
  return paths;
}
