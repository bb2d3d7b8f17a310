// Reading one product folder: the kinds of files, titles, the file sold and
// its alternatives, cover and pictures, preview PDF and video, descriptions,
// subject and grades.
#include "lf/drafts/product_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_tree.h"

namespace lf {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Both ids are taken with value(), so the folder must already be in the tree. Listings are made
// anew for each call, so two reads in one test share nothing through them.
std::optional<ProductDraft> read(const test::FolderTree& tree, std::string_view folder,
                                 std::optional<std::string> subject_folder = std::nullopt) {
  const fs::path path = folder == "." ? tree.root() : tree.root() / folder;
  const FolderId root_id = folder_id(tree.root()).value();
  const FolderId id = folder_id(path).value();
  FolderListings listings;
  return read_product_folder(listings, tree.root_text(), DiskEntry{std::pmr::string(path.native()), 0, 0, id},
                             subject_folder, FolderWalk{root_id, id});
}

Paths choice_paths(const ProductDraft& product) {
  Paths out;
  for (const FileChoice& choice : product.sold_choices) out.push_back(choice.path);
  return out;
}

// The three answers are independent: "a/previews/" is both a picture folder and a preview name,
// and "preview.png" is both a picture and a preview. Case is ignored, a closing slash does not
// matter, and ".png" is no picture because nothing stands before the ending.
TEST(ProductFolder, KindsOfNames) {
  struct Case {
    const char* path;
    bool picture, picture_folder, preview;
  };
  const Case cases[] = {
      {"a/Cover.PNG", true, false, false}, {"x.jpeg", true, false, false},
      {"x.webp", true, false, false},      {".png", false, false, false},
      {"x.svg", false, false, false},      {"a/Images", false, true, false},
      {"THUMBNAILS", false, true, false},  {"a/previews/", false, true, true},
      {"picture", false, false, false},    {"Fractions SAMPLE.pdf", false, false, true},
      {"preview.png", true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_picture_name(c.path), c.picture) << c.path;
    EXPECT_EQ(is_picture_folder(c.path), c.picture_folder) << c.path;
    EXPECT_EQ(is_preview_name(c.path), c.preview) << c.path;
  }
}

// Words get capitals when the name has none, so "mixed CASE stays" is left alone. Hyphens become
// spaces in "fractions-unit", but in "fractions_unit-2" the underscore already parts the words and
// the hyphen stays. Capitals follow Unicode, which turns "ß" into two letters.
TEST(ProductFolder, TitlesFromFolderNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"fractions_unit-2", "Fractions Unit-2"},
      {"fractions-unit", "Fractions Unit"},
      {"Math Centers", "Math Centers"},
      {"3rd grade math", "3rd Grade Math"},
      {"  runs   of\tspaces  ", "Runs Of Spaces"},
      {"mixed CASE stays", "mixed CASE stays"},
      {"élan_vital", "Élan Vital"},
      {"ßpiel", "SSpiel"},
      {"", ""},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(title_from_folder_name(name), title) << name;
}

// In Unit both unit.pdf and Unit.zip match the folder's name when case is ignored, so 200 beats
// 100 and other.pdf loses in spite of its 300. In Fractions no file has exactly the folder's name,
// and the sample gives way to the older worksheet.
TEST(ProductFolder, SoldFileNamedAfterTheFolderThenNotAPreviewThenNewest) {
  test::FolderTree tree;
  tree.file("Unit/unit.pdf", 100);
  tree.file("Unit/Unit.zip", 200);
  tree.file("Unit/other.pdf", 300);
  tree.file("Fractions/worksheet.pdf", 100);
  tree.file("Fractions/fractions sample.pdf", 200);
  tree.file("Samples/a sample.pdf", 100);
  tree.file("Samples/b preview.zip", 200);

  auto unit = read(tree, "Unit").value();
  EXPECT_EQ(unit.sold_file, "Unit/Unit.zip");
  EXPECT_TRUE(unit.include);
  // Choices run from newest to oldest, 300, 200, 100, so the sold file need not come first; here
  // it is at index 1.
  EXPECT_EQ(choice_paths(unit), (Paths{"Unit/other.pdf", "Unit/Unit.zip", "Unit/unit.pdf"}));
  EXPECT_EQ(unit.sold_choices[1].modified, 200);
  EXPECT_EQ(unit.sold_choices[1].size, 1u);
  EXPECT_EQ(unit.preview_pdf, "Unit/other.pdf") << "a second plain PDF is the preview";

  auto fractions = read(tree, "Fractions").value();
  EXPECT_EQ(fractions.sold_file, "Fractions/worksheet.pdf");
  EXPECT_EQ(fractions.preview_pdf, "Fractions/fractions sample.pdf");

  auto samples = read(tree, "Samples").value();
  EXPECT_EQ(samples.sold_file, "Samples/b preview.zip") << "all preview-named: the newest";
  EXPECT_EQ(samples.preview_pdf, "Samples/a sample.pdf");
}

// PDF and Office files form separate groups, and the sold file's group is the one offered: Mixed
// sells a PDF, so its newer decks are left out. Sub-folders add choices, but the sold file comes
// from the folder itself, as deck.pptx at 100 shows against more.docx at 300.
TEST(ProductFolder, ChoicesComeFromOneGroupAndNeverFromPictureFolders) {
  test::FolderTree tree;
  tree.file("Mixed/lesson.pdf", 100);
  tree.file("Mixed/notes.pptx", 200);
  tree.file("Mixed/Images/in pictures.pdf", 300);
  tree.file("Mixed/Extra/deeper/two down.pdf", 50);
  tree.file("Mixed/Extra/slides.pptx", 400);
  tree.file("Office/deck.pptx", 100);
  tree.file("Office/sheet.docx", 100);
  tree.file("Office/More/more.docx", 300);
  tree.file("Office/More/more.pdf", 300);

  auto mixed = read(tree, "Mixed").value();
  EXPECT_EQ(mixed.sold_file, "Mixed/lesson.pdf");
  EXPECT_EQ(choice_paths(mixed), (Paths{"Mixed/lesson.pdf", "Mixed/Extra/deeper/two down.pdf"}));

  auto office = read(tree, "Office").value();
  EXPECT_EQ(office.sold_file, "Office/deck.pptx") << "equal times: the first by name";
  EXPECT_EQ(choice_paths(office), (Paths{"Office/More/more.docx", "Office/deck.pptx", "Office/sheet.docx"}));
  EXPECT_EQ(office.preview_pdf, std::nullopt);
}

TEST(ProductFolder, PicturesOnlyOrNothingToMakeAProductOf) {
  test::FolderTree tree;
  tree.files(
      {"Pictures/b.png", "Pictures/a.jpg", "Pictures/Extra/x.pdf", "Pictures/Extra/y.pptx", "Pictures/Images/c.pdf"});
  tree.files({"Notes/readme.txt", "Notes/Sub/s.png", "Notes/Sub/s.pdf"});
  tree.file("Pipes/real.txt");
  // Opening a pipe for reading waits for a writer, so whether something is a file must come from
  // the disk and not from its name.
  tree.fifo("Pipes/cover.png");
  tree.fifo("Pipes/unit.pdf");

  auto pictures = read(tree, "Pictures").value();
  EXPECT_FALSE(pictures.include);
  EXPECT_EQ(pictures.sold_file, std::nullopt);
  EXPECT_EQ(pictures.cover, "Pictures/a.jpg");
  // No sold file sets the group here, and the PDF is offered rather than y.pptx; c.pdf is passed
  // over because it lies in a picture folder.
  EXPECT_EQ(choice_paths(pictures), (Paths{"Pictures/Extra/x.pdf"}));

  EXPECT_EQ(read(tree, "Notes"), std::nullopt) << "pictures below a sub-folder do not count";
  EXPECT_EQ(read(tree, "Pipes"), std::nullopt) << "pipes named like files are no files";
}

// A cover is sought by the folder's name first, ignoring case, then among names containing
// "cover", then by name order. In Cover the newest file is a.png at 100, yet z cover.png at 60
// wins because a.png lacks the word.
TEST(ProductFolder, CoverPicturesAndPreviews) {
  test::FolderTree tree;
  tree.file("Fractions/cover.png", 500);
  tree.file("Fractions/FRACTIONS.jpg", 100);
  tree.files({"Fractions/f.pdf", "Fractions/p1.png", "Fractions/p2.png", "Fractions/p3.png", "Fractions/p4.png",
              "Fractions/Images/extra/more.png", "Fractions/Images/notes.txt"});
  tree.file("Cover/a.png", 100);
  tree.file("Cover/my cover.png", 50);
  tree.file("Cover/z cover.png", 60);
  tree.files({"Plain/b.png", "Plain/a.png"});

  auto fractions = read(tree, "Fractions").value();
  EXPECT_EQ(fractions.cover, "Fractions/FRACTIONS.jpg") << "named after the folder wins over cover.png";
  EXPECT_EQ(fractions.pictures,
            (Paths{"Fractions/FRACTIONS.jpg", "Fractions/cover.png", "Fractions/p1.png", "Fractions/p2.png",
                   "Fractions/p3.png", "Fractions/p4.png", "Fractions/Images/extra/more.png"}));
  // Of the seven pictures the previews take five: the cover is not repeated, and
  // Images/extra/more.png, the last in the list, is not taken.
  EXPECT_EQ(fractions.previews, (Paths{"Fractions/cover.png", "Fractions/p1.png", "Fractions/p2.png",
                                       "Fractions/p3.png", "Fractions/p4.png"}));
  EXPECT_EQ(read(tree, "Cover")->cover, "Cover/z cover.png") << "the newest of those named cover";
  EXPECT_EQ(read(tree, "Plain")->cover, "Plain/a.png");
}

TEST(ProductFolder, PreviewVideoIsTheNewestVideo) {
  test::FolderTree tree;
  tree.file("Unit/u.pdf");
  tree.file("Unit/old.mp4", 100);
  tree.file("Unit/new.WEBM", 200);
  EXPECT_EQ(read(tree, "Unit")->preview_video, "Unit/new.WEBM");
}

// In text files blank lines part paragraphs and single breaks stay as breaks, with CRLF and a lone
// CR counted too. HTML is trimmed and otherwise kept. An empty file, or one with the byte FF,
// which cannot occur in UTF-8, gives the escaped title instead.
TEST(ProductFolder, Descriptions) {
  struct Case {
    const char* name;
    const char* contents;
    const char* description;
  };
  const Case cases[] = {
      {"description.TXT", "Line one\nline two\n\n  Second & last  \n\n\n",
       "<p>Line one<br>line two</p><p>Second &amp; last</p>"},
      {"about.txt", "Saved on Windows\r\nsecond line\r\n\r\nNext <b>\rlone CR",
       "<p>Saved on Windows<br>second line</p><p>Next &lt;b&gt;<br>lone CR</p>"},
      {"description.html", "  <p>Kept <em>as</em> HTML</p>\n", "<p>Kept <em>as</em> HTML</p>"},
      {"description.md", "", "<p>Fractions &amp; Decimals</p>"},
      {"description.txt", "bad \xff bytes", "<p>Fractions &amp; Decimals</p>"},
      {"notes.txt", "not a description file", "<p>Fractions &amp; Decimals</p>"},
  };
  for (const Case& c : cases) {
    test::FolderTree tree;
    tree.file("Fractions & Decimals/f.pdf");
    tree.file(std::string("Fractions & Decimals/") + c.name, 1700000000, c.contents);
    EXPECT_EQ(read(tree, "Fractions & Decimals")->description, c.description) << c.name;
  }

  test::FolderTree tree;
  tree.file("Unit/u.pdf");
  // This file is blank but still ends the search, so the title is used and about.txt is not tried.
  tree.file("Unit/description.html", 1700000000, " \n");
  tree.file("Unit/about.txt", 1700000000, "Never read");
  EXPECT_EQ(read(tree, "Unit")->description, "<p>Unit</p>") << "the first name found decides";
  tree.fifo("Pipe/about.txt");
  tree.file("Pipe/p.pdf");
  EXPECT_EQ(read(tree, "Pipe")->description, "<p>Pipe</p>") << "a pipe is never opened";
}

// The root is itself called Grade 5 so that a grade taken from it would show up. The subject comes
// from the subject folder, while grades can come from either name: 3 from the product folder, K
// from Kindergarten stuff. The 2 in Unit 2 is no grade.
TEST(ProductFolder, SubjectAndGradesFromTheFolderNames) {
  test::FolderTree tree("Grade 5");
  tree.files({"worksheet.pdf", "Grade 3 Fractions/f.pdf", "Unit 2/u.pdf"});

  auto grouped = read(tree, "Grade 3 Fractions", "Maths").value();
  EXPECT_EQ(grouped.subject, "Math");
  EXPECT_EQ(grouped.subject_folder, "Maths");
  EXPECT_EQ(grouped.grades, (Paths{"3"}));

  auto unknown = read(tree, "Unit 2", "Kindergarten stuff").value();
  EXPECT_EQ(unknown.subject, "");
  EXPECT_EQ(unknown.subject_folder, "Kindergarten stuff");
  EXPECT_EQ(unknown.grades, (Paths{"K"}));

  auto plain = read(tree, "Unit 2").value();
  EXPECT_EQ(plain.subject, "");
  EXPECT_EQ(plain.subject_folder, std::nullopt);

  // The root's own files decide the sale: PDFs in its sub-folders do not compete with
  // worksheet.pdf.
  auto root = read(tree, ".").value();
  EXPECT_EQ(root.folder, ".");
  EXPECT_EQ(root.title, "Grade 5");
  EXPECT_TRUE(root.grades.empty()) << "the chosen folder's own name gives no grades";
  EXPECT_EQ(root.sold_file, "worksheet.pdf");
  EXPECT_EQ(root.source_id, "");
}

}  // namespace
}  // namespace lf
