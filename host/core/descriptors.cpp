#include "host/core/descriptors.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/mac/memory.h"

namespace fh {

// ---------------------------------------------------------------------------
// JSON: just the subset a descriptor file needs.

namespace {

struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0;
    bool integral = false;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> fields;
};

class JsonParser {
public:
    explicit JsonParser(const std::string& s) : s_(s) {}

    bool Parse(Json* out, std::string* error) {
        if (!Value(out, 0) || (Space(), pos_ != s_.size())) {
            if (error_.empty()) error_ = "unexpected text";
            if (error) *error = error_ + " at byte " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    void Space() {
        while (pos_ < s_.size() && std::strchr(" \t\r\n", s_[pos_])) ++pos_;
    }
    bool Fail(const char* why) {
        error_ = why;
        return false;
    }
    bool Literal(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0) return false;
        pos_ += n;
        return true;
    }
    bool Value(Json* v, int depth) {
        if (depth > 32) return Fail("nested too deeply");
        Space();
        if (pos_ >= s_.size()) return Fail("the text ends early");
        const char c = s_[pos_];
        if (c == '{') return Object(v, depth);
        if (c == '[') return Array(v, depth);
        if (c == '"') {
            v->kind = Json::kString;
            return String(&v->text);
        }
        if (Literal("true") || Literal("false")) {
            v->kind = Json::kBool;
            v->boolean = c == 't';
            return true;
        }
        if (Literal("null")) {
            v->kind = Json::kNull;
            return true;
        }
        return Number(v);
    }
    bool Number(Json* v) {
        const size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        bool digits = false, integral = true;
        while (pos_ < s_.size() && std::isdigit(uint8_t(s_[pos_]))) ++pos_, digits = true;
        if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) {
            integral = false;
            while (pos_ < s_.size() && std::strchr("0123456789.eE+-", s_[pos_])) ++pos_;
        }
        if (!digits) return Fail("expected a value");
        const std::string text = s_.substr(start, pos_ - start);
        char* end = nullptr;
        errno = 0;
        v->number = std::strtod(text.c_str(), &end);
        if (*end || errno) return Fail("a number that does not read");
        v->kind = Json::kNumber;
        v->integral = integral;
        return true;
    }
    bool String(std::string* out) {
        ++pos_;  // the opening quote
        out->clear();
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            if (uint8_t(c) < 0x20) return Fail("a control character in a string");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos_ >= s_.size()) break;
            const char e = s_[pos_++];
            switch (e) {
                case '"': case '\\': case '/': out->push_back(e); break;
                case 'b': out->push_back('\b'); break;
                case 'f': out->push_back('\f'); break;
                case 'n': out->push_back('\n'); break;
                case 'r': out->push_back('\r'); break;
                case 't': out->push_back('\t'); break;
                case 'u': {
                    if (pos_ + 4 > s_.size()) return Fail("a short \\u escape");
                    const std::string hex = s_.substr(pos_, 4);
                    char* end = nullptr;
                    const long code = std::strtol(hex.c_str(), &end, 16);
                    if (*end) return Fail("a bad \\u escape");
                    // Codes are bytes: only the first 256 code points are meaningful here.
                    if (code > 0xFF) return Fail("a \\u escape beyond one byte");
                    out->push_back(char(code));
                    pos_ += 4;
                    break;
                }
                default: return Fail("an unknown escape");
            }
        }
        return Fail("an unterminated string");
    }
    bool Array(Json* v, int depth) {
        v->kind = Json::kArray;
        ++pos_;
        Space();
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        for (;;) {
            v->items.emplace_back();
            if (!Value(&v->items.back(), depth + 1)) return false;
            Space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
            return Fail("expected , or ]");
        }
    }
    bool Object(Json* v, int depth) {
        v->kind = Json::kObject;
        ++pos_;
        Space();
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        for (;;) {
            Space();
            if (pos_ >= s_.size() || s_[pos_] != '"') return Fail("expected a field name");
            std::string name;
            if (!String(&name)) return false;
            Space();
            if (pos_ >= s_.size() || s_[pos_] != ':') return Fail("expected :");
            ++pos_;
            v->fields.emplace_back(name, Json{});
            if (!Value(&v->fields.back().second, depth + 1)) return false;
            Space();
            if (pos_ < s_.size() && s_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
            return Fail("expected , or }");
        }
    }

    const std::string& s_;
    size_t pos_ = 0;
    std::string error_;
};

const Json* Field(const Json& object, const char* name) {
    for (const auto& [n, v] : object.fields)
        if (n == name) return &v;
    return nullptr;
}

bool CodeFromJson(const Json& v, OSType* out) {
    if (v.kind == Json::kString && v.text.size() == 4) {
        *out = (OSType(uint8_t(v.text[0])) << 24) | (OSType(uint8_t(v.text[1])) << 16) |
               (OSType(uint8_t(v.text[2])) << 8) | OSType(uint8_t(v.text[3]));
        return true;
    }
    if (v.kind == Json::kNumber && v.integral && v.number >= 0 && v.number <= 4294967295.0) {
        *out = OSType(v.number);
        return true;
    }
    return false;
}

std::string CodeToJson(OSType code) {
    char c[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    for (char ch : c)
        if (uint8_t(ch) < 0x20 || uint8_t(ch) > 0x7E || ch == '"' || ch == '\\') return std::to_string(code);
    return "\"" + std::string(c, 4) + "\"";
}

bool ItemFromJson(const Json& j, size_t index, DescriptorItem* item, std::string* error) {
    const std::string where = "item " + std::to_string(index + 1) + ": ";
    auto fail = [&](const std::string& why) {
        *error = where + why;
        return false;
    };
    if (j.kind != Json::kObject) return fail("not an object");
    for (const auto& [name, v] : j.fields) {
        if (name != "key" && name != "type" && name != "value" && name != "enumType")
            return fail("unknown field \"" + name + "\"");
    }
    const Json* key = Field(j, "key");
    const Json* type = Field(j, "type");
    const Json* value = Field(j, "value");
    if (!key || !CodeFromJson(*key, &item->key)) return fail("\"key\" must be four characters");
    if (!type || type->kind != Json::kString) return fail("\"type\" must be \"long\", \"bool\" or \"enum\"");
    if (!value) return fail("no \"value\"");
    if (type->text == "long") {
        if (value->kind != Json::kNumber || !value->integral || value->number < -2147483648.0 ||
            value->number > 2147483647.0)
            return fail("a long's value must be a 32-bit integer");
        item->type = kDescTypeLong;
        item->value = int32_t(value->number);
    } else if (type->text == "bool") {
        if (value->kind != Json::kBool) return fail("a bool's value must be true or false");
        item->type = kDescTypeBool;
        item->value = value->boolean ? 1 : 0;
    } else if (type->text == "enum") {
        const Json* enumType = Field(j, "enumType");
        OSType v = 0;
        if (!enumType || !CodeFromJson(*enumType, &item->enumType)) return fail("\"enumType\" must be four characters");
        if (!CodeFromJson(*value, &v)) return fail("an enum's value must be four characters");
        item->type = kDescTypeEnum;
        item->value = int32_t(v);
    } else {
        return fail("\"type\" must be \"long\", \"bool\" or \"enum\", not \"" + type->text + "\"");
    }
    if (type->text != "enum" && Field(j, "enumType")) return fail("only an enum has an \"enumType\"");
    return true;
}

}  // namespace

bool ParseDescriptorJSON(const std::string& text, Descriptor* out, std::string* error) {
    std::string why;
    Json root;
    if (!JsonParser(text).Parse(&root, &why)) {
        if (error) *error = "not JSON: " + why;
        return false;
    }
    const Json* items = root.kind == Json::kObject ? Field(root, "items") : nullptr;
    if (!items || items->kind != Json::kArray) {
        if (error) *error = "expected an object with an \"items\" array";
        return false;
    }
    Descriptor d;
    for (size_t i = 0; i < items->items.size(); ++i) {
        DescriptorItem item;
        if (!ItemFromJson(items->items[i], i, &item, &why)) {
            if (error) *error = why;
            return false;
        }
        d.push_back(item);
    }
    *out = std::move(d);
    return true;
}

std::string DescriptorToJSON(const Descriptor& d) {
    std::string s = "{\"items\": [";
    for (size_t i = 0; i < d.size(); ++i) {
        const DescriptorItem& it = d[i];
        s += i ? ",\n  " : "\n  ";
        s += "{\"key\": " + CodeToJson(it.key) + ", \"type\": ";
        if (it.type == kDescTypeLong) {
            s += "\"long\", \"value\": " + std::to_string(it.value);
        } else if (it.type == kDescTypeBool) {
            s += std::string("\"bool\", \"value\": ") + (it.value ? "true" : "false");
        } else {
            s += "\"enum\", \"enumType\": " + CodeToJson(it.enumType) + ", \"value\": " + CodeToJson(OSType(it.value));
        }
        s += "}";
    }
    s += d.empty() ? "]}\n" : "\n]}\n";
    return s;
}

bool ReadDescriptorFile(const std::string& path, Descriptor* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string why;
    if (!ParseDescriptorJSON(text.str(), out, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool WriteDescriptorFile(const std::string& path, const Descriptor& d, std::string* error) {
    // Written aside and renamed, so a failed write leaves no half file.
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    const std::string text = DescriptorToJSON(d);
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
    }
    return ok;
}

// ---------------------------------------------------------------------------
// The handle: a tag, the item count, then four words per item.

namespace {
constexpr OSType kHandleTag = FourCC("GDsc");
}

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
    if (head[0] != kHandleTag || int64_t(size) != 8 + 16 * int64_t(head[1])) return false;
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
    std::vector<OSType> wanted;
    std::vector<bool> delivered;
    size_t next = 0;
    const DescriptorItem* current = nullptr;
};

struct DescriptorSuite::Writer {
    DescriptorSuite* suite;
    Descriptor items;
};

thread_local DescriptorSuite* DescriptorSuite::current_ = nullptr;

struct Callbacks {
    using Reader = DescriptorSuite::Reader;
    using Writer = DescriptorSuite::Writer;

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
        for (bool d : r->delivered) missing = missing || !d;
        r->suite->readers_.erase(r);
        delete r;
        return missing ? errMissingParameter : noErr;
    }
    static Boolean GetKey(PIReadDescriptor rd, DescriptorKeyID* key, DescType* type, int32_t* flags) {
        Reader* r = Known(rd);
        if (!r || r->next >= r->items.size()) return false;
        r->current = &r->items[r->next++];
        if (key) *key = r->current->key;
        if (type) *type = r->current->type;
        if (flags) *flags = 0;
        for (size_t i = 0; i < r->wanted.size(); ++i)
            if (r->wanted[i] == r->current->key) r->delivered[i] = true;
        return true;
    }
    static int16_t Get(PIReadDescriptor rd, OSType type, int32_t* value) {
        Reader* r = Known(rd);
        if (!r || !r->current) return errDescNotFound;
        if (r->current->type != type) return errWrongDataType;
        if (value) *value = r->current->value;
        return noErr;
    }
    static int16_t GetInteger(PIReadDescriptor rd, int32_t* value) { return Get(rd, kDescTypeLong, value); }
    static int16_t GetBoolean(PIReadDescriptor rd, Boolean* value) {
        int32_t v = 0;
        const int16_t e = Get(rd, kDescTypeBool, &v);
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
        if (out) *out = nullptr;
        if (!w) return paramErr;
        Handle h = DescriptorToHandle(w->items, w->suite->newHandle);
        w->suite->lastWritten_ = h;
        w->suite->writers_.erase(w);
        delete w;
        if (!h) return memFullErr;
        if (out) {
            *out = h;
        } else {
            DisposeHandle(h);
        }
        return noErr;
    }
    static int16_t Put(PIWriteDescriptor wd, DescriptorItem item) {
        Writer* w = Known(wd);
        if (!w) return paramErr;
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

DescriptorSuite::~DescriptorSuite() {
    for (Reader* r : readers_) delete r;
    for (Writer* w : writers_) delete w;
    if (current_ == this) current_ = nullptr;
}

}  // namespace fh
