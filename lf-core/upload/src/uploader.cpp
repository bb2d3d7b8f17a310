/*
 * Carries out one upload run in a fixed order: digests, stores, store pages, resources with their
 * reviews and questions, then bundles with theirs. The stores step fills a map from store key to
 * store id, which the page and listing steps read. The progress record is looked at before work is
 * done and written after it, so a second run over the same set skips what is already in. A problem
 * with one row goes through run.fail and the loop moves on, while a returned error ends the whole
 * run at once.
 */
#include "lf/upload/uploader.h"

#include <set>

#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "lf/sets/vocabulary.h"
#include "lf/upload/bulk_import.h"
#include "lf/upload/plan.h"
#include "senders.h"

namespace lf {

namespace {

// Rows left out of this pass, as (section, position).
using RowSet = std::set<std::pair<std::string, size_t>>;

// Callers return this at once instead of counting a failed row: work that cannot be recorded would
// be unknown to the next run.
UploadError saving_failed(const Error& error) { return UploadError::other(error.message()); }

// An absent id gives an empty text, a text id comes without its quotes, and anything else becomes
// its JSON form, so the number 42 gives "42".
std::string id_text(const Json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  return to_compact(*value);
}

// Both sides of the name match go through this key, so "  Main Store " in the export finds "main
// store" in the account.
std::string store_name_key(const Json& values) { return to_lower(trim_space(text_of(values, "store_name"))); }

// Only a real JSON boolean counts. A missing member, null, 0 or the text "false" is neither true
// nor false here, so callers asking for either value get no.
bool is_exactly(const Json& values, std::string_view key, bool wanted) {
  auto it = values.find(key);
  return it != values.end() && it->is_boolean() && it->get<bool>() == wanted;
}

// Step 1: a missing "file_sha512" lets the gateway check each product file
// as it arrives. A file that cannot be digested goes without one: its own
// upload then fails it, and a later run sends only what is missing.
UploadStatus add_digests(UploadRun& run) {
  uint64_t computed = 0;
  for (std::string_view section : {"resources", "bundles"}) {
    auto& rows = run.set.rows(section);
    for (size_t i = 0; i < rows.size(); ++i) {
      // Asked before each row, because digesting one large file can take a while.
      if (run.reporter.should_stop()) return UploadError::paused();
      SetRow& row = rows[i];
      std::string path = text_of(row.values, "file_path");
      // A row that brings its own digest keeps it, whatever its value.
      if (path.empty() || row.values.contains("file_sha512")) continue;
      // Rows already done are not sent again, so reading their files would be wasted work.
      if (run.progress.is_done(section, item_key(row.values))) continue;
      if (!run.set.source.has_file(path)) continue;
      auto digest = run.set.source.sha512(path);
      if (!digest) continue;
      // Written into the set itself, so the listing steps that read these rows later see the
      // digest.
      row.values["file_sha512"] = *digest;
      ++computed;
    }
  }
  if (computed > 0) {
    run.reporter.log_line(
        fill("SHA-512 computed for {} product file(s); the server checks each one as it arrives", computed));
  }
  return {};
}

// The one description text fills both the JSON and the HTML field. A store is created active
// unless its row holds the boolean false: a missing "active" or the text "false" still gives true.
Json store_creation_body(const Json& values) {
  Json body = Json::object();
  auto name = values.find("store_name");
  // A missing name is sent as null and not left out, so the member is in the body either way.
  body["store_name"] = name != values.end() ? *name : Json(nullptr);
  std::string description = text_of(values, "description");
  body["store_description_json"] = description;
  body["store_description_html"] = description;
  body["store_description_css"] = "";
  body["active"] = !is_exactly(values, "active", false);
  return body;
}

// A 201 alone is not enough: the answer must also be an object with a store_id, since the later
// steps cannot address the store without one.
ApiResult<std::string> create_store(const ApiClient& client, const Json& values) {
  auto answer = client.request("POST", "/stores", store_creation_body(values), {201});
  if (!answer) return std::move(answer).error();
  auto object = expect_object(answer->body);
  if (!object) return std::move(object).error();
  std::string id = text_of(*object, "store_id");
  if (id.empty()) return ApiError::unreadable("no store_id in the answer");
  return id;
}

// Step 2: every stores row gets a store id, matched by name among the
// account's stores (listed at most once) or created.
UploadStatus upload_stores(UploadRun& run, StoreIds& store_ids) {
  // Stays empty until a row needs it, so a run whose stores are all recorded sends no listing
  // request.
  std::optional<std::vector<Json>> listed;
  std::string label = section_label(run.set.labels, "stores");
  for (const SetRow& row : run.set.rows("stores")) {
    if (run.reporter.should_stop()) return UploadError::paused();
    std::string key = text_of(row.values, "store_key");
    const Json& recorded = run.progress.data["stores"];
    // Read directly and not through is_done, because the id is needed too. Only "done" counts
    // here, while is_done also accepts "already-present".
    if (recorded.is_object() && recorded.contains(key) && text_of(recorded[key], "status") == "done") {
      // A skipped store still enters the map; otherwise its page would fail as not uploaded.
      store_ids[key] = text_of(recorded[key], "store_id");
      run.count("stores", "skipped");
      continue;
    }
    if (!listed) {
      auto stores = list_stores(run.client);
      if (!stores) return UploadError::api(std::move(stores).error());
      listed = std::move(*stores);
    }
    std::string wanted = store_name_key(row.values);
    // Points into the listed stores, which are not changed after they arrive, so it stays valid
    // for the rest of this pass. The first store with the name wins.
    const Json* match = nullptr;
    for (const Json& store : *listed) {
      if (store_name_key(store) == wanted) {
        match = &store;
        break;
      }
    }
    if (match != nullptr) {
      auto id_it = match->find("store_id");
      std::string id = id_text(id_it == match->end() ? nullptr : &*id_it);
      store_ids[key] = id;
      Json entry = {{"status", "done"}, {"store_id", id}, {"note", "matched existing store by name"}};
      // Recording the match lets the next run take the id from the record without listing the
      // stores.
      if (auto saved = run.progress.record("stores", key, std::move(entry)); !saved) return saving_failed(saved.error());
      run.count("stores", "skipped");
      // Only a clear contradiction is noted: the export says false and the account says true. The
      // store itself is left as it is.
      if (is_exactly(row.values, "active", false) && is_exactly(*match, "active", true)) {
        run.notes.push_back(fill("Your store {} is open on Lessonfair, but this export says it should be closed. "
                                 "Close it on Lessonfair if it should be hidden.",
                                 key));
      }
      continue;
    }
    auto created = create_store(run.client, row.values);
    if (!created) {
      // An Http error is the gateway's answer about this one store, so only its row fails. Other
      // kinds end the run instead of being repeated for each row.
      if (created.error().kind() != ApiErrorKind::Http) return UploadError::api(std::move(created).error());
      run.fail("stores", label, row.row, "store_name", created.error().message());
      continue;
    }
    store_ids[key] = *created;
    if (auto saved = run.progress.record("stores", key, Json{{"status", "done"}, {"store_id", *created}}); !saved) {
      return saving_failed(saved.error());
    }
    run.count("stores", "created");
  }
  return {};
}

// What a store page's answer says went wrong: failed listings first, then
// the files that did not arrive.
std::vector<std::string> page_problems(const Json& answer) {
  std::vector<std::string> problems;
  auto listings = answer.find("listings");
  if (listings != answer.end() && listings->is_array()) {
    for (const Json& listing : *listings) {
      if (!listing.is_object() || !is_text(listing, "status", "failed")) continue;
      // A member that is missing or not text prints as "None": a failed listing with only the
      // field "title" gives "[title] None".
      auto word = [&listing](const char* key) {
        auto it = listing.find(key);
        return it != listing.end() && it->is_string() ? it->get<std::string>() : std::string("None");
      };
      problems.push_back(fill("[{}] {}", word("field"), word("reason")));
    }
  }
  auto slots = answer.find("slot_failures");
  if (slots != answer.end() && slots->is_object()) {
    for (const auto& [source_id, list] : slots->items()) {
      if (!list.is_array()) continue;
      for (const Json& item : list) {
        // The texts are taken as they come, without the source id they are filed under.
        if (item.is_string()) problems.push_back(item.get<std::string>());
      }
    }
  }
  return problems;
}

// Step 3: the page content of each store, as a bulk import to that store.
UploadStatus upload_store_pages(UploadRun& run, const StoreIds& store_ids) {
  std::string label = section_label(run.set.labels, "stores");
  const auto& rows = run.set.rows("stores");
  for (size_t i = 0; i < rows.size(); ++i) {
    if (run.reporter.should_stop()) return UploadError::paused();
    const Json values = rows[i].values;
    uint64_t number = rows[i].row;
    // A store with only a name and a description has no page to send and is not counted at all.
    if (!has_page_content(values)) continue;
    std::string key = text_of(values, "store_key");
    if (run.progress.is_done("store pages", key)) {
      run.count("store pages", "skipped");
      continue;
    }
    auto store = store_ids.find(key);
    // Happens when the stores step failed this row. The page gets its own failure under "store
    // pages", besides the one under "stores".
    if (store == store_ids.end()) {
      run.fail("store pages", label, number, "store_key", "its store was not uploaded");
      continue;
    }
    BulkOutcome outcome = bulk_import(run, request_body({}, std::nullopt, std::nullopt, values, {}), store->second);
    // RunEnded stops everything, RequestFailed costs only this store, and what is left is read as
    // an answer.
    if (auto* ended = std::get_if<RunEnded>(&outcome)) return ended->error;
    if (auto* failed = std::get_if<RequestFailed>(&outcome)) {
      run.fail("store pages", label, number, "(request)", failed->sentence);
      continue;
    }
    const Json& answer = std::get<Answered>(outcome).answer;
    std::vector<std::string> problems = page_problems(answer);
    // Both tests are needed: an import that was not rejected can still report a failed listing or
    // file. Such a page is not recorded, so the next run sends it again.
    if (!is_text(answer, "status", "rejected") && problems.empty()) {
      Json entry = {{"status", "done"}, {"store_id", store->second}};
      if (auto saved = run.progress.record("store pages", key, std::move(entry)); !saved) {
        return saving_failed(saved.error());
      }
      run.count("store pages", "created");
      continue;
    }
    // With no single problem named, the answer itself is quoted, shortened and with the API key
    // taken out, because run.fail puts the message in the log.
    std::string message = problems.empty()
                              ? redact_key(run.client.key(), shorten_message(json_message(answer)))
                              : join_texts(problems, "; ");
    run.fail("store pages", label, number, "(store)", message);
  }
  return {};
}

// The next bundle item at or after `from` that is neither in this set's
// progress record nor uploaded outside this run.
std::optional<size_t> first_missing_item(const Json& items, size_t from, const ProgressFile& progress,
                                         const std::function<bool(const std::string&)>& already_done) {
  for (size_t i = from; i < items.size(); ++i) {
    const Json& item = items[i];
    std::string source_id = text_of(item, "source_id");
    // An item without an id cannot be looked up, so it does not hold the bundle back.
    if (source_id.empty()) continue;
    std::string key = text_of(item, "source") + "\n" + source_id;
    // The record may hold an item under source and id, as "tpt\nA", or under the plain id "A";
    // either counts. The outside check is asked with the full key only.
    if (progress.is_done("resources", key) || progress.is_done("resources", source_id) || already_done(key)) continue;
    return i;
  }
  return std::nullopt;
}

// Step 7: a bundle goes up only once every item it bundles is in.
UploadStatus upload_bundles(UploadRun& run, const StoreIds& store_ids) {
  std::string label = section_label(run.set.labels, "bundles");
  for (size_t i = 0; i < run.set.rows("bundles").size(); ++i) {
    const SetRow& row = run.set.rows("bundles")[i];
    auto items = row.values.find("bundle_items");
    // A bundle whose bundle_items is absent or not a list has nothing to wait for and goes
    // straight up.
    if (items != row.values.end() && items->is_array()) {
      std::vector<std::string> missing;
      // Each search starts one past the last hit, so all missing items end up in one message. With
      // items 0 and 2 missing, it finds 0, then 2 from position 1, then nothing from position 3.
      for (auto at = first_missing_item(*items, 0, run.progress, run.already_done); at;
           at = first_missing_item(*items, *at + 1, run.progress, run.already_done)) {
        missing.push_back(text_of((*items)[*at], "source_id"));
      }
      if (!missing.empty()) {
        run.fail("bundles", label, row.row, "bundle_items", "items not uploaded yet: " + join_texts(missing, ", "));
        continue;
      }
    }
    LF_RETURN_IF_ERROR(upload_listings(run, "bundles", i, store_ids));
  }
  return {};
}

}  // namespace

// The order carries meaning: pages and listings need the store ids, and bundles check the progress
// record that the resources step fills. Success means only that the run reached its end; rows that
// failed on the way are in run.failures.
UploadStatus upload_set(UploadRun& run) {
  LF_RETURN_IF_ERROR(add_digests(run));
  StoreIds store_ids;
  LF_RETURN_IF_ERROR(upload_stores(run, store_ids));
  LF_RETURN_IF_ERROR(upload_store_pages(run, store_ids));
  for (size_t i = 0; i < run.set.rows("resources").size(); ++i) {
    LF_RETURN_IF_ERROR(upload_listings(run, "resources", i, store_ids));
  }
  LF_RETURN_IF_ERROR(upload_reviews(run, "resources"));
  LF_RETURN_IF_ERROR(upload_questions(run, "resources"));
  LF_RETURN_IF_ERROR(upload_bundles(run, store_ids));
  LF_RETURN_IF_ERROR(upload_reviews(run, "bundles"));
  LF_RETURN_IF_ERROR(upload_questions(run, "bundles"));
  return {};
}

}  // namespace lf
