// A job reads each ZIP part's directory once for everything it does with
// the part (its check with the digests of the set rules, the upload of its
// files), and afresh only after the part changed on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "export_fixture.h"
#include "fake_gateway/fake_gateway.h"
#include "lf/base/digest.h"
#include "lf/base/text.h"
#include "lf/jobs/job.h"
#include "lf/upload/uploader.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using test::Doc;

// Part `number` of three: four resources, each with a cover and a sold file
// whose digest the rows of even number give; `newer` changes the others
// (keeping their sizes, which the job took from the part it read).
void write_part(const fs::path& folder, int number, bool newer = false) {
  Doc doc;
  std::vector<test::ZipItem> files;
  for (int i = 0; i < 4; ++i) {
    std::string id = lf::fill("p{}r{}", number, i);
    Json row = test::resource_row(id);
    row["file_path"] = lf::fill("files/{}.pdf", id);
    std::string bytes = lf::fill("{} of {}", newer && i % 2 == 1 ? "SOLD FILE" : "sold file", id);
    if (i % 2 == 0) row["file_sha512"] = sha512_hex(bytes);
    files.emplace_back(row["file_path"].get<std::string>(), bytes);
    doc.resources.push_back(std::move(row));
  }
  test::write_zip_part(folder / lf::fill("shop-part-{}.zip", number), doc, std::move(files));
}

std::vector<uint64_t> directory_reads(const UploadJob& job) {
  std::vector<uint64_t> reads;
  for (const JobPart& part : job.parts) reads.push_back(part.set ? part.set->source.zip_directory_reads() : 0);
  return reads;
}

// Uploads every part of the job as the upload worker does, each through a
// run with its own copy of the part's set.
void upload(const UploadJob& job, const ApiClient& client) {
  SilentReporter reporter;
  for (const JobPart& part : job.parts) {
    ASSERT_TRUE(part.set) << part.name;
    UploadRun run(*part.set, client, ProgressFile::in_memory(client.base()), reporter);
    UploadStatus uploaded = upload_set(run);
    ASSERT_TRUE(uploaded) << uploaded.error().message();
    EXPECT_TRUE(run.failures.empty()) << run.failures[0];
  }
}

TEST(PartReads, ACheckAndAnUploadReadEachDirectoryOnceAndAChangedPartAfresh) {
  test::TempDir dir;
  for (int number = 1; number <= 3; ++number) write_part(dir.path(), number);
  auto job = open_job(dir.path());
  ASSERT_TRUE(job) << job.error().message();
  CheckReport report = plan_job(*job);
  ASSERT_TRUE(report.issues.empty()) << report.issues[0].detail;
  EXPECT_EQ(directory_reads(*job), (std::vector<uint64_t>{1, 1, 1}));

  fake::FakeGateway gateway;
  ApiClient client(gateway.url(), gateway.options().api_key);
  upload(*job, client);
  EXPECT_EQ(gateway.state()["items"].size(), 12u);
  EXPECT_EQ(directory_reads(*job), (std::vector<uint64_t>{1, 1, 1}));

  // Part 2 is exported again with other sold files; the job is not opened
  // again. Its upload reads the new directory, once, and sends the new bytes.
  write_part(dir.path(), 2, /*newer=*/true);
  gateway.reset();
  upload(*job, client);
  EXPECT_EQ(directory_reads(*job), (std::vector<uint64_t>{1, 2, 1}));
  const Json state = gateway.state();
  for (const Json& item : state["items"]) {
    if (item["source_id"] != "p2r1") continue;
    for (const Json& file : item["files"]) {
      if (file["role"] == "file") {
        EXPECT_EQ(file["sha256"], sha256_hex("SOLD FILE of p2r1"));
      }
    }
  }
}

}  // namespace
}  // namespace lf
