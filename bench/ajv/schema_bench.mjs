// A yardstick for bench/schema_bench.cpp: the same schema and the same
// generated bodies through Ajv, the fastest JavaScript validator, which
// compiles a schema to JavaScript code. A benchmark tool only: nothing of it
// is part of the application or its tests.
//
// Ajv's options, chosen to do the work our validator does:
// - Ajv2020 (ajv/dist/2020): the schema's edition.
// - allErrors: true: we collect every error, not only the first.
// - validateFormats: false: we treat "format" as an annotation.
// - unicodeRegExp left at its default (true): patterns run with the "u"
//   flag, as ECMA-262 patterns in a schema are meant to.
// - strict: false: strict mode refuses this schema over its legal
//   sub-schemas that use a keyword without naming the type it applies to
//   (strictTypes, e.g. "minItems" in a "then") and "required" keys defined
//   in another branch (strictRequired). Neither changes what is valid.
//
// Prints microseconds per body for the rows schema_bench prints in the same
// words ("ajv: one body repeated ..."), plus the schema's compile time.
// Run pinned to the same cores as schema_bench: `taskset -c 8-10 bench/ajv/run`.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import Ajv2020 from "ajv/dist/2020.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const schemaText = fs.readFileSync(path.join(here, "../../lf-core/schema/import-v1.schema.json"), "utf8");
const schema = JSON.parse(schemaText);
const options = { allErrors: true, validateFormats: false, strict: false };

const kBodies = 10000;

// ---------------------------------------------------------------------------
// The generator of schema_bench.cpp, line by line. SUBJECT_NAMES and
// GRADE_CODES are in the order the schema enumerates them.

const SUBJECT_NAMES = schema.$defs.subject.enum;
const GRADE_CODES = schema.$defs.grade.enum;
if (SUBJECT_NAMES.length !== 31 || GRADE_CODES.length !== 22) throw new Error("unexpected vocabulary");

function topicsOf(subject) {
  const topics = [];
  for (const text of schema.$defs.topic.enum) {
    if (text.startsWith(subject + " > ") && topics.length < 3) topics.push(text);
  }
  return topics;
}

function resourceBody(i) {
  const subject = SUBJECT_NAMES[i % SUBJECT_NAMES.length];
  const resource = {
    source_id: "tpt:" + (100000 + i),
    name_values: [
      { name: "source", value: "tpt" },
      { name: "Reviewer", value: "Teacher" },
    ],
    source_url: "https://old.example.com/listing/" + i,
    title: "Fractions et décimales, lot n° " + i,
    description: "<p>Forty task cards with an answer key and a recording sheet.</p>",
    snippet: "Forty task cards with an answer key.",
    price_cents: 300 + (i % 700),
    on_sale: false,
    tax_code: "Other Digital Goods -- No Physical Media",
    resource_type: "Task Cards",
    subject: subject,
    subjects: [subject],
    topics: topicsOf(subject),
    grades: [GRADE_CODES[2 + (i % 5)], GRADE_CODES[3 + (i % 5)]],
    standards: ["CCSS;3.NF.A." + (1 + (i % 3))],
    keywords: ["fractions", "task cards", "decimals"],
    tags: ["teachers", "student_practice"],
    formats: ["pdf", "google_slides"],
    pages: [{ number: 40, type: "pages" }],
    teaching_duration: "1_week",
    answer_key_included: true,
    file_path: "files/cards-" + i + ".pdf",
    file_sha512: "0123456789abcdef"[i % 16].repeat(128),
    cover_path: "images/cover-" + i + ".png",
    previews: ["images/p1-" + i + ".jpg", "images/p2-" + i + ".jpg"],
    draft: false,
    store_key: "main-store",
  };
  return { format_version: 1, stores: [], resources: [resource] };
}

const faults = [
  (r) => delete r.title,
  (r) => (r.subject = "Maths"),
  (r) => (r.cover_path = "images/cover.PNG"),
  (r) => (r.price = 3),
  (r) => (r.price_cents = -1),
  (r) => (r.topics = ["Math > Fractions", "Math > Fractions"]),
  (r) => (r.snippet = "See <b>this</b>"),
  (r) => (r.canva_template_url = "https://www.canva.com/design/X/edit"),
  (r) => (r.name_values[1].name = "Reviewer "),
  (r) => delete r.file_path,
  (r) => (r.grades = ["1st"]),
  (r) => (r.title = "t".repeat(300)),
];

const validBodies = Array.from({ length: kBodies }, (_, i) => resourceBody(i));
const invalidBodies = Array.from({ length: kBodies }, (_, i) => {
  const body = resourceBody(i);
  faults[i % faults.length](body.resources[0]);
  return body;
});

// `node schema_bench.mjs --dump` prints every body, one a line, to compare
// with the C++ generator's.
if (process.argv.includes("--dump")) {
  for (const body of [...validBodies, ...invalidBodies]) process.stdout.write(JSON.stringify(body) + "\n");
  process.exit(0);
}

// ---------------------------------------------------------------------------
// Timing: a warm-up long enough for V8 to optimise the generated code, then
// rounds of whole passes; the median round is the figure, the best is shown
// beside it.

function compileSchema() {
  return new Ajv2020(options).compile(schema);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timeRounds(rounds, perRound, body) {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    const start = process.hrtime.bigint();
    body();
    times.push(Number(process.hrtime.bigint() - start) / 1000 / perRound);
  }
  return { median: median(times), best: Math.min(...times) };
}

const firstStart = process.hrtime.bigint();
const validate = compileSchema();
const firstCompileMs = Number(process.hrtime.bigint() - firstStart) / 1e6;

// Every body must come out as schema_bench expects, or the figures compare
// different work.
for (const body of validBodies) {
  if (!validate(body)) throw new Error("a valid body failed: " + JSON.stringify(validate.errors[0]));
}
for (const body of invalidBodies) {
  if (validate(body)) throw new Error("an invalid body passed");
}

let sink = 0;
function passOver(bodies, passes) {
  return () => {
    for (let p = 0; p < passes; ++p) {
      for (let i = 0; i < bodies.length; ++i) {
        if (validate(bodies[i])) sink++;
        else sink += validate.errors.length;
      }
    }
  };
}
const oneBody = resourceBody(7);
const kRepeats = 100000;
function repeatOne() {
  for (let i = 0; i < kRepeats; ++i) if (validate(oneBody)) sink++;
}

const kRounds = 9;
const kPasses = 10;
for (let w = 0; w < 3; ++w) {
  repeatOne();
  passOver(validBodies, kPasses)();
  passOver(invalidBodies, kPasses)();
}

const one = timeRounds(kRounds, kRepeats, repeatOne);
const valid = timeRounds(kRounds, kPasses * kBodies, passOver(validBodies, kPasses));
const invalid = timeRounds(kRounds, kPasses * kBodies, passOver(invalidBodies, kPasses));
const compile = timeRounds(20, 1, () => compileSchema());  // microseconds per compile

const us = (t) => `${t.median.toFixed(2)} us per body (best ${t.best.toFixed(2)})`;
console.log(`ajv ${JSON.parse(fs.readFileSync(path.join(here, "node_modules/ajv/package.json"), "utf8")).version}, node ${process.version}, options ${JSON.stringify(options)}`);
console.log(`ajv: one body repeated     ${us(one)}`);
console.log(`ajv: 10,000 valid bodies   ${us(valid)}`);
console.log(`ajv: 10,000 invalid bodies ${us(invalid)}`);
console.log(`ajv: compile schema        ${(compile.median / 1000).toFixed(1)} ms (first, cold: ${firstCompileMs.toFixed(1)} ms)`);
if (sink === 0.5) console.log("");  // keeps the results alive
