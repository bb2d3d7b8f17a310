// Picture downloads against the fake picture host over real sockets. The
// host is plain HTTP on 127.0.0.1, so the agents here allow loopback, as
// they do while the gateway itself is on loopback.
#include "lf/shops/pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "fake_shops/picture_host.h"
#include "fake_shops/pictures.h"
#include "lf/base/digest.h"
#include "lf/base/safe_file.h"
#include "temp_dir.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const SKIPPED = "a picture from another website was skipped";

// Lists the names directly in a folder, subfolders included. The error code overload turns a
// missing folder into an empty list instead of an exception, and sorting is needed because
// directory order is unspecified.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A name is 24 hex digits of the address's SHA-256, a dot and a lower-case extension. The query is
// part of the digest, so ?v=1 and ?v=12 give different files, but it is cut off, like the
// fragment, before the extension is read. Extensions outside the picture formats, such as tif or
// php, become jpg, and so does a last path part that has none.
TEST(PictureName, DigestOfTheWholeAddressAndAKeptExtension) {
  std::string address = "https://i.etsystatic.com/48211937/r/il/a41c2e/5123456789/il_fullxfull.5123456789_a41c.JPG?v=1";
  EXPECT_EQ(picture_name(address), sha256_hex(address).substr(0, 24) + ".jpg");
  EXPECT_NE(picture_name(address), picture_name(address + "2"));
  struct Case {
    const char* address;
    const char* extension;
  };
  const Case cases[] = {
      {"https://cdn.shopify.com/s/files/cover.jpeg", "jpeg"}, {"https://h/p.WebP", "webp"},
      {"https://h/p.png?x=a.gif", "png"},                      {"https://h/p.gif#frag.png", "gif"},
      {"https://h/picture", "jpg"},                            {"https://h/scan.tif", "jpg"},
      {"https://h/image.php?id=3", "jpg"},                     {"https://h/a.png/", "png"},
      {"https://h/a.b\\c.gif", "gif"},                          {"https://h/a.png/..", "jpg"},
      {"https://h/.png", "jpg"},                               {"https://h/a.", "jpg"},
      {"https://i.etsystatic.com", "jpg"},                     {"", "jpg"},
  };
  for (const Case& c : cases) {
    std::string name = picture_name(c.address);
    // The digest fills positions 0 to 23 and the dot sits at 24, so the extension starts at 25.
    EXPECT_EQ(name.substr(25), c.extension) << c.address;
    EXPECT_EQ(name[24], '.');
  }
}

// The patterns are compared with the address as written, with no normalizing first. That is why an
// upper-case host, an explicit :443, a leading space or a missing slash after the host is refused.
// The slash also stops a longer host that merely begins with the right name, and iXetsystatic
// shows that the dots are literal.
TEST(PictureHosts, EachShopsAddresses) {
  for (const char* address : {"https://i.etsystatic.com/1/il.jpg", "https://i.etsystatic.com/"}) {
    EXPECT_TRUE(etsy_picture_hosts().matches(address)) << address;
  }
  for (const char* address : {"http://i.etsystatic.com/1/il.jpg", "https://I.ETSYSTATIC.COM/1.jpg",
                              "https://i.etsystatic.com.evil.example/1.jpg", "https://iXetsystatic.com/1.jpg",
                              "https://i.etsystatic.com", "https://i.etsystatic.com:443/1.jpg",
                              "https://cdn.shopify.com/1.jpg", " https://i.etsystatic.com/1.jpg"}) {
    EXPECT_FALSE(etsy_picture_hosts().matches(address)) << address;
  }
  // A myshopify.com store is a single label of lower-case letters, digits and hyphens; an empty
  // label or a second one does not match.
  for (const char* address : {"https://cdn.shopify.com/s/files/1/x.jpg?v=1", "https://ms-rivera.myshopify.com/cdn/x.png",
                              "https://0-a.myshopify.com/", "https://cdn.shopifycdn.net/x.webp"}) {
    EXPECT_TRUE(shopify_picture_hosts().matches(address)) << address;
  }
  for (const char* address : {"https://Ms-Rivera.myshopify.com/x.jpg", "https://a.b.myshopify.com/x.jpg",
                              "https://.myshopify.com/x.jpg", "http://cdn.shopify.com/x.jpg",
                              "https://cdn.shopify.com.evil.example/x.jpg", "https://i.etsystatic.com/x.jpg",
                              "https://shop.example.com/x.jpg"}) {
    EXPECT_FALSE(shopify_picture_hosts().matches(address)) << address;
  }
}

// Gives each test two hosts, an empty temporary folder and an agent that accepts loopback. The
// host's own address is not on the Etsy list, so these downloads pass only through that loopback
// exception. Members are destroyed in reverse order, so agent_ must stay declared after the hosts
// to close its connections before they stop.
class Downloads : public ::testing::Test {
 protected:
  // Two levels that do not exist at first, so a download has to create them and a test can tell
  // whether one did.
  fs::path folder() const { return temp_.path() / "set" / "pictures"; }
  Result<fs::path> download(const std::string& url, const Pattern& allow = etsy_picture_hosts()) {
    return download_picture(agent_, url, folder(), allow);
  }

  fake::PictureHost host_;
  fake::PictureHost elsewhere_;  // dropped after the agent and its open connections
  test::TempDir temp_;
  ShopAgent agent_{true};
};

TEST_F(Downloads, EachFormatOnceThenFromTheFolder) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* extension;
  };
  const Case cases[] = {
      {"/p.png", fake::png_picture(), ".png"},   {"/p.JPG", fake::jpeg_picture(), ".jpg"},
      {"/p.gif", fake::gif_picture(), ".gif"},   {"/p.webp", fake::webp_picture(), ".webp"},
      {"/p.bmp", fake::bmp_picture(), ".jpg"},
  };
  // The content type is the same made-up value for each format, so the extension can come only
  // from the address. The BMP shows this best: its address gives .jpg, yet its bytes are stored
  // unchanged.
  for (const Case& c : cases) {
    host_.serve(c.path, c.bytes, "image/x");
    std::string url = host_.url(c.path) + "?v=1";
    auto first = download(url);
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->parent_path(), folder());
    EXPECT_EQ(first->filename().string(), picture_name(url));
    EXPECT_EQ(first->extension(), c.extension);
    EXPECT_EQ(*read_file(*first), c.bytes);
    // The second call finds a non-empty file under the same name and returns its path without a
    // request, which the hit count confirms.
    auto again = download(url);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(host_.hits(c.path), 1) << "a picture already there is not fetched again";
  }
  EXPECT_EQ(files_in(folder()).size(), 5u) << "no temporary file is left behind";
  auto requests = host_.requests();
  EXPECT_EQ(requests[0].headers.find("user-agent")->second, "lessonfair-uploader/0.1.0");
  for (const auto& request : requests) {
    EXPECT_EQ(request.client_port, requests[0].client_port) << "one agent keeps its connection";
  }
  // A new agent needs a new folder here, since a picture already in the first one would be
  // returned without any connection. The first agent still holds its connection, so the client
  // ports have to differ.
  ShopAgent another(true);
  ASSERT_TRUE(download_picture(another, host_.url("/p.png"), temp_.path() / "other", etsy_picture_hosts()));
  EXPECT_NE(host_.requests().back().client_port, requests[0].client_port) << "agents share nothing";
}

TEST_F(Downloads, AnEmptyFileIsFetchedAgainAndAFixedTemporaryNameIsNotUsed) {
  host_.serve("/p.png", fake::png_picture(), "image/png");
  std::string url = host_.url("/p.png");
  std::string name = picture_name(url);
  // A file of zero bytes does not count as a finished picture. If existence alone were enough, an
  // empty file would be returned for good.
  temp_.write("set/pictures/" + name, "");
  // Whatever another download left under the plain temporary name stays its own.
  temp_.write("set/pictures/" + name.substr(0, 24) + ".part", "someone else's");
  auto fetched = download(url);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(*read_file(*fetched), fake::png_picture());
  EXPECT_EQ(*read_file(folder() / (name.substr(0, 24) + ".part")), "someone else's");
  // The picture and the foreign .part file are the two; this download's own temporary file must be
  // gone.
  EXPECT_EQ(files_in(folder()).size(), 2u);
}

// The delay makes the two downloads overlap, so both can find the folder without the picture and
// fetch it. Each must write a temporary file of its own, or the two would mix their bytes; the
// later rename then just replaces one whole file with an equal one.
TEST_F(Downloads, TwoDownloadsOfOneAddressAtOnceEachPublishAWholeFile) {
  std::string bytes = fake::jpeg_picture();
  host_.serve_slowly("/slow.jpg", bytes, 200ms);
  std::string url = host_.url("/slow.jpg");
  auto other = std::async(std::launch::async, [&] {
    // The second thread brings its own agent and shares only the folder and the host.
    ShopAgent agent(true);
    return download_picture(agent, url, folder(), etsy_picture_hosts());
  });
  auto mine = download(url);
  // The result is collected before any assertion can leave the test, while what the lambda
  // captured by reference is still alive.
  auto theirs = other.get();
  ASSERT_TRUE(mine) << mine.error().message();
  ASSERT_TRUE(theirs) << theirs.error().message();
  EXPECT_EQ(*read_file(*mine), bytes);
  EXPECT_EQ(files_in(folder()), std::vector<std::string>{picture_name(url)});
}

// Covers a relative target, an absolute one and a change of port in a chain of exactly three
// redirects. Each hop is judged anew, and the last is allowed because it is still 127.0.0.1.
TEST_F(Downloads, RedirectsAreFollowedOneByOneAtMostThree) {
  fake::PictureHost& elsewhere = elsewhere_;
  elsewhere.serve("/final.gif", fake::gif_picture(), "image/gif");
  host_.redirect("/a", 301, "/b");
  host_.redirect("/b", 302, host_.url("/c"));
  host_.redirect("/c", 307, elsewhere.url("/final.gif"));  // another port, also 127.0.0.1
  auto three = download(host_.url("/a"));
  ASSERT_TRUE(three) << three.error().message();
  EXPECT_EQ(*read_file(*three), fake::gif_picture());
  EXPECT_EQ(three->extension(), ".jpg") << "the name comes from the address asked for";

  // This puts one more hop in front: /four to /a, /a to /b and /b to /c use up the three, so the
  // redirect from /c is not followed and the final picture keeps its single hit from before.
  host_.redirect("/four", 308, "/a");
  EXPECT_EQ(download(host_.url("/four")).error().message(),
            "could not download a picture (Number of redirects hit maximum amount)");
  EXPECT_EQ(elsewhere.hits("/final.gif"), 1);
}

TEST_F(Downloads, EveryRedirectMustStayOnTheAllowList) {
  fake::PictureHost& other = elsewhere_;
  other.serve("/x.jpg", fake::jpeg_picture(), "image/jpeg");
  std::string other_port = std::to_string(other.port());
  for (const std::string& target : std::vector<std::string>{
           "https://example.com/x.jpg", "http://i.etsystatic.com/x.jpg", "http://localhost:" + other_port + "/x.jpg",
        "http://127.0.0.1:@localhost:" + other_port + "/x.jpg", "http://user@127.0.0.1:" + other_port + "/x.jpg",
        "ftp://127.0.0.1:" + other_port + "/x.jpg"}) {
    // The same path is redirected anew in each round. A refused download stores nothing, so the
    // next round asks the host again.
    host_.redirect("/away", 302, target);
    EXPECT_EQ(download(host_.url("/away")).error().message(), SKIPPED) << target;
  }
  // The refusal has to come before connecting; several of these targets would have reached this
  // host.
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(Downloads, PlainHttpOnlyToExactlyTheLoopbackHostAndOnlyWhenAllowed) {
  host_.serve("/x.jpg", fake::jpeg_picture(), "image/jpeg");
  std::string port = std::to_string(host_.port());
  for (const std::string& url : std::vector<std::string>{
           "http://127.0.0.1:@localhost:" + port + "/x.jpg", "http://127.0.0.10:" + port + "/x.jpg",
        "http://127.0.0.1.example:" + port + "/x.jpg", "http://localhost:" + port + "/x.jpg",
        "http://me@127.0.0.1:" + port + "/x.jpg", "http://i.etsystatic.com/x.jpg", "https://example.com/x.jpg",
        std::string("not an address")}) {
    EXPECT_EQ(download(url).error().message(), SKIPPED) << url;
  }
  // With the real gateway, a shop cannot point the application at this machine.
  ShopAgent https_only(false);
  EXPECT_EQ(download_picture(https_only, host_.url("/x.jpg"), folder(), etsy_picture_hosts()).error().message(), SKIPPED);
  EXPECT_TRUE(host_.requests().empty());
  EXPECT_FALSE(fs::exists(folder())) << "a skipped picture creates no folder";
  // Whether an agent is created with loopback allowed is decided from the gateway's address.
  EXPECT_TRUE(loopback_allowed_for("http://127.0.0.1:8080"));
  EXPECT_FALSE(loopback_allowed_for("https://gateway.lessonfair.com"));
}

TEST_F(Downloads, FailedAnswersWriteNothing) {
  // Nothing was served under this path, so the host answers 404 by itself.
  EXPECT_EQ(download(host_.url("/missing.jpg")).error().message(), "could not download a picture (HTTP 404)");
  host_.serve("/gone.jpg", "x", "text/plain", 410);
  EXPECT_EQ(download(host_.url("/gone.jpg")).error().message(), "could not download a picture (HTTP 410)");
  // Both answers are one byte over the limit and differ only in the last argument, which picks how
  // the body is sent. A check of the announced length alone would not catch the second.
  host_.serve_large("/announced.jpg", MAX_PICTURE_BYTES + 1, true);
  host_.serve_large("/chunked.jpg", MAX_PICTURE_BYTES + 1, false);
  for (const char* path : {"/announced.jpg", "/chunked.jpg"}) {
    EXPECT_EQ(download(host_.url(path)).error().message(), "could not download a picture (Maximum file size exceeded)");
  }
  // Exactly the limit is still accepted. This is the only success in the test, so one file in the
  // folder means that none of the failures left anything.
  host_.serve_large("/limit.jpg", MAX_PICTURE_BYTES, false);
  ASSERT_TRUE(download(host_.url("/limit.jpg")));
  EXPECT_EQ(files_in(folder()).size(), 1u);
}

TEST_F(Downloads, ASlowAnswerRunsOutOfTime) {
  host_.serve_slowly("/slow.jpg", "late", 5s);
  // The host waits five seconds, well past both limits given here, so the test ends early
  // whichever limit applies.
  ShopAgent impatient(true, AgentTimeouts{1000ms, 300ms});
  auto late = download_picture(impatient, host_.url("/slow.jpg"), folder(), etsy_picture_hosts());
  ASSERT_FALSE(late);
  // Only the beginning of the message is compared; the test leaves the details after it open.
  EXPECT_TRUE(late.error().message().starts_with("could not download a picture (Operation timed out"))
      << late.error().message();
}

TEST_F(Downloads, FileSystemFailuresAreTheSystemsWords) {
  host_.serve("/x.jpg", fake::jpeg_picture(), "image/jpeg");
  temp_.write("blocked", "a file where the folder should be");
  auto blocked = download_picture(agent_, host_.url("/x.jpg"), temp_.path() / "blocked" / "pictures", etsy_picture_hosts());
  // Failures on disk carry the system's message and number without the "could not download a
  // picture" prefix, which is kept for network failures.
  EXPECT_EQ(blocked.error().message(), "Not a directory (os error 20)");

  // A folder under the picture's name: the rename fails and nothing is left.
  fs::create_directories(folder() / picture_name(host_.url("/x.jpg")) / "inside");
  // The existing directory must not be taken for a finished picture, so the download runs to its
  // last step, where a file cannot replace a directory.
  auto taken = download(host_.url("/x.jpg"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "Is a directory (os error 21)");
  // The one entry is the directory made above; a leftover temporary file would make it two.
  EXPECT_EQ(files_in(folder()).size(), 1u);
}

}  // namespace
}  // namespace lf
