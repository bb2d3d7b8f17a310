// The small shared helpers: message filling, Unicode, patterns, digests,
// JSON output and the safe file replace.
#include <gtest/gtest.h>

#include <filesystem>

#include "lf/base/digest.h"
#include "lf/base/json.h"
#include "lf/base/pattern.h"
#include "lf/base/result.h"
#include "lf/base/safe_file.h"
#include "lf/base/text.h"
#include "lf/base/unicode.h"
#include "temp_dir.h"

namespace lf {
namespace {

TEST(Fill, ReplacesEachPairInTurnAndKeepsOtherBraces) {
  EXPECT_EQ(fill("{} row {} [{}]: {}", "resources.csv", 3, "title", "is missing"),
            "resources.csv row 3 [title]: is missing");
  // The outer braces survive because neither forms a pair: the first is followed by a quote, and
  // the last follows a "{}" that has already been consumed.
  EXPECT_EQ(fill(R"(must be a list of {"number": count, "type": {}})", "text"),
            R"(must be a list of {"number": count, "type": text})");
  // Too few arguments leave the later hole as it is; the next case shows that a surplus argument
  // is dropped.
  EXPECT_EQ(fill("{} and {}", "one"), "one and {}");
  EXPECT_EQ(fill("no holes", "extra"), "no holes");
}

TEST(ErrorText, OsErrorsNameTheirNumber) {
  Error error = Error::from_errno(ENOENT);
  // The wording is glibc's for the default "C" locale, which holds as long as nothing in the
  // process sets another one.
  EXPECT_EQ(error.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(error.kind(), ErrorKind::NotFound);
}

TEST(Unicode, CountsCutsAndMapsCharacters) {
  EXPECT_EQ(char_count("héllo"), 5u);
  // The emoji takes four bytes but is one code point, so a count of bytes or of UTF-16 units would
  // fail here.
  EXPECT_EQ(char_count("😀a"), 2u);
  EXPECT_EQ(cut_chars("héllo", 2), "hé");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  // The result is "i" plus the combining dot U+0307. A Turkish locale would give a plain "i", so
  // this pins the root locale.
  EXPECT_EQ(to_lower("İ"), "i\xCC\x87");
  // The no-break space and the em space lie outside ASCII, so both ends need Unicode's
  // White_Space.
  EXPECT_EQ(trim_space("\u00a0 \t text here \u2003\n"), "text here");
  EXPECT_EQ(trim_space(" \u3000 "), "");
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_numeric(U'٣'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_TRUE(is_uppercase(U'É'));
  EXPECT_FALSE(is_uppercase(U'é'));
  EXPECT_FALSE(is_uppercase(U'3'));
  EXPECT_TRUE(is_valid_utf8("ok ✓"));
  EXPECT_FALSE(is_valid_utf8("bad \xff"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a lone surrogate
}

// By default PCRE2 lets `$` match before a final line feed; the second check depends on the option
// that turns this off.
TEST(PatternTest, AnchorsRefuseATrailingLineFeed) {
  auto pattern = Pattern::compile("^[a-z]+$");
  ASSERT_TRUE(pattern.ok());
  EXPECT_TRUE(pattern->matches("abc"));
  EXPECT_FALSE(pattern->matches("abc\n"));
}

TEST(PatternTest, UnicodeClassesAndNamedGroups) {
  auto spaces = Pattern::compile(R"(^\S+\s\S+$)");
  ASSERT_TRUE(spaces.ok());
  // The separator is a no-break space, which \s matches only with Unicode classes switched on.
  EXPECT_TRUE(spaces->matches("caf\u00e9\u00a0cr\u00e8me"));
  auto part = Pattern::compile(R"(^(?<name>.+)-part-(?<number>[0-9]+)$)");
  ASSERT_TRUE(part.ok());
  // The greedy `.+` first takes the whole text, then gives characters back until "-part-" and the
  // digits fit.
  auto match = part->find("my-export-part-12");
  ASSERT_TRUE(match.has_value());
  EXPECT_EQ(match->group("name"), "my-export");
  EXPECT_EQ(match->group("number"), "12");
  // An unclosed group has to come back as an error result.
  EXPECT_FALSE(Pattern::compile("(").ok());
}

TEST(PatternTest, FindAllWalksEveryMatchOnce) {
  auto words = Pattern::compile(R"(\b(\w)(\w*)\b)");
  ASSERT_TRUE(words.ok());
  auto found = words->find_all("ab \u00e9t\u00e9 c");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].groups[0], "\u00e9t\u00e9");
  // For "c" the second group matched nothing but did take part, so it is an empty text and not
  // nullopt.
  EXPECT_EQ(found[2].groups[2], "");
  EXPECT_TRUE(words->find_all("ab\xFF").empty());  // invalid UTF-8 has no matches
  auto empty = Pattern::compile("x*");
  ASSERT_TRUE(empty.ok());
  // Going on after the empty match at "é" must skip both of its bytes; a start inside the
  // character would break the unchecked searches.
  EXPECT_EQ(empty->find_all("a\u00e9xx").size(), 4u);  // "", "", "xx", "" at the end
}

TEST(Digests, KnownValuesAndEncodings) {
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_hex("").substr(0, 16), "cf83e1357eefb8bd");
  // 64 bytes at two hex digits each.
  EXPECT_EQ(sha512_hex("").size(), 128u);
  // "f" and "foob" each leave one byte after the full groups of three, and "foobar" leaves none.
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  // Two bytes left over, without padding: 0xfbff splits into 62, 63 and 60, which are "-", "_" and
  // "8". The standard alphabet would give "+/8=".
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
}

TEST(JsonOutput, CompactPrettyAndSorted) {
  Json value = Json::parse(R"({"b":1,"a":{"d":[1,2],"c":null}})");
  // Parsing keeps the keys in their written order, "b" before "a"; otherwise the sorted case below
  // would prove nothing. Sorting reaches the inner object but leaves the array's order alone.
  EXPECT_EQ(to_compact(value), R"({"b":1,"a":{"d":[1,2],"c":null}})");
  EXPECT_EQ(to_compact(sorted_keys(value)), R"({"a":{"c":null,"d":[1,2]},"b":1})");
  EXPECT_EQ(to_pretty(Json::parse(R"({"a":[1]})")), "{\n  \"a\": [\n    1\n  ]\n}");
}

TEST(SafeFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  auto target = dir.path() / ".lfbulk-state.json";
  ASSERT_TRUE(write_file(target, "old").ok());
  ASSERT_TRUE(replace_file(target, "new", ".lfbulk-state-").ok());
  EXPECT_EQ(*read_file(target), "new");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // The iterator lists names with a leading dot too, so a temporary file left behind would make
  // this 2.
  EXPECT_EQ(files, 1);
}

// The rename onto a folder fails only after the temporary file has been written and closed, so the
// count at the end shows that it was removed again.
TEST(SafeFile, FailureLeavesTheOldFile) {
  test::TempDir dir;
  auto target = dir.path() / "state.json";
  std::filesystem::create_directory(target);  // a folder cannot be replaced by a file
  Status status = replace_file(target, "new", ".lfbulk-state-");
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// The draw is random, so only the length and the kind of character can be checked.
TEST(SafeFile, RandomNamePartUsesLettersAndDigits) {
  auto part = random_name_part();
  ASSERT_EQ(part.size(), 6u);
  for (char c : part) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
}

TEST(Texts, JoinAndLossyUtf8) {
  EXPECT_EQ(join_texts({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join_texts({}, ", "), "");
  EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  // Neither 0xff nor 0xfe can begin a character, so each becomes its own U+FFFD, the bytes EF BF
  // BD.
  EXPECT_EQ(lossy_utf8("a\xff\xfe"), "a\xef\xbf\xbd\xef\xbf\xbd");
}

}  // namespace
}  // namespace lf
