// The embedded schema of format version 1: its vocabulary, what it accepts
// and refuses, and where its errors are placed in a set.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "lf/base/unicode.h"
#include "lf/sets/schema.h"
#include "lf/sets/vocabulary.h"

namespace lf {
namespace {

// Counts copies of the text, not bytes: 256 copies of a two-byte letter make 512 bytes but 256
// characters, which is the difference the length tests rely on.
std::string repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// True when the text has space at its start or end, found by checking whether trimming changes it.
bool trim_space_differs(const std::string& text) { return trim_space(text) != text; }

// Parsed on the first call and kept for the whole run, so references taken into it, such as the
// one to its $defs, stay valid.
const Json& schema_document() {
  static const Json document = Json::parse(import_schema_text());
  return document;
}

// The starting point for the change tests, so it has to pass as a whole. Some values sit on
// purpose at the edge of what a schema can judge: reviewed_on is 31 February, which has the right
// shape but is no real day, and the second bundle item names a source_id that no row here has. The
// order of name_values matters too, because tests change entry 0 as the source pair and entry 1 as
// the free one.
const char* VALID_DOCUMENT = R"({
  "format_version": 1,
  "stores": [{
    "store_key": "main-store", "store_name": "Ms. Lee's Room", "description": "<p>Hello</p>",
    "tagline": null, "bio": "Teaching since 2004.", "banner_path": "images/banner.jpg",
    "banner_focal_x": 50, "banner_focal_y": 0, "active": true, "default_for_new_resources": true,
    "categories": ["Math Centers", "Holidays"], "logo_path": "images/logo.png"
  }],
  "resources": [{
    "source_id": "tpt:1234",
    "name_values": [{"name": "source", "value": "tpt"}, {"name": "Reviewer", "value": "Teacher"}],
    "source_url": "https://old.example.com/listing/1234",
    "title": "Fraction Task Cards", "description": "<p>Forty cards</p>", "snippet": "Forty cards < 50",
    "price_cents": 450, "on_sale": true, "sale_price_cents": 300, "discount_price_cents": null,
    "additional_license_price_cents": 200, "tax_code": "Other Digital Goods -- No Physical Media",
    "resource_type": "Task Cards", "subject": "Math", "subjects": ["Math", "Special Education"],
    "topics": ["Math > Fractions", "Science > Plants"], "grades": ["3", "4"], "standards": ["CCSS;3.NF.A.1"],
    "keywords": ["fractions", "task cards"], "tags": ["teachers", "student_practice"], "formats": ["pdf"],
    "pages": [{"number": 40, "type": "pages"}], "teaching_duration": "1_week", "answer_key_included": true,
    "ai_level": null, "canva_template_url": "https://www.canva.com/design/DAF1/view?utm_source=x",
    "included_files": [{"file_name": "cards.pdf", "file_type": "PDF", "page_count": 40}],
    "file_path": "files/cards.pdf", "file_sha512": null, "cover_path": "images/cover.png",
    "previews": ["images/p1.webp", "images/p2.jpeg"], "preview_pdf_path": "files/preview.pdf",
    "preview_video_path": null, "draft": false, "show_on_store": true, "show_on_marketplace": true,
    "full_preview_enabled": null, "store_key": "main-store", "store_categories": ["Math Centers"],
    "publish_at": null, "publish_zone": null
  }],
  "bundles": [{
    "source_id": "b-1", "name_values": [{"name": "source", "value": "tpt"}], "title": "Bundle",
    "description": "<p>Both</p>", "price_cents": 800, "subject": "Math", "cover_path": "images/b.jpg",
    "bundle_items": [{"source": "tpt", "source_id": "tpt:1234"}, {"source": "tpt", "source_id": "tpt:99"}],
    "bonus_title": "Bonus", "bonus_description": null
  }],
  "reviews": [{
    "source_id": "tpt:1234", "rating": 5, "body": "Great.", "title": null, "met_expectations": true,
    "grades_used": ["3"], "reviewer": "Anna B.", "listing_url": null, "reviewed_on": "2024-02-31",
    "review_source_id": "r-1", "reply": {"body": "Thank you!", "replied_on": "2024-03-01T10:00Z"}
  }],
  "q-and-a": [{"source_id": "b-1", "question": "Color?", "response": "<p>Yes</p>"}]
})";

// Parses anew on each call, so a caller can change its copy without touching another test's
// document.
Json valid_document() { return Json::parse(VALID_DOCUMENT); }

// The document's errors as (path, message) pairs.
std::vector<std::pair<std::string, std::string>> errors_of(const Json& document) {
  std::vector<std::pair<std::string, std::string>> out;
  // Keeps the order in which the validator reports, which the error text test compares as well.
  for (const auto& error : IMPORT_SCHEMA.validate(document)) out.emplace_back(error.instance_path, error.message);
  return out;
}

TEST(ImportSchemaDocument, NamesItsEditionAndDescribesEveryField) {
  const Json& document = schema_document();
  EXPECT_EQ(document["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(document["$id"], "import-v1.schema.json");
  EXPECT_EQ(document["title"], "Resource import file, version 1");
  EXPECT_TRUE(document["description"].is_string());
  int fields = 0;
  // Looks at one schema without going down into it; nested objects are reached because the loop
  // below hands over the definitions one by one. A schema with properties but no type is passed
  // over, so a fragment that only adds a condition need not close its key list or describe its
  // fields.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& schema, const std::string& where) {
    if (!schema.is_object()) return;
    if (schema.contains("properties") && schema.contains("type")) {
      // A missing additionalProperties reads as true here and fails, so an object has to refuse
      // unknown keys explicitly.
      EXPECT_EQ(schema.value("additionalProperties", true), false) << where;
      for (const auto& [key, field] : schema["properties"].items()) {
        ++fields;
        EXPECT_TRUE(field.contains("description")) << where << "/" << key;
      }
    }
  };
  walk(document, "");
  for (const auto& [name, def] : document["$defs"].items()) {
    walk(def, name);
    EXPECT_TRUE(def.contains("description")) << name;
  }
  // Exact sizes, so a field added to or taken from either definition fails here until the number
  // is changed with it.
  EXPECT_EQ(document["$defs"]["resource"]["properties"].size(), 41u);
  EXPECT_EQ(document["$defs"]["bundle"]["properties"].size(), 44u);
  EXPECT_GT(fields, 130);
}

TEST(ImportSchemaDocument, VocabularyMatchesTheFormat) {
  const Json& defs = schema_document()["$defs"];
  // JSON arrays compare in order, so the schema must list the names in the same sequence as the
  // C++ array and not merely hold the same set.
  EXPECT_EQ(defs["subject"]["enum"], Json(std::vector<std::string>(SUBJECT_NAMES.begin(), SUBJECT_NAMES.end())));
  EXPECT_EQ(defs["grade"]["enum"], Json(std::vector<std::string>(GRADE_CODES.begin(), GRADE_CODES.end())));
  // How many topics stand under each subject, in the order of SUBJECT_NAMES. The 31 numbers add up
  // to 529, the size of the topic list checked below.
  const std::vector<size_t> per_subject = {45, 23, 19, 30, 19, 20, 16, 16, 13, 11, 12, 12, 16, 13, 21, 19,
                                           14, 10, 17, 16, 12, 11, 17, 13, 14, 10, 14, 10, 17, 21, 28};
  // Stops the test here on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(per_subject.size(), SUBJECT_NAMES.size());
  const Json& topics = defs["topic"]["enum"];
  ASSERT_EQ(topics.size(), 529u);
  std::set<std::string> distinct;
  // Runs on through the whole topic list while the outer loop changes subject: the first subject
  // takes topics 0 to 44, and the second starts at 45.
  size_t at = 0;
  for (size_t subject = 0; subject < SUBJECT_NAMES.size(); ++subject) {
    const std::string prefix = std::string(SUBJECT_NAMES[subject]) + " > ";
    for (size_t i = 0; i < per_subject[subject]; ++i, ++at) {
      const std::string topic = topics[at].get<std::string>();
      // A search backwards from position 0 can match only at the start, so this is a prefix test.
      // A topic filed under the wrong subject, or a wrong count above, shows up here.
      EXPECT_EQ(topic.rfind(prefix, 0), 0u) << topic << " should be under " << prefix;
      const std::string name = topic.substr(prefix.size());
      // The part after the prefix must be a plain name. A second " > " would leave it unclear
      // where the subject ends, and outer space would make two topics that look alike differ.
      EXPECT_FALSE(name.empty() || name.find_first_of(";|") != std::string::npos ||
                   name.find(" > ") != std::string::npos || trim_space_differs(name))
          << topic;
      distinct.insert(topic);
    }
  }
  // A set drops repeats, so a size equal to the list's length proves that no topic occurs twice.
  EXPECT_EQ(distinct.size(), 529u);
  // The two ends are pinned by name, which catches a shift that the counts alone would let
  // through.
  EXPECT_EQ(topics[0], "Math > Arithmetic");
  EXPECT_EQ(topics[528], "Holidays & Seasonal > Monthly Themes");
}

TEST(ImportSchema, AcceptsAFullDocument) {
  EXPECT_EQ(errors_of(valid_document()), (std::vector<std::pair<std::string, std::string>>{}));
  EXPECT_TRUE(IMPORT_SCHEMA.is_valid(valid_document()));
}

// Eight threads ask for the schema at about the same time. All must get the same object, ready to
// validate with, whichever of them comes first.
TEST(ImportSchema, FirstUseFromManyThreads) {
  std::vector<const JsonSchema*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes its
    // own element of a vector that is already full size, so the writes need no lock.
    threads.emplace_back([&, i] {
      seen[i] = &IMPORT_SCHEMA.get();
      EXPECT_TRUE(IMPORT_SCHEMA.is_valid(valid_document()));
    });
  }
  // Joining comes before the comparison, since until then a thread may still be writing its
  // element.
  for (auto& thread : threads) thread.join();
  for (const JsonSchema* schema : seen) EXPECT_EQ(schema, seen[0]);
}

// One change to the full document and whether the result still passes.
struct Change {
  // Shown when the outcome is not the expected one; the rows share one assertion, so this text
  // tells which of them failed.
  const char* what;
  // Edits the document in place and may also replace it entirely, as the rows about empty sections
  // do.
  std::function<void(Json&)> apply;
  // True when the changed document must give no errors at all. For false any error will do, so a
  // row should break one rule and leave the rest of the document valid.
  bool valid;
};

void check_changes(const std::vector<Change>& changes) {
  for (const auto& change : changes) {
    // A fresh document for each row keeps changes from adding up, so rows can be reordered or
    // removed freely.
    Json document = valid_document();
    change.apply(document);
    const auto errors = errors_of(document);
    // If a document is refused against expectation, the first error is printed with it; if it
    // passes against expectation, there is no error to print.
    EXPECT_EQ(errors.empty(), change.valid) << change.what << (errors.empty() ? "" : ": " + errors[0].second);
  }
}

// Returns a reference into the document, so assigning through it changes the document itself.
// Assigning to a key that is absent adds it, which is how the rows slip in keys outside the
// format.
Json& resource(Json& document) { return document["resources"][0]; }
Json& bundle(Json& document) { return document["bundles"][0]; }

// The resources key must be present even when its list is empty, and an empty list passes only
// beside at least one store or bundle. Three empty lists are therefore refused, while empty
// resources with one store are fine. A null is no substitute for a section, though it is for an
// optional field such as tagline.
TEST(ImportSchema, DocumentAndSections) {
  check_changes({
      {"format_version 2", [](Json& d) { d["format_version"] = 2; }, false},
      {"format_version the text 1", [](Json& d) { d["format_version"] = "1"; }, false},
      {"no format_version", [](Json& d) { d.erase("format_version"); }, false},
      {"no resources key", [](Json& d) { d.erase("resources"); }, false},
      {"only an empty resources list", [](Json& d) { d = Json{{"format_version", 1}, {"resources", Json::array()}}; },
       false},
      {"empty resources and one store",
       [](Json& d) { d = Json{{"format_version", 1}, {"stores", d["stores"]}, {"resources", Json::array()}}; }, true},
      {"empty resources and one bundle",
       [](Json& d) { d = Json{{"format_version", 1}, {"resources", Json::array()}, {"bundles", d["bundles"]}}; },
       true},
      {"empty resources, empty stores and bundles",
       [](Json& d) { d["resources"] = d["stores"] = d["bundles"] = Json::array(); }, false},
      {"extra top-level key", [](Json& d) { d["extra"] = 1; }, false},
      {"stores null", [](Json& d) { d["stores"] = nullptr; }, false},
      {"resource key outside the format", [](Json& d) { resource(d)["price"] = 1; }, false},
      {"nested pair key outside the format", [](Json& d) { resource(d)["name_values"][0]["note"] = "x"; }, false},
      {"tagline null", [](Json& d) { d["stores"][0]["tagline"] = nullptr; }, true},
      {"store categories repeated", [](Json& d) { d["stores"][0]["categories"] = {"a", "a"}; }, false},
      {"store category with a space at its end", [](Json& d) { d["stores"][0]["categories"] = {"a "}; }, false},
  });
}

// The base resource has draft false and on_sale true, so the rules tied to those two values
// already apply before a row changes anything. A row that wants them off has to say so.
TEST(ImportSchema, ResourceRules) {
  // Limits are tried on both sides where it matters: 2048 characters pass and 2049 fail for a pair
  // value. The title limit counts characters, so 256 accented letters pass although they take 512
  // bytes. The price 2147483648 is one more than a signed 32-bit integer can hold. File_path shows
  // that null and absent differ: a published resource may set it to null but may not leave it out.
  check_changes({
      {"draft false, file_path null", [](Json& d) { resource(d)["file_path"] = nullptr; }, true},
      {"draft false, no file_path", [](Json& d) { resource(d).erase("file_path"); }, false},
      {"draft false, no grades", [](Json& d) { resource(d).erase("grades"); }, false},
      {"draft false, empty grades", [](Json& d) { resource(d)["grades"] = Json::array(); }, false},
      {"draft true, empty grades",
       [](Json& d) {
         // A draft may have an empty grades list; the same list is refused in the row above, where
         // draft is false.
         resource(d)["draft"] = true;
         resource(d)["grades"] = Json::array();
       },
       true},
      {"on_sale true, no sale price", [](Json& d) { resource(d).erase("sale_price_cents"); }, false},
      {"on_sale null, no sale price",
       [](Json& d) {
         // Null counts as not on sale, so the missing sale price is no error.
         resource(d)["on_sale"] = nullptr;
         resource(d).erase("sale_price_cents");
       },
       true},
      {"publish_at without draft",
       [](Json& d) {
         resource(d)["publish_at"] = "2030-01-01T09:00:00-07:00";
         resource(d)["publish_zone"] = "America/Denver";
         // Taking draft away, instead of setting it to false, shows that publish_at needs draft to
         // be true and that an absent value is not enough.
         resource(d).erase("draft");
       },
       false},
      {"publish_at, draft true, empty zone",
       [](Json& d) {
         resource(d)["publish_at"] = "2030-01-01T09:00:00-07:00";
         // An empty zone is as bad as none, since a planned time needs a named zone beside it.
         resource(d)["publish_zone"] = "";
         resource(d)["draft"] = true;
       },
       false},
      {"publish_at, draft true, zone",
       [](Json& d) {
         // The schema ties publish_at to a zone and to draft but does not judge its text, so even
         // this sentence passes.
         resource(d)["publish_at"] = "not a date: format is an annotation";
         resource(d)["publish_zone"] = "America/Denver";
         resource(d)["draft"] = true;
       },
       true},
      {"publish_zone without publish_at", [](Json& d) { resource(d)["publish_zone"] = "UTC"; }, false},
      {"upper-case cover extension", [](Json& d) { resource(d)["cover_path"] = "images/cover.PNG"; }, false},
      {"cover path from the root", [](Json& d) { resource(d)["cover_path"] = "/images/cover.png"; }, false},
      {"cover path with .. in a name", [](Json& d) { resource(d)["cover_path"] = "images/a..b.png"; }, false},
      {"cover path with a backslash", [](Json& d) { resource(d)["cover_path"] = "images\\cover.png"; }, false},
      {"pair name with a trailing space", [](Json& d) { resource(d)["name_values"][1]["name"] = "Reviewer "; }, false},
      {"pair name with a leading space", [](Json& d) { resource(d)["name_values"][1]["name"] = " Reviewer"; }, false},
      {"pair value with a bar", [](Json& d) { resource(d)["name_values"][1]["value"] = "a|b"; }, false},
      {"no source pair", [](Json& d) { resource(d)["name_values"][0]["name"] = "origin"; }, false},
      {"source of 65 characters", [](Json& d) { resource(d)["name_values"][0]["value"] = std::string(65, 's'); },
       false},
      {"snippet with a tag", [](Json& d) { resource(d)["snippet"] = "See <b>this</b>"; }, false},
      {"snippet with a lone <", [](Json& d) { resource(d)["snippet"] = "a < b"; }, true},
      {"canva edit link with preview",
       [](Json& d) { resource(d)["canva_template_url"] = "https://www.canva.com/design/DAF1/edit?preview=1"; }, false},
      {"canva preview link", [](Json& d) { resource(d)["canva_template_url"] = "https://canva.com/x/preview"; }, true},
      {"canva share link",
       [](Json& d) { resource(d)["canva_template_url"] = "https://www.canva.com/d/abc?utm_source=publishsharelink"; },
       true},
      {"canva two-token view",
       [](Json& d) { resource(d)["canva_template_url"] = "https://www.canva.com/design/DAF1/tok/view#x"; }, true},
      {"canva query part of a parameter",
       [](Json& d) { resource(d)["canva_template_url"] = "https://www.canva.com/d/abc?xutm_source=publishsharelink"; }, false},
      {"another domain", [](Json& d) { resource(d)["canva_template_url"] = "https://evilcanva.com/x/preview"; },
       false},
      {"title of 256 accented letters", [](Json& d) { resource(d)["title"] = repeat("\xc3\xa9", 256); }, true},
      {"title of 257 accented letters", [](Json& d) { resource(d)["title"] = repeat("\xc3\xa9", 257); }, false},
      {"subject in lower case", [](Json& d) { resource(d)["subject"] = "math"; }, false},
      {"topic in lower case", [](Json& d) { resource(d)["topics"] = {"math > arithmetic"}; }, false},
      {"topic without spaces", [](Json& d) { resource(d)["topics"] = {"Math>Arithmetic"}; }, false},
      {"topic name alone", [](Json& d) { resource(d)["topics"] = {"Arithmetic"}; }, false},
      {"topic twice", [](Json& d) { resource(d)["topics"] = {"Math > Arithmetic", "Math > Arithmetic"}; }, false},
      {"grade display name", [](Json& d) { resource(d)["grades"] = {"1st"}; }, false},
      {"eleven formats",
       [](Json& d) {
         // The values are all different, so the list cannot be refused for a repeat.
         resource(d)["formats"] = {"pdf", "microsoft_word", "microsoft_powerpoint", "microsoft_excel",
                                   "microsoft_publisher", "google_docs", "google_slides", "google_sheets",
                                   "google_forms", "image", "audio"};
       },
       false},
      {"price above the 32-bit range", [](Json& d) { resource(d)["price_cents"] = 2147483648LL; }, false},
      {"negative price", [](Json& d) { resource(d)["price_cents"] = -1; }, false},
      {"price as text", [](Json& d) { resource(d)["price_cents"] = "450"; }, false},
      {"upper-case digest", [](Json& d) { resource(d)["file_sha512"] = std::string(128, 'A'); }, false},
      {"subjects null", [](Json& d) { resource(d)["subjects"] = nullptr; }, false},
      // Long values must not run a pattern out of stack.
      {"pair value of 2048 characters", [](Json& d) { resource(d)["name_values"][1]["value"] = std::string(2048, 'v'); },
       true},
      {"pair value of 2049 characters", [](Json& d) { resource(d)["name_values"][1]["value"] = std::string(2049, 'v'); },
       false},
      {"file path of 512 characters",
       [](Json& d) { resource(d)["file_path"] = "files/" + repeat("a.", 251) + "pdf"; }, true},
      {"file path of 512 characters with ..",
       [](Json& d) { resource(d)["file_path"] = "files/" + repeat("a.", 250) + ".pdf"; }, false},
      {"canva address of 2048 characters",
       [](Json& d) { resource(d)["canva_template_url"] = "https://www.canva.com/" + std::string(2000, 'p') + "review"; },
       true},
  });
}

// The base bundle sets neither draft, grades nor resource_type, so the rows about publishing add
// what they need. Items are compared as whole objects, and two equal ones are refused.
TEST(ImportSchema, BundlesReviewsAndQuestions) {
  check_changes({
      {"published bundle without file_path",
       [](Json& d) {
         // Unlike a resource, a published bundle may leave out file_path, but it does need grades.
         // The next row sets the same fields except grades and is refused.
         bundle(d)["draft"] = false;
         bundle(d)["grades"] = {"K"};
         bundle(d)["resource_type"] = "Other";
       },
       true},
      {"published bundle without grades",
       [](Json& d) {
         bundle(d)["draft"] = false;
         bundle(d)["resource_type"] = "Other";
       },
       false},
      {"one bundle item", [](Json& d) { bundle(d)["bundle_items"].erase(1); }, false},
      {"a bundle item twice", [](Json& d) { bundle(d)["bundle_items"][1] = bundle(d)["bundle_items"][0]; }, false},
      {"bundle item by resource_id", [](Json& d) { bundle(d)["bundle_items"][1] = {{"resource_id", 7}}; }, false},
      {"review date with Z", [](Json& d) { d["reviews"][0]["reviewed_on"] = "2024-01-05T10:20:30Z"; }, true},
      {"review time without a zone", [](Json& d) { d["reviews"][0]["reviewed_on"] = "2024-01-05T10:20:30"; }, false},
      {"review month 13", [](Json& d) { d["reviews"][0]["reviewed_on"] = "2024-13-05"; }, false},
      {"reviewer with @", [](Json& d) { d["reviews"][0]["reviewer"] = "anna@example.com"; }, false},
      {"reviewer with leading space", [](Json& d) { d["reviews"][0]["reviewer"] = " Anna"; }, false},
      {"rating 6", [](Json& d) { d["reviews"][0]["rating"] = 6; }, false},
      {"reply null", [](Json& d) { d["reviews"][0]["reply"] = nullptr; }, true},
      {"reply with markup", [](Json& d) { d["reviews"][0]["reply"]["body"] = "<b>Thanks</b>"; }, false},
      {"reply with an extra key", [](Json& d) { d["reviews"][0]["reply"]["by"] = "me"; }, false},
      {"signature", [](Json& d) {
         // This row and the next differ by one character in sig, 86 against 85, so the length of
         // sig decides the outcome.
         d["reviews"][0]["verified_signature"] = {{"kid", "k1"}, {"sig", std::string(86, 'A')},
                                                  {"signed_at", "2024-01-01T00:00:00Z"}, {"digest", std::string(64, 'a')}};
       }, true},
      {"signature of 85 characters", [](Json& d) {
         d["reviews"][0]["verified_signature"] = {{"kid", "k1"}, {"sig", std::string(85, 'A')},
                                                  {"signed_at", "2024-01-01T00:00:00Z"}, {"digest", std::string(64, 'a')}};
       }, false},
      {"empty answer", [](Json& d) { d["q-and-a"][0]["response"] = ""; }, false},
      {"question without source_id", [](Json& d) { d["q-and-a"][0].erase("source_id"); }, false},
  });
}

// Five faults in one document fix the wording, the paths and the order of the errors. The error
// for the unknown top-level key comes last, after those found inside the known fields, although it
// belongs to the root.
TEST(ImportSchema, ErrorTextsAndPaths) {
  using Errors = std::vector<std::pair<std::string, std::string>>;
  Json document = valid_document();
  document["format_version"] = 2;
  document["extra"] = true;
  resource(document).erase("title");
  resource(document)["subject"] = "Maths";
  resource(document)["name_values"][1]["name"] = "Reviewer ";
  // A missing key is placed at the object that lacks it, so title is reported at /resources/0,
  // while a bad value is placed at the value itself. The subject message names two of the 31
  // choices and counts the other 29. An added subject changes that text.
  EXPECT_EQ(errors_of(document),
            (Errors{
                {"/format_version", "1 was expected"},
                {"/resources/0", R"("title" is a required property)"},
                {"/resources/0/name_values/1/name",
                 R"("Reviewer " does not match "^(?! )(?!.* $)[^;|=\r\n\x00-\x1f]{1,64}$")"},
                {"/resources/0/subject",
                 R"("Maths" is not one of "Math", "English Language Arts" or 29 other candidates)"},
                {"", "Additional properties are not allowed ('extra' was unexpected)"},
            }));
  // With neither stores nor bundles beside it, the empty list itself is blamed, not the document.
  Json empty = {{"format_version", 1}, {"resources", Json::array()}};
  EXPECT_EQ(errors_of(empty), (Errors{{"/resources", "[] has less than 1 item"}}));
  Json no_version = valid_document();
  no_version.erase("format_version");
  EXPECT_EQ(errors_of(no_version), (Errors{{"", R"("format_version" is a required property)"}}));
}

// Feeds the errors through schema_error_place until it returns nothing. Each call takes what it
// reports off the list, so the list must end empty; a call that took nothing would keep this loop
// from ending.
std::vector<SetProblem> places(std::vector<SchemaError> list) {
  SchemaErrors errors(list.begin(), list.end());
  std::vector<SetProblem> problems;
  while (auto problem = schema_error_place(errors, "import.json")) problems.push_back(*problem);
  EXPECT_TRUE(errors.empty());
  return problems;
}

// The row is the index in the path plus one, so /resources/4/title is row 5, field title. Below a
// row the field's own name is kept, so /resources/0/name_values/1/name gives name_values. Escapes
// are undone once: ~01 becomes ~1 and not a slash. The index +7 gives row 8, while a word, -1 or a
// number beyond 64 bits gives no row, yet the field is still found.
TEST(SchemaErrorPlace, RowAndFieldFromThePath) {
  // The message is cut to 300 characters: the opening quote and 299 of the 300 letters. Cutting by
  // bytes would keep about half as many and could split a letter.
  const std::string long_message = "\"" + repeat("\xc3\xa9", 300) + "\" is longer than 256 characters";
  const auto problems = places({
      {"required", "", "\"format_version\" is a required property"},
      {"const", "/format_version", "1 was expected"},
      {"required", "/resources/0", "\"title\" is a required property"},
      {"maxLength", "/resources/4/title", long_message},
      {"pattern", "/resources/0/name_values/1/name", "m"},
      {"type", "/res~1ources/1/a~01b~0c", "m"},
      {"type", "/stores/key/x", "m"},
      {"type", "/stores/+7/x", "m"},
      {"type", "/stores/-1/x", "m"},
      {"type", "/stores/18446744073709551616/x", "m"},
      {"additionalProperties", "", "Additional properties are not allowed ('extra' was unexpected)"},
  });
  // Same order as the input, one problem for each error. An empty path is shown as (document), and
  // a path that ends at the row uses the index itself, "0", as the field.
  const std::vector<SetProblem> expected = {
      {"import.json", std::nullopt, "(document)", "\"format_version\" is a required property"},
      {"import.json", std::nullopt, "format_version", "1 was expected"},
      {"import.json", 1, "0", "\"title\" is a required property"},
      {"import.json", 5, "title", "\"" + repeat("\xc3\xa9", 299)},
      {"import.json", 1, "name_values", "m"},
      {"import.json", 2, "a~1b~c", "m"},
      {"import.json", std::nullopt, "x", "m"},
      {"import.json", 8, "x", "m"},
      {"import.json", std::nullopt, "x", "m"},
      {"import.json", std::nullopt, "x", "m"},
      {"import.json", std::nullopt, "(document)", "Additional properties are not allowed ('extra' was unexpected)"},
  };
  EXPECT_EQ(problems, expected);
  // An empty list gives nothing at once, which is the condition that ends the loop in places().
  SchemaErrors none;
  EXPECT_FALSE(schema_error_place(none, "import.json"));
}

}  // namespace
}  // namespace lf
