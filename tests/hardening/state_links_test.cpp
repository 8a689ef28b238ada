// The state files in the Preferences folder are the framework's own: a link,
// a pipe or a device planted in a state file's place is never followed nor
// read, and a run that writes the file replaces the planted entry with a
// regular file. Nothing outside the folder changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Filter/files/filestuff.h"
#include "Filter/driver/services.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"
#include "hardening/hardening_support.h"
#include "support/lstat_decoy.h"
#include "settings/settings_support.h"

namespace {

using namespace hardening;

enum class Plant { linkToFile, linkToNothing, linkToDevice, fifo };

struct Planted {
    const char* name;
    Plant kind;
};
constexpr Planted kPlants[] = {
    {"link to a file elsewhere", Plant::linkToFile},
    {"dangling link", Plant::linkToNothing},
    {"link to /dev/zero", Plant::linkToDevice},
    {"pipe", Plant::fifo},
};

const std::string kOutsideBytes = "outside file: must stay byte for byte as it is\n";

// Puts the planted entry at `path`; the link's target is in `outside`.
void PlantAt(const std::string& path, Plant kind, const std::string& outside) {
    switch (kind) {
        case Plant::linkToFile:
            WriteFile(outside, kOutsideBytes);
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
            break;
        case Plant::linkToNothing: ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0); break;
        case Plant::linkToDevice: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
        case Plant::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
}

void ExpectOutsideUntouched(Plant kind, const std::string& outside) {
    if (kind == Plant::linkToFile) {
        EXPECT_EQ(ReadFile(outside), kOutsideBytes);
    }
    if (kind == Plant::linkToNothing) {
        EXPECT_FALSE(Exists(outside)) << "the link's target was created";
    }
}

// A dialog run writes every state file a run writes: the cached settings
// and their sidecar, the undo file and the memory-dot map.
TEST(StateFileLinks, ARunNeverWritesThroughAPlantedEntryAndReplacesIt) {
    for (const char* product : {"Dapplix", "Rolvane"}) {
        const std::string p(product);
        for (const std::string& state :
             {p + " cached settings C", "._" + p + " cached settings C", p + " memdot map 3", p + " undo 1"}) {
            for (const Planted& plant : kPlants) {
                SCOPED_TRACE(state + ", " + plant.name);
                const std::string config = FreshFolder("links");
                const std::string prefs = config + "/Gimbalux";
                ASSERT_EQ(mkdir(prefs.c_str(), 0700), 0);
                const std::string outside = config + "/outside";
                const std::string entry = prefs + "/" + state;
                PlantAt(entry, plant.kind, outside);
                const std::string out = config + "/out.png";
                const Outcome o =
                    RunHost("--plugin " + ProductPlugin(p) + " --dialog " + SmallImage() + " " + out, config, 20);
                EXPECT_EQ(o.exitCode, 0) << o.output;
                EXPECT_LT(o.seconds, 10.0);
                EXPECT_TRUE(IsRegular(out));
                ExpectOutsideUntouched(plant.kind, outside);
                EXPECT_TRUE(IsRegular(entry)) << "the planted entry was not replaced by a regular file";
            }
        }
    }
}

// A plain run only reads the cached settings: a planted entry there is not
// read (the run keeps its factory settings) and is left where it is.
TEST(StateFileLinks, APlainRunReadsNoPlantedCache) {
    for (const Planted& plant : kPlants) {
        SCOPED_TRACE(plant.name);
        const std::string config = FreshFolder("plain");
        const std::string prefs = config + "/Gimbalux";
        ASSERT_EQ(mkdir(prefs.c_str(), 0700), 0);
        const std::string outside = config + "/outside";
        PlantAt(prefs + "/Dapplix cached settings C", plant.kind, outside);
        const std::string out = config + "/out.png";
        const Outcome o = RunHost("--plugin " + ProductPlugin("Dapplix") + " " + SmallImage() + " " + out, config, 20);
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_LT(o.seconds, 10.0);
        ExpectOutsideUntouched(plant.kind, outside);
    }
}

// The memory dots and both undo files, in-process: the framework's writers
// replace the planted entry, its readers refuse it as damage.
class StateFileLinksInProcess : public testsupport::SettingsInstance {};

TEST_F(StateFileLinksInProcess, MemoryDotsAndUndoFilesAreWrittenAsRegularFilesOnly) {
    struct Writer {
        const char* file;
        OSErr (*write)(Globals*);
    };
    const Writer writers[] = {
        {"TestCopy memory dot 3.tst", [](Globals* g) { return SaveToMemoryDot(g, 3); }},
        {"TestCopy undo 0", [](Globals* g) {
             FSRef file;
             if (OSErr e = GetUndoFileRef(&file, 0); e != noErr) return e;
             return WriteSettingsFile_ref(g, &file);
         }},
        {"TestCopy undo 1", [](Globals* g) {
             FSRef file;
             if (OSErr e = GetUndoFileRef(&file, 1); e != noErr) return e;
             return WriteSettingsFile_ref(g, &file);
         }},
    };
    for (const Writer& w : writers) {
        for (const Planted& plant : kPlants) {
            SCOPED_TRACE(std::string(w.file) + ", " + plant.name);
            const std::string entry = PrefsPath(w.file);
            const std::string outside = Scratch(std::string("outside-") + plant.name);
            unlink(entry.c_str());
            unlink(outside.c_str());
            PlantAt(entry, plant.kind, outside);
            EXPECT_EQ(w.write(&g), noErr);
            ExpectOutsideUntouched(plant.kind, outside);
            EXPECT_TRUE(IsRegular(entry));
            EXPECT_GT(ReadFile(entry).size(), 100u);
        }
    }
}

TEST_F(StateFileLinksInProcess, APlantedMemoryDotIsNotRead) {
    const std::string dot = PrefsPath("TestCopy memory dot 4.tst");
    // A good settings file elsewhere, linked in as the dot.
    Word(&g, testsupport::kLevel) = 4444;
    FSRef elsewhere = Ref(Scratch("good-settings.tst"));
    testsupport::WriteAll(elsewhere.path, {});
    ASSERT_EQ(WriteSettingsFile_ref(&g, &elsewhere), noErr);
    ASSERT_EQ(symlink(elsewhere.path, dot.c_str()), 0);
    Word(&g, testsupport::kLevel) = 5;
    EXPECT_NE(LoadFromMemoryDot(&g, 4), noErr);
    EXPECT_EQ(Word(&g, testsupport::kLevel), 5);
    // The map is read only when regular, too.
    const std::string map = PrefsPath("TestCopy memdot map 3");
    ASSERT_EQ(mkfifo(map.c_str(), 0600), 0);
    storage->dotPersistent[2] = 9;
    ReadInvocationBracketingSettingsFile(&g);
    EXPECT_EQ(storage->dotPersistent[2], 9);
}

}  // namespace

namespace {

// The window between the check and the open: the check of a memory dot
// sees a regular file, and by the open a link to a good settings file
// elsewhere stands in its place. The open must not follow it.
TEST_F(StateFileLinksInProcess, ALinkSwappedInAfterTheCheckIsNotRead) {
    const std::string dot = PrefsPath("TestCopy memory dot 4.tst");
    Word(&g, testsupport::kLevel) = 4444;
    FSRef elsewhere = Ref(Scratch("good-settings.tst"));
    testsupport::WriteAll(elsewhere.path, {});
    ASSERT_EQ(WriteSettingsFile_ref(&g, &elsewhere), noErr);
    const std::string decoy = Scratch("regular-decoy");
    testsupport::WriteAll(decoy, std::vector<uint8_t>(600, 1));
    ASSERT_EQ(symlink(elsewhere.path, dot.c_str()), 0);
    Word(&g, testsupport::kLevel) = 5;
    lstat_decoy_arm(dot.c_str(), decoy.c_str());
    const OSErr e = LoadFromMemoryDot(&g, 4);
    const int fooled = lstat_decoy_answered();
    lstat_decoy_disarm();
    EXPECT_GT(fooled, 0) << "the read checked the dot some other way";
    EXPECT_NE(e, noErr);
    EXPECT_EQ(Word(&g, testsupport::kLevel), 5) << "the settings behind the link were read";
}

}  // namespace
