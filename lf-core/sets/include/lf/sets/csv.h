// The CSV dialect of import sets, as spreadsheets write it: cells separated
// by commas, records by LF, CR or CR LF; a cell that starts with a double
// quote runs to the closing quote, with commas and line ends inside it as
// plain text and a doubled quote standing for one. Blank lines are skipped,
// records may have any number of cells, and a leading byte order mark is
// dropped. The reader is lenient and total: any text gives records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lf {

using CsvRecord = std::vector<std::string>;

// The records of `text` in order. A quote inside an unquoted cell, and text
// after a closing quote, are kept as written; an unclosed quote runs to the
// end of the text.
std::vector<CsvRecord> read_csv_records(std::string_view text);

}  // namespace lf
