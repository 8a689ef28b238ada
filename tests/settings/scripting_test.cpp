// Host scripting: the host's descriptor suite and JSON files, and the
// framework's reading at Start and recording at Finish with the copy
// product, record and replay included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/core/descriptors.h"
#include "host/core/host.h"
#include "settings/settings_support.h"

namespace {

using fh::Descriptor;
using fh::DescriptorItem;
using fh::kDescTypeBool;
using fh::kDescTypeEnum;
using fh::kDescTypeLong;

// Each helper builds one item whose third field holds the value and whose fourth holds the
// enumeration type, which is zero for longs and booleans. Bool stores true as 1 and false as 0.
DescriptorItem Long(OSType key, int32_t v) { return DescriptorItem{key, kDescTypeLong, v, 0}; }
DescriptorItem Bool(OSType key, bool v) { return DescriptorItem{key, kDescTypeBool, v ? 1 : 0, 0}; }
// The OSType value is cast into the int32_t value field, and the enumeration type goes in the last
// field, so one item carries both.
DescriptorItem Enum(OSType key, OSType type, OSType v) { return DescriptorItem{key, kDescTypeEnum, int32_t(v), type}; }

// The suite as a plug-in sees it, without a plug-in.
class Suite : public ::testing::Test {
protected:
    // The suite is made current before any test body reaches its procs through d().
    void SetUp() override { suite.MakeCurrent(); }
    PIDescriptorParameters* d() { return suite.parameters(); }
    fh::DescriptorSuite suite;
};

// The reader takes a zero-terminated key list and hands back items in stored order. Asking for an
// item with the getter of the wrong type returns errWrongDataType. After the last item, getKeyProc
// answers false.
TEST_F(Suite, ReaderDeliversItemsInOrderAndChecksTypes) {
    const Descriptor items{Long(FourCC("0001"), -7), Bool(FourCC("0003"), true),
                           Enum(FourCC("GLUE"), FourCC("GLty"), FourCC("GL05")), Long(FourCC("XTRA"), 1)};
    Handle h = fh::DescriptorToHandle(items, nullptr);
    const OSType keys[] = {FourCC("0001"), FourCC("0003"), FourCC("GLUE"), 0};
    const ReadDescriptorProcs* r = d()->readDescriptorProcs;
    // A null handle gives no reader at all, so later calls need the non-null reader checked first.
    EXPECT_EQ(r->openReadDescriptorProc(nullptr, keys), nullptr);

    PIReadDescriptor reader = r->openReadDescriptorProc(h, keys);
    ASSERT_NE(reader, nullptr);
    DescriptorKeyID key = 0;
    DescType type = 0;
    int32_t flags = -1, i = 99;
    Boolean b = 0;
    OSType e = 0;
    ASSERT_TRUE(r->getKeyProc(reader, &key, &type, &flags));
    EXPECT_EQ(key, FourCC("0001"));
    EXPECT_EQ(type, kDescTypeLong);
    // The first item is a long, so the boolean getter refuses it before the integer getter
    // succeeds with -7.
    EXPECT_EQ(r->getBooleanProc(reader, &b), fh::errWrongDataType);
    EXPECT_EQ(r->getIntegerProc(reader, &i), noErr);
    EXPECT_EQ(i, -7);
    ASSERT_TRUE(r->getKeyProc(reader, &key, &type, &flags));
    i = 99;
    EXPECT_EQ(r->getIntegerProc(reader, &i), fh::errWrongDataType);
    EXPECT_EQ(i, 99);  // a getter of the wrong type leaves the value alone
    EXPECT_EQ(r->getBooleanProc(reader, &b), noErr);
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(r->getKeyProc(reader, &key, &type, &flags));
    EXPECT_EQ(r->getEnumeratedProc(reader, &e), noErr);
    EXPECT_EQ(e, FourCC("GL05"));
    // XTRA is not in the key list yet is still delivered, so the list does not filter which items
    // come out.
    ASSERT_TRUE(r->getKeyProc(reader, &key, &type, &flags));
    EXPECT_EQ(key, FourCC("XTRA"));
    EXPECT_FALSE(r->getKeyProc(reader, &key, &type, &flags));
    EXPECT_EQ(r->closeReadDescriptorProc(reader), noErr);

    // A key of the list that never came: -1715 at close.
    const OSType more[] = {FourCC("0001"), FourCC("0002"), 0};
    reader = r->openReadDescriptorProc(h, more);
    while (r->getKeyProc(reader, &key, &type, &flags)) {
    }
    EXPECT_EQ(r->closeReadDescriptorProc(reader), errMissingParameter);
    // Zero open readers after both closes, the failing one included, shows a close releases its
    // reader whatever it returns.
    EXPECT_EQ(suite.openReaders(), 0);
    DisposeHandle(h);
}

// putBooleanProc is given 7 and comes back as a boolean true item. The handle produced at close is
// what lastWritten reports, and the caller disposes of it.
TEST_F(Suite, WriterClosesIntoAHandleOfItsItems) {
    const WriteDescriptorProcs* w = d()->writeDescriptorProcs;
    PIWriteDescriptor writer = w->openWriteDescriptorProc();
    ASSERT_NE(writer, nullptr);
    w->putIntegerProc(writer, FourCC("0001"), 12);
    w->putBooleanProc(writer, FourCC("0003"), 7);
    w->putEnumeratedProc(writer, FourCC("SYky"), FourCC("SYty"), FourCC("SY02"));
    PIDescriptorHandle h = nullptr;
    EXPECT_EQ(w->closeWriteDescriptorProc(writer, &h), noErr);
    Descriptor got;
    ASSERT_TRUE(fh::DescriptorFromHandle(h, &got));
    EXPECT_EQ(got, (Descriptor{Long(FourCC("0001"), 12), Bool(FourCC("0003"), true),
                               Enum(FourCC("SYky"), FourCC("SYty"), FourCC("SY02"))}));
    EXPECT_EQ(suite.lastWritten(), h);
    EXPECT_EQ(suite.openWriters(), 0);
    DisposeHandle(h);
}

// INT32_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int literal. The key
// 0x00010203 has unprintable bytes, so the JSON key form must carry any four bytes.
TEST(DescriptorJSON, RoundTripsAndRefusesWhatIsNotADescriptor) {
    const Descriptor d{Long(FourCC("0001"), -2147483647 - 1), Bool(FourCC("0003"), false),
                       Enum(FourCC("GLUE"), FourCC("GLty"), FourCC("GL62")), Long(0x00010203u, 5)};
    Descriptor back;
    std::string why;
    ASSERT_TRUE(fh::ParseDescriptorJSON(fh::DescriptorToJSON(d), &back, &why)) << why;
    EXPECT_EQ(back, d);
    // An empty items array parses to an empty descriptor rather than failing.
    ASSERT_TRUE(fh::ParseDescriptorJSON("{\"items\": []}", &back, &why));
    EXPECT_TRUE(back.empty());

    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"", "not JSON"},
        {"{\"items\": [", "not JSON"},
        {"[]", "\"items\" array"},
        {"{\"items\": [{\"key\": \"00001\", \"type\": \"long\", \"value\": 1}]}", "\"key\" must be four"},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"doub\", \"value\": 1}]}", "not \"doub\""},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 1.5}]}", "32-bit integer"},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 2147483648}]}", "32-bit integer"},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"bool\", \"value\": 1}]}", "true or false"},
        {"{\"items\": [{\"key\": \"GLUE\", \"type\": \"enum\", \"value\": \"GL01\"}]}", "enumType"},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"long\"}]}", "no \"value\""},
        {"{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 1, \"valeu\": 2}]}", "unknown field"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        // Clearing the reason keeps a message left from the previous case from satisfying the
        // search.
        why.clear();
        EXPECT_FALSE(fh::ParseDescriptorJSON(b.text, &back, &why));
        EXPECT_NE(why.find(b.message), std::string::npos) << why;
    }
}

// The copy product through the host in-process.
class Scripting : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, and XDG_CONFIG_HOME points there, so each test starts
    // with no cached settings. The 24×16 RGB image holds i*13 truncated to a byte; for example,
    // byte 20 is 260, stored as 4.
    void SetUp() override {
        std::string config = std::string(getenv("TMPDIR")) + "/config-XXXXXX";
        ASSERT_TRUE(mkdtemp(config.data()));
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        image.allocate(24, 16, 3, 8);
        for (size_t i = 0; i < image.data.size(); ++i) image.data[i] = uint8_t(i * 13);
    }
    // One run of a freshly loaded plug-in; answers what it recorded.
    std::optional<Descriptor> Run(fh::HostOptions opt, const char* plugin = TEST_COPY_PLUGIN, bool* ok = nullptr,
                                  fh::Image* out = nullptr) {
        // The plug-in is loaded anew on each run. A failed load fails the test and returns
        // nullopt. A successful run must leave no live buffers or handles. The result is what the
        // plug-in recorded, or nullopt when it recorded nothing.
        std::string error;
        auto p = fh::Plugin::Load(plugin, "", &error);
        EXPECT_TRUE(p) << error;
        if (!p) return std::nullopt;
        fh::FilterHost host(opt);
        fh::Image result;
        const fh::RunResult rr = host.Run(*p, image, nullptr, result);
        EXPECT_TRUE(rr.ok) << rr.message;
        EXPECT_EQ(rr.liveBuffers, 0);
        EXPECT_EQ(rr.liveHandles, 0);
        if (ok) *ok = rr.ok;
        if (out) *out = result;
        return host.recorded();
    }
    // A run that shows the (headless) dialog, which writes the cache after OK.
    void CacheLevel(int32_t level, const char* plugin = TEST_COPY_PLUGIN) {
        // callParameters makes the run show the dialog, and the descriptor supplies the level that
        // the dialog run leaves in the cache.
        fh::HostOptions opt;
        opt.callParameters = true;
        opt.descriptor = Descriptor{Long(FourCC("0001"), level)};
        Run(opt, plugin);
    }
    // Returns the value of the first 0001 item whatever its type. When there is no descriptor or
    // no such key, it returns -1.
    static int32_t Level(const std::optional<Descriptor>& d) {
        if (d)
            for (const DescriptorItem& it : *d)
                if (it.key == FourCC("0001")) return it.value;
        return -1;
    }
    fh::Image image;
};

// The enumeration value is the plain number 12. The record must equal the input, and replaying the
// record must reproduce both the record and every output byte.
TEST_F(Scripting, RecordedRunReplaysToTheSameParametersAndOutput) {
    fh::HostOptions opt;
    opt.descriptor = Descriptor{Long(FourCC("0001"), 77), Bool(FourCC("0003"), false),
                                Enum(FourCC("GLUE"), FourCC("GLty"), OSType(12))};
    fh::Image first, second;
    const std::optional<Descriptor> recorded = Run(opt, TEST_INVERT_PLUGIN, nullptr, &first);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, *opt.descriptor);
    opt.descriptor = recorded;
    const std::optional<Descriptor> again = Run(opt, TEST_INVERT_PLUGIN, nullptr, &second);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *recorded);
    EXPECT_EQ(first.data, second.data);
}

TEST_F(Scripting, StartWithoutScriptingParametersReadsTheCache) {
    CacheLevel(61);
    // With the suite offered but no descriptor, the level 61 cached by the dialog run is what gets
    // recorded.
    EXPECT_EQ(Level(Run(fh::HostOptions{})), 61);  // suite offered, no descriptor
    fh::HostOptions scripted;
    scripted.descriptor = Descriptor{Long(FourCC("0001"), 5)};
    EXPECT_EQ(Level(Run(scripted)), 5);  // scripting parameters replace the cache
}

TEST_F(Scripting, HostsPSP8AndPSP9AreNeverAskedAndRestoreTheCache) {
    CacheLevel(61);
    for (const char* sig : {"PSP8", "PSP9"}) {
        SCOPED_TRACE(sig);
        fh::HostOptions opt;
        // The four signature characters are packed high byte first, so 'P' lands in bits 24–31.
        opt.hostSig = (OSType(uint8_t(sig[0])) << 24) | (OSType(uint8_t(sig[1])) << 16) |
                      (OSType(uint8_t(sig[2])) << 8) | OSType(uint8_t(sig[3]));
        opt.descriptor = Descriptor{Long(FourCC("0001"), 5)};
        // For these hosts the scripted 5 is ignored and the cached 61 is recorded.
        EXPECT_EQ(Level(Run(opt)), 61);
    }
}

TEST_F(Scripting, HostWithoutTheSuiteGetsNothingRecordedAndSucceeds) {
    fh::HostOptions opt;
    opt.descriptorSuite = false;
    bool ok = false;
    // Without the suite the run still succeeds, but recorded() holds nothing.
    EXPECT_FALSE(Run(opt, TEST_COPY_PLUGIN, &ok));
    EXPECT_TRUE(ok);
}

TEST_F(Scripting, ProductsDoNotShareStateFiles) {
    CacheLevel(61, TEST_COPY_PLUGIN);
    // Caching 61 for the copy plug-in leaves the invert plug-in at its default of 50, then copy
    // still reads its own 61.
    EXPECT_EQ(Level(Run(fh::HostOptions{}, TEST_INVERT_PLUGIN)), 50);  // its own default
    EXPECT_EQ(Level(Run(fh::HostOptions{}, TEST_COPY_PLUGIN)), 61);
}

// Keys the product does not know are skipped, keys of another type keep the
// factory value, and nothing else is disturbed.
TEST_F(Scripting, UnknownKeysAndWrongTypesAreIgnored) {
    // Each case gives the expected level, flag and glue value. A non-zero flag compares as true.
    // In the "level as a bool" case the mistyped level keeps 50, while the well-typed 0003 false
    // still sets the flag to 0.
    const struct {
        const char* name;
        Descriptor in;
        int32_t level, flag, glue;
    } cases[] = {
        {"only unknown keys", {Long(FourCC("ZZZZ"), 3), Bool(FourCC("0002"), true)}, 50, 1, 1},
        {"level as a bool", {Bool(FourCC("0001"), true), Bool(FourCC("0003"), false)}, 50, 0, 1},
        {"flag as a long", {Long(FourCC("0003"), 0), Long(FourCC("0001"), 8)}, 8, 1, 1},
        {"glue as a long", {Long(FourCC("GLUE"), 9), Long(FourCC("0001"), 9)}, 9, 1, 1},
        {"a key twice: the later wins", {Long(FourCC("0001"), 1), Long(FourCC("0001"), 2)}, 2, 1, 1},
        {"empty", {}, 50, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fh::HostOptions opt;
        opt.descriptor = c.in;
        const std::optional<Descriptor> rec = Run(opt);
        ASSERT_TRUE(rec);
        EXPECT_EQ(*rec, (Descriptor{Long(FourCC("0001"), c.level), Bool(FourCC("0003"), c.flag != 0),
                                    Enum(FourCC("GLUE"), FourCC("GLty"), OSType(c.glue))}));
    }
}

// The command line: record to a file, replay from it, and the refusals.
class ScriptingCLI : public Scripting {
protected:
    // Path places a name under TMPDIR. Host prefixes the executable and the invert plug-in,
    // returns the exit status and puts the output in out.
    std::string Path(const std::string& name) { return std::string(getenv("TMPDIR")) + "/" + name; }
    int Host(const std::string& args, std::string* out = nullptr) {
        return testsupport::RunCommand(std::string(FILTERHOST_EXE) + " --plugin " + TEST_INVERT_PLUGIN + " " + args,
                                       out);
    }
};

TEST_F(ScriptingCLI, RecordThenReplayGivesByteIdenticalOutputAndParameters) {
    ASSERT_TRUE(fh::WriteImage(Path("in.png"), image));
    // The start descriptor sits under the "invert" prefix handed to the helper. The record it
    // returns, read back, must hold level 33.
    std::ofstream(Path("invert-start.json"))
        << "{\"items\": [{\"key\": \"0001\", \"type\": \"long\", \"value\": 33}]}";
    const testsupport::RecordReplay runs = testsupport::CheckRecordThenReplay(
        std::string(FILTERHOST_EXE) + " --plugin " + TEST_INVERT_PLUGIN, Path("in.png"), Path("invert"), "", false);
    Descriptor rec;
    std::string why;
    ASSERT_TRUE(fh::ReadDescriptorFile(runs.record, &rec, &why)) << why;
    EXPECT_EQ(Level(rec), 33);
}

// Status 1 means a descriptor file that is bad or unreadable, and 2 means a bad command line. The
// PSP8 case shows that a host signature does not excuse recording without the suite.
TEST_F(ScriptingCLI, RefusalsSayWhy) {
    ASSERT_TRUE(fh::WriteImage(Path("in.png"), image));
    std::ofstream(Path("bad.json")) << "{\"items\": [{\"key\": \"0001\", \"type\": \"long\"}]}";
    const struct {
        const char* args;
        const char* message;
        int status;  // 2: a bad command line
    } cases[] = {
        {"--descriptor BAD", "no \"value\"", 1},
        {"--descriptor MISSING", "cannot read", 1},
        {"--no-descriptor-suite --record REC", "need the descriptor suite", 2},
        {"--play sometimes", "--play takes", 2},
        {"--no-descriptor-suite --host-sig PSP8 --record REC", "need the descriptor suite", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string args = c.args;
        for (auto [from, to] : {std::pair<std::string, std::string>{"BAD", Path("bad.json")},
                                {"MISSING", Path("missing.json")}, {"REC", Path("r.json")}}) {
            // Only the first occurrence of a placeholder is replaced, which is enough because each
            // case holds at most one of each.
            if (size_t at = args.find(from); at != std::string::npos) args.replace(at, from.size(), to);
        }
        std::string out;
        // The input and output paths go last, after the options under test.
        EXPECT_EQ(Host(args + " " + Path("in.png") + " " + Path("o.png"), &out), c.status);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

}  // namespace
