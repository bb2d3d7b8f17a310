// The CSV dialect reader on any text, checked by a round trip: the records
// it reads, written back with every cell quoted, read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lf/sets/csv.h"
#include "lf/sets/loader.h"

namespace {

std::string quoted(const lf::CsvRecord& record) {
  std::string line;
  for (size_t i = 0; i < record.size(); ++i) {
    if (i > 0) line += ',';
    line += '"';
    for (char c : record[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = lf::read_csv_records(text);
  std::string written;
  for (const auto& record : records) {
    if (record.empty()) std::abort();  // a record always has a cell
    written += quoted(record) + "\r\n";
  }
  if (lf::read_csv_records(written) != records) std::abort();
  for (const auto& record : records) {
    for (const auto& cell : record) (void)lf::split_list_cell(cell);
  }
  return 0;
}
