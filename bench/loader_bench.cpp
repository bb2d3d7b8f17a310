// Reading and checking a large generated set: 10,000 resources with 20,000
// reviews, once as a JSON set and once as the same CSV set, against parsing
// the same JSON text with nlohmann alone. Target: readers and rules together
// cost no more than twice the bare parse.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "lf/base/json.h"
#include "lf/base/text.h"
#include "lf/sets/import_set.h"
#include "lf/sets/loader.h"
#include "lf/sets/strict_json.h"
#include "lf/sets/validate.h"

namespace {

namespace fs = std::filesystem;
using lf::Json;

constexpr int RESOURCES = 10000;
constexpr int REVIEWS_PER_RESOURCE = 2;
constexpr int64_t ROWS = 1 + RESOURCES + RESOURCES * REVIEWS_PER_RESOURCE;

Json store_row() {
  return Json{{"store_key", "maple-classroom"},
              {"store_name", "Maple Classroom"},
              {"description", "Hands-on maths for grades 3 to 5."},
              {"active", true}};
}

Json resource_row(int i) {
  return Json{
      {"source_id", lf::fill("res-{}", i)},
      {"name_values",
       Json::array({Json{{"name", "source"}, {"value", "tpt"}}, Json{{"name", "language"}, {"value", "English"}}})},
      {"title", lf::fill("Fractions practice pack number {}", i)},
      {"description",
       "Twelve worksheets on equivalent fractions, with answer keys, warm-ups, exit tickets and a "
       "short assessment. Works for whole-class lessons, small groups and homework."},
      {"price_cents", 300 + i % 700},
      {"on_sale", i % 3 == 0},
      {"sale_price_cents", 250},
      {"subject", "Math"},
      {"grades", Json::array({"3", "4"})},
      {"standards", Json::array({"CCSS;3.NF.A.1", "CCSS;3.NF.A.3"})},
      {"keywords", Json::array({"fractions", "worksheets", "equivalent fractions"})},
      {"tags", Json::array({"math", "fractions"})},
      {"pages",
       Json::array({Json{{"number", 12}, {"type", "Worksheet"}}, Json{{"number", 3}, {"type", "Answer key"}}})},
      {"cover_path", "images/cover.png"},
      {"draft", false},
      {"store_key", "maple-classroom"},
  };
}

Json review_row(int resource, int n) {
  return Json{{"source_id", lf::fill("res-{}", resource)},
              {"rating", 1 + (resource + n) % 5},
              {"body", "My class loved these. Clear, well paced and easy to print; the answer keys saved me time."},
              {"title", "Great practice"},
              {"met_expectations", true},
              {"grades_used", Json::array({"3"})},
              {"reviewer", "Dana K."},
              {"reviewed_on", "2024-03-18"},
              {"review_source_id", lf::fill("rv-{}-{}", resource, n)}};
}

// A CSV cell for a row value, in the CSV set's cell syntax.
std::string csv_cell(const std::string& key, const Json& value) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_boolean()) {
    text = value.get<bool>() ? "true" : "false";
  } else if (value.is_number()) {
    text = value.dump();
  } else if (key == "name_values") {
    for (const auto& pair : value)
      text += (text.empty() ? "" : "|") + pair["name"].get<std::string>() + ";" + pair["value"].get<std::string>();
  } else if (key == "pages") {
    for (const auto& page : value)
      text += (text.empty() ? "" : "|") + page["number"].dump() + ";" + page["type"].get<std::string>();
  } else {
    for (const auto& item : value) text += (text.empty() ? "" : "|") + item.get<std::string>();
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string csv_file(std::string_view section, const Json& rows) {
  auto columns = lf::format_columns(section);
  std::string out;
  for (size_t i = 0; i < columns.size(); ++i) out += (i ? "," : "") + columns[i];
  out += "\r\n";
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ",";
      if (row.contains(columns[i])) out += csv_cell(columns[i], row[columns[i]]);
    }
    out += "\r\n";
  }
  return out;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The generated set, as JSON text and as two set folders on disk.
class GeneratedSet {
 public:
  GeneratedSet() : root_(fs::temp_directory_path() / lf::fill("lf-loader-bench-{}", ::getpid())) {
    Json document{{"format_version", 1},
                  {"stores", Json::array({store_row()})},
                  {"resources", Json::array()},
                  {"reviews", Json::array()}};
    for (int i = 0; i < RESOURCES; ++i) {
      document["resources"].push_back(resource_row(i));
      for (int n = 0; n < REVIEWS_PER_RESOURCE; ++n) document["reviews"].push_back(review_row(i, n));
    }
    json_text_ = lf::to_pretty(document);
    write(json_folder() / "import.json", json_text_);
    write(json_folder() / "images" / "cover.png", "png");
    for (auto section : {"stores", "resources", "reviews"}) {
      write(csv_folder() / (std::string(section) + ".csv"), csv_file(section, document[section]));
    }
    write(csv_folder() / "images" / "cover.png", "png");
  }
  ~GeneratedSet() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const std::string& json_text() const { return json_text_; }
  fs::path json_folder() const { return root_ / "json-set"; }
  fs::path csv_folder() const { return root_ / "csv-set"; }

 private:
  fs::path root_;
  std::string json_text_;
};

const GeneratedSet& generated() {
  static const GeneratedSet set;
  return set;
}

// Fails the benchmark when a generated set is not clean: a problem would
// mean the measurement skipped work.
bool check_clean(benchmark::State& state, const lf::LoadedSet& loaded, const std::vector<lf::SetProblem>& rules) {
  size_t rows = 0;
  for (const auto& [name, section] : loaded.set.sections) rows += section.size();
  if (!loaded.problems.empty() || !rules.empty() || static_cast<int64_t>(rows) != ROWS) {
    state.SkipWithError("the generated set is not clean");
    return false;
  }
  return true;
}

void BM_BareParse(benchmark::State& state) {
  const std::string& text = generated().json_text();
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetItemsProcessed(state.iterations() * ROWS);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_BareParseUnordered(benchmark::State& state) {
  const std::string& text = generated().json_text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// The parts of the JSON path on their own: the strict parse, the reader
// (parse included) and the rules over a read set.
void BM_StrictParse(benchmark::State& state) {
  const std::string& text = generated().json_text();
  for (auto _ : state) benchmark::DoNotOptimize(lf::parse_strict_json(text));
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void BM_JsonReadOnly(benchmark::State& state) {
  const std::string& text = generated().json_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(lf::read_import_json(lf::ImportSet(generated().json_folder(), true), "import.json", text));
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void BM_RulesOnly(benchmark::State& state) {
  auto loaded =
      lf::read_import_json(lf::ImportSet(generated().json_folder(), true), "import.json", generated().json_text());
  for (auto _ : state) benchmark::DoNotOptimize(lf::validate_set(loaded.set, {}, {}));
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// The JSON reader and the rules on text in memory; the counter "vs_parse" is
// their time over the bare parse of the same text, measured alongside.
void BM_JsonReadAndRules(benchmark::State& state) {
  const std::string& text = generated().json_text();
  const fs::path folder = generated().json_folder();
  double read_seconds = 0;
  double parse_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool clean = false;
    {  // dropping the set is counted too, as the bare parse drops its document
      auto loaded = lf::read_import_json(lf::ImportSet(folder, true), "import.json", text);
      auto problems = lf::validate_set(loaded.set, {}, {});
      clean = check_clean(state, loaded, problems);
    }
    auto middle = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Json::parse(text));
    auto end = std::chrono::steady_clock::now();
    read_seconds += std::chrono::duration<double>(middle - start).count();
    parse_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    if (!clean) return;
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
  state.counters["vs_parse"] = read_seconds / parse_seconds;
}

// The CSV set from disk and the rules, against the bare parse of the same
// set as JSON text.
void BM_CsvReadAndRules(benchmark::State& state) {
  const std::string& text = generated().json_text();
  const fs::path folder = generated().csv_folder();
  double read_seconds = 0;
  double parse_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool clean = false;
    {  // dropping the set is counted too, as the bare parse drops its document
      auto loaded = lf::read_csv_set(folder);
      auto problems = lf::validate_set(loaded.set, {}, {});
      clean = check_clean(state, loaded, problems);
    }
    auto middle = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Json::parse(text));
    auto end = std::chrono::steady_clock::now();
    read_seconds += std::chrono::duration<double>(middle - start).count();
    parse_seconds += std::chrono::duration<double>(end - middle).count();
    state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    if (!clean) return;
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
  state.counters["vs_parse"] = read_seconds / parse_seconds;
}

// The whole folder load of the JSON set (reading the file included) and the rules.
void BM_LoadJsonSetAndRules(benchmark::State& state) {
  const fs::path folder = generated().json_folder();
  for (auto _ : state) {
    auto loaded = lf::load_set(folder, "");
    auto problems = lf::validate_set(loaded.set, {}, {});
    if (!check_clean(state, loaded, problems)) return;
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseUnordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonReadAndRules)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CsvReadAndRules)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_LoadJsonSetAndRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
