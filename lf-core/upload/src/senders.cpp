// The item senders of an upload pass: resources and bundles (with the
// standards retry), reviews (confirmed against the item's listed reviews)
// and questions (one request per item).
#include "senders.h"

#include <algorithm>
#include <set>

#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/vocabulary.h"
#include "lf/upload/bulk_import.h"
#include "lf/upload/plan.h"

namespace lf {

namespace {

// A catalog's refusal of one standard, written as framework ";" code.
const FieldPattern NOT_IN_CATALOG_PATTERN{R"(^(?P<label>[^;\s][^;]*;\S.*) is not a standard in the catalog\.$)"};

// A progress entry that cannot be written ends the sender with this error. Going on would create
// items that a later run could not recognise as done.
UploadError saving_failed(const Error& error) { return UploadError::other(error.message()); }

// Gives a reference into `object`, or to one shared empty array when the key is absent or holds no
// array, so callers can loop without checks. The reference is good only while `object` lives, so a
// temporary must not be passed and the reference kept.
const Json& list_member(const Json& object, std::string_view key) {
  static const Json empty = Json::array();
  if (!object.is_object()) return empty;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

// Used where an entry is recorded: an absent member is written as null, so the entry has the same
// keys either way.
Json member_or_null(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// Null and "" count as no id. A value of another type, such as a number, counts as one.
bool has_resource_id(const Json& entry) {
  auto it = entry.find("resource_id");
  if (it == entry.end() || it->is_null()) return false;
  return !(it->is_string() && it->get_ref<const std::string&>().empty());
}

// The result goes into the failure list and the log, so the client's key is taken out of whatever
// text the server sent back.
std::string redacted_answer_message(const UploadRun& run, const Json& answer) {
  return redact_key(run.client.key(), shorten_message(json_message(answer)));
}

// The review and question senders use this set to tell which pass a row belongs to. An id that is
// not in it is treated as a resource.
std::set<std::string> bundle_ids(const ImportSet& set) {
  std::set<std::string> ids;
  for (const SetRow& row : set.rows("bundles")) ids.insert(text_of(row.values, "source_id"));
  return ids;
}

// The request of one resources or bundles row, built anew for every send:
// the standards retry changes the row.
Json listing_body(const ImportSet& set, std::string_view section, size_t position) {
  const SetRow& row = set.rows(section)[position];
  if (section == "bundles") return bundle_body(set, row);
  return request_body({row.values}, std::nullopt, std::nullopt, std::nullopt, {});
}

// The store key a row goes to: its own, else the stores row marked
// "default_for_new_resources", else the first stores row.
std::optional<std::string> chosen_store_key(const ImportSet& set, const Json& values) {
  std::string own = text_of(values, "store_key");
  if (!own.empty()) return own;
  const auto& stores = set.rows("stores");
  // With no key of its own and no stores rows there is nothing to choose. upload_listings reports
  // that in the same way as a store that was not uploaded.
  if (stores.empty()) return std::nullopt;
  for (const SetRow& store : stores) {
    auto flag = store.values.find("default_for_new_resources");
    // Only a JSON true marks the default store; the text "true" or the number 1 does not. If
    // several rows are marked, the first wins.
    if (flag != store.values.end() && flag->is_boolean() && flag->get<bool>()) return text_of(store.values, "store_key");
  }
  return text_of(stores.front().values, "store_key");
}

std::vector<Json> listings_for(const Json& answer, std::string_view source_id) {
  std::vector<Json> found;
  for (const Json& listing : list_member(answer, "listings")) {
    if (is_text(listing, "source_id", source_id)) found.push_back(listing);
  }
  return found;
}

// Joins the texts listed for one item, so ["a.pdf", "b.pdf"] becomes "a.pdf; b.pdf". Items that
// are not strings are passed over, and a list without a single string gives nullopt, as if no file
// had failed.
std::optional<std::string> item_slot_failures(const Json& answer, std::string_view source_id) {
  auto slots = answer.find("slot_failures");
  if (slots == answer.end() || !slots->is_object()) return std::nullopt;
  std::vector<std::string> texts;
  for (const Json& item : list_member(*slots, source_id)) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  if (texts.empty()) return std::nullopt;
  std::string out = texts.front();
  for (size_t i = 1; i < texts.size(); ++i) out += "; " + texts[i];
  return out;
}

// The last resort for a failure message when the listing gives no reason. A status that is not a
// string is shown as compact JSON, so 3 gives "import status 3".
std::string import_status_text(const Json& answer) {
  auto status = answer.find("status");
  if (status == answer.end()) return "import status None";
  return "import status " + (status->is_string() ? status->get<std::string>() : to_compact(*status));
}

// The standard a failed listing of this row says the catalog does not
// know, when it is one the row holds.
std::optional<std::string> unknown_standard(const Json& answer, std::string_view source_id, const Json& values) {
  std::vector<std::string> standards = string_list(values, "standards");
  for (const Json& listing : list_member(answer, "listings")) {
    if (!is_text(listing, "source_id", source_id) || !is_text(listing, "status", "failed")) continue;
    const std::string reason = text_of(listing, "reason");  // the match points into it
    // The reason "A;1 is not a standard in the catalog." gives the label "A;1". Text after the ";"
    // must start without a space, so "A; 1 is not..." does not match and leads to no retry.
    auto match = NOT_IN_CATALOG_PATTERN.find(reason);
    if (!match) continue;
    auto label = match->group("label");
    if (!label) continue;
    // The label must equal one of the row's standards exactly. Otherwise drop_standard would
    // remove nothing and the same request would be sent again.
    if (std::find(standards.begin(), standards.end(), *label) != standards.end()) return std::string(*label);
  }
  return std::nullopt;
}

// Drops `standard` from the row and notes it in "standards_not_matched".
void drop_standard(Json& values, const std::string& standard) {
  Json& standards = values["standards"];
  Json kept = Json::array();
  for (const Json& item : standards) {
    // Every copy of the standard is left out, so a duplicate in the row cannot bring the same
    // refusal back.
    if (!(item.is_string() && item.get_ref<const std::string&>() == standard)) kept.push_back(item);
  }
  if (kept.empty()) {
    // The key goes away with its last item, so the next request carries no empty list. `standards`
    // refers to the erased value and must not be used after this.
    values.erase("standards");
  } else {
    standards = std::move(kept);
  }
  if (!values.contains("name_values")) values["name_values"] = Json::array();
  Json& pairs = values["name_values"];
  if (!pairs.is_array()) return;  // the format requires a list; nothing sensible to add to
  for (Json& pair : pairs) {
    if (is_text(pair, "name", "standards_not_matched")) {
      // Later drops extend the one existing pair: after "A;1" and then "A;2" its value is "A;1,
      // A;2".
      pair["value"] = fill("{}, {}", text_of(pair, "value"), standard);
      return;
    }
  }
  pairs.push_back(Json{{"name", "standards_not_matched"}, {"value", standard}});
}

}  // namespace

// Tries the plain source id as the key first, then any key that ends in a newline and the source
// id. An empty object under the plain key does not count and lets the search go on. The entry is
// returned as a copy, so a later record() does not change it.
std::optional<Json> item_entry(const ProgressFile& progress, std::string_view target, std::string_view source_id) {
  auto section = progress.data.find(target);
  if (section == progress.data.end() || !section->is_object()) return std::nullopt;
  auto own = section->find(source_id);
  if (own != section->end() && own->is_object() && !own->empty()) return *own;
  // The newline belongs to the match: for "w1" the key "s\nw1" fits, while "new1" does not.
  std::string suffix = "\n" + std::string(source_id);
  for (auto it = section->begin(); it != section->end(); ++it) {
    const std::string& key = it.key();
    if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        it->is_object()) {
      return *it;
    }
  }
  return std::nullopt;
}

// The key follows the wording. Changed whitespace around the question keeps it, but any other edit
// gives a new key, so the question is sent again as a new one. Equal questions under one source id
// share a key.
std::string question_key(std::string_view source_id, std::string_view question) {
  return fill("{}#{}", source_id, sha256_hex(trim_space(question)).substr(0, 32));
}

// Sends one row and records its outcome. A failed row is noted through run.fail and still returns
// an empty status, so the caller can go on with the next row. An error comes back only for a
// pause, an ended run or progress that could not be saved.
UploadStatus upload_listings(UploadRun& run, std::string_view section, size_t position, const StoreIds& store_ids) {
  if (run.reporter.should_stop()) return UploadError::paused();
  std::string label = section_label(run.set.labels, section);
  const uint64_t number = run.set.rows(section)[position].row;
  std::string source_id = text_of(run.set.rows(section)[position].values, "source_id");
  // Taken before the retry loop, which may change the row, so the lookup here and the entry
  // recorded later use the same key.
  std::string key = item_key(run.set.rows(section)[position].values);
  if (run.progress.is_done(section, key)) {
    run.count(section, "skipped");
    return {};
  }
  auto store_key = chosen_store_key(run.set, run.set.rows(section)[position].values);
  // No chosen key and a key that `store_ids` lacks both end up as end(), so one check covers both.
  auto store = store_key ? store_ids.find(*store_key) : store_ids.end();
  if (store == store_ids.end()) {
    run.fail(section, label, number, "store_key", "its store was not uploaded");
    return {};
  }
  const std::string store_id = store->second;

  Json answer;
  // The first turn sends the row as it is. Each later turn reads the previous answer, drops one
  // standard it names and sends again, or leaves the loop when there is none to drop. A row with
  // "A;1", "A;2" and "B;3" whose first two are not in the catalog takes three sends.
  for (bool first = true;; first = false) {
    if (!first) {
      // This must be a reference into the set: listing_body reads the row from there for the next
      // send.
      Json& values = run.set.rows(section)[position].values;
      auto standard = unknown_standard(answer, source_id, values);
      if (!standard) break;
      drop_standard(values, *standard);
      run.notes.push_back(fill("{} row {} [standards]: {} is not a standard in the catalog; the draft was saved "
                               "without it (see standards_not_matched)",
                               label, number, *standard));
    }
    BulkOutcome outcome = bulk_import(run, listing_body(run.set, section, position), store_id);
    // RunEnded stops the whole upload, while RequestFailed below costs only this row.
    if (auto* ended = std::get_if<RunEnded>(&outcome)) return ended->error;
    if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
      run.fail(section, label, number, "(request)", failed->sentence);
      return {};
    }
    // Moved out of `outcome`, which ends with this turn; the next turn and the code after the loop
    // still need the answer.
    answer = std::move(std::get<Answered>(outcome).answer);
  }

  std::vector<Json> own = listings_for(answer, source_id);
  Json entry = Json::object();
  if (!own.empty()) {
    entry = own.front();
  } else if (is_text(answer, "status", "rejected") && !list_member(answer, "listings").empty()) {
    // A rejected answer may list nothing under this source id. Its first listing then supplies the
    // field and reason for the failure message.
    entry = list_member(answer, "listings").front();
  }
  // The listing comes from the server and may be of another type. An empty object lets the lookups
  // below find nothing and fall back to their defaults.
  if (!entry.is_object()) entry = Json::object();
  std::string status = text_of(entry, "status");
  // For a failed or skipped listing the id decides how missing files are treated: with one they
  // are reported as "(files)", without one the row fails with the listing's own reason.
  bool with_id = has_resource_id(entry);

  // Files that did not arrive keep the row unrecorded, so the next run sends
  // it again and with it only the missing files. That holds for "imported"
  // even without a resource id: nothing may be recorded done without them.
  if (auto missing = item_slot_failures(answer, source_id);
      missing && (status == "imported" || ((status == "failed" || status == "skipped") && with_id))) {
    run.fail(section, label, number, "(files)", fill("{} (upload again to send only the missing files)", *missing));
    return {};
  }
  if (status == "imported") {
    // The store id is kept because the review and question senders read it from this entry to
    // address the same store. A missing resource id is recorded as null, and the row still counts
    // as done.
    Json done = {{"status", "done"},
                 {"resource_id", member_or_null(entry, "resource_id")},
                 {"import_id", member_or_null(answer, "import_id")},
                 {"store_id", store_id}};
    // Recorded before it is counted, so the tally never shows a created item whose progress was
    // not saved.
    if (auto saved = run.progress.record(section, key, std::move(done)); !saved) return saving_failed(saved.error());
    run.count(section, "created");
    return {};
  }
  // The server's sentence is compared word for word; other wording makes the row a failure.
  // is_done accepts "already-present" like "done", so the next run skips the row without a
  // request.
  if (is_text(entry, "reason", "A resource with this source id already exists.") && with_id) {
    Json present = {{"status", "already-present"}, {"resource_id", entry["resource_id"]}, {"store_id", store_id}};
    if (auto saved = run.progress.record(section, key, std::move(present)); !saved) return saving_failed(saved.error());
    run.count(section, "skipped");
    return {};
  }
  auto field = entry.find("field");
  auto reason = entry.find("reason");
  // A listing without a text field or reason still gives a full line: "(row)" stands for the field
  // and the import status for the reason.
  run.fail(section, label, number, field != entry.end() && field->is_string() ? field->get<std::string>() : "(row)",
           reason != entry.end() && reason->is_string() ? reason->get<std::string>() : import_status_text(answer));
  return {};
}

// Handles only the rows of one pass, "bundles" or "resources", and needs the items of that pass
// recorded first, because it takes their resource and store ids from the progress. A row that
// fails does not stop the others.
UploadStatus upload_reviews(UploadRun& run, std::string_view pass) {
  if (!run.reviews_allowed) return {};
  std::set<std::string> bundles = bundle_ids(run.set);
  std::string label = section_label(run.set.labels, "reviews");
  const std::vector<SetRow> rows = run.set.rows("reviews");
  for (const SetRow& row : rows) {
    if (run.reporter.should_stop()) return UploadError::paused();
    std::string source_id = text_of(row.values, "source_id");
    if ((bundles.count(source_id) > 0 ? "bundles" : "resources") != pass) continue;
    std::string review_id = text_of(row.values, "review_source_id");
    // Without a review id the row number takes its place, so row 7 of item "w1" has the key
    // "w1#7". Such a row gets a new key when it moves to another row number.
    std::string key = fill("{}#{}", source_id, review_id.empty() ? std::to_string(row.row) : review_id);
    if (run.progress.is_done("reviews", key)) {
      run.count("reviews", "skipped");
      continue;
    }
    auto item = item_entry(run.progress, "resources", source_id);
    if (!item) item = item_entry(run.progress, "bundles", source_id);
    std::string resource_id = item ? text_of(*item, "resource_id") : std::string();
    if (resource_id.empty()) {
      run.fail("reviews", label, row.row, "source_id", fill("resource {} was not uploaded", source_id));
      continue;
    }
    // `item` is set here, since without it resource_id would have been empty above.
    BulkOutcome outcome = bulk_import(run, review_body(run.set, row), text_of(*item, "store_id"));
    if (auto* ended = std::get_if<RunEnded>(&outcome)) return ended->error;
    if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
      run.fail("reviews", label, row.row, "(request)", failed->sentence);
      continue;
    }
    const Json& answer = std::get<Answered>(outcome).answer;
    // A rejection arrives as an answer and not as RequestFailed, so it has to be looked for here.
    if (is_text(answer, "status", "rejected")) {
      run.fail("reviews", label, row.row, "(request)", "HTTP 422: " + redacted_answer_message(run, answer));
      continue;
    }
    auto ignored = answer.find("reviews_ignored");
    // Absent, null, {} and false mean that nothing was ignored. Anything else, such as {"count":
    // 1}, means this review was set aside, and the next run sends it again.
    if (ignored != answer.end() && !ignored->is_null() && *ignored != Json::object() && *ignored != Json(false)) {
      run.count("reviews", "skipped");  // set aside by the marketplace: nothing recorded
      continue;
    }
    auto listed = list_reviews(run.client, resource_id);
    if (!listed) {
      // An HTTP error concerns this item only and fails the row. Any other kind ends the pass. In
      // both cases the review stays unrecorded although its upload was answered.
      if (listed.error().kind() != ApiErrorKind::Http) return UploadError::api(std::move(listed).error());
      run.fail("reviews", label, row.row, "(request)", listed.error().message());
      continue;
    }
    const Json* reviews = &*listed;
    // The list may come bare or under "reviews" in an object. `reviews` points into `listed` and
    // copies nothing.
    if (listed->is_object()) reviews = listed->contains("reviews") ? &(*listed)["reviews"] : &*listed;
    std::string wanted(trim_space(text_of(row.values, "body")));
    bool shown = false;
    if (reviews->is_array()) {
      for (const Json& review : *reviews) {
        // Both bodies are trimmed, so whitespace around the text does not hide a match; any other
        // difference does.
        if (trim_space(text_of(review, "body")) == wanted) {
          shown = true;
          break;
        }
      }
    }
    if (!shown) {
      // An accepted upload alone is not enough to record the review. It stays open, and the next
      // run sends it again.
      run.fail("reviews", label, row.row, "body", "the upload finished, but the server does not show this review on its item");
      continue;
    }
    if (auto saved = run.progress.record("reviews", key, Json{{"status", "done"}, {"resource_id", resource_id}});
        !saved) {
      return saving_failed(saved.error());
    }
    run.count("reviews", "created");
  }
  return {};
}

// Works like upload_reviews, but sends the open questions of one item together and then settles
// each by its own report. It also needs the items recorded first.
UploadStatus upload_questions(UploadRun& run, std::string_view pass) {
  std::set<std::string> bundles = bundle_ids(run.set);
  std::string label = section_label(run.set.labels, "q-and-a");
  // Has to outlive the loop, because the groups hold pointers to rows.
  const std::vector<SetRow> rows = run.set.rows("q-and-a");
  for (const QuestionGroup& group : group_questions(rows)) {
    if (run.reporter.should_stop()) return UploadError::paused();
    if ((bundles.count(group.source_id) > 0 ? "bundles" : "resources") != pass) continue;

    // The two lists run in step: keys[i] belongs to to_send[i], and the server's row i + 1 means
    // the same question.
    std::vector<const SetRow*> to_send;
    std::vector<std::string> keys;
    for (const SetRow* row : group.rows) {
      std::string key = question_key(group.source_id, text_of(row->values, "question"));
      if (run.progress.is_done("q-and-a", key)) {
        run.count("q-and-a", "skipped");
      } else {
        to_send.push_back(row);
        keys.push_back(std::move(key));
      }
    }
    if (to_send.empty()) continue;
    // One request covers several questions, so its failure is noted once for each of them.
    auto fail_all = [&](std::string_view field, const std::string& message) {
      for (const SetRow* row : to_send) run.fail("q-and-a", label, row->row, field, message);
    };

    auto item = item_entry(run.progress, "resources", group.source_id);
    if (!item) item = item_entry(run.progress, "bundles", group.source_id);
    std::string resource_id = item ? text_of(*item, "resource_id") : std::string();
    if (resource_id.empty()) {
      fail_all("source_id", fill("resource {} was not uploaded", group.source_id));
      continue;
    }
    BulkOutcome outcome =
        bulk_import(run, question_body(run.set, group.source_id, to_send), text_of(*item, "store_id"));
    if (auto* ended = std::get_if<RunEnded>(&outcome)) return ended->error;
    if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
      fail_all("(request)", failed->sentence);
      continue;
    }
    const Json& answer = std::get<Answered>(outcome).answer;
    if (is_text(answer, "status", "rejected")) {
      fail_all("(row)", redacted_answer_message(run, answer));
      continue;
    }
    const Json& reported = list_member(answer, "q_and_a");
    for (size_t i = 0; i < to_send.size(); ++i) {
      const Json* found = nullptr;
      for (const Json& report : reported) {
        auto at = report.is_object() ? report.find("row") : report.end();
        // The server counts the questions of this request from 1, not the rows of the set. If rows
        // 4 and 9 are sent, its row 2 is about row 9.
        if (report.is_object() && at != report.end() && at->is_number_integer() &&
            *at == Json(static_cast<uint64_t>(i + 1))) {
          found = &report;
          break;
        }
      }
      const uint64_t number = to_send[i]->row;
      if (found == nullptr) {
        run.fail("q-and-a", label, number, "(row)", "the server did not report this question; it may not read q-and-a yet");
        continue;
      }
      std::string status = text_of(*found, "status");
      // A question the server skipped is recorded as done too, so it is not sent again; only the
      // tally tells the two apart.
      if (status == "imported" || status == "skipped") {
        Json done = {{"status", "done"}, {"resource_id", resource_id}, {"question_id", member_or_null(*found, "question_id")}};
        // Each question is saved by itself, so an error here keeps those recorded before it.
        if (auto saved = run.progress.record("q-and-a", keys[i], std::move(done)); !saved) {
          return saving_failed(saved.error());
        }
        run.count("q-and-a", status == "imported" ? "created" : "skipped");
        continue;
      }
      auto reason = found->find("reason");
      run.fail("q-and-a", label, number, "(row)",
               reason != found->end() && reason->is_string() ? reason->get<std::string>() : "not stored");
    }
  }
  return {};
}

}  // namespace lf
