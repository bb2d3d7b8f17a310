// The schema check of planned request bodies: compiling the embedded schema,
// and checking generated resource bodies, valid ones and ones with one of
// the usual faults. Time per iteration is time per body.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "lf/sets/schema.h"
#include "lf/sets/vocabulary.h"

namespace lf {
namespace {

// Size of the valid pool and of the invalid one. The loops index with i++ % bodies.size(), so a
// run of more than 10,000 iterations starts over at the first body.
constexpr size_t BODIES = 10000;

// Returns the first three schema topics filed under `subject`, or an empty array when none match.
// The " > " in the prefix keeps a subject from matching a longer name that merely starts with it.
// The schema is parsed once and kept const, so the three keys must exist: nlohmann's const [] does
// not insert a missing one.
Json topics_of(const std::string& subject) {
  static const Json document = Json::parse(import_schema_text());
  Json topics = Json::array();
  for (const Json& topic : document["$defs"]["topic"]["enum"]) {
    const auto& text = topic.get_ref<const std::string&>();
    if (text.rfind(subject + " > ", 0) == 0 && topics.size() < 3) topics.push_back(text);
  }
  return topics;
}

// A resource body as the planner builds it, varied by `i`.
Json resource_body(size_t i) {
  // The varied fields cycle at different lengths, so bodies differ in more than their ids. For i =
  // 7: price_cents 307, GRADE_CODES[4] and [5], standard CCSS;3.NF.A.2 and a digest of 128 '7's.
  // GRADE_CODES needs at least 8 entries, as the highest index is 3 + 4.
  const std::string subject(SUBJECT_NAMES[i % SUBJECT_NAMES.size()]);
  // nlohmann turns a braced list into an object only when every element is itself a pair starting
  // with a string. {"teachers", "student_practice"} therefore stays an array, while {{"number",
  // 40}, {"type", "pages"}} becomes an object, and the extra braces around it make the array.
  Json resource = {
      {"source_id", "tpt:" + std::to_string(100000 + i)},
      {"name_values", {{{"name", "source"}, {"value", "tpt"}}, {{"name", "Reviewer"}, {"value", "Teacher"}}}},
      {"source_url", "https://old.example.com/listing/" + std::to_string(i)},
      {"title", "Fractions et décimales, lot n° " + std::to_string(i)},
      {"description", "<p>Forty task cards with an answer key and a recording sheet.</p>"},
      {"snippet", "Forty task cards with an answer key."},
      {"price_cents", 300 + i % 700},
      {"on_sale", false},
      {"tax_code", "Other Digital Goods -- No Physical Media"},
      {"resource_type", "Task Cards"},
      {"subject", subject},
      {"subjects", {subject}},
      {"topics", topics_of(subject)},
      {"grades", {GRADE_CODES[2 + i % 5], GRADE_CODES[3 + i % 5]}},
      {"standards", {"CCSS;3.NF.A." + std::to_string(1 + i % 3)}},
      {"keywords", {"fractions", "task cards", "decimals"}},
      {"tags", {"teachers", "student_practice"}},
      {"formats", {"pdf", "google_slides"}},
      {"pages", {{{"number", 40}, {"type", "pages"}}}},
      {"teaching_duration", "1_week"},
      {"answer_key_included", true},
      {"file_path", "files/cards-" + std::to_string(i) + ".pdf"},
      {"file_sha512", std::string(128, "0123456789abcdef"[i % 16])},
      {"cover_path", "images/cover-" + std::to_string(i) + ".png"},
      {"previews", {"images/p1-" + std::to_string(i) + ".jpg", "images/p2-" + std::to_string(i) + ".jpg"}},
      {"draft", false},
      {"store_key", "main-store"},
  };
  // The schema describes a whole import document, so the resource is wrapped in one; the faults
  // reach it through ["resources"][0].
  return Json{{"format_version", 1}, {"stores", Json::array()}, {"resources", {resource}}};
}

// The faults the check exists to catch, one per invalid body in turn.
const std::vector<std::function<void(Json&)>>& faults() {
  // Each fault gets the resource, not the document around it, and must make the body fail by
  // itself, since BM_ValidateInvalidBody reports an error for a body that passes. The name_values
  // fault relies on resource_body giving a second pair.
  static const std::vector<std::function<void(Json&)>> list = {
      [](Json& r) { r.erase("title"); },
      [](Json& r) { r["subject"] = "Maths"; },
      [](Json& r) { r["cover_path"] = "images/cover.PNG"; },
      [](Json& r) { r["price"] = 3; },
      [](Json& r) { r["price_cents"] = -1; },
      [](Json& r) { r["topics"] = {"Math > Fractions", "Math > Fractions"}; },
      [](Json& r) { r["snippet"] = "See <b>this</b>"; },
      [](Json& r) { r["canva_template_url"] = "https://www.canva.com/design/X/edit"; },
      [](Json& r) { r["name_values"][1]["name"] = "Reviewer "; },
      [](Json& r) { r.erase("file_path"); },
      [](Json& r) { r["grades"] = {"1st"}; },
      [](Json& r) { r["title"] = std::string(300, 't'); },
  };
  return list;
}

// Built on the first call and shared afterwards. Callers fetch the pool before their timed loop,
// so building it is not measured.
const std::vector<Json>& valid_bodies() {
  static const std::vector<Json> bodies = [] {
    std::vector<Json> out;
    for (size_t i = 0; i < BODIES; ++i) out.push_back(resource_body(i));
    return out;
  }();
  return bodies;
}

const std::vector<Json>& invalid_bodies() {
  static const std::vector<Json> bodies = [] {
    std::vector<Json> out;
    for (size_t i = 0; i < BODIES; ++i) {
      Json body = resource_body(i);
      // Body 13 gets fault 13 % 12 = 1, the unknown subject "Maths". Over 10,000 bodies the first
      // four faults are used 834 times and the other eight 833 times.
      faults()[i % faults().size()](body["resources"][0]);
      out.push_back(std::move(body));
    }
    return out;
  }();
  return bodies;
}

// The document is parsed before the loop, so this times compiling alone; the gap to
// BM_ParseAndCompileSchema is the cost of the parse.
void BM_CompileSchema(benchmark::State& state) {
  const Json document = Json::parse(import_schema_text());
  for (auto _ : state) benchmark::DoNotOptimize(JsonSchema::compile(document));
}
BENCHMARK(BM_CompileSchema)->Unit(benchmark::kMillisecond);

void BM_ParseAndCompileSchema(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(JsonSchema::compile(Json::parse(import_schema_text())));
}
BENCHMARK(BM_ParseAndCompileSchema)->Unit(benchmark::kMillisecond);

// The planner's call: every error collected (none for a valid body).
void BM_ValidateValidBody(benchmark::State& state) {
  const auto& bodies = valid_bodies();
  // Fetched ahead of the loop, so that whatever get() has to do stays out of the time per body.
  const JsonSchema& schema = IMPORT_SCHEMA.get();
  size_t i = 0;
  for (auto _ : state) {
    auto errors = schema.validate(bodies[i++ % bodies.size()]);
    if (!errors.empty()) state.SkipWithError(errors.front().message.c_str());
    benchmark::DoNotOptimize(errors);
  }
}
BENCHMARK(BM_ValidateValidBody)->Unit(benchmark::kMicrosecond);

// The same bodies through the yes-or-no call. Its answer is not looked at here;
// BM_ValidateValidBody is the one that reports a rejected body.
void BM_IsValidValidBody(benchmark::State& state) {
  const auto& bodies = valid_bodies();
  const JsonSchema& schema = IMPORT_SCHEMA.get();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(schema.is_valid(bodies[i++ % bodies.size()]));
}
BENCHMARK(BM_IsValidValidBody)->Unit(benchmark::kMicrosecond);

// One body over and over: the cost with the body in the cache.
void BM_ValidateOneBody(benchmark::State& state) {
  const Json body = resource_body(7);
  const JsonSchema& schema = IMPORT_SCHEMA.get();
  for (auto _ : state) benchmark::DoNotOptimize(schema.validate(body));
}
BENCHMARK(BM_ValidateOneBody)->Unit(benchmark::kMicrosecond);

// Reading every member, item and text of a body and nothing else: the
// floor under any validator for the valid-body rows above.
template <bool BYTES>
size_t touch(const Json& value) {
  // The sum exists to give the reads a result the compiler must keep. For {"tags": ["ab"]}
  // touch<true> gives 4 + 97 + 98 = 199 and touch<false> gives 4 + 2 = 6. Keys count by length in
  // both modes, and numbers, booleans and nulls count as 1 without their value being read.
  switch (value.type()) {
    case Json::value_t::object: {
      size_t sum = 0;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) sum += key.size() + touch<BYTES>(member);
      return sum;
    }
    case Json::value_t::array: {
      size_t sum = 0;
      for (const Json& item : value.get_ref<const Json::array_t&>()) sum += touch<BYTES>(item);
      return sum;
    }
    case Json::value_t::string: {
      if (!BYTES) return value.get_ref<const std::string&>().size();
      size_t sum = 0;
      for (unsigned char c : value.get_ref<const std::string&>()) sum += c;
      return sum;
    }
    default:
      return 1;
  }
}

void BM_ReadValidBody(benchmark::State& state) {
  const auto& bodies = valid_bodies();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(touch<true>(bodies[i++ % bodies.size()]));
}
BENCHMARK(BM_ReadValidBody)->Unit(benchmark::kMicrosecond);

// Visits the same nodes as BM_ReadValidBody but takes only the length of each text, so the
// difference between the two is the cost of reading the characters.
void BM_WalkValidBody(benchmark::State& state) {
  const auto& bodies = valid_bodies();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(touch<false>(bodies[i++ % bodies.size()]));
}
BENCHMARK(BM_WalkValidBody)->Unit(benchmark::kMicrosecond);

void BM_ValidateInvalidBody(benchmark::State& state) {
  const auto& bodies = invalid_bodies();
  const JsonSchema& schema = IMPORT_SCHEMA.get();
  size_t i = 0;
  for (auto _ : state) {
    auto errors = schema.validate(bodies[i++ % bodies.size()]);
    if (errors.empty()) state.SkipWithError("an invalid body passed");
    benchmark::DoNotOptimize(errors);
  }
}
BENCHMARK(BM_ValidateInvalidBody)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then the rows bench/ajv/run prints, in its words,
// so the two programs' figures read side by side (the median of the
// repetitions when there are several, and the best of them).
class SideBySideReporter : public benchmark::ConsoleReporter {
 public:
  SideBySideReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the library also reports aggregates such as the mean and the standard
      // deviation; letting them in would distort the median taken in row().
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // The time is per iteration in the benchmark's own Unit, so the unit words in Finalize
        // must change along with a Unit() call.
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    row("one body repeated    ", "BM_ValidateOneBody", "us per body");
    row("10,000 valid bodies  ", "BM_ValidateValidBody", "us per body");
    row("10,000 invalid bodies", "BM_ValidateInvalidBody", "us per body");
    row("compile schema       ", "BM_CompileSchema", "ms");
  }

 private:
  // A benchmark left out by a filter has no entry and prints no row. With an even count the upper
  // middle value is taken: 3.0, 3.1, 3.2 and 3.4 print 3.20 (best 3.00). A single run prints the
  // same figure twice.
  void row(const char* words, const std::string& name, const char* unit) {
    auto found = times_.find(name);
    if (found == times_.end()) return;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    std::printf("ours: %s %.2f %s (best %.2f)\n", words, times[times.size() / 2], unit, times.front());
  }

  // Keyed by the bare function name, without argument or repetition suffixes, which is what row()
  // looks up.
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace
}  // namespace lf

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize takes its own flags out of argv, so anything left is a mistyped option and stops
  // the program before any body is built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  lf::SideBySideReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
