/*
 * Reads and writes scripting descriptors in three forms: strictly checked JSON text, a flat handle
 * of 32-bit words, and the reader and writer suites a plug-in calls. ReadDescriptorFile passes the
 * file's text to ParseDescriptorJSON, which runs ParseStrictly and then ItemFromJson on each item.
 * WriteDescriptorFile stages DescriptorToJSON's text under a temporary name and commits it.
 * OpenRead decodes a handle with DescriptorFromHandle into a Reader, and CloseWrite encodes a
 * Writer's items with DescriptorToHandle. Every callback reaches its suite through the thread's
 * current_, so MakeCurrent must come before any call into the plug-in. Without a current suite,
 * the open calls give null and the others refuse.
 */
#include "host/core/descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "host/core/image.h"
#include "platform/files/regular_file.h"
#include "platform/mac/memory.h"

namespace fh {

// ---------------------------------------------------------------------------
// JSON

namespace {

using Json = nlohmann::json;

// Text from the file shown back in a message: enough to recognise it.
std::string Shortened(const std::string& text, size_t shown) {
    // Text of 100 bytes with shown 40 becomes its first 40 bytes followed by "... (100 bytes)".
    if (text.size() <= shown) return text;
    return text.substr(0, shown) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Quoted and escaped as JSON: a NUL or a control character shows, never cuts the message.
std::string Quoted(const std::string& text) {
    // The cut at 40 bytes can split a multi-byte UTF-8 sequence, and the replace handler
    // substitutes such bytes instead of letting dump throw.
    return Json(Shortened(text, 40)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Parses strictly: a field named twice in one object, or a NUL anywhere in
// a name or a string, makes the text no descriptor.
bool ParseStrictly(const std::string& text, Json* out, std::string* error) {
    // The parser would take a NUL byte for the end of the text.
    if (const size_t at = text.find('\0'); at != std::string::npos) {
        *error = "a NUL byte at byte " + std::to_string(at);
        // The offset is zero-based: a NUL as the very first byte is reported as byte 0.
        return false;
    }
    // Both stacks grow and shrink together with the object_start and object_end events, so back()
    // is always the innermost open object.
    std::vector<std::set<std::string>> names;  // the field names of each open object
    std::vector<std::string> keys;             // the "key" of each open object, once read
    std::string lastName, problem;
    // The callback only observes and always keeps the value. Each problem check runs only while
    // problem is empty, so the message names the first fault in text order.
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            names.emplace_back();
            keys.emplace_back();
        } else if (event == Json::parse_event_t::object_end) {
            if (!names.empty()) names.pop_back();
            if (!keys.empty()) keys.pop_back();
        } else if (event == Json::parse_event_t::key) {
            // On a key event, parsed holds the field name as a string.
            const std::string& name = parsed.get_ref<const std::string&>();
            lastName = name;
            if (problem.empty() && name.find('\0') != std::string::npos)
                problem = "a NUL character in the field name " + Quoted(name);
            // The set's insert fails only when the name is already in the innermost object, so two
            // separate items may each have a "key".
            if (problem.empty() && !names.empty() && !names.back().insert(name).second)
                problem = "the field " + Quoted(name) + " twice in one object";
        } else if (event == Json::parse_event_t::value) {
            // Records the value as written: "key": "GLUE" is stored as "GLUE" in quotes, and
            // "key": 7 as 7, ready to name the item in a syntax error.
            if (lastName == "key" && !keys.empty() && !parsed.is_structured())
                keys.back() = Shortened(parsed.dump(-1, ' ', false, Json::error_handler_t::replace), 40);
            // Numbers, booleans, null and completed objects or arrays need no NUL check.
            if (!parsed.is_string()) return true;
            const std::string& value = parsed.get_ref<const std::string&>();
            if (problem.empty() && value.find('\0') != std::string::npos)
                problem = "a NUL character in the string " + Quoted(value);
        }
        return true;
    };
    try {
        *out = Json::parse(text, watch);
    } catch (const Json::exception& e) {
        // Where it stopped, named by the item's key as a plug-in names it;
        // the parser's message quotes the text it last read, at any length.
        std::string item;
        // On a syntax error the stacks still hold the objects that were open. The search goes from
        // the innermost outward and takes the first key already read, so an error before an item's
        // key was read names an enclosing object or nothing.
        for (auto k = keys.rbegin(); k != keys.rend() && item.empty(); ++k)
            if (!k->empty()) item = " in the item of key " + *k;
        *error = "not JSON" + item + ": " + Shortened(e.what(), 160);
        return false;
    }
    // Checked only after a full parse, so a syntax error anywhere takes precedence over a
    // duplicate or a NUL found earlier.
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    return true;
}

// A string must be exactly four bytes and is packed big-endian, first byte highest: "GLUE" gives
// 0x474C5545.
bool CodeFromJson(const Json& v, OSType* out) {
    if (v.is_string()) {
        const std::string& text = v.get_ref<const std::string&>();
        if (text.size() != 4) return false;
        *out = (OSType(uint8_t(text[0])) << 24) | (OSType(uint8_t(text[1])) << 16) | (OSType(uint8_t(text[2])) << 8) |
               OSType(uint8_t(text[3]));
        return true;
    }
    // Only non-negative integers up to 0xFFFFFFFF are accepted. Negatives, fractions and
    // 4294967296 fail.
    if (v.is_number_unsigned() && v.get<uint64_t>() <= 0xFFFFFFFFu) {
        *out = OSType(v.get<uint64_t>());
        return true;
    }
    return false;
}

// Printable codes as four-character strings, the others as numbers.
Json CodeToJson(OSType code) {
    // Any byte outside 0x20 to 0x7E, or a quote or backslash, turns the whole code into a number,
    // so 0x00000001 is written as 1. CodeFromJson accepts both forms back.
    const char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    for (char ch : c)
        if (uint8_t(ch) < 0x20 || uint8_t(ch) > 0x7E || ch == '"' || ch == '\\') return Json(code);
    return Json(std::string(c, 4));
}

// Checks run in a fixed order: object, key, unknown fields, type, value. index is zero-based but
// messages count from 1. item may be partly filled on failure, and the caller then discards it.
bool ItemFromJson(const Json& j, size_t index, DescriptorItem* item, std::string* error) {
    std::string where = "item " + std::to_string(index + 1);
    auto fail = [&](const std::string& why) {
        *error = where + ": " + why;
        return false;
    };
    if (!j.is_object()) return fail("not an object");
    const auto key = j.find("key"), type = j.find("type"), value = j.find("value"), enumType = j.find("enumType");
    if (key == j.end() || !CodeFromJson(*key, &item->key)) return fail("\"key\" must be four characters");
    // Named by its key from here on, as the plug-in names it.
    where += " (key " + CodeToJson(item->key).dump() + ")";
    for (const auto& [name, v] : j.items()) {
        if (name != "key" && name != "type" && name != "value" && name != "enumType")
            return fail("unknown field " + Quoted(name));
    }
    if (type == j.end() || !type->is_string()) return fail("\"type\" must be \"long\", \"bool\" or \"enum\"");
    if (value == j.end()) return fail("no \"value\"");
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "long") {
        // is_number_integer is true for unsigned numbers too, and get<int64_t> wraps those above
        // INT64_MAX. 18446744073709551615 reads as -1, which is in range, so the second clause
        // rejects it as an unsigned number above INT32_MAX. 5.0 fails as not an integer.
        const bool fits = (value->is_number_integer() && value->get<int64_t>() >= INT32_MIN &&
                           value->get<int64_t>() <= INT32_MAX) &&
                          !(value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(INT32_MAX));
        if (!fits) return fail("a long's value must be a 32-bit integer");
        item->type = kDescTypeLong;
        item->value = int32_t(value->get<int64_t>());
    } else if (kind == "bool") {
        if (!value->is_boolean()) return fail("a bool's value must be true or false");
        item->type = kDescTypeBool;
        item->value = value->get<bool>() ? 1 : 0;
    } else if (kind == "enum") {
        OSType v = 0;
        // enumType is checked before the value, so an enum missing both reports enumType.
        if (enumType == j.end() || !CodeFromJson(*enumType, &item->enumType))
            return fail("\"enumType\" must be four characters");
        if (!CodeFromJson(*value, &v)) return fail("an enum's value must be four characters");
        item->type = kDescTypeEnum;
        // The code's bits are kept: a code of 0x80000000 or above is stored as a negative int32
        // and restored by the OSType casts on the way out.
        item->value = int32_t(v);
    } else {
        return fail("\"type\" must be \"long\", \"bool\" or \"enum\", not " + Quoted(kind));
    }
    // Checked after the value, so a long with a bad value and an enumType reports the value first.
    if (kind != "enum" && enumType != j.end()) return fail("only an enum has an \"enumType\"");
    return true;
}

// A recording holds a few dozen items; anything this large is not one.
constexpr std::streamoff kMaxDescriptorFileBytes = 1 << 20;

}  // namespace

// *out changes only on success, and error may be null. Top-level fields other than "items" are
// ignored. An empty "items" array gives an empty descriptor and true.
bool ParseDescriptorJSON(const std::string& text, Descriptor* out, std::string* error) {
    std::string why;
    Json root;
    if (!ParseStrictly(text, &root, &why)) {
        if (error) *error = why;
        return false;
    }
    const auto items = root.is_object() ? root.find("items") : root.end();
    if (!root.is_object() || items == root.end() || !items->is_array()) {
        if (error) *error = "expected an object with an \"items\" array";
        return false;
    }
    Descriptor d;
    // Parsing stops at the first bad item, and its message is the only one given.
    for (size_t i = 0; i < items->size(); ++i) {
        DescriptorItem item;
        if (!ItemFromJson((*items)[i], i, &item, &why)) {
            if (error) *error = why;
            return false;
        }
        d.push_back(item);
    }
    *out = std::move(d);
    return true;
}

// One item a line, fields in a fixed order: the form recordings have always
// had, so they compare and replay byte for byte.
std::string DescriptorToJSON(const Descriptor& d) {
    // An empty descriptor gives {"items": []} followed by a newline.
    std::string s = "{\"items\": [";
    for (size_t i = 0; i < d.size(); ++i) {
        const DescriptorItem& it = d[i];
        s += i ? ",\n  " : "\n  ";
        s += "{\"key\": " + CodeToJson(it.key).dump() + ", \"type\": ";
        if (it.type == kDescTypeLong) {
            s += "\"long\", \"value\": " + Json(it.value).dump();
        } else if (it.type == kDescTypeBool) {
            // Any nonzero value is written as true, which reads back as 1.
            s += "\"bool\", \"value\": " + Json(it.value != 0).dump();
        } else {
            // Any type other than long or bool is written in the enum form, with enumType and
            // value as codes.
            s += "\"enum\", \"enumType\": " + CodeToJson(it.enumType).dump() +
                 ", \"value\": " + CodeToJson(OSType(it.value)).dump();
        }
        s += "}";
    }
    s += d.empty() ? "]}\n" : "\n]}\n";
    return s;
}

// I/O failures read "cannot read <path>: ..." while parse failures read "<path>: ...". *out
// changes only through a successful parse.
bool ReadDescriptorFile(const std::string& path, Descriptor* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot read " + path + ": " + why;
        return false;
    };
    // Only a regular file, opened without waiting on a pipe.
    std::string why;
    const int fd = OpenRegularFile(path, O_RDONLY, 0, &why);
    if (fd < 0) return fail(why);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return fail(std::strerror(errno));
    }
    // The size is checked before the buffer is allocated, so an oversized file is never read.
    if (st.st_size > kMaxDescriptorFileBytes) {
        close(fd);
        return fail("the file is " + std::to_string(st.st_size) + " bytes; a descriptor file has at most " +
                    std::to_string(kMaxDescriptorFileBytes));
    }
    std::string text(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        // A read interrupted by a signal is retried. End of file or any other failure ends the
        // loop.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    close(fd);
    // Keeps only the bytes actually read, if the file ended sooner than fstat reported.
    text.resize(done);
    why.clear();
    if (!ParseDescriptorJSON(text, out, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

// Stages and then commits the file. A commit failure's message comes from CommitStaged's status.
bool WriteDescriptorFile(const std::string& path, const Descriptor& d, std::string* error) {
    std::string temp;
    if (!StageDescriptorFile(path, d, &temp, error)) return false;
    if (IoStatus st = CommitStaged(temp, path); !st) {
        if (error) *error = st.message;
        return false;
    }
    return true;
}

bool StageDescriptorFile(const std::string& path, const Descriptor& d, std::string* temp, std::string* error) {
    // A private name beside the target, renamed into place by the caller.
    std::string refused;
    const int fd = CreateTempBeside(path, temp, &refused);
    if (fd < 0) {
        // A reason from CreateTempBeside takes precedence. Otherwise errno describes the failure.
        if (error) *error = "cannot write " + path + ": " + (refused.empty() ? std::strerror(errno) : refused);
        return false;
    }
    const std::string text = DescriptorToJSON(d);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += size_t(put);
    }
    // Saved because close can overwrite errno. If every byte was written, the failure came from
    // close and the current errno is used. Otherwise the write's errno is used.
    const int saved = errno;
    const bool ok = close(fd) == 0 && done == text.size();
    if (!ok) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(done == text.size() ? errno : saved);
        // On failure the staged file is handed to DiscardStaged, so the caller is given a temp to
        // rename only on success.
        DiscardStaged(*temp);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The handle: a tag, the item count, then four words per item.

namespace {
constexpr OSType kHandleTag = FourCC("GDsc");
}

// Word 0 is the tag, word 1 the count, then key, type, value and enumType for each item, in native
// byte order. Two items give 10 words, or 40 bytes. newHandle is used when set, otherwise
// NewHandle.
Handle DescriptorToHandle(const Descriptor& d, const std::function<Handle(int32_t)>& newHandle) {
    const size_t words = 2 + 4 * d.size();
    Handle h = newHandle ? newHandle(int32_t(words * 4)) : NewHandle(int32_t(words * 4));
    if (!h) return nullptr;
    std::vector<uint32_t> w{kHandleTag, uint32_t(d.size())};
    for (const DescriptorItem& it : d) w.insert(w.end(), {it.key, it.type, uint32_t(it.value), it.enumType});
    std::memcpy(*h, w.data(), words * 4);
    return h;
}

bool DescriptorFromHandle(Handle h, Descriptor* out) {
    if (!h || !*h) return false;
    const int32_t size = GetHandleSize(h);
    uint32_t head[2];
    if (size < 8) return false;
    std::memcpy(head, *h, 8);
    // The size must be exactly 8 + 16 × count: a count of 2 needs 40 bytes. The 64-bit arithmetic
    // keeps a huge count from wrapping into a match.
    if (head[0] != kHandleTag || int64_t(size) != 8 + 16 * int64_t(head[1])) return false;
    // Allocated only after the size check, so the count never exceeds what the handle holds. *out
    // changes only on success.
    Descriptor d(head[1]);
    for (uint32_t i = 0; i < head[1]; ++i) {
        uint32_t w[4];
        std::memcpy(w, *h + 8 + 16 * size_t(i), 16);
        d[i] = DescriptorItem{w[0], w[1], int32_t(w[2]), w[3]};
    }
    *out = std::move(d);
    return true;
}

// ---------------------------------------------------------------------------
// The suites.

struct DescriptorSuite::Reader {
    DescriptorSuite* suite;
    Descriptor items;
    // The zero-terminated keys passed to OpenRead. delivered holds one flag for each.
    std::vector<OSType> wanted;
    std::vector<bool> delivered;
    // next indexes the item GetKey gives next. current points into items at the item it gave last.
    size_t next = 0;
    const DescriptorItem* current = nullptr;
};

struct DescriptorSuite::Writer {
    DescriptorSuite* suite;
    Descriptor items;
};

// Each thread has its own current suite.
thread_local DescriptorSuite* DescriptorSuite::current_ = nullptr;

struct Callbacks {
    using Reader = DescriptorSuite::Reader;
    using Writer = DescriptorSuite::Writer;

    // The pointer is trusted only if the current suite holds it. A reader that was closed, or
    // opened under another suite, gives null before any dereference.
    static Reader* Known(PIReadDescriptor r) {
        auto* reader = reinterpret_cast<Reader*>(r);
        DescriptorSuite* s = DescriptorSuite::current_;
        return s && s->readers_.count(reader) ? reader : nullptr;
    }
    static Writer* Known(PIWriteDescriptor w) {
        auto* writer = reinterpret_cast<Writer*>(w);
        DescriptorSuite* s = DescriptorSuite::current_;
        return s && s->writers_.count(writer) ? writer : nullptr;
    }

    static PIReadDescriptor OpenRead(PIDescriptorHandle h, const OSType* keys) {
        DescriptorSuite* s = DescriptorSuite::current_;
        Descriptor items;
        if (!s || !DescriptorFromHandle(h, &items)) return nullptr;
        // Owned by the suite's readers_ set until CloseRead, or until the suite is destroyed.
        auto* r = new Reader{s, std::move(items), {}, {}, 0, nullptr};
        // The key list is the plug-in's own array: read, never written.
        for (const OSType* k = keys; k && *k; ++k) r->wanted.push_back(*k);
        r->delivered.assign(r->wanted.size(), false);
        s->readers_.insert(r);
        return reinterpret_cast<PIReadDescriptor>(r);
    }
    static int16_t CloseRead(PIReadDescriptor rd) {
        Reader* r = Known(rd);
        if (!r) return paramErr;
        bool missing = false;
        // Reports errMissingParameter if any wanted key was never passed by GetKey. The reader is
        // freed either way.
        for (bool d : r->delivered) missing = missing || !d;
        r->suite->readers_.erase(r);
        delete r;
        return missing ? errMissingParameter : noErr;
    }
    static Boolean GetKey(PIReadDescriptor rd, DescriptorKeyID* key, DescType* type, int32_t* flags) {
        Reader* r = Known(rd);
        // Past the end it returns false and leaves current as it was, so the getters still see the
        // last item.
        if (!r || r->next >= r->items.size()) return false;
        r->current = &r->items[r->next++];
        if (key) *key = r->current->key;
        // An enumerated value's type is its enumeration's, so that the
        // plug-in can tell 'GLty' from any other.
        if (type) *type = r->current->type == kDescTypeEnum ? r->current->enumType : r->current->type;
        if (flags) *flags = 0;
        // Every wanted entry equal to this key is marked, so a key listed twice is satisfied by
        // one item.
        for (size_t i = 0; i < r->wanted.size(); ++i)
            if (r->wanted[i] == r->current->key) r->delivered[i] = true;
        return true;
    }
    static int16_t Get(PIReadDescriptor rd, OSType type, int32_t* value) {
        Reader* r = Known(rd);
        if (!r || !r->current) return errDescNotFound;
        // Compares the stored type, not the enumType that GetKey reports, so GetEnumerated works
        // on an item that GetKey called 'GLty'.
        if (r->current->type != type) return errWrongDataType;
        if (value) *value = r->current->value;
        return noErr;
    }
    static int16_t GetInteger(PIReadDescriptor rd, int32_t* value) { return Get(rd, kDescTypeLong, value); }
    static int16_t GetBoolean(PIReadDescriptor rd, Boolean* value) {
        int32_t v = 0;
        const int16_t e = Get(rd, kDescTypeBool, &v);
        // *value is written only on success.
        if (e == noErr && value) *value = v ? 1 : 0;
        return e;
    }
    static int16_t GetEnumerated(PIReadDescriptor rd, OSType* value) {
        int32_t v = 0;
        const int16_t e = Get(rd, kDescTypeEnum, &v);
        if (e == noErr && value) *value = OSType(v);
        return e;
    }

    static PIWriteDescriptor OpenWrite() {
        DescriptorSuite* s = DescriptorSuite::current_;
        if (!s) return nullptr;
        auto* w = new Writer{s, {}};
        s->writers_.insert(w);
        return reinterpret_cast<PIWriteDescriptor>(w);
    }
    static int16_t CloseWrite(PIWriteDescriptor wd, PIDescriptorHandle* out) {
        Writer* w = Known(wd);
        // Cleared first, so the caller sees null on every failure.
        if (out) *out = nullptr;
        if (!w) return paramErr;
        Handle h = DescriptorToHandle(w->items, w->suite->newHandle);
        // Recorded before the check, so an allocation failure records null.
        w->suite->lastWritten_ = h;
        w->suite->writers_.erase(w);
        delete w;
        // The writer is already gone, so even a failed close ends it.
        if (!h) return memFullErr;
        if (out) {
            *out = h;
        } else {
            // With nowhere to return it, the handle is disposed at once.
            DisposeHandle(h);
        }
        return noErr;
    }
    static int16_t Put(PIWriteDescriptor wd, DescriptorItem item) {
        Writer* w = Known(wd);
        if (!w) return paramErr;
        // Items are kept in call order, and a key put twice appears twice.
        w->items.push_back(item);
        return noErr;
    }
    static int16_t PutInteger(PIWriteDescriptor w, DescriptorKeyID key, int32_t v) {
        return Put(w, DescriptorItem{key, kDescTypeLong, v, 0});
    }
    static int16_t PutBoolean(PIWriteDescriptor w, DescriptorKeyID key, Boolean v) {
        return Put(w, DescriptorItem{key, kDescTypeBool, v ? 1 : 0, 0});
    }
    static int16_t PutEnumerated(PIWriteDescriptor w, DescriptorKeyID key, DescType type, OSType v) {
        // The type argument is the enumeration's type and is kept as enumType.
        return Put(w, DescriptorItem{key, kDescTypeEnum, int32_t(v), type});
    }
    // Routines for values this host's descriptors never hold.
    static void Spare() {}
};

DescriptorSuite::DescriptorSuite() {
    readProcs_.readDescriptorProcsVersion = 0;
    readProcs_.numReadDescriptorProcs = 18;
    readProcs_.openReadDescriptorProc = &Callbacks::OpenRead;
    readProcs_.closeReadDescriptorProc = &Callbacks::CloseRead;
    readProcs_.getKeyProc = &Callbacks::GetKey;
    readProcs_.getIntegerProc = &Callbacks::GetInteger;
    readProcs_.getBooleanProc = &Callbacks::GetBoolean;
    readProcs_.getEnumeratedProc = &Callbacks::GetEnumerated;
    // Every spare slot gets the no-op routine, so none is left null.
    for (SpareDescriptorProc& p : readProcs_.spareProcs) p = &Callbacks::Spare;
    writeProcs_.writeDescriptorProcsVersion = 0;
    writeProcs_.numWriteDescriptorProcs = 16;
    writeProcs_.openWriteDescriptorProc = &Callbacks::OpenWrite;
    writeProcs_.closeWriteDescriptorProc = &Callbacks::CloseWrite;
    writeProcs_.putIntegerProc = &Callbacks::PutInteger;
    writeProcs_.putBooleanProc = &Callbacks::PutBoolean;
    writeProcs_.putEnumeratedProc = &Callbacks::PutEnumerated;
    for (SpareDescriptorProc& p : writeProcs_.spareProcs) p = &Callbacks::Spare;
    params_.descriptorParametersVersion = 0;
    params_.playInfo = plugInDialogDontDisplay;
    params_.recordInfo = plugInDialogRecordOptional;
    params_.descriptor = nullptr;
    params_.readDescriptorProcs = &readProcs_;
    params_.writeDescriptorProcs = &writeProcs_;
}

// Frees readers and writers the plug-in never closed. current_ is cleared only on the destroying
// thread.
DescriptorSuite::~DescriptorSuite() {
    for (Reader* r : readers_) delete r;
    for (Writer* w : writers_) delete w;
    if (current_ == this) current_ = nullptr;
}

}  // namespace fh
