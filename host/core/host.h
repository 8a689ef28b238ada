// filterhost's core: loads a plug-in bundle and drives it over an image the
// way a paint program does, with every callback and suite a filter expects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/descriptors.h"
#include "host/core/image.h"
#include "host/core/image_source.h"
#include "host/core/interrupt.h"
#include "platform/host/filter_interface.h"

namespace fh {

class RunProgress;

struct HostOptions {
    bool callParameters = false;  // ask for the dialog first
    bool advanceState = true;
    bool displayPixels = true;
    bool sampling = true;
    bool bufferSuite = true;
    bool handleSuite = true;
    bool descriptorSuite = true;
    OSType hostSig = FourCC("FLTH");
    int16_t imageModeOverride = -1;  // present the image as another mode
    int32_t failBufferAt = 0;        // the N-th buffer allocation is refused (1-based; 0 off)
    int32_t failAdvanceAt = 0;       // the N-th advanceState answers an error
    int32_t failHandleAt = 0;        // the N-th handle from the handle suite is refused
    int32_t abortAtRow = -1;         // abortProc says stop once this output row is reached
    int32_t rowPadding = 0;          // extra bytes after each delivered row
    bool newRecordEachCall = false;  // hand a record at a new address to every selector call
    bool progressBar = false;        // draw a progress bar on stderr
    bool progressWindow = false;     // show a progress window on the display (GIMBALUX_UI=x11)
    bool useHuskEntry = false;       // call the second entry instead of PluginMain
    std::string tracePath;           // JSON lines of every call
    // Scripting parameters handed in with the descriptor suite (none: the
    // suite is offered without a descriptor), and the play option; -1 asks
    // for the dialog exactly when Parameters is called.
    std::optional<Descriptor> descriptor;
    int16_t playInfo = -1;
    // The dialog's user: a script file of actions (none: the dialog answers
    // OK at once), and a folder for screenshots of its windows.
    std::string uiScript;
    std::string screenshotDir;
    // The run's own files (its image, mask, script, outputs): whatever a
    // screenshot is named, it never replaces one of these.
    std::vector<std::string> keptFiles;
};

// One recorded host event.
struct TraceEvent {
    std::string kind;  // "selector", "advanceState", "progress", "abort", "displayPixels", "buffer", "handle"
    int32_t a = 0, b = 0;  // selector and result; done and total; answer; ...
    Rect inRect{}, outRect{}, maskRect{};
    Fixed inputRate = 0;
    double seconds = 0;      // when it happened, on the steady clock
    double hostSeconds = 0;  // advanceState: the host's time inside the call
};

// A loaded plug-in with the state a host keeps for it between runs.
class Plugin {
public:
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Path of a bundle folder or of the .so inside it, or a product name (a
    // word without a slash, never a file of the current folder) looked up in
    // <pluginDir>/<name>.plugin/. Null with a message when it is not one.
    static std::unique_ptr<Plugin> Load(const std::string& nameOrPath, const std::string& pluginDir,
                                        std::string* error);

    const std::string& path() const { return path_; }
    PluginEntryProc entry() const { return entry_; }
    PluginEntryProc huskEntry() const { return husk_; }
    intptr_t data = 0;             // the data slot
    Handle parameters = nullptr;   // the parameter block the plug-in made

private:
    Plugin() = default;
    void* lib_ = nullptr;
    PluginEntryProc entry_ = nullptr;
    PluginEntryProc husk_ = nullptr;
    std::string path_;
};

// Why src cannot be presented as image mode `mode` (-1: its own); empty
// when it can.
std::string ImageModeRefusal(const Image& src, int16_t mode);

struct RunResult {
    bool ok = false;          // the filter ran to the end and output is valid
    int16_t result = 0;       // the plug-in's last result
    std::string message;      // what went wrong, for a person
    int32_t continueCalls = 0;
    int32_t advanceCalls = 0;
    int32_t liveBuffers = 0;  // left after the run: must be 0
    int32_t liveHandles = 0;  // left after the run, the kept parameter block excluded
};

class FilterHost {
public:
    explicit FilterHost(HostOptions options = {});
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Runs the plug-in over src (with an optional selection mask of src's
    // size, 8-bit grey). On success out holds the result with the selection
    // composited; on failure out is src.
    RunResult Run(Plugin& plugin, const Image& src, const Image* mask, Image& out);

    // The same over a source that may still be decoding: each delivery
    // waits for the rows it hands over, a dialog for the whole image. A
    // source that fails to decode fails the run with its message; a run that
    // fails for any reason stops the decoding before it returns. A run
    // succeeds only once the whole file has been read. On failure out is
    // what the source holds.
    RunResult Run(Plugin& plugin, ImageSource& src, const Image* mask, Image& out);

    // Checks the image and mask and sets up the record for them, as Run
    // does before its first call; false with a message when a host would
    // refuse them.
    bool Setup(Plugin& plugin, const Image& src, const Image* mask, std::string* why);

    // Calls About alone.
    int16_t About(Plugin& plugin);

    // Selects a single call for tests: runs Prepare only, and so on.
    int16_t CallSelector(Plugin& plugin, int16_t selector);

    const std::vector<TraceEvent>& trace() const { return trace_; }
    // The scripting parameters the plug-in recorded at Finish of the last
    // run; none when it recorded nothing or the run did not get there.
    const std::optional<Descriptor>& recorded() const;
    // The output image as the plug-in has written it so far (unmasked): its
    // data holds the rows the run has reached, all of them once it is over.
    const Image& output() const;

    // The last run's progress display (bar and window), still up for the
    // writing of its output; null before the first run.
    RunProgress* progress();

    // What displayPixels has drawn: 1200 x 900 RGB, black where nothing was drawn.
    const Image& screen() const;

    const HostOptions& options() const { return opt_; }
    HostOptions& options() { return opt_; }
    FilterRecord& record() { return *rec_; }

    int32_t liveBuffers() const;
    int32_t liveHandles() const;

    struct Impl;

private:
    bool SetupSource(Plugin& plugin, ImageSource& source, const Image* mask, std::string* why);

    HostOptions opt_;
    FilterRecord* rec_ = nullptr;
    std::vector<TraceEvent> trace_;
    std::unique_ptr<Impl> impl_;
    friend struct Impl;
};

}  // namespace fh
