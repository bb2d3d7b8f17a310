// Draft records for tests: a product that is included, titled and given a
// subject, for the test to fill in the rest.
#pragma once

#include <string>

#include "lf/drafts/draft.h"

namespace lf::test {

inline ProductDraft included_product(const std::string& id, const std::string& title,
                                     const std::string& subject = "Math") {
  ProductDraft product;
  product.folder = id;
  product.source_id = id;
  product.include = true;
  product.title = title;
  product.description = "<p>" + title + "</p>";
  product.subject = subject;
  return product;
}

}  // namespace lf::test
