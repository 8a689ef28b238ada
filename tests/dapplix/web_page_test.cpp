// Dapplix's presets web page: which files of a folder become cells, the
// names and links as Python's HTML parser reads them, each picture's
// keywords as exiftool reads them, the rows for any count of presets, a full
// or read-only destination, and the web-page button's run through the
// folder and save choosers to the opener.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "Filter/dialog/navigation.h"
#include "Filter/export/presets_web_page.h"
#include "platform/files/macroman.h"
#include "platform/ui/toolkit.h"
#include "support/fake_opener.h"
#include "support/shell.h"
#include "tests/dapplix/web_page_fixture.h"

namespace {

using namespace webpagetest;
namespace fs = std::filesystem;

using testsupport::Listing;
using testsupport::Quote;
using testsupport::Shell;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// What Python's HTML parser reads in the page.
struct PageFacts {
    std::string heading;
    std::vector<std::string> sources, alts, sizes, captions;
    int32_t rows = -1, cells = -1, bytesOver127 = -1, lineFeeds = -1;
};

PageFacts ReadPage(const std::string& page) {
    int status = 0;
    const std::string out =
        Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/web_page_read.py " + Quote(page),
              &status);
    EXPECT_EQ(status, 0) << page;
    PageFacts f;
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> field;
        size_t at = 0;
        for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) field.push_back(line.substr(at, tab - at));
        field.push_back(line.substr(at));
        const std::string& key = field[0];
        if (key == "heading") f.heading = field[1];
        if (key == "caption") f.captions.push_back(field[1]);
        if (key == "image") {
            f.sources.push_back(field[1]);
            f.alts.push_back(field[2]);
            f.sizes.push_back(field[3]);
        }
        if (key == "rows") f.rows = std::stoi(field[1]);
        if (key == "cells") f.cells = std::stoi(field[1]);
        if (key == "bytes_over_127") f.bytesOver127 = std::stoi(field[1]);
        if (key == "line_feeds") f.lineFeeds = std::stoi(field[1]);
    }
    return f;
}

std::string Scratch(const std::string& name) {
    const std::string path = dapplixtest::Scratch("web-page-" + std::to_string(getpid()) + "/" + name);
    fs::create_directories(fs::path(path).parent_path());
    return path;
}

// Writes the page for the folder into a fresh page file; the status.
int16_t WritePage(DapplixFiles& files, const std::string& folder, const std::string& page) {
    testsupport::WriteAll(page, {});
    FSRef pageRef = RefOf(page), folderRef = RefOf(folder);
    return IterateAndWriteGeneric_presets_web_page(files.g(), &pageRef, &folderRef, 0);
}

class DapplixWebPage : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(testsupport::CountingBuffers::live, 0); }
};

// The must-show page: the awkward names shown and linked as written, every
// picture where its link points and carrying its own preset's keywords, and
// nothing of the damaged preset, the Rolvane preset, the note or the
// subfolder's content.
TEST_F(DapplixWebPage, AFolderOfAwkwardPresetsBecomesAPageOfItsPresetsOnly) {
    DapplixFiles files;
    const std::string folder = dapplixtest::Artifact("presets-web-page/Presets & <more>");
    const std::string page = dapplixtest::Artifact("presets-web-page/Dapplix presets.html");
    fs::remove_all(dapplixtest::Artifact("presets-web-page"));
    MakeAwkwardFolder(files, folder);
    // The dialog's settings before and after the walk.
    GrabDefaultSettings(files.g());
    Word(files.g(), dapplix::kWordSymmetry) = 2;
    Word(files.g(), kWordGlueMode) = 33;
    std::vector<int32_t> before(Params(files.g())->w, Params(files.g())->w + kProduct.parameterBlockBytes / 4);

    ASSERT_EQ(WritePage(files, folder, page), noErr);
    EXPECT_EQ(std::vector<int32_t>(Params(files.g())->w, Params(files.g())->w + kProduct.parameterBlockBytes / 4),
              before);

    const auto& presets = AwkwardPresets();
    const PageFacts f = ReadPage(page);
    // Plain ASCII with carriage returns for line ends.
    EXPECT_EQ(f.bytesOver127, 0);
    EXPECT_EQ(f.lineFeeds, 0);
    EXPECT_EQ(f.heading, "Dapplix presets from Presets & <more>");

    std::vector<std::string> captions;
    for (const PresetCase& c : presets) captions.push_back(c.caption);
    EXPECT_EQ(f.captions, captions);

    // Each cell: the four frame pictures around the preset's picture, whose
    // link (once its %-escapes are decoded) is the picture file.
    const std::vector<std::string>& sources = f.sources;
    const std::vector<std::string>& alts = f.alts;
    const std::vector<std::string>& sizes = f.sizes;
    ASSERT_EQ(sources.size(), 5 * presets.size());
    ASSERT_EQ(alts.size(), 5 * presets.size());
    ASSERT_EQ(sizes.size(), 5 * presets.size());
    for (size_t k = 0; k < presets.size(); ++k) {
        SCOPED_TRACE(presets[k].diskName);
        const std::vector<std::string> want = {"web_images/top.gif", "web_images/left.gif",
                                               "web_images/" + presets[k].picture, "web_images/right.gif",
                                               "web_images/bottom.gif"};
        EXPECT_EQ(std::vector<std::string>(sources.begin() + 5 * k, sources.begin() + 5 * k + 5), want);
        EXPECT_EQ(alts[5 * k + 2], presets[k].picture);
        EXPECT_EQ(std::vector<std::string>(sizes.begin() + 5 * k, sizes.begin() + 5 * k + 5),
                  (std::vector<std::string>{"94x2", "3x88", "88x88", "3x88", "94x5"}));
    }
    // A space is %20 in the link.
    EXPECT_NE(Shell("grep -c 'web_images/two%20%20spaces%20%5f%20a%20%5f%20mark.jpg' " + Quote(page)), "0\n");

    // The picture folder holds the frames and exactly one picture per preset.
    std::vector<std::string> pictures = {"bottom.gif", "left.gif", "right.gif", "top.gif"};
    for (const PresetCase& c : presets) pictures.push_back(c.picture);
    std::sort(pictures.begin(), pictures.end());
    std::vector<std::string> inFolder;
    for (const std::string& n : Listing(fs::path(page).parent_path().string() + "/web_images"))
        if (n.rfind("._", 0) != 0) inFolder.push_back(n);
    EXPECT_EQ(inFolder, pictures);

    // exiftool reads each picture: a JPEG of 88 × 88 with its own preset's keywords.
    std::string jpegs, want;
    for (const PresetCase& c : presets) {
        const std::string jpg = fs::path(page).parent_path().string() + "/web_images/" + c.picture;
        jpegs += " " + Quote(jpg);
        want += c.picture + "\tJPEG\t88x88\t" + c.keywords + "\n";
        FSRef ref = RefOf(jpg);
        FileInfo info{};
        EXPECT_EQ(nuGetFileInfo(&ref, &info), noErr);
        EXPECT_EQ(info.fileType, FourCC("JPEG")) << c.picture;
    }
    EXPECT_EQ(Shell("exiftool -q -sep '|' -p '$FileName\t$FileType\t$ImageSize\t$Keywords'" + jpegs), want);
    for (const auto& [name, size] : std::map<std::string, std::string>{
             {"top", "94x2"}, {"left", "3x88"}, {"right", "3x88"}, {"bottom", "94x5"}}) {
        const std::string gif = fs::path(page).parent_path().string() + "/web_images/" + name + ".gif";
        EXPECT_EQ(Shell("identify -format '%m %G' " + Quote(gif)), "GIF " + size) << name;
        const std::vector<uint8_t> bytes = testsupport::ReadAll(gif);
        ASSERT_GT(bytes.size(), 6u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
        EXPECT_EQ(bytes.back(), 0x3B);
    }
}

// Rows and cells for any count of presets, read by Python's HTML parser:
// full rows of five, a short row filled with empty cells, a spacer row after
// each, and a table without rows for an empty folder.
TEST_F(DapplixWebPage, RowsOfFiveWithEmptyCellsAndSpacerRows) {
    DapplixFiles files;
    struct Case {
        int32_t presets, rows, captions;
    };
    for (const Case k : {Case{0, 0, 0}, Case{1, 2, 1}, Case{5, 2, 5}, Case{7, 4, 7}, Case{10, 4, 10}, Case{11, 6, 11}}) {
        SCOPED_TRACE(k.presets);
        const std::string folder = Scratch("count-" + std::to_string(k.presets) + " & co");
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int32_t i = 0; i < k.presets; ++i)
            files.WritePreset(folder + "/p" + std::to_string(10 + i) + ".m9w", 1 + i % 4, 2 + i, i);
        const std::string page = Scratch("count-" + std::to_string(k.presets) + ".html");
        ASSERT_EQ(WritePage(files, folder, page), noErr);
        const PageFacts f = ReadPage(page);
        EXPECT_EQ(f.rows, k.rows);
        EXPECT_EQ(f.cells, 5 * k.rows);  // half of them in spacer rows
        EXPECT_EQ(int32_t(f.captions.size()), k.captions);
        EXPECT_EQ(int32_t(f.sources.size()), 5 * k.captions);
        EXPECT_EQ(f.heading, "Dapplix presets from count-" + std::to_string(k.presets) + " & co");
        const std::vector<uint8_t> bytes = testsupport::ReadAll(page);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("presets from count-" + std::to_string(k.presets) + " &amp; co"), std::string::npos);
        const std::string end = "</table><br>\r</body></html>";
        EXPECT_EQ(text.substr(text.size() - end.size()), end);
    }
}

// Names the table of characters maps, one by one, as Python's HTML parser
// (which follows the HTML5 rules for references) reads them back.
TEST(WebPageText, EveryMacRomanCharacterReadsBackAsItself) {
    std::string all, want;
    for (int c = 32; c < 256; ++c) {
        if (c == 127) continue;
        const std::string mac(1, char(c));
        const std::string html = HTMLTextOfName(mac, true);
        EXPECT_EQ(std::count_if(html.begin(), html.end(), [](char x) { return uint8_t(x) > 127; }), 0) << c;
        all += html + "\n";
        MacRomanToUTF8(mac.data(), 1, &want);
        want += "\n";
    }
    const std::string list = Scratch("characters.txt");
    testsupport::WriteAll(list, std::vector<uint8_t>(all.begin(), all.end()));
    const std::string back = Shell("/usr/bin/python3 -c " +
                                 Quote("import html,sys\nfor l in open(sys.argv[1]).read().split('\\n')[:-1]: "
                                       "sys.stdout.buffer.write((html.unescape(l) + '\\n').encode())") +
                                 " " + Quote(list));
    const std::vector<std::string> got = Lines(back), expected = Lines(want);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], expected[k]) << "MacRoman " << (k + 32 + (k + 32 >= 127));
    // Names beyond Mac OS Roman come as numeric references.
    EXPECT_EQ(HTMLTextOfName("日本 & <x>", false), "&#26085;&#26412; &amp; &lt;x&gt;");
    EXPECT_EQ(URLFormOfName("a b%#?\"é.Z9"), "a%20b%25%23%3f%22%c3%a9%2eZ9");
    const struct {
        const char* name;
        const char* stem;
    } stems[] = {{"plain.m9w", "plain"}, {"a.b.c.m9w", "a.b.c"}, {"no dot", "no dot"},
                 {"/\\:%#?\"<>&x.m9w", "__________x"}, {"tab\there.m9w", "tab_here"}, {"caf\x8e.m9w", "caf_"}};
    for (const auto& s : stems) EXPECT_EQ(WebPictureStem(s.name), s.stem) << s.name;
}

TEST(WebPageText, WhichFilesArePresets) {
    const struct {
        const char* name;
        OSType type;
        bool preset;
    } cases[] = {
        {"a.m9w", 0, true},          {"a.M9W", 0, true},           {"a.m9W", FourCC("TEXT"), true},
        {".m9w", 0, true},           {"m9w", 0, false},            {"a.m9wx", 0, false},
        {"a m9w", 0, false},         {"notes on .m9w.txt", 0, false}, {"typed", FourCC("Hq1S"), true},
        {"rolvane.m7k", FourCC("Wm7k"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsProductPreset(c.name, c.type), c.preset) << c.name;
}

// A preset whose words read but which holds no picture (an older version,
// an empty picture block) gets its cell with the blank preview, and its own
// settings' keywords; only presets that cannot be read are left out: cut
// short, random bytes, empty, a megabyte of zeros.
TEST_F(DapplixWebPage, APresetWithoutAPictureShowsTheBlankPreviewAndOnlyUnreadableOnesAreLeftOut) {
    DapplixFiles files;
    const std::string folder = Scratch("pictureless/presets");
    const std::string page = Scratch("pictureless/page.html");
    fs::remove_all(folder);
    fs::create_directories(folder);
    files.WritePreset(folder + "/whole.m9w", 3, 7, 0);
    const std::vector<uint8_t> whole = testsupport::ReadAll(folder + "/whole.m9w");
    constexpr size_t kJPEGBlockAt = 156;
    ASSERT_GT(whole.size(), kJPEGBlockAt + 16);
    // Version 189: every word, no picture block.
    std::vector<uint8_t> older(whole.begin(), whole.begin() + long(kJPEGBlockAt));
    older[3] = 189;
    testsupport::WriteAll(folder + "/older.m9w", older);
    std::vector<uint8_t> empty(whole.begin(), whole.begin() + long(kJPEGBlockAt));
    empty.insert(empty.end(), 4, 0);
    testsupport::WriteAll(folder + "/no picture.m9w", empty);
    std::vector<uint8_t> noise(1024);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 2654435761u) >> 13);
    const std::pair<const char*, std::vector<uint8_t>> unreadable[] = {
        {"cut at 24", {whole.begin(), whole.begin() + 24}},  {"cut at 100", {whole.begin(), whole.begin() + 100}},
        {"cut at 400", {whole.begin(), whole.begin() + 400}}, {"random", noise},
        {"empty", {}},                                         {"zeros", std::vector<uint8_t>(size_t(1) << 20, 0)},
    };
    for (const auto& [name, bytes] : unreadable) testsupport::WriteAll(folder + "/" + name + ".m9w", bytes);

    ASSERT_EQ(WritePage(files, folder, page), noErr);
    const PageFacts f = ReadPage(page);
    EXPECT_EQ(f.captions, (std::vector<std::string>{"no picture", "older", "whole"}));
    const std::string pictures = fs::path(page).parent_path().string() + "/web_images/";
    EXPECT_EQ(Shell("exiftool -q -sep '|' -p '$FileName\t$ImageSize\t$Keywords' " + Quote(pictures + "older.jpg") + " " +
                    Quote(pictures + "no picture.jpg")),
              "older.jpg\t88x88\tDapplix|symmetry4|add|preset\nno picture.jpg\t88x88\tDapplix|symmetry4|add|preset\n");
    // djpeg reads the blank preview in both: each row one grey, 255 - row.
    std::vector<uint8_t> blank;
    for (int32_t y = 0; y < 88; ++y) blank.insert(blank.end(), 88 * 3, uint8_t(255 - y));
    for (const char* name : {"older.jpg", "no picture.jpg"}) {
        SCOPED_TRACE(name);
        int32_t w = 0, h = 0, channels = 0;
        const std::vector<uint8_t> rgb = testsupport::DjpegFile(pictures + name, &w, &h, &channels);
        ASSERT_EQ(w, 88);
        ASSERT_EQ(h, 88);
        EXPECT_LT(testsupport::MeanDifference(rgb, blank), 2.0);
    }
    // The whole preset's own picture is no blank one.
    int32_t w = 0, h = 0, channels = 0;
    EXPECT_GT(testsupport::MeanDifference(testsupport::DjpegFile(pictures + "whole.jpg", &w, &h, &channels), blank),
              20.0);
}

// Names as the dialogs show them: control characters and bidirectional
// controls left out (a name cannot be made to read as another), a byte
// outside valid UTF-8, an overlong form among them, as its Latin-1
// character; the page itself holds no control byte but its line ends.
TEST_F(DapplixWebPage, NamesShowAsTheDialogsShowThem) {
    DapplixFiles files;
    const std::string folder = Scratch("control names/look\x1b\there");
    const std::string page = Scratch("control names/page.html");
    fs::remove_all(fs::path(folder).parent_path());
    fs::create_directories(folder);
    const struct {
        const char* disk;
        const char* caption;
    } names[] = {
        {"esc\x1b tab\t.m9w", "esc tab"},
        {"\xE2\x80\xAEgpj.exe\xE2\x80\xAC.m9w", "gpj.exe"},
        {"\xE2\x81\xA7isolate\xE2\x81\xA9 \xE2\x80\x8Fmark.m9w", "isolate mark"},
        {"over\xC0\xAFlong.m9w", "over\xC3\x80\xC2\xAFlong"},
        {"nel\xC2\x85 del\x7F.m9w", "nel del"},
    };
    int32_t index = 0;
    for (const auto& n : names) files.WritePreset(folder + "/" + n.disk, 2, 3, index++);
    ASSERT_EQ(WritePage(files, folder, page), noErr);
    const PageFacts f = ReadPage(page);
    std::vector<std::string> shown = f.captions, want;
    for (const auto& n : names) want.push_back(n.caption);
    std::sort(shown.begin(), shown.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(shown, want);
    EXPECT_EQ(f.heading, "Dapplix presets from lookhere");
    const std::vector<uint8_t> bytes = testsupport::ReadAll(page);
    EXPECT_EQ(std::count_if(bytes.begin(), bytes.end(), [](uint8_t b) { return (b < 0x20 && b != '\r') || b == 0x7F; }),
              0);
}

// A destination that fills up or is read-only: no page, no picture folder,
// no picture; an old page keeps its content. The user is told.
TEST_F(DapplixWebPage, AFullOrReadOnlyDestinationLeavesNoPartialPageOrPicture) {
    DapplixFiles files;
    const std::string folder = Scratch("full-source");
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int32_t i = 0; i < 3; ++i) files.WritePreset(folder + "/p" + std::to_string(i) + ".m9w", 1, 2 + i, i);

    for (bool oldPage : {false, true}) {
        SCOPED_TRACE(oldPage ? "over an old page" : "a new page");
        const std::string dest = Scratch(oldPage ? "full-dest-old" : "full-dest-new");
        fs::remove_all(dest);
        fs::create_directories(dest);
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        if (oldPage) testsupport::WriteAll(dest + "/page.html", old);
        FSRef destRef = RefOf(dest), page{}, folderRef = RefOf(folder);
        ASSERT_EQ(CreateNewFileRefFromParentRefAndCName(&destRef, "page.html", &page, 1), noErr);
        testing::internal::CaptureStderr();
        OSErr e = noErr;
        {
            // The page is larger than this; the frame pictures are not.
            struct rlimit saved {};
            getrlimit(RLIMIT_FSIZE, &saved);
            auto handler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            small.rlim_cur = 2000;
            setrlimit(RLIMIT_FSIZE, &small);
            e = DoSaveThings(files.g(), &page, &folderRef, kSaveKindWebPage);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(e, noErr);
        EXPECT_NE(said.find("The web page \"page.html\" could not be written."), std::string::npos) << said;
        if (oldPage) {
            EXPECT_EQ(testsupport::ReadAll(dest + "/page.html"), old);
            EXPECT_EQ(Listing(dest), std::vector<std::string>{"page.html"});
        } else {
            EXPECT_EQ(Listing(dest), std::vector<std::string>{});
        }
    }

    // Read-only: an old page in a folder that turned read-only, where this
    // process may mount one.
    const std::string dest = Scratch("readonly-dest");
    fs::create_directories(dest);
    if (mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "running without the right to mount: no folder is read-only to this process";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    testsupport::WriteAll(dest + "/page.html", old);
    ASSERT_EQ(mount(nullptr, dest.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
    FSRef page = RefOf(dest + "/page.html"), folderRef = RefOf(folder);
    testing::internal::CaptureStderr();
    const OSErr e = DoSaveThings(files.g(), &page, &folderRef, kSaveKindWebPage);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::vector<std::string> left = Listing(dest);
    const std::vector<uint8_t> content = testsupport::ReadAll(dest + "/page.html");
    umount2(dest.c_str(), MNT_DETACH);
    EXPECT_NE(e, noErr);
    EXPECT_NE(said.find("The web page \"page.html\" could not be written."), std::string::npos) << said;
    EXPECT_EQ(left, std::vector<std::string>{"page.html"});
    EXPECT_EQ(content, old);
}

// A page whose pictures cannot be written is no page: a picture folder that
// cannot be made (a file holds its name) or a disk with no room for the
// pictures' files fails the page, and nothing it made stays.
TEST_F(DapplixWebPage, PicturesThatCannotBeWrittenFailThePage) {
    DapplixFiles files;
    const std::string folder = Scratch("pictures-source");
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int32_t i = 0; i < 3; ++i) files.WritePreset(folder + "/p" + std::to_string(i) + ".m9w", 1, 2 + i, i);
    struct Case {
        const char* name;
        bool inodes;  // a disk with room for the page and its folder only
    };
    for (const Case& c : {Case{"a file where the picture folder goes", false},
                          Case{"no room for the pictures' files", true}}) {
        SCOPED_TRACE(c.name);
        const std::string dest = Scratch(c.inodes ? "pictures-no-inodes" : "pictures-folder-is-a-file");
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::vector<std::string> before;
        if (c.inodes) {
            // The disk's root, the page, the page's file being written and
            // the picture folder: the first picture's files find no room.
            if (mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=1m,nr_inodes=5") != 0)
                GTEST_SKIP() << "running without the right to mount";
        } else {
            testsupport::WriteAll(dest + "/web_images", {'x'});
            before = Listing(dest);
        }
        testsupport::WriteAll(dest + "/page.html", {});
        FSRef page = RefOf(dest + "/page.html"), folderRef = RefOf(folder);
        testing::internal::CaptureStderr();
        const OSErr e = DoSaveThings(files.g(), &page, &folderRef, kSaveKindWebPage);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::vector<std::string> left = Listing(dest);
        if (c.inodes) umount2(dest.c_str(), MNT_DETACH);
        EXPECT_NE(e, noErr);
        EXPECT_NE(said.find("The web page \"page.html\" could not be written."), std::string::npos) << said;
        // The new page goes again, and so does every picture: the folder
        // holds what it held before.
        EXPECT_EQ(left, before);
    }
}

// The web-page button: the folder chooser, the save chooser (a name alone
// lands in the presets folder), the page written, the opener handed the
// page. A cancel at either chooser writes nothing.
TEST_F(DapplixWebPage, TheButtonAsksForTheFolderAndThePageThenOpensIt) {
    DapplixFiles files;
    const std::string folder = Scratch("button presets");
    fs::remove_all(folder);
    fs::create_directories(folder);
    files.WritePreset(folder + "/only one.m9w", 2, 9, 0);
    testsupport::FakeOpener opener(Scratch("opener-button"), testsupport::FakeOpener::kSucceeds);

    // The host offers file dialogs (without them the folder prompt answers
    // cancel at once).
    files.g()->navServicesAvailable = 1;
    const std::string page = Scratch("button out/my page.html");
    fs::create_directories(fs::path(page).parent_path());
    UIClearAnswers();
    UIPushFileChooserAnswer(folder.c_str());
    UIPushFileChooserAnswer(page.c_str());
    BuildGenericWebPage(files.g(), nullptr, 0);
    EXPECT_EQ(ReadPage(page).captions, std::vector<std::string>{"only one"});
    FSRef pageRef = RefOf(page);
    FileInfo info{};
    EXPECT_EQ(nuGetFileInfo(&pageRef, &info), noErr);
    EXPECT_EQ(info.fileType, FourCC("TEXT"));
    EXPECT_EQ(info.fileCreator, FourCC("sfri"));
    EXPECT_EQ(opener.Calls(), (std::vector<std::vector<std::string>>{{page}}));

    UIPushFileChooserAnswer(folder.c_str());
    UIPushFileChooserAnswer("named in the folder.html");
    BuildGenericWebPage(files.g(), nullptr, 0);
    EXPECT_EQ(ReadPage(folder + "/named in the folder.html").captions.size(), 1u);
    EXPECT_EQ(opener.Calls().size(), 2u);

    const std::vector<std::string> before = Listing(folder);
    UIPushFileChooserAnswer(nullptr);  // cancel at the folder
    BuildGenericWebPage(files.g(), nullptr, 0);
    UIPushFileChooserAnswer(folder.c_str());
    UIPushFileChooserAnswer(nullptr);  // cancel at the save dialog
    BuildGenericWebPage(files.g(), nullptr, 0);
    EXPECT_EQ(Listing(folder), before);
    EXPECT_EQ(opener.Calls().size(), 2u);
}

}  // namespace
