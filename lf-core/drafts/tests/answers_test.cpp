// The view of a read draft and the needs list as the interface receives them.
#include "lf/drafts/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "lf/base/json.h"

namespace lf {
namespace {

// Pins the exact compact JSON text that serialize_folder_view and serialize_needs produce. The
// comparisons are on whole strings, so a renamed, moved or dropped key fails here even when the
// values are right. This constant is the fixed middle of a folder view answer: the grades and
// types lists, which the empty view carries between its needs and its currency.
constexpr const char* GRADES_AND_TYPES =
    R"("grades":["PREK","K","1","2","3","4","5","6","7","8","9","10","11","12","COLLEGE","UNDERGRADUATE",)"
    R"("POST_GRADUATE","HIGHER","ADULT","HOMESCHOOL","STAFF","NOT_SPECIFIC"],)"
    R"("types":["Digital Download","Worksheets","Task Cards","Bell Ringers","Lesson Plans","Centers",)"
    R"("Assessments","Posters","Games","Interactive Notebooks","Projects","Writing Prompts","Other"],)";

TEST(FolderViewAnswer, AnEmptyDraftWithTheFixedLists) {
  FolderView view;
  view.draft.root = "/r";
  EXPECT_EQ(to_compact(serialize_folder_view(view)),
            std::string(R"({"draft":{"root":"/r","store_name":"","banner":null,"default_price_cents":0,)"
                        R"("products":[],"skipped":[],"source":"","origin":null,"reviews":[]},"needs":[],)") +
                GRADES_AND_TYPES + R"("currency":null,"notes":[]})");
}

TEST(FolderViewAnswer, CurrencyOnlyWhenNotUsDollars) {
  struct Case {
    std::optional<std::string> currency;
    const char* written;
  };
  // A missing, empty or exact "USD" currency is written as null. The match is case-sensitive, so
  // "usd" counts as another currency and is passed on as given.
  const Case cases[] = {
      {std::nullopt, "null"}, {"", "null"}, {"USD", "null"}, {"EUR", "\"EUR\""}, {"usd", "\"usd\""},
  };
  for (const auto& c : cases) {
    FolderView view;
    view.currency = c.currency;
    view.notes = {"We read 3 products."};
    const Json answer = serialize_folder_view(view);
    EXPECT_EQ(to_compact(answer["currency"]), c.written) << c.currency.value_or("(none)");
    EXPECT_EQ(to_compact(answer["notes"]), R"(["We read 3 products."])");
  }
}

TEST(NeedsAnswer, OneArrayInProductOrder) {
  // The title " A " must keep its spaces in the answer. Folder A has two needs and gets two
  // elements, not one grouped entry.
  const std::vector<Need> needs = {
      {"A", " A ", "title", "Type a name for this product."},
      {"A", " A ", "cover", "Choose a cover picture."},
      {"B", "B", "subject", "Choose a subject."},
  };
  EXPECT_EQ(to_compact(serialize_needs(needs)),
            R"([{"folder":"A","title":" A ","what":"title","message":"Type a name for this product."},)"
            R"({"folder":"A","title":" A ","what":"cover","message":"Choose a cover picture."},)"
            R"({"folder":"B","title":"B","what":"subject","message":"Choose a subject."}])");
  // With no needs the answer is still an array, not null.
  EXPECT_EQ(to_compact(serialize_needs({})), "[]");
}

}  // namespace
}  // namespace lf
