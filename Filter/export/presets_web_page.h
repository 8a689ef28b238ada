// The presets web page: an HTML catalogue of a folder of the product's
// presets, one table cell per preset with its picture in a soft shadow frame
// and its name below, and a folder "web_images" beside the page holding the
// four frame pictures and one JPEG picture per preset.
//
// The page is MacRoman text with carriage returns for line ends. Names are
// shown HTML-escaped; picture files get ASCII names (anything outside
// printable ASCII, and / \ : % # ? " < > &, becomes '_', with " 2", " 3" …
// added when two presets would share a picture), so every link works in any
// browser. A preset that cannot be read gets no cell and the walk goes on;
// each preset's picture carries the keywords of that preset's own settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Filter/records.h"

// The writer's state for one page.
struct HTMLStatus {
    int32_t column;       // column of the next cell, from 1
    int32_t row;          // table row being written, from 1
    int32_t cellsPerRow;  // 5
    FSRef pictureFolder;  // "web_images" beside the page
    int16_t pageFork;
    char captionStash[10][256];
    int32_t stashCount;   // 0 … 9
    uint32_t imagesFlag;  // 0: a presets page
    uint8_t boldNames;    // kept off
    uint8_t captionRow;   // kept off

    // Pictures can go into the picture folder (it is a real folder of ours).
    bool pictureFolderUsable;
    // The picture of the cell being written: its file name without ".jpg".
    std::string cellPicture;
    // Picture names given out on this page, folded to lower case.
    std::vector<std::string> picturesGiven;
    // Files and the folder this page made, taken away again should the page
    // itself fail.
    std::vector<std::string> made;
    bool madePictureFolder;
    // The first picture that could not be written (noErr: none): a page
    // whose pictures are missing is not a page written.
    OSErr pictureError = noErr;
};

constexpr int32_t kWebCellsPerRow = 5;
constexpr int32_t kWebMostCellsPerRow = 10;
constexpr int32_t kWebPictureQuality = 80;
constexpr int32_t kWebPictureSide = 88;
// The folder of pictures beside the page.
inline constexpr const char kWebPictureFolderName[] = "web_images";

// One frame picture: its name without ".gif" and its bytes.
struct ShadowPicture {
    const char* name;
    const unsigned char* bytes;
    int32_t length;
};
extern const ShadowPicture kShadowPictures[4];

// Asks for a folder of presets, then where to save the page, writes it and
// opens it. The third argument is not used.
void BuildGenericWebPage(Globals* g, WindowRef dialog, int32_t unused);

// Writes the page into the existing file `page` for the presets in `folder`.
// 0, or the failure of opening or completing the page (nothing of the page
// is then left: the file keeps what it held, and a picture folder and
// pictures made for it are taken away again).
int16_t IterateAndWriteGeneric_presets_web_page(Globals* g, FSRef* page, FSRef* folder, int32_t imagesFlag);
int16_t IterateAndWriteAny_presets_web_page(Globals* g, FSRef* page, FSRef* folder, int32_t imagesFlag);

// The names of the folder's entries in name order (the order a Mac lists
// them in), without the Finder-information sidecars; false when the folder
// cannot be read.
bool ListFolder(const char* folder, std::vector<std::string>* names);

// A file of the folder counts as the product's preset: its Finder type is
// the product's preset type, or its name ends in "." and the product's
// extension (letters in any case).
bool IsProductPreset(const char* diskName, OSType finderType);

// Opens the page, prepares the picture folder with the frame pictures and
// writes the page's head; rows then hold cellsPerRow cells (1 to 10; the
// walk asks for 5). The open's status.
int16_t OpenAndStartWebPage(FSRef* page, FSRef* folder, HTMLStatus* status, uint32_t imagesFlag,
                            int32_t cellsPerRow = kWebCellsPerRow);
void emit_Generic_web_page_item(Globals* g, FSRef* preset, HTMLStatus* status);
void emit_empty_web_page_item(HTMLStatus* status);
void FlushTheStash(HTMLStatus* status);
// Completes the last row and closes the page: the close's status, which
// carries the first write that failed.
int16_t FinishAndCloseWebPage(HTMLStatus* status);

void StartCell(FSRef* preset, HTMLStatus* status, int32_t width, int32_t height);
void ExcreteShadowTableStart(FSRef* preset, HTMLStatus* status, int32_t width, int32_t height);
void ExcreteShadowTableEnd(FSRef* preset, HTMLStatus* status, int32_t width, int32_t height);
void ExcreteImage(HTMLStatus* status, int32_t width, int32_t height, const char* name, const char* extension,
                  unsigned char withAltText);
// The preset's picture at the mark of its open file: the preset preview as
// a JPEG of quality 80 with the host's profile, the task's keywords, the
// preset's own settings' keywords and "preset", and the EXIF record. The
// caller cuts and closes the file. noErr, or why the picture could not be
// written (kJPEGProfileTooLong: the profile needs more than 255 markers),
// which fails the page. A product may replace it (Filter/defaults).
OSErr WriteWebPagePicture(Globals* g, int16_t fork);
// Creates or replaces the file in the picture folder and writes the bytes.
void EmitOneGIF(HTMLStatus* status, const char* fileName, const unsigned char* bytes, int32_t length);

// One MacRoman character of text: the HTML specials and every byte from 128
// up as a reference the browser shows as that character.
void WriteHTMLCharacter(char c, HTMLStatus* status);
void ExcreteInteger(int32_t value, HTMLStatus* status);
void ExcreteQuotedInteger(int32_t value, HTMLStatus* status);

// The same escaping into a string, for a name given in MacRoman (macRoman
// true) or in UTF-8, shown as the dialogs show names: a byte outside valid
// UTF-8 (an overlong form among them) is its Latin-1 character, and control
// characters and bidirectional controls are left out.
std::string HTMLTextOfName(const std::string& name, bool macRoman);
// URL form: A-Z, a-z and 0-9 kept, every other byte as "%" and two
// lower-case hexadecimal digits.
std::string URLFormOfName(const std::string& name);
// The picture file's name for a preset name (without its extension): the
// name cut at its last ".", folded to ASCII as above; not yet numbered.
std::string WebPictureStem(const std::string& presetName);
