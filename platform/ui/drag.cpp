// Drags: their items and flavours, promised data made by the sender's proc,
// and where a drop lands: a folder, a window of ours, or nowhere.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <deque>
#include <string>

#include "platform/files/catalog.h"
#include "platform/files/macroman.h"

#include "platform/ui/internal.h"

namespace {

// One flavor of a drag item; promised is true while the flavor was added without data and the
// sender's proc has not yet filled it, and data then stays empty.
struct Flavor {
    FlavorType type;
    uint32_t flags;
    bool promised;
    std::vector<uint8_t> data;
};

// The flavors of one item, kept in the order they were added; ref is the key that Item and Find
// match on.
struct DragItem {
    DragItemRef ref;
    std::vector<Flavor> flavors;
};

// One scripted outcome for TrackDrag; folder is read only for kFolder and where only for kWindow.
struct DropAnswer {
    enum Kind { kCancel, kFolder, kWindow, kNowhere } kind;
    std::string folder;
    Point where;
};
// A first-in, first-out queue: the UIPushDropAnswer functions append to it, and each TrackDrag
// that reaches the queue path takes one answer from the front.
std::deque<DropAnswer> gDropAnswers;

}  // namespace

// The drag object that DragRef points to; it owns its items and one reference to image, which the
// destructor releases. dropFolder is set by FulfilInFolder so that the send proc can read it
// through GetDropFolder.
struct OpaqueDragRef {
    std::vector<DragItem> items;
    DragSendDataProcPtr send = nullptr;
    void* sendRefCon = nullptr;
    std::string dropFolder;
    uint64_t serial = 0;
    Point mouse{};
    IconRef image = nullptr;
    Point imageOffset{};
    std::string promisedName;

    ~OpaqueDragRef() {
        if (image) ReleaseIconRef(image);
    }

    // Linear search by reference, so the first match wins; AddDragItemFlavor keeps references
    // unique by reusing an existing item.
    DragItem* Item(DragItemRef ref) {
        for (DragItem& i : items)
            if (i.ref == ref) return &i;
        return nullptr;
    }
    Flavor* Find(DragItemRef ref, FlavorType type) {
        DragItem* i = Item(ref);
        if (!i) return nullptr;
        for (Flavor& f : i->flavors)
            if (f.type == type) return &f;
        return nullptr;
    }
};

namespace {

// Promised data is asked for when a receiver first wants it.
OSStatus Fulfil(DragRef drag, DragItemRef item, Flavor* f) {
    // Flavors that already hold data need no work, so callers can run every lookup through here.
    if (!f->promised) return noErr;
    if (!drag->send) return cantGetFlavorErr;
    const OSErr e = drag->send(f->type, drag->sendRefCon, item, drag);
    if (e != noErr) return e;
    // The send proc is expected to call SetDragItemFlavorData, which clears promised. The flavor
    // is looked up again by type because the proc may add items or flavors and move them in
    // memory. If it still reports promised, the lookup fails even though the proc returned noErr.
    f = drag->Find(item, f->type);
    return f && !f->promised ? OSStatus(noErr) : OSStatus(cantGetFlavorErr);
}

// Sends one control drag event to c and reports whether the view set the 'cldg' boolean. likes
// starts at 0, so a view that never sets the parameter counts as not liking the drag. The dispatch
// status is returned separately through status.
bool ViewDragEvent(ControlRef c, uint32_t kind, DragRef drag, OSStatus* status) {
    EventRef e = NewControlEvent(kind);
    SetParam(e, kEventParamDragRef, typeDragRef, drag);
    const OSStatus s = DispatchEvent(e, c);
    uint8_t likes = 0;
    GetEventParameter(e, FourCC("cldg"), typeBoolean, nullptr, 1, nullptr, &likes);
    ReleaseEvent(e);
    if (status) *status = s;
    return likes != 0;
}

}  // namespace

void ClearDropAnswers() { gDropAnswers.clear(); }

OSStatus NewDrag(DragRef* out) {
    // Serial numbers start at 1, so the 0 that GetDragSerialNumber returns for a null drag never
    // matches a real drag.
    static uint64_t serials = 0;
    if (!out) return paramErr;
    *out = new OpaqueDragRef;
    (*out)->serial = ++serials;
    return noErr;
}

uint64_t GetDragSerialNumber(DragRef drag) { return drag ? drag->serial : 0; }

OSStatus DisposeDrag(DragRef drag) {
    if (!drag) return paramErr;
    delete drag;
    return noErr;
}

OSStatus AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, int32_t size,
                           uint32_t flags) {
    // A null data pointer makes a promised flavor, and size is then ignored. The item is created
    // on its first flavor, and items keep that order for the 1-based index in
    // GetDragItemReferenceNumber.
    if (!drag || size < 0) return paramErr;
    DragItem* i = drag->Item(item);
    if (!i) {
        drag->items.push_back(DragItem{item, {}});
        i = &drag->items.back();
    }
    // Each type appears at most once per item, so Find's first match is the only match.
    for (const Flavor& f : i->flavors)
        if (f.type == type) return duplicateFlavorErr;
    Flavor f{type, flags, data == nullptr, {}};
    if (data) f.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    i->flavors.push_back(std::move(f));
    return noErr;
}

OSStatus SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, int32_t size,
                               uint32_t offset) {
    // The buffer grows to offset+size and never shrinks, and resize zero-fills any gap. For
    // example, offset 4 and size 2 on an empty flavor give 6 bytes, the first 4 of them zero. Even
    // a zero-size call marks the flavor as fulfilled.
    if (!drag || size < 0 || (size && !data)) return paramErr;
    Flavor* f = drag->Find(item, type);
    if (!f) return badDragFlavorErr;
    if (f->data.size() < offset + size_t(size)) f->data.resize(offset + size_t(size));
    if (size) std::memcpy(f->data.data() + offset, data, size_t(size));
    f->promised = false;
    return noErr;
}

OSStatus CountDragItems(DragRef drag, uint16_t* count) {
    if (!drag || !count) return paramErr;
    *count = uint16_t(drag->items.size());
    return noErr;
}

OSStatus GetDragItemReferenceNumber(DragRef drag, uint16_t index, DragItemRef* item) {
    if (!drag || !item) return paramErr;
    // Indexes are 1-based: with 3 items, 1 through 3 are valid and 0 or 4 give badDragItemErr.
    if (index < 1 || index > drag->items.size()) return badDragItemErr;
    *item = drag->items[index - 1].ref;
    return noErr;
}

OSStatus CountDragItemFlavors(DragRef drag, DragItemRef item, uint16_t* count) {
    if (!drag || !count) return paramErr;
    DragItem* i = drag->Item(item);
    if (!i) return badDragRefErr;
    *count = uint16_t(i->flavors.size());
    return noErr;
}

OSStatus GetFlavorType(DragRef drag, DragItemRef item, uint16_t index, FlavorType* type) {
    if (!drag || !type) return paramErr;
    DragItem* i = drag->Item(item);
    if (!i) return badDragRefErr;
    if (index < 1 || index > i->flavors.size()) return badDragFlavorErr;
    *type = i->flavors[index - 1].type;
    return noErr;
}

OSStatus GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, int32_t* size) {
    if (!drag || !size) return paramErr;
    Flavor* f = drag->Find(item, type);
    if (!f) return badDragFlavorErr;
    // Asking for the size triggers the send proc for a promised flavor, so the size reported is
    // the size after fulfilment.
    if (const OSStatus s = Fulfil(drag, item, f)) return s;
    f = drag->Find(item, type);
    *size = int32_t(f->data.size());
    return noErr;
}

OSStatus GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* data, int32_t* size, uint32_t offset) {
    // *size carries the caller's capacity in and the number of bytes copied out.
    if (!drag || !size || *size < 0 || (*size && !data)) return paramErr;
    Flavor* f = drag->Find(item, type);
    if (!f) return badDragFlavorErr;
    if (const OSStatus s = Fulfil(drag, item, f)) return s;
    f = drag->Find(item, type);
    // An offset at or past the end copies nothing and still succeeds. For example, with 10 bytes
    // of data, offset 8 and capacity 5, available is 2 and *size comes back as 2.
    const size_t available = offset < f->data.size() ? f->data.size() - offset : 0;
    const size_t n = std::min(available, size_t(*size));
    if (n) std::memcpy(data, f->data.data() + offset, n);
    *size = int32_t(n);
    return noErr;
}

OSStatus SetDragSendProc(DragRef drag, DragSendDataProcPtr proc, void* refCon) {
    if (!drag) return paramErr;
    drag->send = proc;
    drag->sendRefCon = refCon;
    return noErr;
}

OSStatus SetDragPromisedFileName(DragRef drag, const char* name) {
    // The name must be a single, non-empty path component, so it cannot contain '/'.
    if (!drag || !name || !*name || std::strchr(name, '/')) return paramErr;
    drag->promisedName = name;
    return noErr;
}

OSStatus GetDropFolder(DragRef drag, char* path, size_t capacity) {
    if (!drag || !path) return paramErr;
    if (drag->dropFolder.empty()) return fnfErr;
    // capacity must include the terminator, so "/a" needs at least 3 bytes.
    if (drag->dropFolder.size() + 1 > capacity) return paramErr;
    std::memcpy(path, drag->dropFolder.c_str(), drag->dropFolder.size() + 1);
    return noErr;
}

OSStatus SetControlDragTrackingEnabled(ControlRef c, Boolean enabled) {
    if (!c) return paramErr;
    c->dragTracking = enabled;
    return noErr;
}

OSStatus SetAutomaticControlDragTrackingEnabledForWindow(WindowRef w, Boolean enabled) {
    if (!w) return paramErr;
    w->autoDragTracking = enabled;
    return noErr;
}

OSStatus InstallTrackingHandler(DragTrackingHandlerProcPtr proc, WindowRef w, void* refCon) {
    if (!proc || !w) return paramErr;
    w->trackingHandlers.emplace_back(proc, refCon);
    return noErr;
}

OSStatus RemoveTrackingHandler(DragTrackingHandlerProcPtr proc, WindowRef w) {
    if (!w) return paramErr;
    auto& list = w->trackingHandlers;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == proc) return list.erase(it), noErr;
    return paramErr;
}

OSStatus InstallReceiveHandler(DragReceiveHandlerProcPtr proc, WindowRef w, void* refCon) {
    if (!proc || !w) return paramErr;
    w->receiveHandlers.emplace_back(proc, refCon);
    return noErr;
}

OSStatus RemoveReceiveHandler(DragReceiveHandlerProcPtr proc, WindowRef w) {
    if (!w) return paramErr;
    auto& list = w->receiveHandlers;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == proc) return list.erase(it), noErr;
    return paramErr;
}

OSStatus GetDragMouse(DragRef drag, Point* mouse, Point* pinnedMouse) {
    if (!drag) return badDragRefErr;
    if (mouse) *mouse = drag->mouse;
    // No pinning is done, so the pinned point always equals the raw mouse point.
    if (pinnedMouse) *pinnedMouse = drag->mouse;
    return noErr;
}

OSStatus SetDragImageIcon(DragRef drag, IconRef icon, Point offset) {
    if (!drag) return badDragRefErr;
    // Acquiring before releasing keeps the icon alive when the same icon is set again.
    if (icon) AcquireIconRef(icon);
    if (drag->image) ReleaseIconRef(drag->image);
    drag->image = icon;
    drag->imageOffset = offset;
    return noErr;
}

IconRef GetDragImageIcon(DragRef drag) { return drag ? drag->image : nullptr; }

namespace {

// Writes the low bytes of v, most significant first; for example, v 0x1234 with bytes 2 gives 0x12
// then 0x34.
void PutBigEndian(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

// The 'hfs ' record of a file: type, creator and Finder flags as the
// Finder information holds them, then volume, parent folder and name.
std::vector<uint8_t> HFSRecordOf(const std::string& path) {
    // Fields that cannot be read stay zero: the Finder bytes if the catalog lookup fails, and the
    // volume and parent if either stat fails.
    std::vector<uint8_t> r(kHFSFlavorSize, 0);
    FSCatalogInfo info{};
    if (GetCatalogInfo(path.c_str(), &info) == noErr) std::memcpy(r.data(), info.finderInfo, 10);
    struct stat st {}, parent {};
    const size_t slash = path.find_last_of('/');
    // The folder keeps its trailing slash, as in "dir/", and a bare name stats ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    if (stat(path.c_str(), &st) == 0 && stat(folder.c_str(), &parent) == 0) {
        // Only the low 16 bits of the device number fit in the two-byte volume field; bytes 14 and
        // 15 are left zero.
        PutBigEndian(r.data() + 10, uint32_t(uint16_t(st.st_dev)), 2);
        PutBigEndian(r.data() + 12, uint32_t(parent.st_ino), 4);
    }
    // When there is no slash, npos+1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1), roman;
    // If the name cannot be converted, its UTF-8 bytes are used as they are. The name is cut to 63
    // bytes and stored with its length at offset 16, followed by the bytes from offset 17.
    if (!UTF8ToMacRoman(name.data(), name.size(), &roman)) roman = name;
    if (roman.size() > 63) roman.resize(63);
    r[16] = uint8_t(roman.size());
    std::memcpy(r.data() + 17, roman.data(), roman.size());
    return r;
}

}  // namespace

// Builds a drag with items numbered from 1, one per path, and delivers it at the global point. A
// null path becomes an item with only the 4-byte TEXT "text"; any other path gets an 'hfs ' record
// and the path itself without a terminator. The drag is disposed whatever the delivery returns.
OSStatus UIDropFiles(Point global, const char* const* paths, int32_t count) {
    if (!paths || count < 0) return paramErr;
    DragRef drag = nullptr;
    NewDrag(&drag);
    for (int32_t i = 0; i < count; ++i) {
        const DragItemRef item = DragItemRef(i + 1);
        if (!paths[i]) {
            static const char kText[] = "text";
            AddDragItemFlavor(drag, item, FourCC("TEXT"), kText, int32_t(sizeof kText - 1), 0);
            continue;
        }
        const std::string path = paths[i];
        const std::vector<uint8_t> record = HFSRecordOf(path);
        AddDragItemFlavor(drag, item, kDragFlavorTypeHFS, record.data(), int32_t(record.size()), 0);
        AddDragItemFlavor(drag, item, kDragFlavorTypeFilePath, path.c_str(), int32_t(path.size()), 0);
    }
    const OSStatus s = UIDeliverDrop(drag, global);
    DisposeDrag(drag);
    return s;
}

OSStatus UIDeliverDrop(DragRef drag, Point global) {
    if (!drag) return paramErr;
    drag->mouse = global;
    WindowRef w = WindowAt(global);
    if (!w) return dragNotAcceptedErr;
    // The handler lists are copied before any calls, so a handler that installs or removes
    // handlers does not disturb the loop.
    const auto tracking = w->trackingHandlers;
    auto track = [&](int16_t message) {
        for (const auto& handler : tracking)
            UICallGuarded([&] { return OSStatus(handler.first(message, w, handler.second, drag)); });
    };
    track(kDragTrackingEnterWindow);
    track(kDragTrackingInWindow);
    bool accepted = false;
    const Point o = WindowOrigin(w);
    int16_t part = 0;
    // The window-local point is the global point minus the window's origin.
    ControlRef c = FindControlUnderMouse(Point{int16_t(global.v - o.v), int16_t(global.h - o.h)}, w, &part);
    // A view is offered the drag only when both the window's automatic tracking and the view's own
    // tracking are enabled.
    if (c && w->autoDragTracking && c->dragTracking) {
        bool likes = ViewDragEvent(c, kEventControlDragEnter, drag, nullptr);
        // Both enter and within are always sent, and the view counts as liking the drag if either
        // event says so. Leave is sent whether or not it was received.
        likes = ViewDragEvent(c, kEventControlDragWithin, drag, nullptr) || likes;
        if (likes) {
            OSStatus s = noErr;
            ViewDragEvent(c, kEventControlDragReceive, drag, &s);
            accepted = s == noErr;
        }
        ViewDragEvent(c, kEventControlDragLeave, drag, nullptr);
    }
    // Every receive handler runs even after one has accepted, and any single noErr makes the drop
    // accepted.
    for (const auto& handler : std::vector(w->receiveHandlers))
        if (UICallGuarded([&] { return OSStatus(handler.first(w, handler.second, drag)); }) == noErr) accepted = true;
    track(kDragTrackingLeaveWindow);
    return accepted ? OSStatus(noErr) : OSStatus(dragNotAcceptedErr);
}

namespace {

// Keeps every promise of the drag in a folder: the send proc makes the
// files there.
OSStatus FulfilInFolder(DragRef drag, const std::string& folder) {
    // The folder is stored first so that the send proc can find it through GetDropFolder while it
    // makes each file.
    drag->dropFolder = folder;
    for (DragItem& i : drag->items)
        for (size_t n = 0; n < i.flavors.size(); ++n)
            if (i.flavors[n].promised) {
                // Fulfil is handed a copy because the send proc may move the item's flavors in
                // memory; Fulfil looks the real flavor up again by type.
                Flavor copy = i.flavors[n];
                if (const OSStatus s = Fulfil(drag, i.ref, &copy)) return s;
            }
    return noErr;
}

// The drag as a screen's front-end sees it: the file it promises, made
// where the receiver says (its path comes back in the item's 'furl').
class OutgoingDrag : public UIOutgoingDrag {
public:
    explicit OutgoingDrag(DragRef drag) : drag_(drag) {}
    std::string PromisedFileName() override {
        // The name is offered only while some flavor is still promised, so a drag that carries
        // only ready data promises no file.
        for (const DragItem& i : drag_->items)
            for (const Flavor& f : i.flavors)
                if (f.promised) return drag_->promisedName;
        return "";
    }
    std::string MakePromisedFile(const std::string& folder) override {
        // The send proc runs at most once per drag; later calls return the first result, which is
        // empty if that attempt failed.
        if (tried_) return made_;
        tried_ = true;
        if (PromisedFileName().empty() || FulfilInFolder(drag_, folder) != noErr) return made_;
        // The path of the file that was made is taken from the first non-empty file-path flavor
        // that is no longer promised.
        for (DragItem& i : drag_->items)
            for (const Flavor& f : i.flavors)
                if (f.type == kDragFlavorTypeFilePath && !f.promised && !f.data.empty()) {
                    made_.assign(f.data.begin(), f.data.end());
                    return made_;
                }
        return made_;
    }

private:
    DragRef drag_;
    bool tried_ = false;
    std::string made_;
};

// The view a global point is over, if a window of ours is there.
ControlRef ViewAt(Point global) {
    WindowRef w = WindowAt(global);
    if (!w) return nullptr;
    const Point o = WindowOrigin(w);
    int16_t part = 0;
    return FindControlUnderMouse(Point{int16_t(global.v - o.v), int16_t(global.h - o.h)}, w, &part);
}

}  // namespace

OSStatus TrackDrag(DragRef drag, Point start) {
    if (!drag) return paramErr;
    // Scripted answers take precedence; only with an empty queue is the drag carried on screen. If
    // that is not possible, the code falls through and, with no queued answer, ends as cancelled.
    if (gDropAnswers.empty()) {
        OutgoingDrag carried(drag);
        UIDragLanding landing;
        // What making the promised file has to say comes after the
        // receiver has had its answer.
        UIHoldAlerts();
        const bool onScreen = CarryDragOnScreen(carried, &landing);
        UIShowHeldAlerts();
        if (onScreen) {
            drag->mouse = landing.global;
            switch (landing.kind) {
                case UIDragLanding::kNowhere: return errDragLandedNowhere;
                case UIDragLanding::kCancelled: return userCanceledErr;
                case UIDragLanding::kTaken: return noErr;
                case UIDragLanding::kRefused: return dragNotAcceptedErr;
                case UIDragLanding::kOurWindow: {
                    // Let go on the view it came from: no drag after all.
                    ControlRef from = ViewAt(start);
                    // A drop that lands on the same view it started from counts as landing
                    // nowhere; a drop on any other point of our windows is delivered like a file
                    // drop.
                    if (from && from == ViewAt(landing.global)) return errDragLandedNowhere;
                    return UIDeliverDrop(drag, landing.global);
                }
            }
            return userCanceledErr;
        }
    }
    // The press that started the drag ends with the drop.
    while (Button()) {
        Point where{};
        MouseTrackingResult r{};
        TrackMouseLocation(nullptr, &where, &r);
    }
    if (gDropAnswers.empty()) return userCanceledErr;
    const DropAnswer a = gDropAnswers.front();
    gDropAnswers.pop_front();
    switch (a.kind) {
        case DropAnswer::kCancel: return userCanceledErr;
        case DropAnswer::kWindow: return UIDeliverDrop(drag, a.where);
        // Dropping on a folder only fulfils the promises there; no window handler sees the drag.
        case DropAnswer::kFolder: return FulfilInFolder(drag, a.folder);
        case DropAnswer::kNowhere: return errDragLandedNowhere;
    }
    return userCanceledErr;
}

void UIPushDropAnswerCancel() { gDropAnswers.push_back({DropAnswer::kCancel, "", {}}); }
void UIPushDropAnswerToFolder(const char* path) {
    gDropAnswers.push_back({DropAnswer::kFolder, path ? path : "", {}});
}
void UIPushDropAnswerOnWindow(Point global) { gDropAnswers.push_back({DropAnswer::kWindow, "", global}); }
void UIPushDropAnswerNowhere() { gDropAnswers.push_back({DropAnswer::kNowhere, "", {}}); }

std::vector<std::string> UIFilePathsOfURIList(const std::string& list) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string rest;
        // Each prefix is cut one character short so that the path keeps its leading slash.
        if (line.rfind("file:///", 0) == 0)
            rest = line.substr(7);
        else if (line.rfind("file://localhost/", 0) == 0)
            rest = line.substr(16);
        else
            continue;
        std::string path;
        bool ok = true;
        for (size_t i = 0; i < rest.size() && ok; ++i) {
            if (rest[i] != '%') {
                path.push_back(rest[i]);
                continue;
            }
            auto hex = [](char c) { return std::isxdigit(uint8_t(c)) ? (std::isdigit(uint8_t(c)) ? c - '0' : (std::tolower(c) - 'a' + 10)) : -1; };
            const int hi = i + 2 < rest.size() ? hex(rest[i + 1]) : -1, lo = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
            // A '%' without two hex digits after it, or one that encodes a zero byte, drops the
            // whole line instead of producing a partial path.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) ok = false;
            else path.push_back(char(hi * 16 + lo)), i += 2;
        }
        if (ok) paths.push_back(path);
    }
    return paths;
}
