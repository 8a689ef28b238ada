// Drawing: windows into their ARGB ports with cairo, the standard controls in
// a flat look, a little of Core Graphics, icons from PNG files, pictures and
// PNG screenshots.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/files/regular_file.h"
#include "platform/mac/picture.h"
#include "platform/ui/internal.h"

namespace {

// Count of icons made by RegisterIconRefFromPNG and not yet freed by ReleaseIconRef;
// CountLiveIcons reports it.
int32_t gLiveIcons = 0;

// An opaque colour as three channels from 0 to 1, the range cairo takes; alpha is passed to Set
// separately.
struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0.925, 0.925, 0.925};
constexpr Colour kText{0.11, 0.11, 0.11};
constexpr Colour kFaint{0.58, 0.58, 0.58};
constexpr Colour kBorder{0.66, 0.66, 0.66};
constexpr Colour kAccent{0.19, 0.45, 0.84};
constexpr Colour kWhite{1, 1, 1};

void Set(cairo_t* cr, Colour c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Width and height from the control's frame; the drawing code below works in the control's own
// coordinates, top-left at 0,0, after DrawTree has translated there.
double W(ControlRef c) { return c->frame.right - c->frame.left; }
double H(ControlRef c) { return c->frame.bottom - c->frame.top; }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is clamped to half the smaller side, so a rect 10 high asked for radius 6 gets 5
    // and becomes a pill with no straight vertical sides.
    r = std::min({r, w / 2, h / 2});
    // new_sub_path keeps the first arc from joining a line to whatever point the path held before;
    // the four quarter arcs go round clockwise (cairo's y grows down) from the top-right corner.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Text centred vertically in [y, y + h], placed by alignment within [x, x + w].
void Label(cairo_t* cr, const std::string& raw, double x, double y, double w, double h, int align, Colour colour,
           double size, bool bold) {
    // cairo's text calls take UTF-8 only, hence ValidUTF8 first. align 0 is left, 1 centred, 2
    // right; any other value acts as left.
    const std::string s = ValidUTF8(raw);
    SetUITextFont(cr, size, bold);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, s.c_str(), &te);
    double tx = x;
    if (align == 1) tx = x + (w - te.x_advance) / 2;
    if (align == 2) tx = x + w - te.x_advance;
    // The baseline is placed so the ascent-to-descent box is centred: with h 20, ascent 10 and
    // descent 3, ty is y + 13.5, rounded to y + 14 at move_to; whole-pixel origins keep glyphs
    // from blurring.
    const double ty = y + (h + fe.ascent - fe.descent) / 2;
    Set(cr, colour);
    cairo_move_to(cr, std::round(tx), std::round(ty));
    cairo_show_text(cr, s.c_str());
}

}  // namespace

// Splits text at '\n' into paragraphs, then fills each line greedily, word by word, while its
// measured width stays within width. Runs of spaces collapse to one, and a word wider than width
// is kept whole on its own line, not broken. Measurement uses whatever font cr holds, so
// SetUITextFont must come first. Empty text yields no lines.
std::vector<std::string> WrapText(cairo_t* cr, const std::string& text, double width) {
    std::vector<std::string> lines;
    std::stringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph, '\n')) {
        std::stringstream words(paragraph);
        std::string word, line;
        while (words >> word) {
            const std::string tryLine = line.empty() ? word : line + " " + word;
            cairo_text_extents_t te;
            cairo_text_extents(cr, ValidUTF8(tryLine).c_str(), &te);
            // The !line.empty() test lets the first word of a line through even when it alone is
            // too wide, so every word is placed and the loop moves on.
            if (te.x_advance > width && !line.empty()) {
                lines.push_back(line);
                line = word;
            } else {
                line = tryLine;
            }
        }
        // Pushed even when empty, so a blank line between paragraphs keeps its height.
        lines.push_back(line);
    }
    return lines;
}

// Returns text unchanged when it fits, else the longest head, marker string and tail that fit in
// width. It measures with the current font and without ValidUTF8, so the callers here set the font
// and pass validated text.
std::string ElideMiddle(cairo_t* cr, const std::string& text, double width) {
    auto fits = [&](const std::string& s) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, s.c_str(), &te);
        return te.x_advance <= width;
    };
    if (fits(text)) return text;
    // Character starts, so that no character is cut in half.
    std::vector<size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx; every other byte begins a character, so
    // starts holds one index per character.
    for (size_t i = 0; i < text.size(); ++i)
        if ((uint8_t(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    const size_t n = starts.size();
    // kept(keep) keeps keep characters split between the two ends, the tail getting the extra one:
    // keep 5 gives tail 3 and head 2; keep 0 gives the marker alone.
    auto kept = [&](size_t keep) {
        const size_t tail = (keep + 1) / 2, head = keep - tail;
        return text.substr(0, head < n ? starts[head] : text.size()) + "\xE2\x80\xA6" +
               text.substr(tail > 0 ? starts[n - tail] : text.size());
    };
    // The most characters kept that fit, the end taking the odd one.
    size_t lo = 0, hi = n > 0 ? n - 1 : 0;
    // Binary search for keep from 0 to n - 1, since all n characters are already known not to fit.
    // mid rounds up so lo always advances and the loop ends. If even the marker alone is too wide,
    // lo stays 0 and the marker is returned anyway.
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(kept(mid))) lo = mid;
        else hi = mid - 1;
    }
    return kept(lo);
}

// Draws one list row: a selected row is filled in accent when active and in grey when not, and its
// text turns white; the title keeps its start and end when too wide.
void DrawListRow(ControlRef c, cairo_t* cr, bool selected) {
    const bool active = IsControlActive(c) && IsControlEnabled(c);
    const double w = W(c), h = H(c), pad = 6;
    if (selected) {
        cairo_rectangle(cr, 0, 0, w, h);
        Set(cr, active ? kAccent : kFaint);
        cairo_fill(cr);
    }
    // The font must be set before ElideMiddle, which measures with the context's current font;
    // Label then sets the same font again.
    SetUITextFont(cr, c->textSize, c->bold);
    const std::string shown = ElideMiddle(cr, ValidUTF8(c->title), w - 2 * pad);
    Label(cr, shown, pad, 0, w - 2 * pad, h, 0, selected ? kWhite : active ? kText : kFaint, c->textSize, c->bold);
}

namespace {

// Static text: words wrapped within the width, from the top.
void Paragraph(cairo_t* cr, ControlRef c, Colour colour) {
    SetUITextFont(cr, c->textSize, c->bold);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // lineHeight rounds 1.3 times the size up to whole pixels: size 12 gives 15.6, so 16.
    const double width = W(c), lineHeight = std::ceil(c->textSize * 1.3);
    const std::string text = ValidUTF8(c->text);
    // A text of one line's height (a file's name under the preview) that is
    // too wide keeps its start and its end, as the file dialogs show names.
    if (H(c) < 2 * lineHeight && text.find('\n') == std::string::npos) {
        // Example: size 12 gives lineHeight 16, so a control 30 high with no newline is elided
        // onto this one line, while one 40 high wraps below.
        Label(cr, ElideMiddle(cr, text, width), 0, 0, width, lineHeight, c->align, colour, c->textSize, c->bold);
        return;
    }
    // Lines that run past the control's height are still drawn; DrawTree's clip cuts them off at
    // the frame.
    const std::vector<std::string> lines = WrapText(cr, text, width);
    double y = 0;
    for (const std::string& line : lines) {
        Label(cr, line, 0, y, width, lineHeight, c->align, colour, c->textSize, c->bold);
        y += lineHeight;
    }
}

// Builds a new image surface from the picture's 16-bit-per-channel pixels; the caller owns it and
// must destroy it. A null handle or null master pointer gives nullptr.
cairo_surface_t* PictureSurface(PicHandle picture) {
    if (!picture || !*picture) return nullptr;
    const OpaquePicture& p = **picture;
    // Each side is at least one pixel, so a picture with no width or height still yields a
    // surface; the loops then write nothing.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(p.width, 1), std::max(p.height, 1));
    auto* px = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    // Stride is in bytes and may exceed width * 4, so rows are addressed by stride / 4 words.
    const int32_t stride = cairo_image_surface_get_stride(s) / 4;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const RGBColor& c = p.pixels[int64_t(y) * p.width + x];
            // Each 16-bit channel keeps its high byte: 0xFFFF becomes 0xFF, 0x8000 becomes 0x80.
            // RGB24 ignores the top byte, so the 0xFF000000 there is padding only.
            px[int64_t(y) * stride + x] = 0xFF000000u | (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) |
                                          uint32_t(c.blue >> 8);
        }
    // Needed after writing through the data pointer so cairo treats those pixels as changed.
    cairo_surface_mark_dirty(s);
    return s;
}

// Paints a surface scaled to fit r, centred.
void PaintFitted(cairo_t* cr, cairo_surface_t* s, double x, double y, double w, double h, double alpha) {
    const double sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
    if (sw <= 0 || sh <= 0) return;
    // The smaller ratio keeps the aspect: a 64x32 surface put into 32x32 gets k 0.5, is drawn
    // 32x16 and moved down 8 to centre it. Small surfaces are scaled up the same way.
    const double k = std::min(w / sw, h / sh);
    // save and restore keep the transform, the source and its filter from leaking into later
    // drawing on cr.
    cairo_save(cr);
    cairo_translate(cr, x + (w - sw * k) / 2, y + (h - sh * k) / 2);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// A button's icon, with its title beside it when both fit across the
// button; else the icon alone, centred. Whole-point places, so the icon's
// pixels are not smeared.
void IconAndLabel(CGContextRef cg, IconRef icon, const std::string& title, double x, double y, double w, double h,
                  int32_t transform, Colour text, double size, bool bold) {
    const double pad = 3, gap = 5;
    // The icon side is at most 32, leaves 3 on each side and is floored to whole pixels: a button
    // 120 by 30 gets 24. With no icon or no room nothing is drawn, the title included.
    const double side = std::floor(std::min({32.0, w - 2 * pad, h - 2 * pad}));
    if (!icon || side <= 0) return;
    double iconX = x + std::round((w - side) / 2);
    if (!title.empty()) {
        SetUITextFont(cg->cr, size, bold);
        cairo_text_extents_t te;
        cairo_text_extents(cg->cr, ValidUTF8(title).c_str(), &te);
        // The text width is rounded up so the placed label covers all its glyphs.
        const double total = side + gap + std::ceil(te.x_advance);
        // Example, w 120, side 24, a title 50 wide: total 79 is within 110, so the pair starts at
        // round(20.5) = 21 and the title at 50. A title too wide is left out and the icon stays
        // centred at 48.
        if (total <= w - 2 * pad - 4) {
            iconX = x + std::round((w - total) / 2);
            Label(cg->cr, title, iconX + side + gap, y, std::ceil(te.x_advance), h, 0, text, size, bold);
        }
    }
    const CGRect r{{float(iconX), float(y + std::round((h - side) / 2))}, {float(side), float(side)}};
    PlotIconRefInContext(cg, &r, kAlignAbsoluteCenter, transform, nullptr, 0, icon);
}

// Only icon content yields an icon; any other content gives nullptr, which callers take as no
// icon.
IconRef ContentIcon(ControlRef c) {
    return c->content.contentType == kControlContentIconRef ? c->content.u.iconRef : nullptr;
}

int32_t IconTransform(ControlRef c, bool active) {
    // Inactive wins over pressed: a disabled button that is hilited still gets the disabled
    // transform.
    return !active ? kTransformDisabled : c->hilite ? kTransformSelected : kTransformNone;
}

// The returned surface belongs to the cache and lives for the rest of the run; callers must not
// destroy it.
cairo_surface_t* IconForResourceID(ControlRef c) {
    // Icons by resource id come from the window's bundle, as <id>.png.
    if (!c->window || c->window->bundleFolder.empty() || c->iconResourceID == 0) return nullptr;
    // A function-local static: one cache for all windows, keyed by full path, so the same id in
    // two bundles maps to two files.
    static std::map<std::string, cairo_surface_t*> cache;
    const std::string path =
        c->window->bundleFolder + "/Resources/" + std::to_string(c->iconResourceID) + ".png";
    auto it = cache.find(path);
    if (it != cache.end()) return it->second;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        s = nullptr;
    }
    // A failed load is cached as nullptr too, so a missing or bad file is opened once rather than
    // on every redraw.
    cache[path] = s;
    return s;
}

// Fills then strokes one rounded path; the 0.5 insets put the 1-pixel border on pixel centres so
// it is not smeared over two rows. Pressed darkens the fill, and the default button, while active,
// is filled in accent.
void DrawButtonFace(cairo_t* cr, ControlRef c, bool isDefault, bool active, double radius) {
    const double w = W(c), h = H(c);
    const bool pressed = c->hilite != 0;
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    if (isDefault && active)
        Set(cr, pressed ? Colour{0.13, 0.34, 0.68} : kAccent);
    else
        Set(cr, pressed ? Colour{0.82, 0.82, 0.82} : active ? kWhite : Colour{0.96, 0.96, 0.96});
    cairo_fill_preserve(cr);
    Set(cr, isDefault && active ? Colour{0.13, 0.34, 0.68} : kBorder);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void DrawSlider(cairo_t* cr, ControlRef c, bool active) {
    // y sits half a pixel off so the thumb's 1-pixel stroke lands on pixel centres.
    const double w = W(c), h = H(c), inset = 8, y = std::round(h / 2) + 0.5;
    const double range = double(c->maximum) - c->minimum;
    // An empty or inverted range puts the thumb at the left. Example: minimum 0, maximum 100,
    // value 25, width 116 give f 0.25 and x = 8 + 0.25 * 100 = 33.
    const double f = range > 0 ? (double(c->value) - c->minimum) / range : 0;
    const double x = inset + f * (w - 2 * inset);
    // Track first, then the filled part up to the thumb, then the thumb last so it covers both.
    RoundedRect(cr, inset, y - 2, w - 2 * inset, 4, 2);
    Set(cr, Colour{0.80, 0.80, 0.80});
    cairo_fill(cr);
    RoundedRect(cr, inset, y - 2, x - inset, 4, 2);
    Set(cr, active ? kAccent : kFaint);
    cairo_fill(cr);
    cairo_arc(cr, x, y, 6.5, 0, 2 * M_PI);
    Set(cr, c->hilite ? Colour{0.88, 0.88, 0.88} : kWhite);
    cairo_fill_preserve(cr);
    Set(cr, kBorder);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

// Every text measurement in this file depends on the font set here on cr, so it must run before
// cairo_text_extents or ElideMiddle.
void SetUITextFont(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Paints a control of a standard type into cg in the control's own coordinates, then its focus
// ring. A control counts as active only when both active and enabled; otherwise its text and
// accents turn faint grey.
void DrawStandardControl(ControlRef c, CGContextRef cg) {
    cairo_t* cr = cg->cr;
    const bool active = IsControlActive(c) && IsControlEnabled(c);
    const Colour text = active ? kText : kFaint;
    const double w = W(c), h = H(c);
    switch (c->type) {
        case kPushButtonControl: {
            // The window's defaultButton decides the blue fill; a button with no window is never
            // the default.
            const bool isDefault = c->window && c->window->defaultButton == c;
            DrawButtonFace(cr, c, isDefault, active, 5);
            const Colour ink = isDefault && active ? kWhite : text;
            if (IconRef icon = ContentIcon(c))
                IconAndLabel(cg, icon, c->title, 0, 0, w, h, IconTransform(c, active), ink, c->textSize, c->bold);
            else
                Label(cr, c->title, 0, 0, w, h, 1, ink, c->textSize, c->bold);
            break;
        }
        case kBevelButtonControl: {
            DrawButtonFace(cr, c, false, active, 3);
            const double pad = 3;
            if (IconRef icon = ContentIcon(c)) {
                IconAndLabel(cg, icon, c->title, 0, 0, w, h, IconTransform(c, active), text, c->textSize, c->bold);
            } else if (c->content.contentType == kControlContentPictHandle && c->content.u.picture) {
                // The picture is fitted within an inset of 3 on every side.
                const CGRect r{{float(pad), float(pad)}, {float(w - 2 * pad), float(h - 2 * pad)}};
                DrawPictureInContext(cg, &r, c->content.u.picture);
            } else {
                Label(cr, c->title, 0, 0, w, h, 1, text, c->textSize, c->bold);
            }
            break;
        }
        case kIconButtonControl: {
            // With artwork, the icon is fitted to the whole frame, at half alpha when inactive.
            if (cairo_surface_t* icon = IconForResourceID(c)) {
                PaintFitted(cr, icon, 0, 0, w, h, active ? 1 : 0.5);
                break;
            }
            // No artwork: a flat dot, filled once it holds something.
            const double r = std::min(w, h) / 2 - 1;
            cairo_arc(cr, w / 2, h / 2, r, 0, 2 * M_PI);
            const int16_t id = c->iconResourceID;
            // The id picks the dot's look: 471, 472, 474 and 475 are filled, 472 and 475 in accent
            // and the other two in grey; any other id gives a white dot.
            const bool full = id == 471 || id == 472 || id == 474 || id == 475;
            const bool current = id == 472 || id == 475;
            Set(cr, current ? kAccent : full ? Colour{0.55, 0.55, 0.55} : kWhite);
            cairo_fill_preserve(cr);
            Set(cr, kBorder);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // A dot kept for this run only has a hollow centre.
            if (id == 474 || id == 475) {
                cairo_arc(cr, w / 2, h / 2, r / 2.5, 0, 2 * M_PI);
                Set(cr, kWhite);
                cairo_fill(cr);
            }
            break;
        }
        case kCheckBoxControl: {
            // A 14-pixel box centred vertically, its top on a whole pixel.
            const double box = 14, y = std::round((h - box) / 2);
            RoundedRect(cr, 0.5, y + 0.5, box - 1, box - 1, 3);
            Set(cr, c->value ? (active ? kAccent : kFaint) : kWhite);
            cairo_fill_preserve(cr);
            Set(cr, c->value ? (active ? kAccent : kFaint) : kBorder);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            if (c->value) {
                // The check is two white strokes 2 pixels wide over the filled box.
                cairo_move_to(cr, 3.5, y + 7.5);
                cairo_line_to(cr, 6, y + 10.5);
                cairo_line_to(cr, 10.5, y + 3.5);
                Set(cr, kWhite);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
            }
            // The title starts 6 past the box, whatever the box's state.
            Label(cr, c->title, box + 6, 0, w - box - 6, h, 0, text, c->textSize, c->bold);
            break;
        }
        case kSliderControl: DrawSlider(cr, c, active); break;
        case kEditTextControl: DrawEditField(c, cr, active); break;
        case kStaticTextControl: Paragraph(cr, c, text); break;
        case kPopupButtonControl: {
            DrawButtonFace(cr, c, false, active, 5);
            // GetPopupEntry maps the value to the entry's text; when it gives null, the control's
            // title is shown instead.
            const char* entry = GetPopupEntry(c, c->value);
            // The chosen entry's icon, when it has one, goes before its text.
            const auto icon = c->menu.icons.find(int16_t(c->value));
            // The icon side is the height less 3 above and below, never negative.
            const double side = icon == c->menu.icons.end() ? 0 : std::max(0.0, h - 6);
            if (side > 0) {
                const CGRect r{{6, 3}, {float(side), float(side)}};
                PlotIconRefInContext(cg, &r, kAlignAbsoluteCenter, active ? kTransformNone : kTransformDisabled,
                                     nullptr, 0, icon->second);
            }
            const double textX = side > 0 ? 6 + side + 4 : 8;
            cairo_save(cr);
            // The clip keeps long text out of the last 20 pixels, where the arrow goes; restore
            // drops the clip before the arrow is drawn.
            cairo_rectangle(cr, 0, 0, w - 20, h);
            cairo_clip(cr);
            Label(cr, entry ? entry : c->title, textX, 0, w - 20 - textX, h, 0, text, c->textSize, c->bold);
            cairo_restore(cr);
            // A small downward triangle centred 13 from the right edge, in the text colour.
            const double ax = w - 13, ay = h / 2;
            cairo_move_to(cr, ax - 4, ay - 2);
            cairo_line_to(cr, ax + 4, ay - 2);
            cairo_line_to(cr, ax, ay + 3);
            cairo_close_path(cr);
            Set(cr, text);
            cairo_fill(cr);
            break;
        }
        case kProgressBarControl: {
            // The bar is at most 10 high and centred; f is clamped to 0..1, so a value out of
            // range draws empty or full.
            const double bar = std::min(h, 10.0), y = (h - bar) / 2;
            const double range = double(c->maximum) - c->minimum;
            const double f = range > 0 ? std::clamp((double(c->value) - c->minimum) / range, 0.0, 1.0) : 0;
            RoundedRect(cr, 0, y, w, bar, bar / 2);
            Set(cr, Colour{0.84, 0.84, 0.84});
            cairo_fill(cr);
            if (f > 0) {
                // The filled part is never narrower than the bar is high, so a small value still
                // shows a whole round cap: width 200 at f 0.01 gives 2, widened to 10.
                RoundedRect(cr, 0, y, std::max(w * f, bar), bar, bar / 2);
                Set(cr, kAccent);
                cairo_fill(cr);
            }
            break;
        }
        case kGroupBoxControl: {
            double top = 0.5;
            if (!c->title.empty()) {
                // The title is always bold, in a band 16 high; the frame then starts at 20.5,
                // leaving 4 pixels below the band and its stroke on pixel centres.
                Label(cr, c->title, 2, 0, w - 4, 16, 0, text, c->textSize, true);
                top = 20.5;
            }
            // Without framed, a group box draws only its title.
            if (c->framed) {
                RoundedRect(cr, 0.5, top, w - 1, h - top - 0.5, 6);
                Set(cr, Colour{0.89, 0.89, 0.89});
                cairo_fill_preserve(cr);
                Set(cr, Colour{0.78, 0.78, 0.78});
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
            }
            break;
        }
        case kCustomViewControl: {
            // A view without a class of its own: a titled button face, or
            // an empty well.
            if (!c->title.empty()) {
                DrawButtonFace(cr, c, false, active, 3);
                Label(cr, c->title, 0, 0, w, h, 1, text, c->textSize, c->bold);
                break;
            }
            // The empty well is white with a border, inset half a pixel so its lines are sharp.
            cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
            Set(cr, kWhite);
            cairo_fill_preserve(cr);
            Set(cr, kBorder);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
        }
        case kRootControl: break;
    }
    // The keyboard focus on a control other than a field: a ring inside it.
    if (c->type != kEditTextControl && c->window && c->window->focus == c && c->focusPart != 0) {
        // On the blue default button the ring is white.
        const bool onAccent = c->type == kPushButtonControl && c->window->defaultButton == c && active;
        // On the default button the ring is inset one pixel further, keeping it inside the
        // button's darker border.
        RoundedRect(cr, onAccent ? 2.5 : 1.5, onAccent ? 2.5 : 1.5, w - (onAccent ? 5 : 3), h - (onAccent ? 5 : 3),
                    c->type == kCheckBoxControl ? 3 : 4);
        Set(cr, onAccent ? kWhite : kAccent, onAccent ? 1.0 : 0.75);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    }
}

namespace {

// Draws a control, then its children in order, later ones over earlier. A hidden control returns
// before recursing, so its whole subtree is skipped and keeps needsDisplay. The root control
// paints nothing itself, but its children are drawn.
void DrawTree(ControlRef c, cairo_t* cr) {
    if (!c->visible) return;
    if (c->type != kRootControl) {
        const Rect r = WindowRectOf(c);
        // Each control gets its own translate and clip to its window rect; restore afterwards so
        // each sibling starts from the parent's state.
        cairo_save(cr);
        cairo_translate(cr, r.left, r.top);
        cairo_rectangle(cr, 0, 0, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        // The context lives on the stack; the pointer passed in the event is valid only while
        // DispatchEvent runs.
        CGContext cg;
        cg.cr = cr;
        EventRef e = NewControlEvent(kEventControlDraw);
        RgnHandle region = NewRgn();
        // The region covers the control's local bounds from 0,0, matching the translated origin.
        const Rect local{0, 0, int16_t(r.bottom - r.top), int16_t(r.right - r.left)};
        RectRgn(region, &local);
        CGContextRef ref = &cg;
        SetParam(e, kEventParamCGContextRef, typeCGContextRef, ref);
        SetParam(e, kEventParamRgnHandle, typeQDRgnHandle, region);
        // The painting itself happens in whatever handler DispatchEvent reaches for
        // kEventControlDraw.
        DispatchEvent(e, c);
        ReleaseEvent(e);
        DisposeRgn(region);
        cairo_restore(cr);
    }
    // Cleared once the control has been drawn, before its children.
    c->needsDisplay = false;
    for (ControlRef child : c->children) DrawTree(child, cr);
}

}  // namespace

// Repaints the entire window: fills it with the background colour, then draws either the menu or
// the control tree. A null window is ignored.
void UIRenderWindow(WindowRef w) {
    if (!w) return;
    // EnsurePort must run first so that w->surface exists before any cairo call uses it.
    EnsurePort(w);
    // mark_dirty tells cairo the pixels may have changed outside it; the flush at the end
    // completes every pending draw into the pixel data before others read it.
    cairo_surface_mark_dirty(w->surface);
    cairo_t* cr = cairo_create(w->surface);
    Set(cr, kBackground);
    cairo_paint(cr);
    if (w->kind == kMenuWindowKind)
        DrawMenuWindow(w, cr);
    else
        DrawTree(w->root, cr);
    cairo_destroy(cr);
    cairo_surface_flush(w->surface);
}

// Redraws one control and its subtree over its own patch of background, then pushes that rectangle
// to the screen. Does nothing for a null control, one with no window, or one not visible.
void Draw1Control(ControlRef c) {
    if (!c || !c->window || !IsControlVisible(c)) return;
    WindowRef w = c->window;
    EnsurePort(w);
    cairo_surface_mark_dirty(w->surface);
    cairo_t* cr = cairo_create(w->surface);
    // The background under the control first, as the window's own.
    const Rect r = WindowRectOf(c);
    // Without this fill, earlier pixels would show through wherever the new drawing leaves the
    // frame unpainted or partly covered.
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
    Set(cr, kBackground);
    cairo_fill(cr);
    DrawTree(c, cr);
    cairo_destroy(cr);
    cairo_surface_flush(w->surface);
    // Drawn now means on the screen now, loop or not.
    QDFlushPortRect(&w->port, &r);
}

// Writes surface as a PNG at path through a temporary file in the same folder, put in place only
// when complete. Returns paramErr on a null argument, noErr once the file is in place, and a
// negative error otherwise, logging the reason to stderr.
OSStatus UIWriteSurfacePNG(cairo_surface_t* surface, const char* path) {
    if (!surface || !path) return paramErr;
    // A link, a pipe or a device at the name is refused, never followed nor
    // waited on; a regular file there is replaced by a new one, so that
    // another link to it keeps what it held.
    int folder = -1;
    std::string name, why;
    // CreateReplacement returns the open temporary file and sets the folder's descriptor and the
    // temporary name; why carries a message when errno alone does not explain the failure.
    const int fd = CreateReplacement(path, ".screenshot-", &folder, &name, &why);
    if (fd < 0) {
        std::fprintf(stderr, "screenshot %s: %s\n", path, why.empty() ? std::strerror(errno) : why.c_str());
        return OSStatus(-36);
    }
    // cairo's write callback loops until every byte is written, retrying on EINTR and after short
    // writes; a return of 0 counts as an error, so the loop cannot spin.
    auto put = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
        const int to = *static_cast<int*>(closure);
        for (unsigned int done = 0; done < length;) {
            const ssize_t n = write(to, data + done, length - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
            done += unsigned(n);
        }
        return CAIRO_STATUS_SUCCESS;
    };
    // The closure is a pointer to a copy of the descriptor, read back inside put.
    int target = fd;
    const bool written = cairo_surface_write_to_png_stream(surface, put, &target) == CAIRO_STATUS_SUCCESS;
    // close is checked too, since a write error may be reported only when the file is closed.
    const bool closed = close(fd) == 0;
    bool placed = false;
    // Only a fully written and closed file replaces path; otherwise the temporary is removed by
    // its name relative to folder and path is left as it was.
    if (written && closed) {
        placed = PutInPlace(folder, name, path, &why);
        if (!placed) std::fprintf(stderr, "screenshot %s: %s\n", path, why.c_str());
    } else {
        unlinkat(folder, name.c_str(), 0);
    }
    // folder is closed on both paths once CreateReplacement has succeeded.
    close(folder);
    return placed ? noErr : OSStatus(-36);
}

// Renders the window first so the file shows its current state, not what was last drawn.
OSStatus UIWriteWindowPNG(WindowRef w, const char* path) {
    if (!w || !path) return paramErr;
    UIRenderWindow(w);
    return UIWriteSurfacePNG(w->surface, path);
}

// ---------------------------------------------------------------------------
// Core Graphics on cairo.

void CGContextSaveGState(CGContextRef c) {
    // cairo_save does not know the CG fill and stroke colours, so they are pushed onto saved
    // beside it; both stacks grow together.
    if (!c) return;
    CGContext::Colours saved;
    std::memcpy(saved.fill, c->fill, sizeof saved.fill);
    std::memcpy(saved.stroke, c->stroke, sizeof saved.stroke);
    c->saved.push_back(saved);
    cairo_save(c->cr);
}

void CGContextRestoreGState(CGContextRef c) {
    // With nothing saved the call does nothing, cairo included, so the two stacks stay paired.
    if (!c || c->saved.empty()) return;
    std::memcpy(c->fill, c->saved.back().fill, sizeof c->fill);
    std::memcpy(c->stroke, c->saved.back().stroke, sizeof c->stroke);
    c->saved.pop_back();
    cairo_restore(c->cr);
}

// Colours are only stored here; they reach cairo when a path is filled or stroked.
void CGContextSetRGBFillColor(CGContextRef c, float r, float g, float b, float a) {
    if (!c) return;
    c->fill[0] = r, c->fill[1] = g, c->fill[2] = b, c->fill[3] = a;
}

void CGContextSetRGBStrokeColor(CGContextRef c, float r, float g, float b, float a) {
    if (!c) return;
    c->stroke[0] = r, c->stroke[1] = g, c->stroke[2] = b, c->stroke[3] = a;
}

void CGContextSetLineWidth(CGContextRef c, float w) {
    if (c) cairo_set_line_width(c->cr, w);
}
void CGContextBeginPath(CGContextRef c) {
    if (c) cairo_new_path(c->cr);
}
void CGContextMoveToPoint(CGContextRef c, float x, float y) {
    if (c) cairo_move_to(c->cr, x, y);
}
void CGContextAddLineToPoint(CGContextRef c, float x, float y) {
    if (c) cairo_line_to(c->cr, x, y);
}
void CGContextClosePath(CGContextRef c) {
    if (c) cairo_close_path(c->cr);
}

// The stored fill colour becomes cairo's source just before filling, which also consumes the path.
void CGContextFillPath(CGContextRef c) {
    if (!c) return;
    cairo_set_source_rgba(c->cr, c->fill[0], c->fill[1], c->fill[2], c->fill[3]);
    cairo_fill(c->cr);
}

void CGContextStrokePath(CGContextRef c) {
    if (!c) return;
    cairo_set_source_rgba(c->cr, c->stroke[0], c->stroke[1], c->stroke[2], c->stroke[3]);
    cairo_stroke(c->cr);
}

// The rectangle is added to the current path, so any path already begun is filled with it.
void CGContextFillRect(CGContextRef c, CGRect r) {
    if (!c) return;
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    CGContextFillPath(c);
}

void CGContextStrokeRect(CGContextRef c, CGRect r) {
    if (!c) return;
    cairo_rectangle(c->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    CGContextStrokePath(c);
}

void CGContextTranslateCTM(CGContextRef c, float tx, float ty) {
    if (c) cairo_translate(c->cr, tx, ty);
}
void CGContextScaleCTM(CGContextRef c, float sx, float sy) {
    if (c) cairo_scale(c->cr, sx, sy);
}

// ---------------------------------------------------------------------------
// Icons and pictures.

OSStatus RegisterIconRefFromPNG(const char* path, OSType creator, OSType type, IconRef* out) {
    // On any PNG load failure the surface is destroyed and fnfErr returned, with *out left null.
    if (!path || !out) return paramErr;
    *out = nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return fnfErr;
    }
    // The icon takes over the surface, which is freed when ReleaseIconRef brings the count to
    // zero.
    auto* icon = new OpaqueIconRef;
    icon->surface = s;
    icon->creator = creator;
    icon->type = type;
    ++gLiveIcons;
    *out = icon;
    return noErr;
}

// Each acquire must be matched by a release.
OSStatus AcquireIconRef(IconRef icon) {
    if (!icon) return paramErr;
    ++icon->refCount;
    return noErr;
}

OSStatus ReleaseIconRef(IconRef icon) {
    if (!icon) return paramErr;
    // When the count reaches zero the surface and the icon are freed and gLiveIcons drops by one;
    // the pointer must not be used after that.
    if (--icon->refCount == 0) {
        cairo_surface_destroy(icon->surface);
        delete icon;
        --gLiveIcons;
    }
    return noErr;
}

int32_t CountLiveIcons() { return gLiveIcons; }

// The alignment, colour and flag arguments are ignored; the icon is always fitted and centred in
// r. Disabled halves the alpha and selected adds a dark overlay; both may apply at once.
OSStatus PlotIconRefInContext(CGContextRef c, const CGRect* r, int32_t, int32_t transform, const RGBColor*, uint32_t,
                              IconRef icon) {
    if (!c || !r || !icon) return paramErr;
    const double alpha = transform & kTransformDisabled ? 0.5 : 1.0;
    PaintFitted(c->cr, icon->surface, r->origin.x, r->origin.y, r->size.width, r->size.height, alpha);
    if (transform & kTransformSelected) {
        // Darken the icon's own pixels.
        const double sw = cairo_image_surface_get_width(icon->surface);
        const double sh = cairo_image_surface_get_height(icon->surface);
        // The same scale and offset as PaintFitted, so the overlay covers exactly the painted
        // pixels.
        const double k = std::min(r->size.width / sw, r->size.height / sh);
        cairo_save(c->cr);
        cairo_translate(c->cr, r->origin.x + (r->size.width - sw * k) / 2, r->origin.y + (r->size.height - sh * k) / 2);
        cairo_scale(c->cr, k, k);
        cairo_set_source_rgba(c->cr, 0, 0, 0, 0.35);
        // Masking with the icon's own surface darkens only where the icon has alpha, leaving its
        // transparent parts untouched.
        cairo_mask_surface(c->cr, icon->surface, 0, 0);
        cairo_restore(c->cr);
    }
    return noErr;
}

void DrawPictureInContext(CGContextRef c, const CGRect* r, PicHandle picture) {
    // A new surface is built on each call and destroyed after painting; a null picture draws
    // nothing.
    if (!c || !r) return;
    cairo_surface_t* s = PictureSurface(picture);
    if (!s) return;
    PaintFitted(c->cr, s, r->origin.x, r->origin.y, r->size.width, r->size.height, 1);
    cairo_surface_destroy(s);
}

// ---------------------------------------------------------------------------
// Theme pieces for custom views.

void DrawThemeButtonInContext(CGContextRef c, CGRect r, uint16_t kind, bool active, bool pressed, bool focused) {
    // The rounded bevel kind gets radius 6, any other kind 2; focus shows as a 2-pixel accent
    // border instead of a separate ring. save and restore keep the colour and line width from
    // altering the caller's context.
    if (!c) return;
    cairo_t* cr = c->cr;
    cairo_save(cr);
    RoundedRect(cr, r.origin.x + 0.5, r.origin.y + 0.5, r.size.width - 1, r.size.height - 1,
                kind == kThemeRoundedBevelButton ? 6 : 2);
    Set(cr, pressed ? Colour{0.80, 0.80, 0.80} : active ? kWhite : Colour{0.96, 0.96, 0.96});
    cairo_fill_preserve(cr);
    Set(cr, focused ? kAccent : kBorder);
    cairo_set_line_width(cr, focused ? 2 : 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void DrawThemeFocusRectInContext(CGContextRef c, CGRect r) {
    if (!c) return;
    cairo_t* cr = c->cr;
    cairo_save(cr);
    // The ring lies one pixel outside r and is 3 wide, so it straddles r's edge.
    RoundedRect(cr, r.origin.x - 1, r.origin.y - 1, r.size.width + 2, r.size.height + 2, 3);
    Set(cr, kAccent, 0.8);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void DrawLabelInContext(CGContextRef c, CGRect r, const char* text, bool active) {
    if (!c || !text) return;
    // Always centred, at size 12 and normal weight.
    Label(c->cr, text, r.origin.x, r.origin.y, r.size.width, r.size.height, 1, active ? kText : kFaint, 12, false);
}

void DrawIconAndLabelInContext(CGContextRef c, CGRect r, IconRef icon, const char* text, int32_t transform,
                               bool active) {
    if (!c) return;
    // Null text becomes empty, so the icon is drawn alone and centred; a null icon draws nothing,
    // not even the text.
    IconAndLabel(c, icon, text ? text : "", r.origin.x, r.origin.y, r.size.width, r.size.height, transform,
                 active ? kText : kFaint, 12, false);
}
