// `cmake --install` into a fresh prefix: the program, a desktop entry that
// desktop-file-validate accepts and that names the window's class and the
// icon, and the icon at every size in the hicolor theme.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "temp_dir.h"
#include "window_icon.h"

namespace lf::app {
namespace {

namespace fs = std::filesystem;

// The status is 0 for a clean exit, 1 for any other end and -1 when the program could not be
// started.
struct Ran {
  int status = -1;
  std::string output;  // standard output and standard error
};

Ran run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers lead into `args`, this function's own copy, which lives until the return. The
  // null after them ends the list.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  GError* error = nullptr;
  Ran ran;
  // These flags do not search the PATH, so the first argument has to be the program's path. On
  // failure no output is handed over, which leaves only the error to free.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait_status,
                    &error)) {
    ran.output = error->message;
    g_error_free(error);
    return ran;
  }
  // A program ended by a signal counts as 1, like one that exits with a nonzero status.
  ran.status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
  ran.output = std::string(out) + err;
  g_free(out);
  g_free(err);
  return ran;
}

struct PngHeader {
  bool is_png = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;  // 6: RGBA
};

// The signature and the IHDR chunk, which a PNG starts with.
PngHeader read_png_header(const fs::path& file) {
  // 26 bytes reach just past the colour type: 8 of signature, 4 of chunk length, 4 of chunk name,
  // 4 of width, 4 of height, then one each for bit depth and colour type.
  std::array<unsigned char, 26> bytes{};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  PngHeader header;
  static constexpr unsigned char START[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // A missing or short file gives fewer than 26 bytes and returns the default header, with
  // `is_png` false.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()) ||
      !std::equal(std::begin(START), std::end(START), bytes.begin())) {
    return header;
  }
  auto u32 = [&](int at) {
    // PNG stores numbers with the highest byte first: 0, 0, 1, 0 is 256. Each byte is widened
    // before the shift so that a high one cannot run into the sign bit of an int.
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           std::uint32_t(bytes[at + 3]);
  };
  header = {true, u32(16), u32(20), bytes[24], bytes[25]};
  return header;
}

// A missing key gives "(missing)", so the comparison fails with readable text and no null reaches
// the string.
std::string entry_value(GKeyFile* entry, const char* key) {
  gchar* value = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
  std::string text = value != nullptr ? value : "(missing)";
  g_free(value);
  return text;
}

// One installation serves all the tests here, which only read from it.
class Installed : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new test::TempDir();
    // The temporary prefix keeps the installation away from the system's folders. The installer's
    // output is shown if it fails.
    Ran install = run_program({LF_CMAKE_COMMAND, "--install", LF_BUILD_DIR, "--prefix", prefix_->path().string()});
    ASSERT_EQ(install.status, 0) << install.output;
  }
  static void TearDownTestSuite() { delete prefix_; }

  static fs::path at(const fs::path& relative) { return prefix_->path() / relative; }

  // Static because the suite's set-up has no fixture object, and each test gets a new one.
  static test::TempDir* prefix_;
};
test::TempDir* Installed::prefix_ = nullptr;

TEST_F(Installed, TheProgram) {
  fs::path program = at("bin") / std::string(PACKAGE_NAME);
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(Installed, ADesktopEntryThatNamesTheProgramItsWindowAndItsIcon) {
  fs::path file = at("share/applications") / (std::string(APP_ID) + ".desktop");
  ASSERT_TRUE(fs::is_regular_file(file));
  Ran validate = run_program({LF_DESKTOP_FILE_VALIDATE, file.string()});
  EXPECT_EQ(validate.status, 0) << validate.output;
  // The validator can exit with 0 and still print remarks, so its output is compared as well.
  EXPECT_EQ(validate.output, "");  // no warnings or hints either

  GKeyFile* entry = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(entry, file.c_str(), G_KEY_FILE_NONE, nullptr));
  // The expected values are the program's own constants, so a change on one side alone fails here.
  EXPECT_EQ(entry_value(entry, "Name"), PRODUCT_NAME);
  EXPECT_EQ(entry_value(entry, "Exec"), PACKAGE_NAME);
  EXPECT_EQ(entry_value(entry, "Icon"), ICON_NAME);
  EXPECT_EQ(entry_value(entry, "StartupWMClass"), WINDOW_CLASS);
  EXPECT_EQ(entry_value(entry, "X-Lessonfair-Version"), VERSION);
  g_key_file_free(entry);
}

TEST_F(Installed, TheIconAtEverySizeAsRgbaPng) {
  for (int size : ICON_SIZES) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    // For size 16 this is share/icons/hicolor/16x16/apps, then the icon's name with ".png".
    fs::path file = at("share/icons/hicolor") / folder / "apps" / (std::string(ICON_NAME) + ".png");
    PngHeader header = read_png_header(file);
    ASSERT_TRUE(header.is_png) << file;
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(size)) << file;
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(size)) << file;
    EXPECT_EQ(header.bit_depth, 8) << file;
    EXPECT_EQ(header.colour_type, 6) << file;
  }
}

}  // namespace
}  // namespace lf::app
