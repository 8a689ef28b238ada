// The presets web page: the walk over the folder, the page text and the
// pictures beside it.
#include "Filter/export/presets_web_page.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "platform/files/forks.h"
#include "Filter/hooks.h"
#include "Filter/export/launching.h"
#include "Filter/dialog/navigation.h"
#include "Filter/files/preset_previews.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/files/settings_files.h"
#include "platform/files/appledouble.h"
#include "platform/files/catalog.h"
#include "platform/files/macroman.h"

namespace {

// The page's lines end in CR, as every literal written into it does.
constexpr const char kCR[] = "\r";
// Picture cells and padding cells both open with this.
constexpr const char kCellStart[] = "<td align=\"center\" valign=\"top\" width=\"20%\">";
// A picture name leaves room for " 999" and ".jpg" within one path component.
constexpr size_t kPictureStemMax = 240;

// References for MacRoman 128 … 255. Null: the character's Unicode value as
// a numeric reference (the page has no name for it).
constexpr const char* kHighCharacters[128] = {
    "&Auml;",   "&Aring;",  "&Ccedil;", "&Eacute;", "&Ntilde;", "&Ouml;",   "&Uuml;",   "&aacute;",  // 128
    "&agrave;", "&acirc;",  "&auml;",   "&atilde;", "&aring;",  "&ccedil;", "&eacute;", "&egrave;",  // 136
    "&ecirc;",  "&euml;",   "&iacute;", "&igrave;", "&icirc;",  "&iuml;",   "&ntilde;", "&oacute;",  // 144
    "&ograve;", "&ocirc;",  "&ouml;",   "&otilde;", "&uacute;", "&ugrave;", "&ucirc;",  "&uuml;",    // 152
    "&#134;",   "&deg;",    "&cent;",   "&pound;",  "&sect;",   "&#149;",   "&para;",   "&szlig;",   // 160
    "&reg;",    "&copy;",   "&#153;",   "&acute;",  "&uml;",    nullptr,    "&AElig;",  "&Oslash;",  // 168
    nullptr,    "&plusmn;", nullptr,    nullptr,    "&yen;",    "&micro;",  nullptr,    nullptr,     // 176
    nullptr,    nullptr,    nullptr,    "&ordf;",   "&ordm;",   nullptr,    "&aelig;",  "&oslash;",  // 184
    "&iquest;", "&iexcl;",  "&not;",    nullptr,    "&#131;",   nullptr,    nullptr,    "&laquo;",   // 192
    "&raquo;",  "&#133;",   "&nbsp;",   "&Agrave;", "&Atilde;", "&Otilde;", "&#140;",   "&#156;",    // 200
    "&#150;",   "&#151;",   "&#147;",   "&#148;",   "&#145;",   "&#146;",   "&divide;", nullptr,     // 208
    "&yuml;",   nullptr,    nullptr,    "&euro;",   nullptr,    nullptr,    nullptr,    nullptr,     // 216
    "&#135;",   "&#183;",   nullptr,    "&#132;",   "&#137;",   "&Acirc;",  "&Ecirc;",  "&Aacute;",  // 224
    "&Euml;",   "&Egrave;", "&Iacute;", "&Icirc;",  "&Iuml;",   "&Igrave;", "&Oacute;", "&Ocirc;",   // 232
    nullptr,    "&Ograve;", "&Uacute;", "&Ucirc;",  "&Ugrave;", nullptr,    nullptr,    nullptr,     // 240
    "&#175;",   nullptr,    nullptr,    nullptr,    "&cedil;",  nullptr,    nullptr,    nullptr,     // 248
};

// The reference is decimal: 300 becomes "&#300;".
void AppendReference(std::string* out, uint32_t codePoint) { *out += "&#" + std::to_string(codePoint) + ";"; }

// The four markup characters are escaped first and other ASCII bytes are copied as they are; bytes
// 128 to 255 take the table entry at c − 128, or a numeric reference where that entry is null.
void AppendHTMLCharacter(std::string* out, uint8_t c) {
    switch (c) {
        case '"': *out += "&quot;"; return;
        case '&': *out += "&amp;"; return;
        case '<': *out += "&lt;"; return;
        case '>': *out += "&gt;"; return;
        default: break;
    }
    if (c < 128) {
        *out += char(c);
    } else if (const char* ref = kHighCharacters[c - 128]) {
        *out += ref;
    } else {
        // MacRomanToUnicode supplies the code point for a byte that the table leaves out.
        AppendReference(out, MacRomanToUnicode(c));
    }
}

// What a name label shows as nothing: control characters, and the
// bidirectional controls with which a name could be made to read as another.
bool LeftOutOfName(uint32_t cp) {
    // These are the C0 controls, DEL and the C1 controls, U+061C, U+200E and U+200F, the embedding
    // and override controls U+202A to U+202E, and the isolates U+2066 to U+2069.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The text goes into the page fork without its terminating zero, so the pieces join into one
// stream.
void Put(HTMLStatus* status, const char* text) { wrCStringWithoutNull(text, status->pageFork); }
void Put(HTMLStatus* status, const std::string& text) { wrCStringWithoutNull(text.c_str(), status->pageFork); }

std::string Lower(std::string s) {
    // The cast through uint8_t makes bytes above 127 valid tolower arguments.
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// The item's name in MacRoman where it has one, else in UTF-8 as on disk.
struct ItemName {
    std::string text;
    bool macRoman;
};

ItemName NameOf(FSRef* item) {
    char mac[256];
    // When MacRefToCString succeeds, the name is taken as MacRoman, bounded by the 256-byte
    // buffer.
    if (MacRefToCString(item, mac, sizeof mac)) return {mac, true};
    const char* slash = std::strrchr(item->path, '/');
    // Otherwise the last path component is used, or the whole path when it has no slash.
    return {slash ? slash + 1 : item->path, false};
}

std::string CutAtLastDot(std::string name) {
    // Only the last dot counts: "Sea.v2.preset" becomes "Sea.v2", a name without a dot is kept,
    // and ".preset" becomes empty.
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

bool IsRealFolder(const char* path) {
    struct stat st;
    // lstat is used, so a symbolic link to a folder does not count.
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the named file in the picture folder or takes the existing one;
// an entry there that is not a plain file is left alone.
void PictureFailed(HTMLStatus* status, OSErr e) {
    // Only the first failure is kept; noErr is turned into ioErr so that any call marks the page
    // as failed.
    if (status->pictureError == noErr) status->pictureError = e != noErr ? e : ioErr;
}

bool PictureFile(HTMLStatus* status, const char* name, FSRef* out) {
    // With no picture folder, each picture fails quietly here, because the folder's own failure
    // was already recorded.
    if (!status->pictureFolderUsable) return false;
    unsigned char existed = 0;
    if (OSErr e = RefCreateCore(&status->pictureFolder, name, out, 0, &existed, nullptr, 1); e != noErr) {
        PictureFailed(status, e);
        return false;
    }
    struct stat st;
    // RefCreateCore may have found an existing entry, so it must be checked as a regular file, not
    // a link or a folder.
    if (lstat(out->path, &st) != 0 || !S_ISREG(st.st_mode)) {
        PictureFailed(status, ioErr);
        return false;
    }
    // Only files this page created are recorded, so a rollback never deletes an older picture.
    if (!existed) status->made.push_back(out->path);
    return true;
}

// Opened without the Finder codes, which are stamped once the file is
// complete: a failed write leaves an older file's as they were.
bool OpenPicture(HTMLStatus* status, FSRef* file, int16_t* fork) {
    // On failure the error is recorded and the caller skips the write and the finish.
    const OSErr e = OpenAFileRef(file, fork, 1, kFileKindSettings);
    if (e != noErr) PictureFailed(status, e);
    return e == noErr;
}

// A picture written with nothing in it is no picture: a file made for it
// goes away again, an older one keeps its content.
void FinishPicture(HTMLStatus* status, FSRef* file, int16_t fork, OSType type) {
    int64_t written = 0;
    // The position after writing is taken as the number of bytes written.
    ForkGetPosition(fork, &written);
    // Truncating at that position drops the tail of a longer older file; with nothing written, the
    // file is left untouched.
    const OSErr cut = written > 0 ? TruncateFile(fork) : OSErr(noErr);
    const OSErr closed = VekCloseFile(fork);
    if (cut != noErr || closed != noErr) PictureFailed(status, closed != noErr ? closed : cut);
    else if (written > 0) MacApplyTypeCreator_ref(file, type, FourCC("8BIM"));
    struct stat st;
    // Removal needs this file to be the most recently made entry, still present and empty; an
    // older file, or one made earlier in the walk, is kept.
    if (written == 0 && !status->made.empty() && status->made.back() == file->path && lstat(file->path, &st) == 0 &&
        st.st_size == 0) {
        unlink(file->path);
        RemoveAppleDouble(file->path);
        status->made.pop_back();
    }
}

// The page failed: what it made for itself goes away again.
void TakeBackWhatWasMade(HTMLStatus* status) {
    // Files are removed newest first, the reverse of creation; a sidecar is removed only when its
    // file was.
    for (auto it = status->made.rbegin(); it != status->made.rend(); ++it) {
        if (unlink(it->c_str()) == 0) RemoveAppleDouble(it->c_str());
    }
    status->made.clear();
    // rmdir succeeds only on an empty folder, so a made folder that still holds other files stays.
    if (status->madePictureFolder) rmdir(status->pictureFolder.path);
}

// The next free picture name of this page for the stem.
std::string GivePictureName(HTMLStatus* status, const std::string& stem) {
    std::string name = stem;
    // Names are compared in lowercase with ".jpg": after "Sky" has been given, "sky" becomes "sky
    // 2" and then "SKY" becomes "SKY 3".
    for (int32_t n = 2; std::find(status->picturesGiven.begin(), status->picturesGiven.end(), Lower(name + ".jpg")) !=
                        status->picturesGiven.end();
         ++n)
        name = stem + " " + std::to_string(n);
    // The name is reserved before its file exists, so a later preset never reuses it, even when
    // this picture fails.
    status->picturesGiven.push_back(Lower(name + ".jpg"));
    return name;
}

void WritePresetPicture(Globals* g, HTMLStatus* status) {
    FSRef file;
    // cellPicture was set for the current cell by emit_Generic_web_page_item.
    const std::string name = status->cellPicture + ".jpg";
    if (!PictureFile(status, name.c_str(), &file)) return;
    int16_t fork = 0;
    if (!OpenPicture(status, &file, &fork)) return;
    // A picture that cannot be written fails the page: it would link to nothing.
    if (const OSErr e = WriteWebPagePicture(g, fork); e != noErr) PictureFailed(status, e);
    // This runs even after a failed write, so the fork is closed and an empty new file is removed.
    FinishPicture(status, &file, fork, FourCC("JPEG"));
}

void StashCaption(HTMLStatus* status, const char* caption) {
    // At most nine captions are kept per row and further ones are dropped; each is cut to 256
    // bytes by snprintf.
    if (status->stashCount >= 9) return;
    std::snprintf(status->captionStash[status->stashCount++], 256, "%s", caption);
}

// After a cell: the next column, or the end of the row and its spacer row.
void NextColumn(HTMLStatus* status) {
    // With cellsPerRow 5, the fifth cell makes column 6, which closes the row and starts the next
    // one at column 1.
    if (++status->column <= status->cellsPerRow) return;
    Put(status, "</tr>");
    // A spacer row of blank cells follows each picture row.
    FlushTheStash(status);
    status->column = 1;
    ++status->row;
}

void StartRowIfNeeded(HTMLStatus* status) {
    // A row opens only at column 1, and the caption count starts again with it.
    if (status->column != 1) return;
    Put(status, "<tr>");
    status->stashCount = 0;
}

// The live parameter block, put back after each preset's settings were read
// for its keywords.
class LiveWords {
public:
    explicit LiveWords(Globals* g) : g_(g) {
        // Nothing is copied unless the parameter handle and its block exist; present() then
        // answers false.
        if (g->filterRecord && g->filterRecord->parameters && *g->filterRecord->parameters) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(*g->filterRecord->parameters);
            // parameterBlockBytes bytes are copied from the start of the block.
            words_.assign(p, p + kProduct.parameterBlockBytes);
        }
    }
    // The destructor restores too, so every exit path leaves the live settings in place.
    ~LiveWords() { PutBack(); }
    void PutBack() {
        // The block is restored only if it still exists; the handle is dereferenced afresh on each
        // call.
        if (!words_.empty() && g_->filterRecord && g_->filterRecord->parameters && *g_->filterRecord->parameters)
            std::memcpy(*g_->filterRecord->parameters, words_.data(), words_.size());
    }
    bool present() const { return !words_.empty(); }

private:
    Globals* g_;
    std::vector<uint8_t> words_;
};

}  // namespace

// The files of the folder in name order (the order a Mac lists them in),
// without the Finder-information sidecars.
bool ListFolder(const char* folder, std::vector<std::string>* names) {
    // The answer is false only when the folder cannot be opened; names are appended to whatever
    // the vector already holds.
    DIR* d = opendir(folder);
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        // Any name beginning with "._" is treated as a sidecar, whatever it holds.
        if (n == "." || n == ".." || n.rfind("._", 0) == 0) continue;
        names->push_back(n);
    }
    closedir(d);
    // std::sort orders by byte value, so uppercase names come before lowercase ones.
    std::sort(names->begin(), names->end());
    return true;
}

// ---------------------------------------------------------------------------
// Names.

std::string HTMLTextOfName(const std::string& name, bool macRoman) {
    std::string out;
    // MacRoman names are handled byte by byte, each byte judged by its Unicode value.
    if (macRoman) {
        for (char c : name)
            if (!LeftOutOfName(MacRomanToUnicode(uint8_t(c)))) AppendHTMLCharacter(&out, uint8_t(c));
        return out;
    }
    for (size_t at = 0; at < name.size();) {
        // NextShownCharacter moves at past one character.
        const uint32_t cp = NextShownCharacter(name.data(), name.size(), &at);
        if (LeftOutOfName(cp)) continue;
        // Non-ASCII code points become numeric references, so no raw UTF-8 bytes reach a page
        // declared ISO-8859-1.
        if (cp < 128) AppendHTMLCharacter(&out, uint8_t(cp));
        else AppendReference(&out, cp);
    }
    return out;
}

std::string URLFormOfName(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (char ch : name) {
        const uint8_t c = uint8_t(ch);
        // Only ASCII letters and digits pass; every other byte, including spaces and each UTF-8
        // byte, is percent-encoded in lowercase hex: "a b" becomes "a%20b" and UTF-8 "é" becomes
        // "%c3%a9".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string WebPictureStem(const std::string& presetName) {
    // The extension is cut first and the length cap applied after it.
    std::string stem = CutAtLastDot(presetName);
    if (stem.size() > kPictureStemMax) stem.resize(kPictureStemMax);
    for (char& ch : stem) {
        const uint8_t c = uint8_t(ch);
        // Every control, non-ASCII or listed byte becomes '_', so the stem is plain printable
        // ASCII: "Sky/Sea.preset" gives "Sky_Sea".
        if (c < 32 || c > 126 || std::strchr("/\\:%#?\"<>&", c)) ch = '_';
    }
    return stem;
}

bool IsProductPreset(const char* diskName, OSType finderType) {
    // A non-empty settings extension gets its leading dot; otherwise an empty extension is passed
    // on.
    const std::string ext = kProduct.settingsExtension && *kProduct.settingsExtension
                                ? std::string(".") + kProduct.settingsExtension
                                : std::string();
    // A null disk name is passed as empty.
    return MacFileKindMatches(diskName ? diskName : "", finderType, ext.c_str(), kProduct.presetType) != 0;
}

// ---------------------------------------------------------------------------
// The page text.

void WriteHTMLCharacter(char c, HTMLStatus* status) {
    std::string out;
    // A single byte is escaped by the same rules as names; bytes above 127 go through the MacRoman
    // table.
    AppendHTMLCharacter(&out, uint8_t(c));
    Put(status, out);
}

void ExcreteInteger(int32_t value, HTMLStatus* status) { Put(status, std::to_string(value)); }

void ExcreteQuotedInteger(int32_t value, HTMLStatus* status) {
    // Attribute values are written quoted, so 106 becomes "106".
    Put(status, "\"" + std::to_string(value) + "\"");
}

void ExcreteImage(HTMLStatus* status, int32_t width, int32_t height, const char* name, const char* extension,
                  unsigned char withAltText) {
    // The src uses the URL form of the name and the alt text uses its HTML form; both name the
    // same file in the picture folder.
    Put(status, "<img src=\"");
    Put(status, kWebPictureFolderName);
    Put(status, "/");
    Put(status, URLFormOfName(name));
    Put(status, extension);
    Put(status, "\"");
    if (withAltText) {
        Put(status, " alt=\"");
        // The alt text reads the name as MacRoman.
        Put(status, HTMLTextOfName(name, true));
        Put(status, extension);
        Put(status, "\"");
    }
    Put(status, " width=");
    ExcreteQuotedInteger(width, status);
    Put(status, " height=");
    ExcreteQuotedInteger(height, status);
    Put(status, " border=\"0\">");
}

void ExcreteShadowTableStart(FSRef*, HTMLStatus* status, int32_t width, int32_t height) {
    Put(status, "<table id=\"Table_01\" width=");
    // The shadow frame adds 3 pixels left and right, 2 above and 5 below, so a 100 by 100 picture
    // gives a table 106 wide and 107 high.
    ExcreteQuotedInteger(width + 6, status);
    Put(status, " border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=");
    ExcreteQuotedInteger(height + 7, status);
    Put(status, ">");
    Put(status, kCR);
    Put(status, "<tr>\r<td colspan=\"3\">");
    // The top strip spans all three columns at the framed width.
    ExcreteImage(status, width + 6, 2, "top", ".gif", 0);
    Put(status, "</td>\r</tr>\r");
    Put(status, "<tr>\r<td>");
    ExcreteImage(status, 3, height, "left", ".gif", 0);
    // The left strip comes next, then the cell the picture goes into.
    Put(status, "</td>\r<td>");
}

void ExcreteShadowTableEnd(FSRef*, HTMLStatus* status, int32_t width, int32_t height) {
    Put(status, "</td>\r<td>");
    // The right strip closes the picture's row, and the bottom strip spans all three columns.
    ExcreteImage(status, 3, height, "right", ".gif", 0);
    Put(status, "</td>\r</tr>\r");
    Put(status, "<tr>\r<td colspan=\"3\">");
    ExcreteImage(status, width + 6, 5, "bottom", ".gif", 0);
    Put(status, "</td>\r</tr>\r</table>\r");
}

void StartCell(FSRef* preset, HTMLStatus* status, int32_t width, int32_t height) {
    Put(status, kCellStart);
    Put(status, kCR);
    ExcreteShadowTableStart(preset, status, width, height);
    // The picture link is written before the file exists; if that picture then fails, the whole
    // page fails.
    ExcreteImage(status, width, height, status->cellPicture.c_str(), ".jpg", 1);
    ExcreteShadowTableEnd(preset, status, width, height);
    Put(status, "<div align=\"center\">\r<br><font  size=\"3\" face=\"Gill Sans,Verdana,Helvetica,Arial\">");
    const ItemName name = NameOf(preset);
    if (status->boldNames) Put(status, "<b>");
    // The label drops the extension and keeps the name's own encoding.
    Put(status, HTMLTextOfName(CutAtLastDot(name.text), name.macRoman));
    if (status->boldNames) Put(status, "</b>");
    Put(status, "</font></div></td>\r\r");
}

// The shadow strips go through the same create, write and finish steps as the preset pictures.
void EmitOneGIF(HTMLStatus* status, const char* fileName, const unsigned char* bytes, int32_t length) {
    FSRef file;
    if (!PictureFile(status, fileName, &file)) return;
    int16_t fork = 0;
    if (!OpenPicture(status, &file, &fork)) return;
    if (OSErr e = ForkWrite(fork, length, bytes); e != noErr) PictureFailed(status, e);
    FinishPicture(status, &file, fork, FourCC("GIFf"));
}

void FlushTheStash(HTMLStatus* status) {
    Put(status, kCR);
    Put(status, "<tr>");
    // One blank cell per column keeps the spacer row as wide as the picture rows.
    for (int32_t k = 0; k < status->cellsPerRow; ++k)
        Put(status, "<td align=\"center\" valign=\"top\" width=\"20%\"><p>&nbsp;</p></td>");
    Put(status, "</tr>");
}

void emit_empty_web_page_item(HTMLStatus* status) {
    StartRowIfNeeded(status);
    Put(status, kCellStart);
    // This empty cell fills a column of the last row.
    Put(status, "<p></p>\r<div align=\"center\">\r<p><font face=\"Hoefler Text,Times New Roman,Georgia,Times\"><b>");
    Put(status, "</b></font></p>\r</div>\r</td>\r\r");
    StashCaption(status, " ");
    StashCaption(status, " ");
    NextColumn(status);
}

void emit_Generic_web_page_item(Globals* g, FSRef* preset, HTMLStatus* status) {
    StartRowIfNeeded(status);
    // The picture name comes from the disk name, so presets whose stems clash get numbered picture
    // names.
    status->cellPicture = GivePictureName(status, WebPictureStem(NameOf(preset).text));
    StartCell(preset, status, kWebPictureSide, kWebPictureSide);
    StashCaption(status, " ");
    StashCaption(status, " ");
    // The cell's HTML is written before the picture, which is made from the preview that the
    // settings read left in place.
    WritePresetPicture(g, status);
    NextColumn(status);
}

int16_t OpenAndStartWebPage(FSRef* page, FSRef* folder, HTMLStatus* status, uint32_t imagesFlag,
                            int32_t cellsPerRow) {
    // The page first: when it cannot be written, nothing else is made.
    if (OSErr e = OpenAFileRef(page, &status->pageFork, 1, kFileKindSettings); e != noErr) return e;
    FSRef parent;
    status->pictureFolderUsable = false;
    status->madePictureFolder = false;
    if (GetParentDirectory(page, &parent) == noErr) {
        std::string where = std::string(parent.path) + "/" + kWebPictureFolderName;
        // The check comes before the create, so madePictureFolder is true only when this call made
        // the folder, and only such a folder is removed on failure.
        const bool existed = IsRealFolder(where.c_str());
        // VekDirCreate may also give back an existing entry; the second check makes sure it is a
        // real folder.
        if (VekDirCreate(&parent, kWebPictureFolderName, &status->pictureFolder) == noErr &&
            IsRealFolder(status->pictureFolder.path)) {
            status->pictureFolderUsable = true;
            status->madePictureFolder = !existed;
        }
    }
    // A missing picture folder marks the page failed from the start; the page is still written to
    // the end and then discarded.
    if (!status->pictureFolderUsable) PictureFailed(status, ioErr);
    // The shadow strips are written before any preset picture.
    for (const ShadowPicture& s : kShadowPictures)
        EmitOneGIF(status, (std::string(s.name) + ".gif").c_str(), s.bytes, s.length);

    status->column = 1;
    status->row = 1;
    // The count is clamped to 1 through kWebMostCellsPerRow, so 0 gives 1.
    status->cellsPerRow = std::clamp(cellsPerRow, int32_t(1), kWebMostCellsPerRow);
    status->imagesFlag = imagesFlag;
    status->stashCount = 0;
    status->boldNames = 0;
    status->captionRow = 0;

    const std::string product = kProduct.name ? kProduct.name : "";
    Put(status, "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\r");
    Put(status, "<html>\r<head>\r");
    // Non-ASCII text reaches the page only as references, so the declared charset does not have to
    // cover names.
    Put(status, "<meta http-equiv=\"content-type\" content=\"text/html;charset=ISO-8859-1\">\r");
    Put(status, "<meta name=\"generator\" content=\"Tallowick " + product + "\">");
    Put(status, "<title>" + product + " presets</title>\r</head>\r\r");
    Put(status, "<body bgcolor=\"#ffffff\">\r<p><br>\r\r");
    Put(status, "<font size=\"4\" face=\"Gill Sans,Verdana,Helvetica,Arial,Geneva\"><b>" + product + " presets from ");
    const ItemName name = NameOf(folder);
    Put(status, HTMLTextOfName(name.text, name.macRoman));
    Put(status, "<br>\r</b></font></p>");
    Put(status, "<table width=\"100%\" border=\"0\" cellspacing=\"12\" cellpadding=\"0\" align=\"center\">");
    return noErr;
}

int16_t FinishAndCloseWebPage(HTMLStatus* status) {
    // A partly filled last row is padded: with 5 per row at column 3, empty cells fill columns 3,
    // 4 and 5, and the fifth one's NextColumn advances row, which ends the loop.
    if (status->column > 1) {
        const int32_t row = status->row;
        while (status->row == row) emit_empty_web_page_item(status);
    }
    // The closing tags are written even for a page that is about to be discarded.
    Put(status, "</table><br>\r</body></html>");
    // Without all its pictures the page is not put in place.
    if (status->pictureError != noErr) return ForkDiscard(status->pageFork, status->pictureError);
    // This is reached only when every picture succeeded; truncation drops the tail of a longer
    // older page at the same path.
    const OSErr cut = TruncateFile(status->pageFork);
    const OSErr closed = VekCloseFile(status->pageFork);
    // A close failure takes precedence over a truncation failure.
    return closed != noErr ? closed : cut;
}

int16_t IterateAndWriteGeneric_presets_web_page(Globals* g, FSRef* page, FSRef* folder, int32_t imagesFlag) {
    // The generic walk is the same walk, with nothing added.
    return IterateAndWriteAny_presets_web_page(g, page, folder, imagesFlag);
}

int16_t IterateAndWriteAny_presets_web_page(Globals* g, FSRef* page, FSRef* folder, int32_t imagesFlag) {
    if (!g || !page || !folder) return kFileParamErr;
    // A folder that cannot be listed gives no page, never an empty one.
    std::vector<std::string> names;
    // The errno left by the failed opendir becomes the answer.
    if (!ListFolder(folder->path, &names)) return OSErrFromErrno(errno);
    HTMLStatus status{};
    // The row width comes from kWebCellsPerRow and is clamped when the page starts.
    if (OSErr e = OpenAndStartWebPage(page, folder, &status, uint32_t(imagesFlag), kWebCellsPerRow); e != noErr) return e;

    // Without a preview buffer of the dialog's, the walk brings its own.
    std::vector<uint8_t> ownPicture;
    // The dialog's buffer, or null, is remembered so it can be put back after the walk.
    uint8_t* const dialogPicture = g->presetPreview;
    if (!dialogPicture) {
        // ownPicture lives until the function returns, and presetPreview is restored before then,
        // so the pointer never outlives the buffer.
        ownPicture.assign(size_t(PresetPreviewBytes()), 0);
        g->presetPreview = ownPicture.data();
    }
    // The live block is saved before the walk, so each preset's read can be undone.
    LiveWords live(g);
    for (const std::string& n : names) {
        FSRef item;
        const std::string path = std::string(folder->path) + "/" + n;
        // A path too long for an FSRef is skipped rather than cut.
        if (path.size() >= sizeof item.path) continue;
        std::memcpy(item.path, path.c_str(), path.size() + 1);
        struct stat st;
        // Only regular files are considered; lstat rules out links and folders.
        if (lstat(item.path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        FSCatalogInfo catalog{};
        FileInfo info{};
        GetCatalogInfo(item.path, &catalog);
        CatalogInfo_to_FileInfo(&catalog, &info);
        // A preset is judged by the disk name's extension and the catalog's Finder type.
        if (!IsProductPreset(n.c_str(), info.fileType)) continue;
        // The whole settings, so the picture gets this preset's keywords;
        // the live settings come back after each.
        Build_blank_preview(g);
        unsigned char found = 0;
        // The whole settings are read only when the live block was saved and can be restored;
        // otherwise only the picture is read.
        const OSErr read = live.present() ? ReadSettingsFileSwitchably_ref(g, &item, 0, kReadSettingsAndPicture, &found)
                                          : ReadSettingsFileSwitchably_ref(g, &item, 0, kReadPictureOnly, &found);
        // A preset that cannot be read (damaged, cut short, empty) is left
        // out; one without a picture (an older version, an empty picture
        // block) shows the blank preview.
        if (read == noErr) emit_Generic_web_page_item(g, &item, &status);
        // The live settings are restored after every preset, whether it was read or not.
        live.PutBack();
    }
    const int16_t result = FinishAndCloseWebPage(&status);
    // A failed page removes every picture file, and the picture folder if this page made it; on
    // success the page gets its type and creator codes.
    if (result != noErr) TakeBackWhatWasMade(&status);
    else MacApplyTypeCreator_ref(page, FourCC("TEXT"), FourCC("sfri"));
    // This is restored before ownPicture goes out of scope.
    g->presetPreview = dialogPicture;
    SetArrowCursor();
    return result;
}

// ---------------------------------------------------------------------------
// The web-page button.

void BuildGenericWebPage(Globals* g, WindowRef dialog, int32_t) {
    if (!g) return;
    const std::string product = kProduct.name ? kProduct.name : "";
    FSRef folder;
    const std::string prompt = "Choose a folder of " + product + " presets";
    // Nothing more happens when choosing the folder is cancelled or fails.
    if (PromptForFolder(g, &folder, dialog, prompt.c_str()) != noErr) return;
    const std::string pageName = product + " presets.html";
    // The name offered is the product name followed by " presets.html"; the walk itself is not
    // started here.
    PromptSaveWithNav(g, FourCC("TEXT"), FourCC("sfri"), kSaveKindWebPage, pageName.c_str(), &folder, dialog);
}
