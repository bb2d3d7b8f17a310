/*
 * Sets up a run in which the gateway's answers contain the API key, and gives what is needed to
 * check the result. The export, the scripted answers and the expected failure lines depend on each
 * other: the scripts pick requests by text that comes from the export's rows, and the expected
 * lines repeat the scripts' reasons and the rows' positions. A change to one of the three needs
 * the same change in the others.
 */
#include "key_echo.h"

#include <fstream>
#include <iterator>

#include "export_fixture.h"
#include "lf/base/json.h"

namespace lf::test {

namespace fs = std::filesystem;

namespace {

// Queues one scripted answer; body_has is a fragment of the request body, and an empty one names
// no particular text.
void answer(fake::FakeGateway& gateway, const char* method, const char* body_has, int status, const Json& body) {
  fake::Script script;
  script.method = method;
  script.path = "/stores/";
  script.body_has = body_has;
  script.status = status;
  script.body = to_compact(body);
  gateway.script(script);
}

}  // namespace

void write_key_echo_export(const fs::path& folder) {
  Doc doc;
  doc.stores[0]["tagline"] = "Packs for every week";
  // The order fixes the row numbers in key_echo_failures: r3 is resources row 1 and r2 is row 3.
  for (const char* id : {"r3", "r1", "r2"}) doc.resources.push_back(resource_row(id));
  doc.reviews.push_back(review_row("r1"));
  doc.questions.push_back(question_row("r1"));
  write_zip_part(folder / "echo-part-1.zip", doc);
}

void script_key_echoes(fake::FakeGateway& gateway, const std::string& key) {
  answer(gateway, "POST", R"("tagline")", 200,
         {{"status", "imported"},
          {"listings", Json::array({{{"status", "failed"}, {"field", "tagline"}, {"reason", "no " + key}}})}});
  // The fragment is written without a space after the colon, as in compact JSON, and the title is
  // the one resource_row makes for r2.
  answer(gateway, "POST", R"("title":"Pack r2")", 200,
         {{"status", "failed"},
          {"listings", Json::array({{{"source_id", "r2"},
                                     {"status", "failed"},
                                     {"field", "title"},
                                     {"reason", "title taken by " + key}}})}});
  // The first file sent is r3's cover.
  answer(gateway, "PUT", "", 200, {{"status", "rejected"}, {"reason", "cover refused for " + key}});
  // The one answer here with an HTTP error status, which is why its expected line starts with
  // "HTTP 422".
  answer(gateway, "POST", R"("reviews")", 422, {{"status", "rejected"}, {"reason", "review refused for " + key}});
  answer(gateway, "POST", R"("q-and-a")", 200,
         {{"status", "imported"},
          {"q_and_a", Json::array({{{"row", 1}, {"status", "failed"}, {"reason", "question refused for " + key}}})}});
}

std::vector<std::string> key_echo_failures() {
  return {
      "echo-part-1/import.json stores row 1 [(store)]: [tagline] no [redacted]",
      "echo-part-1/import.json resources row 1 [(files)]: [cover] images/r3.png: cover refused for [redacted] "
      "(upload again to send only the missing files)",
      "echo-part-1/import.json resources row 3 [title]: title taken by [redacted]",
      "echo-part-1/import.json reviews row 1 [(request)]: HTTP 422: review refused for [redacted]",
      "echo-part-1/import.json q-and-a row 1 [(row)]: question refused for [redacted]",
  };
}

std::vector<std::string> files_holding(const fs::path& folder, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The whole file is read as raw bytes, so a match may lie anywhere in it, across line ends
    // too.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(needle) != std::string::npos) found.push_back(entry.path().string() + ": " + text);
  }
  return found;
}

}  // namespace lf::test
