// What the commands that read and save drafts answer the interface: the
// view of a freshly read draft and the list of what its products still
// need, written as compact JSON with every key present. (The check report
// that `build_folder` answers is the jobs' own, `report_json`.)
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lf/base/json.h"
#include "lf/drafts/draft.h"

namespace lf {

// The types the editor offers; a product without one counts as the first.
inline constexpr std::array<std::string_view, 13> RESOURCE_TYPES = {
    "Digital Download",
    "Worksheets",
    "Task Cards",
    "Bell Ringers",
    "Lesson Plans",
    "Centers",
    "Assessments",
    "Posters",
    "Games",
    "Interactive Notebooks",
    "Projects",
    "Writing Prompts",
    "Other",
};

// One thing an included product still lacks before a set can be built.
struct Need {
  std::string folder;   // the product's `folder`
  std::string title;    // its title as the draft holds it
  std::string what;     // "title", "file", "cover" or "subject"
  std::string message;  // the sentence shown to the teacher

  friend bool operator==(const Need&, const Need&) = default;
};

// The answer of a folder scan or a shop read. The grade codes and resource
// types the editor offers go with every view.
struct FolderView {
  FolderDraft draft;
  std::vector<Need> needs;
  // The shop's currency code as read. The answer names it only when it is
  // not US dollars: none, "" and "USD" are all written as null.
  std::optional<std::string> currency;
  std::vector<std::string> notes;  // sentences for the teacher about the read
};

// The needs as an array of objects with "folder", "title", "what" and
// "message": the whole answer of `save_folder`.
Json serialize_needs(const std::vector<Need>& needs);

// "draft", "needs", "grades" (GRADE_CODES), "types" (RESOURCE_TYPES),
// "currency" and "notes", in this order.
Json serialize_folder_view(const FolderView& view);

}  // namespace lf
