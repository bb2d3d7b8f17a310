// The reviews gate's facts and record: notice records, which parts need
// one, the agreement text and its digest, and recording an acceptance with
// a gateway on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "lf/base/digest.h"
#include "lf/base/unicode.h"
#include "lf/jobs/agreement.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Sixty-four lower-case hex digits, the shape of a SHA-256 in hex, so a record built with it can
// fail only through its other fields. The validity cases break that shape in two ways: an
// upper-case copy, and substr(1), which is 63 long.
const std::string SHA(64, 'a');

TEST(AgreementText, SevenLinesAndItsDigest) {
  std::string text(AGREEMENT_TEXT);
  // Six line breaks make seven lines, because the last line ends without one; the ends_with check
  // below would fail if a newline were added at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_TRUE(text.starts_with("Before you upload this Shelfpack export, you agree that:\n(a) "));
  EXPECT_TRUE(text.ends_with(".\nType I agree to continue."));
  EXPECT_NE(text.find(";\n(b) "), std::string::npos);
  EXPECT_NE(text.find("; and\n(e) "), std::string::npos);
  // The digest is taken over the exact bytes of the text, so a change of one character or line
  // break gives another digest. 32 bytes in hex give the 64 characters checked next.
  EXPECT_EQ(agreement_digest(), sha256_hex(AGREEMENT_TEXT));
  EXPECT_EQ(agreement_digest().size(), 64u);
}

TEST(NoticeRecord, Validity) {
  struct Case {
    NoticeRecord record;
    bool valid;
  };
  const std::string upper_sha(64, 'A');
  // The pairs show where the limits lie. A version of 64 characters passes and one of 65 does not;
  // nine fraction digits pass and ten do not; seconds may be left out, but a zone (Z or an offset)
  // may not. The date must exist in the calendar: 29 February passes for 2024, a leap year, and
  // fails for 2023.
  const std::vector<Case> cases = {
      {{SHA, "1.0", "2024-02-29T10:00Z"}, true},
      {{SHA, std::string(64, 'v'), "2024-01-31T10:00:59.123456789Z"}, true},
      {{SHA, "é", "2024-01-31T10:00:00+05:30"}, true},
      {{upper_sha, "1.0", "2024-01-31T10:00Z"}, false},
      {{SHA.substr(1), "1.0", "2024-01-31T10:00Z"}, false},
      {{SHA, "", "2024-01-31T10:00Z"}, false},
      {{SHA, std::string(65, 'v'), "2024-01-31T10:00Z"}, false},
      {{SHA, "1.0", "2024-01-31T10:00"}, false},
      {{SHA, "1.0", "2024-02-30T10:00Z"}, false},
      {{SHA, "1.0", "2023-02-29T10:00Z"}, false},
      {{SHA, "1.0", "2024-13-01T10:00Z"}, false},
      {{SHA, "1.0", "2024-01-31T10:00:00.1234567890Z"}, false},
      {{SHA, "1.0", "2024-01-31"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.record.is_valid(), c.valid) << c.record.tool_version << " " << c.record.accepted_at;
  }
}

TEST(NoticeRecord, ReadFromAPartsFiles) {
  TempDir dir;
  auto source = FileSource::folder(dir.path());
  // A missing file gives an empty result. The source is made before the file is written and the
  // same source finds it further down, so the folder's state is looked up at the time of the read.
  EXPECT_FALSE(read_notice_record(source));
  // The members stand in another order than in NoticeRecord and an unknown one, "x", is added;
  // neither keeps the record from being read.
  dir.write("notice-acceptance.json",
            R"({"tool_version": "2.1", "notice_sha256": ")" + SHA +
                R"(", "accepted_at": "2024-05-01T08:00Z", "x": 1})");
  auto record = read_notice_record(source);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, (NoticeRecord{SHA, "2.1", "2024-05-01T08:00Z"}));
  // The three known members are valid here, so the depth of "x" alone must get the file refused. A
  // reader that recursed once per level without a limit could run out of stack on 100,000 of them.
  const std::string deep = R"({"tool_version": "2.1", "notice_sha256": ")" + SHA +
                           R"(", "accepted_at": "2024-05-01T08:00Z", "x": )" + std::string(100'000, '[') +
                           std::string(100'000, ']') + "}";
  // Each text replaces the file before it. The failure message is cut to 80 characters because the
  // deep one is over 200,000 long.
  for (const std::string& bad : {std::string("[1]"), std::string("not json"), std::string(R"({"notice_sha256": 5})"),
                                 deep}) {
    dir.write("notice-acceptance.json", bad);
    EXPECT_FALSE(read_notice_record(source)) << bad.substr(0, 80);
  }
}

SetRow row_of(const char* section, Json values) { return SetRow{section, std::move(values), 1}; }

// The cases copy the plain set and add one sign to the copy, so a pass can be put down to that
// sign. The sets share one folder, which is why the file is written last: a file there earlier
// would be a sign for the other cases too.
TEST(PartNeedsNotice, FileSourceNameOrSignature) {
  TempDir dir;
  ImportSet plain(dir.path(), true);
  plain.rows("resources").push_back(row_of("resources", Json{{"source_id", "a"}}));
  plain.rows("reviews").push_back(row_of("reviews", Json{{"source_id", "a"}, {"verified", true}}));
  EXPECT_FALSE(part_needs_notice(plain));

  // The value is null, so it is the presence of the signature member that counts. The verified
  // review in the plain set is not a sign.
  ImportSet signed_review = plain;
  signed_review.rows("reviews").push_back(row_of("reviews", Json{{"signature", nullptr}}));
  EXPECT_TRUE(part_needs_notice(signed_review));

  ImportSet seller_run = plain;
  seller_run.rows("bundles").push_back(row_of("bundles", Json{{"source", "seller-run import"}}));
  EXPECT_TRUE(part_needs_notice(seller_run));

  // The same source text counts when it is held as a name and value pair inside name_values
  // instead of as a member of the row.
  ImportSet named = plain;
  named.rows("resources").push_back(row_of(
      "resources", Json{{"name_values", Json::array({Json{{"name", "source"}, {"value", "seller-run import"}}})}}));
  EXPECT_TRUE(part_needs_notice(named));

  // The contents are not JSON and could not be read as a record, yet the part needs a notice: the
  // file's presence is enough.
  dir.write("notice-acceptance.json", "whatever");
  EXPECT_TRUE(part_needs_notice(plain));
}

// Three folder parts; each may carry a notice record and reviews.
struct GateFixture {
  // Declared before the job, so it is destroyed after it; the job's paths point into this folder.
  TempDir dir;
  UploadJob job;

  GateFixture() {
    job.folder = dir.path();
    job.multi_part = true;
    for (uint32_t n = 1; n <= 3; ++n) {
      JobPart part;
      part.name = "x-part-" + std::to_string(n);
      part.path = dir.path() / part.name;
      part.number = n;
      fs::create_directories(part.path);
      ImportSet set(part.path, true);
      // Part n gets n signed reviews, so a total tells which parts were counted: 1 + 2 + 3 = 6 for
      // all three, and 2 + 3 = 5 when part 1 is left out.
      for (uint32_t r = 0; r < n; ++r) {
        set.rows("reviews").push_back(row_of("reviews", Json{{"source_id", "a"}, {"signature", "s"}}));
      }
      part.set = std::move(set);
      job.parts.push_back(std::move(part));
    }
  }

  // The index counts from 0, so notice(0, ...) writes into x-part-1. It can be called after the
  // job is built, since the facts are read from the folder when they are asked for.
  void notice(size_t part, const std::string& tool_version) {
    dir.write(job.parts[part].name + "/notice-acceptance.json",
              R"({"notice_sha256": ")" + SHA + R"(", "tool_version": ")" + tool_version +
                  R"(", "accepted_at": "2024-05-01T08:00Z"})");
  }
};

TEST(ReviewsGateFacts, DoneFirstPartStillGivesTheRecordToCompare) {
  GateFixture f;
  for (size_t i = 0; i < 3; ++i) f.notice(i, "1.0");
  // The entry is found by part name, and the target has to equal the address passed below. The
  // done part drops out of the review count (5, not 6), but the record the parts share is still
  // given.
  f.dir.write(".lfbulk-parts-state.json",
              R"({"target": "http://gw", "parts": {"x-part-1": {"status": "done"}}})");
  auto facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_TRUE(facts) << facts.error().message();
  EXPECT_EQ(facts->reviews, 5u);
  EXPECT_TRUE(facts->needs_notice);
  ASSERT_TRUE(facts->notice);
  EXPECT_EQ(facts->notice->tool_version, "1.0");
}

// Two equal records and one that differs give no notice at all, not the first or the most common
// one. Nothing is marked done, so all 6 reviews count.
TEST(ReviewsGateFacts, DifferingRecordsGiveNoNotice) {
  GateFixture f;
  f.notice(0, "1.0");
  f.notice(1, "1.0");
  f.notice(2, "1.1");
  auto facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_TRUE(facts) << facts.error().message();
  EXPECT_EQ(facts->reviews, 6u);
  EXPECT_TRUE(facts->needs_notice);
  EXPECT_FALSE(facts->notice);
}

TEST(ReviewsGateFacts, NoNeedingPartMeansNoNotice) {
  GateFixture f;
  f.notice(0, "1.0");
  for (auto& part : f.job.parts) {
    // With the signatures gone, parts 2 and 3 show no sign of needing a notice, and a done part's
    // own need is not counted. Their reviews still add up to 5, because the count does not depend
    // on signatures.
    for (auto& row : part.set->rows("reviews")) row.values.erase("signature");
  }
  // Only part 1 carries the file, which itself makes it a needing part.
  f.dir.write(".lfbulk-parts-state.json",
              R"({"target": "http://gw", "parts": {"x-part-1": {"status": "done"}}})");
  auto facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->needs_notice);
  EXPECT_FALSE(facts->notice);
  EXPECT_EQ(facts->reviews, 5u);
}

TEST(ReviewsGateFacts, PlainSetTakesItsOwnRecordWithoutAPartsFile) {
  GateFixture f;
  // With multi_part off the parts record is not opened, so the text written below, which is no
  // record, does not make the call fail.
  f.job.multi_part = false;
  f.job.parts.resize(1);
  f.dir.write(".lfbulk-parts-state.json", "not read for a set");
  auto facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->needs_notice);
  EXPECT_FALSE(facts->notice);
  EXPECT_EQ(facts->reviews, 1u);
  // The same job is asked again after the file appears, which shows that the record is not kept
  // from the first call.
  f.notice(0, "3.0");
  facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_TRUE(facts);
  ASSERT_TRUE(facts->notice);
  EXPECT_EQ(facts->notice->tool_version, "3.0");
}

TEST(ReviewsGateFacts, PartsRecordOfAnotherAddressFails) {
  GateFixture f;
  // Even with no parts listed, a record made for another address is an error, not an empty start.
  f.dir.write(".lfbulk-parts-state.json", R"({"target": "http://other", "parts": {}})");
  auto facts = reviews_gate_facts(f.job, "http://gw");
  ASSERT_FALSE(facts);
  EXPECT_EQ(facts.error().kind(), UploadErrorKind::Other);
  EXPECT_NE(facts.error().message().find("different Lessonfair address"), std::string::npos)
      << facts.error().message();
}

// A gateway on 127.0.0.1 that answers the agreement call as it is told.
class AgreementGateway {
 public:
  AgreementGateway() {
    // The handler runs on a server thread and uses this object's members through this, so the
    // object must stay where it was built. No lock guards them: tests call answer() before a
    // request and read received() and key() after the client has returned.
    server_.Post("/v1/lfbulk/agreements", [this](const httplib::Request& request, httplib::Response& response) {
      received_ = request.body;
      key_ = request.get_header_value("X-Lessonfair-Api-Key");
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    // Binding here, before the thread starts, fixes the free port the system picked, so base() is
    // right as soon as the constructor ends.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens once bound; calls queue until the loop accepts them.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing until the loop runs; wait so the join cannot hang.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  ~AgreementGateway() {
    // The order matters: stop() ends the loop, and only then can join() return. Destroying a
    // thread that is still joinable would end the process.
    server_.stop();
    thread_.join();
  }

  void answer(int status, std::string body) {
    status_ = status;
    body_ = std::move(body);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& received() const { return received_; }
  const std::string& key() const { return key_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  int status_ = 201;
  std::string body_;
  std::string received_;
  std::string key_;
};

TEST(RecordAgreement, RecordBodiesAndAnswers) {
  AgreementGateway gateway;
  ApiClient client(gateway.base(), "key-123");

  gateway.answer(201, R"({"recorded": true})");
  ASSERT_TRUE(record_agreement(client, std::nullopt, "sha256:abc"));
  // The body is compared as text, so the order of members and the lack of spaces count. Without a
  // record there is no notice member, not even a null one.
  EXPECT_EQ(gateway.received(), R"({"agreement_sha256":")" + agreement_digest() +
                                    R"(","agreement_version":"1","lfbulk_version":"uploader-app 0.1.0",)"
                                    R"("package_id":"sha256:abc"})");
  EXPECT_EQ(gateway.key(), "key-123");

  // A status of 200 is taken as success just like 201, as long as the body says recorded is true.
  gateway.answer(200, R"({"recorded": true})");
  NoticeRecord notice{SHA, "1.0", "2024-05-01T08:00Z"};
  ASSERT_TRUE(record_agreement(client, notice, "p"));
  EXPECT_TRUE(gateway.received().ends_with(R"("package_id":"p","notice":{"notice_sha256":")" + SHA +
                                           R"(","tool_version":"1.0","accepted_at":"2024-05-01T08:00Z"}})"));

  struct Case {
    int status;
    std::string body;
    ApiErrorKind kind;
    std::string text;
  };
  // The gateway's own error text is passed on, with the key blanked at both places it occurs; an
  // error that is not a string gives a fixed sentence instead. A body that is no JSON object is
  // Unreadable whatever the status, and a success status needs recorded to be the boolean true, so
  // the string "true" fails.
  const std::vector<Case> cases = {
      {409, R"({"error": "bad notice for key-123 and key-123"})", ApiErrorKind::Http,
       "bad notice for [redacted] and [redacted]"},
      {409, R"({"error": 4})", ApiErrorKind::Http,
       "Lessonfair did not accept this agreement or Shelfpack notice record."},
      {409, "", ApiErrorKind::Unreadable, "empty body"},
      {409, "[1]", ApiErrorKind::Unreadable, "expected a JSON object"},
      {201, R"({"recorded": "true"})", ApiErrorKind::Unreadable, "the agreement was not recorded"},
      {200, R"({})", ApiErrorKind::Unreadable, "the agreement was not recorded"},
      {500, R"({"error": "down"})", ApiErrorKind::Http, "down"},
  };
  for (const auto& c : cases) {
    gateway.answer(c.status, c.body);
    auto recorded = record_agreement(client, std::nullopt, "p");
    ASSERT_FALSE(recorded) << c.body;
    EXPECT_EQ(recorded.error().kind(), c.kind) << c.body;
    EXPECT_EQ(recorded.error().text(), c.text) << c.body;
    if (c.kind == ApiErrorKind::Http) {
      EXPECT_EQ(recorded.error().status(), c.status);
    }
  }
}

}  // namespace
}  // namespace lf
