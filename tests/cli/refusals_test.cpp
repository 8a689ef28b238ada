// filterhost refuses what it cannot do before any work, and each product
// refuses scripted values its controls cannot hold: a table of bad command
// lines and descriptors, each with its exit status and the first words of
// its message, and nothing written for any of them.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/core/descriptors.h"
#include "host/core/image.h"
#include "support/run_command.h"
#include "support/scratch_disk.h"

namespace {

// What a folder holds, names and sizes, sidecars and temporary files included.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    // Each entry becomes its path plus ':' and its size for a regular file, or '/' for anything
    // else. is_regular_file and file_size follow links, so link.png shows with in.png's size and
    // the dangling to-nothing.jsonl shows with '/'. Links to folders are not descended into. A new
    // file, a leftover temporary file or a changed size anywhere below therefore changes the set.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        names.insert(e.path().string() + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : "/"));
    return names;
}

// Makes a 24 by 16 three-channel image of the given depth, filled so that no two neighbouring
// bytes are equal.
fh::Image Photo(int32_t depth) {
    fh::Image img;
    img.allocate(24, 16, 3, depth);
    // Bytes run i*37+11, kept to eight bits: 11, 48, 85, 122, 159, 196, 233, 14 for i = 0 … 7, so
    // neighbours always differ by 37 modulo 256.
    for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t(i * 37 + 11);
    if (depth == 32) {
        // For 32-bit samples the byte pattern would make arbitrary float bits, so the buffer is
        // overwritten as floats in [0, 1]. Sample i gets (i % 97) / 96, running 0, 1/96, … 96/96 =
        // 1.0, then back to 0 at i = 97.
        float* f = reinterpret_cast<float*>(img.data.data());
        for (size_t i = 0; i < img.data.size() / 4; ++i) f[i] = float(i % 97) / 96.0f;
    }
    return img;
}

// filterhost with Preferences and a temporary folder of the test's own.
testsupport::CapturedCommand Host(const std::string& state, const std::string& args) {
    // Both folders are made before the run. The assignments before the command send the host's
    // preferences and temporary files into the test's state folder, which the later check on
    // prefs/Gimbalux relies on.
    std::filesystem::create_directories(state + "/prefs");
    std::filesystem::create_directories(state + "/tmp");
    return testsupport::RunCaptured("XDG_CONFIG_HOME=" + state + "/prefs TMPDIR=" + state + "/tmp " +
                                    std::string(FILTERHOST_EXE) + " " + args);
}

// Wraps comma-joined items as a descriptor document: Descriptor(Long("0002", 5000)) gives
// {"items": [{"key": "0002", "type": "long", "value": 5000}]}.
std::string Descriptor(const std::string& items) { return "{\"items\": [" + items + "]}"; }
std::string Long(const char* key, int32_t v) {
    return "{\"key\": \"" + std::string(key) + "\", \"type\": \"long\", \"value\": " + std::to_string(v) + "}";
}
// Gives an enum item whose key, enumeration type and value are all four-character strings, as in
// Enum("GLUE", "GLty", "GL63").
std::string Enum(const char* key, const char* type, const char* v) {
    return "{\"key\": \"" + std::string(key) + "\", \"type\": \"enum\", \"enumType\": \"" + type +
           "\", \"value\": \"" + v + "\"}";
}
// A long item whose value is written as given: anything but an integer.
std::string LongAs(const char* key, const char* v) {
    // The value text goes in unquoted and unchecked. "\"50\"" makes a JSON string, "0.5" makes a
    // fraction, and "NaN" or "1e999" make text the host reports as not JSON.
    return "{\"key\": \"" + std::string(key) + "\", \"type\": \"long\", \"value\": " + v + "}";
}

// A bind mount of `from` at `at` for as long as it lives, where this process
// may mount (root).
struct Bind {
    // Kept so that the destructor unmounts the same target.
    std::string at;
    // True only when mount() returned 0. Callers skip their mount cases when it is false, and the
    // destructor then does nothing.
    bool made;
    Bind(const std::string& from, const std::string& to)
        : at(to), made(mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
    // Copies are forbidden because each copy would unmount the same target again in its own
    // destructor.
    Bind(const Bind&) = delete;
    Bind& operator=(const Bind&) = delete;
    ~Bind() {
        // MNT_DETACH unmounts lazily, so the mount goes even while something still holds it open.
        // Its result is not checked.
        if (made) umount2(at.c_str(), MNT_DETACH);
    }
};

// Every refusal runs against the same folder, whose listing must not change. The read-only case
// comes last because it may skip the rest of the test.
TEST(Refusals, BadCommandLinesAndDescriptorsWriteNothing) {
    testsupport::Folder dir("refusals"), state("refusals-state");
    testsupport::SmallDisk readOnly("refusals-ro");
    // MakeReadOnly is only tried on a disk that mounted. A false result here skips only the final
    // case instead of failing the test.
    const bool haveReadOnly = readOnly.mounted() && readOnly.MakeReadOnly();
    const std::string d = dir.path + "/";
    ASSERT_TRUE(fh::WriteImage(d + "in.png", Photo(8)));
    // A 32-bit float input, used for the float-as-PNG refusals and as the mask that OUTPUT names
    // in one case.
    ASSERT_TRUE(fh::WriteImage(d + "float.tif", Photo(32)));
    // A folder with an image's name, so that an OUTPUT or trace of that name is refused as a
    // folder.
    std::filesystem::create_directory(d + "taken.png");
    // Other names of the input, and a link to nothing in another folder.
    std::filesystem::create_symlink("in.png", d + "link.png");
    // A hard link shares the input's file under a .jsonl name. Naming it as --trace must therefore
    // be caught as the input by the file itself, not by the spelling of its path.
    std::filesystem::create_hard_link(d + "in.png", d + "hard.jsonl");
    std::filesystem::create_directories(state.path + "/elsewhere");
    // The dangling link points into the state folder, outside the listed one. Only the is_empty
    // check near the end would show a file made through it.
    std::filesystem::create_symlink(state.path + "/elsewhere/new.jsonl", d + "to-nothing.jsonl");
    // A UI script that exists, for the case where the same file is given as --ui-script and
    // --trace.
    std::ofstream(d + "script.txt") << "click 1\n";
    const struct {
        const char* file;
        std::string text;
    } descriptors[] = {
        {"style-qd99.json", Descriptor(Enum("QDky", "QDty", "QD99"))},
        {"width-5000.json", Descriptor(Long("0002", 5000))},
        {"angle-360.json", Descriptor(Long("0008", 360))},
        {"kestrune-angle.json", Descriptor(Long("0005", 360))},
        {"source-jc07.json", Descriptor(Enum("JCky", "JCty", "JC07"))},
        {"radius-101.json", Descriptor(Long("0006", 101))},
        {"frequency-0.json", Descriptor(Long("0007", 0))},
        {"symmetry-sy05.json", Descriptor(Enum("SYky", "SYty", "SY05"))},
        {"phase-minus-101.json", Descriptor(Long("0001", -101))},
        {"glue-gl63.json", Descriptor(Enum("GLUE", "GLty", "GL63"))},
        {"later-key-bad.json", Descriptor(Long("0000", 5) + ", " + Long("0012", 26))},
        {"no-value.json", "{\"items\": [{\"key\": \"0001\", \"type\": \"long\"}]}"},
        {"weight-bool.json", Descriptor("{\"key\": \"0001\", \"type\": \"bool\", \"value\": true}")},
        {"glue-long.json", Descriptor(Long("GLUE", 5))},
        {"glue-zzty.json", Descriptor(Enum("GLUE", "ZZty", "GL05"))},
        {"half.json", Descriptor(LongAs("0001", "0.5"))},
        {"big.json", Descriptor(LongAs("0001", "2147483648"))},
        {"text.json", Descriptor(LongAs("0001", "\"50\""))},
        {"nan.json", Descriptor(LongAs("0001", "NaN"))},
        {"overflow.json", Descriptor(LongAs("0001", "1e999"))},
        {"nul-key.json", Descriptor(LongAs("00\\u00001", "1"))},
    };
    // Every descriptor file is written before the snapshot below, so all of them are part of it.
    for (const auto& f : descriptors) std::ofstream(d + f.file) << f.text;

    // status is the expected exit code: 2 for refusals of the command line and its files, 1 for
    // descriptors refused at Start or while read. says is compared as a prefix of the output.
    struct Case {
        const char* name;
        std::string args;
        int status;
        std::string says;  // the message's first words
    };
    // rec has a space on each side so it fits between a descriptor path and the input. rec.json
    // must never appear, because every run that names it is refused.
    const std::string in = d + "in.png", out = d + "out.png", rec = " --record " + d + "rec.json ";
    const Case cases[] = {
        // The command line.
        {"unknown option", "--plugin Dapplix --frobnicate " + in + " " + out, 2,
         "filterhost: unknown option --frobnicate; see --help"},
        {"play foo", "--plugin Dapplix --play foo " + in + " " + out, 2,
         "filterhost: --play takes display, dont-display or silent, not 'foo'; see --help"},
        {"no output", "--plugin Dapplix " + in, 2, "filterhost: give an input and an output file; see --help"},
        {"no plug-in", in + " " + out, 2, "filterhost: --plugin is required; see --help"},
        {"nothing at all", "", 2, "filterhost: run it as filterhost --plugin NAME|PATH [options] INPUT OUTPUT; see --help"},
        {"misspelt product", "--plugin Daplix " + in + " " + out, 2,
         "filterhost: no plug-in named 'Daplix' in " + std::string(GIMBALUX_BINARY_DIR) +
             "/plugins, beside filterhost; the products there: Dapplix, Kestrune, Rolvane, Velmora; see --help"},
        {"product in lower case", "--plugin dapplix " + in + " " + out, 2,
         "filterhost: no plug-in named 'dapplix' in " + std::string(GIMBALUX_BINARY_DIR) +
             "/plugins, beside filterhost; the products there: Dapplix,"},
        {"missing bundle path", "--plugin " + d + "Nowhere.plugin " + in + " " + out, 2, "filterhost: no plug-in at"},
        // OUTPUT, checked before the plug-in is loaded: the dialog never opens.
        {"jpeg output", "--plugin Dapplix --dialog --headless " + in + " " + d + "out.jpg", 2,
         "filterhost: cannot write " + d + "out.jpg: '.jpg' is not a format written here"},
        {"missing folder", "--plugin Dapplix --dialog --headless " + in + " " + d + "none/out.png", 2,
         "filterhost: cannot write " + d + "none/out.png: its folder " + d + "none does not exist"},
        {"output is a folder", "--plugin Dapplix " + in + " " + d + "taken.png", 2,
         "filterhost: cannot write " + d + "taken.png: it is a folder"},
        {"output is a folder's name", "--plugin Dapplix " + in + " " + d, 2,
         "filterhost: cannot write " + d + ": it is a folder"},
        {"output ends in a slash and names nothing", "--plugin Dapplix " + in + " " + d + "new.png/", 2,
         "filterhost: cannot write " + d + "new.png/: a name ending in '/' names a folder, not a file"},
        {"output's name is longer than a folder takes",
         "--plugin Dapplix --dialog --headless " + in + " " + d + std::string(300, 'a') + ".png", 2,
         "filterhost: cannot write " + d + std::string(300, 'a') + ".png: its name is longer than its folder takes ("},
        {"the record's name is longer than a folder takes",
         "--plugin Dapplix --record " + d + std::string(300, 'r') + ".json " + in + " " + out, 2,
         "filterhost: cannot write " + d + std::string(300, 'r') + ".json: its name is longer than its folder takes ("},
        {"record into a missing folder", "--plugin Dapplix --record " + d + "none/r.json " + in + " " + out, 2,
         "filterhost: cannot write " + d + "none/r.json: its folder"},
        {"float as png", "--plugin Dapplix " + d + "float.tif " + out, 2,
         "filterhost: a 32-bit float image can only be written as TIFF"},
        {"float as PNG", "--plugin Dapplix " + d + "float.tif " + d + "OUT.PNG", 2,
         "filterhost: a 32-bit float image can only be written as TIFF"},
        // Descriptors: refused at Start, with the key, its value and its range.
        {"unknown style", "--plugin Velmora --descriptor " + d + "style-qd99.json" + rec + in + " " + out, 1,
         "Velmora: The scripted value 'QD99' of key 'QDky' (style) is not one of 'QD01' … 'QD13'."},
        {"width beyond its slider", "--plugin Velmora --descriptor " + d + "width-5000.json" + rec + in + " " + out, 1,
         "Velmora: The scripted value 5000 of key '0002' (edge width) is outside its range 0 … 100."},
        {"angle past the dial", "--plugin Velmora --descriptor " + d + "angle-360.json" + rec + in + " " + out, 1,
         "Velmora: The scripted value 360 of key '0008' (orientation angle (degrees)) is outside its range 0 … 359."},
        {"Kestrune angle", "--plugin Kestrune --descriptor " + d + "kestrune-angle.json" + rec + in + " " + out, 1,
         "Kestrune: The scripted value 360 of key '0005' (light angle (degrees)) is outside its range 0 … 359."},
        {"unknown height source", "--plugin Kestrune --descriptor " + d + "source-jc07.json" + rec + in + " " + out,
         1, "Kestrune: The scripted value 'JC07' of key 'JCky' (height source) is not one of 'JC01' … 'JC06'."},
        {"radius with the dialog", "--plugin Kestrune --dialog --headless --descriptor " + d + "radius-101.json" +
                                       rec + in + " " + out,
         1, "Kestrune: The scripted value 101 of key '0006' (smoothing (median radius)) is outside its range 0 … 100."},
        {"frequency below its slider", "--plugin Dapplix --descriptor " + d + "frequency-0.json" + rec + in + " " + out,
         1, "Dapplix: The scripted value 0 of key '0007' (SineLayer 1 frequencyX) is outside its range 1 … 200."},
        {"unknown symmetry", "--plugin Dapplix --descriptor " + d + "symmetry-sy05.json" + rec + in + " " + out, 1,
         "Dapplix: The scripted value 'SY05' of key 'SYky' (symmetry) is not one of 'SY01' … 'SY04'."},
        {"phase below its slider", "--plugin Rolvane --descriptor " + d + "phase-minus-101.json" + rec + in + " " + out,
         1, "Rolvane: The scripted value -101 of key '0001' (red phase) is outside its range -100 … 100."},
        {"unknown glue mode", "--plugin Rolvane --descriptor " + d + "glue-gl63.json" + rec + in + " " + out, 1,
         "Rolvane: The scripted value 'GL63' of key 'GLUE' (glue mode) is not one of 'GL01' … 'GL62'."},
        {"a later key bad", "--plugin Rolvane --descriptor " + d + "later-key-bad.json" + rec + in + " " + out, 1,
         "Rolvane: The scripted value 26 of key '0012' (master frequency) is outside its range 0 … 25."},
        {"item without a value", "--plugin Rolvane --descriptor " + d + "no-value.json" + rec + in + " " + out, 1,
         "filterhost: " + d + "no-value.json: item 1 (key \"0001\"): no \"value\""},
        // A value of another type than the key takes, an enumeration of another type too.
        {"bool for a number", "--plugin Dapplix --descriptor " + d + "weight-bool.json" + rec + in + " " + out, 1,
         "Dapplix: The scripted value of key '0001' (SineLayer 1 weight) is a bool; it takes a long, 0 \u2026 100."},
        {"number for a glue mode", "--plugin Dapplix --descriptor " + d + "glue-long.json" + rec + in + " " + out, 1,
         "Dapplix: The scripted value of key 'GLUE' (glue mode) is a long; it takes an enumeration of type 'GLty', "
         "'GL01' \u2026 'GL62'."},
        {"glue mode of another type", "--plugin Kestrune --descriptor " + d + "glue-zzty.json" + rec + in + " " + out,
         1,
         "Kestrune: The scripted value of key 'GLUE' (glue mode) is of type 'ZZty'; it takes an enumeration of type "
         "'GLty', 'GL01' \u2026 'GL62'."},
        // Refused while the file is read: named by the key all the same.
        {"NaN", "--plugin Rolvane --descriptor " + d + "nan.json" + rec + in + " " + out, 1,
         "filterhost: " + d + "nan.json: not JSON in the item of key \"0001\": "},
        {"1e999", "--plugin Rolvane --descriptor " + d + "overflow.json" + rec + in + " " + out, 1,
         "filterhost: " + d + "overflow.json: not JSON in the item of key \"0001\": "},
        {"NUL in a key", "--plugin Rolvane --descriptor " + d + "nul-key.json" + rec + in + " " + out, 1,
         "filterhost: " + d + "nul-key.json: a NUL character in the string \"00\\u00001\"; nothing written\n"},
        // Mistakes on the command line: one line each, ending with where to read more.
        {"a mode the image cannot be", "--plugin Dapplix --image-mode 9 " + in + " " + out, 2,
         "filterhost: --image-mode 9: the image (3 channels, 8-bit) cannot be presented as mode 9; only as its own "
         "mode 3 or as 7 (multichannel); see --help\n"},
        {"screenshots into a file", "--plugin Dapplix --dialog --headless --screenshots " + in + " " + in + " " + out,
         2, "filterhost: --screenshots takes an existing folder, not " + in + "; see --help\n"},
        {"a script without the dialog", "--plugin Dapplix --headless --ui-script " + in + " " + in + " " + out, 2,
         "filterhost: --ui-script and --screenshots act on the dialog; add --dialog; see --help\n"},
        {"screenshots without the dialog", "--plugin Dapplix --screenshots " + dir.path + " " + in + " " + out, 2,
         "filterhost: --ui-script and --screenshots act on the dialog; add --dialog; see --help\n"},
        {"display and headless", "--plugin Dapplix --display --headless " + in + " " + out, 2,
         "filterhost: --display and --headless contradict each other; give one; see --help\n"},
        // PSP8 and PSP9 are never asked for scripting parameters: a run
        // would take the cached settings, out-of-range descriptor and all.
        {"a descriptor on host PSP8",
         "--plugin Dapplix --host-sig PSP8 --descriptor " + d + "frequency-0.json " + in + " " + out, 2,
         "filterhost: --descriptor and --play would do nothing: the plug-ins never read scripting parameters on host "
         "PSP8; drop them or give another --host-sig; see --help\n"},
        {"a play option on host PSP9", "--plugin Dapplix --host-sig PSP9 --play silent " + in + " " + out, 2,
         "filterhost: --descriptor and --play would do nothing: the plug-ins never read scripting parameters on host "
         "PSP9; drop them or give another --host-sig; see --help\n"},
        {"files with About", "--plugin Dapplix --about " + in + " " + out, 2,
         "filterhost: --about calls About alone and takes no INPUT or OUTPUT; see --help\n"},
        {"a file with About", "--plugin Dapplix --about --headless " + in, 2,
         "filterhost: --about calls About alone and takes no INPUT or OUTPUT; see --help\n"},
        {"record without the suite", "--plugin Dapplix --no-descriptor-suite" + rec + in + " " + out, 2,
         "filterhost: --descriptor, --record and --play need the descriptor suite (drop --no-descriptor-suite); "
         "see --help\n"},
        {"an option without its value", "--plugin Dapplix " + in + " " + out + " --mask", 2,
         "filterhost: --mask needs a file; see --help\n"},
        // An option where a value goes: the value was left out.
        {"an option as the record", "--plugin Dapplix --record --headless " + in + " " + out, 2,
         "filterhost: --record takes a file, not the option --headless (a file of that name: ./--headless); "
         "see --help\n"},
        {"an option as the trace", "--plugin Dapplix --trace --dialog " + in + " " + out, 2,
         "filterhost: --trace takes a file, not the option --dialog (a file of that name: ./--dialog); see --help\n"},
        {"an option as the mask", "--plugin Dapplix --mask --record " + d + "r.json " + in + " " + out, 2,
         "filterhost: --mask takes a file, not the option --record (a file of that name: ./--record); see --help\n"},
        // One file named twice, by any of its names, where one of them is written.
        {"the input as the record", "--plugin Dapplix --record " + in + " " + in + " " + out, 2,
         "filterhost: INPUT and --record are the same file (" + in + "); give each a name of its own; see --help\n"},
        {"the output as the record", "--plugin Dapplix --record " + out + " " + in + " " + out, 2,
         "filterhost: OUTPUT and --record are the same file (" + out + ")"},
        {"a link to the input as OUTPUT", "--plugin Dapplix " + in + " " + d + "link.png", 2,
         "filterhost: INPUT and OUTPUT are the same file (" + d + "link.png)"},
        {"the input by another path", "--plugin Dapplix " + in + " " + dir.path + "/./in.png", 2,
         "filterhost: INPUT and OUTPUT are the same file"},
        {"a hard link of the input as the trace", "--plugin Dapplix --trace " + d + "hard.jsonl " + in + " " + out, 2,
         "filterhost: INPUT and --trace are the same file (" + d + "hard.jsonl)"},
        {"a new name as record and trace",
         "--plugin Dapplix --record " + d + "new.json --trace " + dir.path + "//new.json " + in + " " + out, 2,
         "filterhost: --record and --trace are the same file"},
        {"the mask as OUTPUT", "--plugin Dapplix --mask " + d + "float.tif " + in + " " + d + "float.tif", 2,
         "filterhost: OUTPUT and --mask are the same file (" + d + "float.tif)"},
        {"the descriptor as the record",
         "--plugin Velmora --descriptor " + d + "width-5000.json --record " + d + "width-5000.json " + in + " " + out,
         2, "filterhost: --descriptor and --record are the same file"},
        {"the ui script as the trace",
         "--plugin Dapplix --dialog --headless --ui-script " + d + "script.txt --trace " + d + "script.txt " + in +
             " " + out,
         2, "filterhost: --ui-script and --trace are the same file"},
        // The trace is checked as OUTPUT and the record are, before any work.
        {"the trace a folder", "--plugin Dapplix --trace " + d + "taken.png " + in + " " + out, 2,
         "filterhost: cannot write " + d + "taken.png: it is a folder; see --help\n"},
        {"the trace in a missing folder", "--plugin Dapplix --trace " + d + "none/t.jsonl " + in + " " + out, 2,
         "filterhost: cannot write " + d + "none/t.jsonl: its folder " + d + "none does not exist"},
        {"the trace a link to nothing", "--plugin Dapplix --trace " + d + "to-nothing.jsonl " + in + " " + out, 2,
         "filterhost: cannot write " + d + "to-nothing.jsonl: it is a link to nothing; see --help\n"},
    };
    // The snapshot is taken after all fixtures exist; every case below must leave it exactly as it
    // is.
    const std::set<std::string> before = Listing(dir.path);
    for (const Case& c : cases) {
        // Names the case in any failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        const testsupport::CapturedCommand r = Host(state.path, c.args);
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        // A prefix test. If the output is shorter than the expectation, substr yields the whole
        // output, which then differs and is shown.
        EXPECT_EQ(r.output.substr(0, c.says.size()), c.says) << r.output;
        // One line and where to read more, never the whole usage.
        if (c.status == 2) {
            EXPECT_EQ(r.output.find("usage:"), std::string::npos) << r.output;
            // The only newline must be the last character. For an empty output, size() - 1 wraps
            // to npos, which find also returns, so the ends_with check below is what catches an
            // empty output.
            EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
            EXPECT_TRUE(r.output.ends_with("; see --help\n")) << r.output;
        }
        // Checked after each case so that a stray file is blamed on the case that made it.
        EXPECT_EQ(Listing(dir.path), before);
    }
    // These three are refused while the file is read, and the whole output is compared. 0.5 is not
    // whole, 2147483648 is one past the largest 32-bit integer, and "50" is a string, not a
    // number.
    for (const char* file : {"half.json", "big.json", "text.json"}) {
        SCOPED_TRACE(file);
        const testsupport::CapturedCommand r =
            Host(state.path, "--plugin Rolvane --descriptor " + d + file + rec + in + " " + out);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output,
                  "filterhost: " + d + file +
                      ": item 1 (key \"0001\"): a long's value must be a 32-bit integer; nothing written\n");
        EXPECT_EQ(Listing(dir.path), before);
    }
    // A refused run with the dialog asked for keeps no settings for the next.
    EXPECT_FALSE(std::filesystem::exists(state.path + "/prefs/Gimbalux/Kestrune cached settings C"));
    // The link to nothing made nothing where it points.
    EXPECT_TRUE(std::filesystem::is_empty(state.path + "/elsewhere"));
    // Two that only read may be one file: the input as its own mask.
    {
        // --mask and INPUT both only read, so the same file given twice is allowed and the run
        // must succeed.
        const testsupport::CapturedCommand r = Host(state.path, "--plugin Dapplix --mask " + in + " " + in + " " + out);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(std::filesystem::is_regular_file(out));
        // Removed so that the folder's listing again matches the snapshot that is checked at the
        // end.
        std::filesystem::remove(out);
    }

    // The skip comes after every other check, so a machine without the read-only disk still runs
    // all of them.
    if (!haveReadOnly) GTEST_SKIP() << "no read-only folder here (cannot mount a tmpfs)";
    const testsupport::CapturedCommand r = Host(state.path, "--plugin Dapplix " + in + " " + readOnly.path + "/out.png");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    // rfind with a start of 0 can only match at position 0, which makes this a prefix test.
    EXPECT_EQ(r.output.rfind("filterhost: cannot write " + readOnly.path + "/out.png: its folder " + readOnly.path +
                                 " cannot be written",
                             0),
              0u)
        << r.output;
    // No temporary or partial output may be left in the read-only folder.
    EXPECT_TRUE(std::filesystem::is_empty(readOnly.path));
    EXPECT_EQ(Listing(dir.path), before);
}

// A name not made yet is the same file as another when their folders are
// one folder and their last names match, however the folder is reached: by
// a bind mount of it (where this process may mount), a link to it, "..".
TEST(Refusals, OneFolderReachedTwoWaysHoldsOneFile) {
    testsupport::Folder dir("one-folder"), state("one-folder-state");
    const std::string d = dir.path + "/";
    ASSERT_TRUE(fh::WriteImage(d + "in.png", Photo(8)));
    // work/sub exists so that work/sub/.. is a real path back to work.
    std::filesystem::create_directories(d + "work/sub");
    // An empty folder on which work is bind-mounted, where mounting is allowed.
    std::filesystem::create_directories(d + "bound");
    // A link to a folder: linked/o.png reaches work/o.png without either name being made.
    std::filesystem::create_directory_symlink(d + "work", d + "linked");
    // May fail without mount rights. bind.made decides whether the bind-mount spelling is tried.
    const Bind bind(d + "work", d + "bound");
    const struct {
        const char* spelling;
        std::string folder;  // OUTPUT's folder, another way
    } spellings[] = {
        {"a bind mount", d + "bound"},
        {"a link", d + "linked"},
        {"..", d + "work/sub/.."},
    };
    // OUTPUT in every run. Neither it nor the trace nor the record exists, so sameness must be
    // judged from their folders, not from existing files.
    const std::string out = d + "work/o.png";
    const std::set<std::string> before = Listing(dir.path);
    // Counts the spellings actually tried; only the bind mount can be left out.
    int tried = 0;
    for (const auto& s : spellings) {
        if (s.folder == d + "bound" && !bind.made) continue;
        ++tried;
        for (const char* role : {"--trace", "--record"}) {
            SCOPED_TRACE(std::string(s.spelling) + ", " + role);
            const testsupport::CapturedCommand r =
                Host(state.path, "--plugin Dapplix " + std::string(role) + " " + s.folder + "/o.png " + d + "in.png " + out);
            EXPECT_EQ(r.exitCode, 2) << r.output;
            // The whole output is compared, and the path it quotes is the one given on the command
            // line, not a resolved one.
            EXPECT_EQ(r.output, "filterhost: OUTPUT and " + std::string(role) + " are the same file (" + s.folder +
                                    "/o.png); give each a name of its own; see --help\n");
            EXPECT_EQ(Listing(dir.path), before);
        }
    }
    // The link and ".." never depend on mounting, so at least two spellings are tried on any
    // machine.
    EXPECT_GE(tried, 2);
    // Skipping last lets the two other spellings be checked before the test reports that the bind
    // mount could not be made.
    if (!bind.made) GTEST_SKIP() << "no bind mount here: only the link and \"..\" were tried";
}

// A file something is mounted on (a bind-mounted file, as containers have
// them) can be neither replaced nor removed: at OUTPUT, the record or the
// trace it is refused before the plug-in is loaded, and stays as it was.
// The bind mount is of a file in the same folder, so no other device shows.
TEST(Refusals, AMountPointAtAFileWrittenIsRefusedFirst) {
    testsupport::Folder dir("mounted"), state("mounted-state");
    const std::string d = dir.path + "/";
    ASSERT_TRUE(fh::WriteImage(d + "in.png", Photo(8)));
    const struct {
        const char* role;
        const char* name;
        std::string options;  // @ is the mounted name
    } cases[] = {
        {"OUTPUT", "mounted.png", d + "in.png @"},
        {"--record", "mounted.json", "--record @ " + d + "in.png " + d + "out.png"},
        {"--trace", "mounted.jsonl", "--trace @ " + d + "in.png " + d + "out.png"},
    };
    // Counts the roles whose mount was made. The check below expects it to end at 0 or 3.
    int mounted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        const std::string name = d + c.name, held = d + "held-" + c.name;
        // held is the file that gets mounted. name is the mount point, whose own content is hidden
        // while the mount lasts.
        std::ofstream(held) << "held\n";
        std::ofstream(name) << "under the mount\n";
        // Each role makes its own mount. It is undone when bind leaves scope at the end of the
        // iteration, before the next role's files are made.
        const Bind bind(held, name);
        if (!bind.made) continue;
        ++mounted;
        std::string options = c.options;
        // Only the first '@' is replaced; each options string holds exactly one.
        options.replace(options.find('@'), 1, name);
        // The snapshot is taken after the mount, so both the held file and the mounted name are
        // part of it.
        const std::set<std::string> before = Listing(dir.path);
        const testsupport::CapturedCommand r = Host(state.path, "--plugin Dapplix " + options);
        EXPECT_EQ(r.exitCode, 2) << r.output;
        EXPECT_EQ(r.output, "filterhost: cannot write " + name +
                                ": something is mounted on it (a mount point cannot be replaced); give another name; "
                                "see --help\n");
        EXPECT_EQ(Listing(dir.path), before);
        // Reading through the mount point must still give the held file's content, so the host
        // neither replaced nor wrote it.
        std::ifstream in(name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "held\n");
    }
    // With no mount made nothing was checked, so the test is skipped rather than passed.
    if (mounted == 0) GTEST_SKIP() << "no bind mount here (needs root)";
    EXPECT_EQ(mounted, 3);
}

// The values at either end of each range are taken and recorded as given.
TEST(Refusals, ValuesAtTheEndsOfTheirRangesAreTaken) {
    testsupport::Folder dir("range-ends"), state("range-ends-state");
    const std::string d = dir.path + "/";
    ASSERT_TRUE(fh::WriteImage(d + "in.png", Photo(8)));
    // Each case pairs a product with the values at the ends of ranges whose next value out is
    // refused in the first test. For example, Velmora's 0002 takes 0 and 100 where 5000 was
    // refused, and 0008 takes 0 and 359 where 360 was.
    const struct {
        const char* product;
        std::string items;
    } cases[] = {
        {"Velmora", Enum("QDky", "QDty", "QD13") + ", " + Long("0002", 100) + ", " + Long("0008", 0)},
        {"Velmora", Enum("QDky", "QDty", "QD01") + ", " + Long("0002", 0) + ", " + Long("0008", 359)},
        {"Kestrune", Long("0005", 359) + ", " + Enum("JCky", "JCty", "JC06") + ", " + Long("0006", 100)},
        {"Dapplix", Long("0007", 200) + ", " + Long("0010", 1) + ", " + Enum("SYky", "SYty", "SY04") + ", " +
                        Long("0020", -100000)},
        {"Rolvane", Long("0001", -100) + ", " + Long("0012", 25) + ", " + Enum("GLUE", "GLty", "GL62")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " " + c.items);
        // n numbers the cases 0 … 4, so each case writes its own descriptor, record and output,
        // such as 0.json, 0-rec.json and 0.png.
        const std::string stem = d + std::to_string(n++);
        std::ofstream(stem + ".json") << Descriptor(c.items);
        const testsupport::CapturedCommand r = Host(state.path, std::string("--plugin ") + c.product + " --descriptor " +
                                                    stem + ".json --record " + stem + "-rec.json " + d + "in.png " +
                                                    stem + ".png");
        // Without a successful run there is no record to compare, so the whole test stops here.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        fh::Descriptor given, recorded;
        std::string why;
        // The given file is read back with the host's own reader, so values are compared as
        // parsed, not as text.
        ASSERT_TRUE(fh::ReadDescriptorFile(stem + ".json", &given, &why)) << why;
        ASSERT_TRUE(fh::ReadDescriptorFile(stem + "-rec.json", &recorded, &why)) << why;
        // Each given key must appear in the record with its value unchanged. Recorded keys that
        // were not given are not checked, and a key recorded twice must match each time.
        for (const fh::DescriptorItem& g : given) {
            bool found = false;
            for (const fh::DescriptorItem& item : recorded) {
                if (item.key != g.key) continue;
                found = true;
                EXPECT_EQ(item.value, g.value);
            }
            EXPECT_TRUE(found);
        }
    }
}

}  // namespace

// A run that fails says why in the user's words: the host's own refused
// advance-state is named as such, whatever code each product turns it into.
TEST(FailureCauses, ARefusedAdvanceStateIsNamedAsTheHostsRefusal) {
    // Each product runs once on the same input, with the host told to refuse an advance-state
    // call.
    testsupport::Folder dir("causes"), state("causes-state");
    const std::string d = dir.path + "/";
    ASSERT_TRUE(fh::WriteImage(d + "in.png", Photo(8)));
    for (const char* product : {"Dapplix", "Rolvane", "Kestrune", "Velmora"}) {
        SCOPED_TRACE(product);
        // --fail-advance 1 names advance-state call 1, the call the expected message says the host
        // refused.
        const auto c = Host(state.path, "--plugin " + std::string(product) + " --fail-advance 1 " + d + "in.png " + d +
                                            "out.png");
        EXPECT_EQ(c.exitCode, 1) << c.output;
        // The message is searched for anywhere rather than as a prefix, so other lines may come
        // before it.
        EXPECT_NE(c.output.find("filterhost: the host refused advance-state call 1 (--fail-advance)"),
                  std::string::npos)
            << c.output;
        // The refusal must not be reported as a cancellation, whatever code the product returns
        // for it.
        EXPECT_EQ(c.output.find("cancelled"), std::string::npos) << c.output;
        // A failed run leaves no output. The same path is reused for the next product, so each run
        // is checked afresh.
        EXPECT_FALSE(std::filesystem::exists(d + "out.png"));
    }
}
