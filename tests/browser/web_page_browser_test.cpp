// The presets web page as a browser shows it: Dapplix's page over the folder
// of awkward names opened in headless chromium, every picture found, every
// name read as written, nothing of the files that are no Dapplix presets,
// and a screenshot in build/test-artifacts/.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Filter/export/presets_web_page.h"
#include "support/shell.h"
#include "tests/dapplix/web_page_fixture.h"

namespace {

using namespace webpagetest;

using testsupport::Quote;
using testsupport::Shell;

// One field of the browser's JSON report, through python3.
std::string Field(const std::string& report, const std::string& expression) {
    const std::string file = std::string(getenv("TMPDIR")) + "/browser-report.json";
    testsupport::WriteAll(file, std::vector<uint8_t>(report.begin(), report.end()));
    int status = 0;
    return Shell("/usr/bin/python3 -c " +
                   Quote("import json,sys; r=json.load(open(sys.argv[1])); v=" + expression +
                         "; sys.stdout.buffer.write(('\\n'.join(map(str, v)) if isinstance(v, list) else str(v)).encode())") +
                   " " + Quote(file),
               &status);
}

TEST(DapplixWebPageBrowser, EveryPictureLoadsAndEveryNameReadsAsWritten) {
    DapplixFiles files;
    const std::string base = std::string(TEST_ARTIFACTS_DIR) + "/presets-web-page-browser";
    std::filesystem::remove_all(base);
    const std::string folder = base + "/Presets & <more>";
    const std::string page = base + "/Dapplix presets.html";
    MakeAwkwardFolder(files, folder);
    testsupport::WriteAll(page, {});
    FSRef pageRef = RefOf(page), folderRef = RefOf(folder);
    ASSERT_EQ(IterateAndWriteGeneric_presets_web_page(files.g(), &pageRef, &folderRef, 0), noErr);

    const std::string shot = std::string(TEST_ARTIFACTS_DIR) + "/presets-web-page-in-chromium.png";
    std::remove(shot.c_str());
    int status = 0;
    const std::string report = Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) +
                                       "/tests/tools/web_page_browser.py " + Quote(page) + " " + Quote(shot) + " 2>&1",
                                   &status);
    ASSERT_EQ(status, 0) << report;

    EXPECT_EQ(Field(report, "r['title']"), "Dapplix presets");
    const auto& presets = AwkwardPresets();
    // Every image is complete with a width: no link leads nowhere.
    EXPECT_EQ(Field(report, "len(r['images'])"), std::to_string(5 * presets.size()));
    EXPECT_EQ(Field(report, "[i[0] for i in r['images'] if not (i[1] and i[2] > 0 and i[3] > 0)]"), "");
    std::string pictures;
    for (const PresetCase& c : presets) pictures += (pictures.empty() ? "" : "\n") + ("web_images/" + c.picture);
    EXPECT_EQ(Field(report, "[i[0] for i in r['images'] if i[0].endswith('.jpg')]"), pictures);
    EXPECT_EQ(Field(report, "sorted(set(i[2] for i in r['images'] if i[0].endswith('.jpg')))"), "88");
    // The names as written, and only the Dapplix presets'.
    std::string captions;
    for (const PresetCase& c : presets) captions += (captions.empty() ? "" : "\n") + c.caption;
    EXPECT_EQ(Field(report, "r['captions']"), captions);
    EXPECT_EQ(Field(report, "r['screenshot']"), "True");
    EXPECT_EQ(Shell("identify -format %m " + Quote(shot), &status), "PNG");
}

}  // namespace
