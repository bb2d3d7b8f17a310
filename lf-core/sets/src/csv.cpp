#include "lf/sets/csv.h"

namespace lf {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Steps over one line end (CR LF counts as one) at `pos`.
size_t skip_line_end(std::string_view text, size_t pos) {
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
  return pos + 1;
}

// Reads one cell starting at `pos`, leaving `pos` on the comma or line end
// that ends it, or at the end of the text.
std::string read_cell(std::string_view text, size_t& pos) {
  std::string cell;
  bool quoted = pos < text.size() && text[pos] == '"';
  if (quoted) ++pos;
  while (pos < text.size()) {
    char c = text[pos];
    if (quoted) {
      if (c != '"') {
        cell.push_back(c);
        ++pos;
      } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
        cell.push_back('"');
        pos += 2;
      } else {
        quoted = false;  // whatever follows up to the next comma is kept
        ++pos;
      }
      continue;
    }
    if (c == ',' || is_line_end(c)) break;
    cell.push_back(c);
    ++pos;
  }
  return cell;
}

}  // namespace

std::vector<CsvRecord> read_csv_records(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<CsvRecord> records;
  size_t pos = 0;
  while (pos < text.size()) {
    if (is_line_end(text[pos])) {  // a blank line
      pos = skip_line_end(text, pos);
      continue;
    }
    CsvRecord record;
    for (;;) {
      record.push_back(read_cell(text, pos));
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      break;
    }
    if (pos < text.size()) pos = skip_line_end(text, pos);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace lf
