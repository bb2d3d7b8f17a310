// An upload job: the folder the user chose, read into one part per set (a
// plain set is one part, a Shelfpack export one part per numbered ZIP file or
// extracted folder). The job is a plain value; its caller keeps it behind
// one lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lf/sets/import_set.h"

namespace lf {

struct JobPart {
  std::string name;                 // the set folder's last component, or the part's name
  std::filesystem::path path;       // the set folder, or a part's ZIP file or folder
  std::vector<SetProblem> problems;  // in the order found
  std::filesystem::path progress_path;
  std::optional<ImportSet> set;  // none when a ZIP part was refused or its import.json unreadable
  uint32_t number = 1;
  bool is_zip = false;
};

struct UploadJob {
  std::filesystem::path folder;
  std::vector<JobPart> parts;  // ascending part number
  std::vector<std::string> notes;
  bool multi_part = false;  // every Shelfpack export, even one of a single part
};

}  // namespace lf
