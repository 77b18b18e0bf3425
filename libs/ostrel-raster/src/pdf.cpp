/*
 * Turns parsed drawings into a complete PDF held in memory. Each page's drawing becomes a form
 * that fills a unit square, and a small content stream scales and places that form on the page.
 * Object numbers are reserved before their bodies exist, so objects can refer to each other in
 * either direction. Fonts and alpha states are shared by the whole document; fonts are written
 * after the last page, when the set of glyphs in use is complete. The file is assembled last,
 * because its cross-reference table needs the byte offset of every object.
 */
#include "pdf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "fonts.hpp"

// With C linkage the linker does not compare parameter types, so this declaration must be kept in
// step with the definition by hand.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace ostrel::raster {

namespace {

// Fixed notation, trailing zeros dropped; PDF has no exponents.
std::string num(double v, int prec = 4) {
    // NaN and infinity would print as words, which are not PDF numbers.
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    std::string s(buf, r.ptr);
    // Zeros are stripped only behind a decimal point, so 100 printed with precision 0 keeps its
    // zeros, while 2.5000 becomes 2.5 and 3.0000 becomes 3.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative such as -0.00001 rounds to -0.0000 and is stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

// Four hex digits of the low 16 bits: 0x41 gives 0041. Higher bits are dropped, so characters
// above 0xFFFF must be split into surrogates first.
std::string hex4(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

bool deflate(const std::string& in, std::string& out) {
    int len = 0;
    unsigned char* z = stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(in.data())),
                                          static_cast<int>(in.size()), &len, 8);
    if (!z) return false;
    out.assign(reinterpret_cast<char*>(z), static_cast<std::size_t>(len));
    // The compressor hands over a malloc'ed buffer, which is released here once its bytes have
    // been copied.
    std::free(z);
    return true;
}

// Collects the object bodies, with object n stored at index n - 1. A number that is reserved but
// never set still gets an entry in the file, with an empty body, so each reservation needs a
// matching set or stream.
class Writer {
public:
    // Reserves an object number.
    int reserve() {
        objs_.emplace_back();
        return static_cast<int>(objs_.size());
    }
    void set(int n, std::string body) { objs_[n - 1] = std::move(body); }
    // A compressed stream object; `dict` holds the extra keys.
    bool stream(int n, const std::string& data, const std::string& dict) {
        std::string z;
        // On failure the object stays unset; callers give up on the whole document.
        if (!deflate(data, z)) return false;
        set(n, "<< " + dict + (dict.empty() ? "" : " ") + "/Filter /FlateDecode /Length " + str(z.size()) +
                   " >>\nstream\n" + z + "\nendstream");
        return true;
    }
    std::string finish(int root, int info) const {
        // The four bytes above 127 in the second line tell transfer tools that the file is binary.
        std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objs_.size(); ++i) {
            // The offset must be taken before the object is appended. The header is 15 bytes long,
            // so object 1 starts at 15.
            offsets.push_back(out.size());
            out += str(i + 1) + " 0 obj\n" + objs_[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        // The table has one entry more than there are objects: entry 0 is the head of the free
        // list.
        out += "xref\n0 " + str(objs_.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t o : offsets) {
            std::string d = str(o);
            // Readers find entries by arithmetic, so each must be exactly 20 bytes, including the
            // space before the newline. Offset 15 becomes 0000000015.
            out += std::string(10 - d.size(), '0') + d + " 00000 n \n";
        }
        out += "trailer\n<< /Size " + str(objs_.size() + 1) + " /Root " + str(root) +
               " 0 R /Info " + str(info) + " 0 R >>\nstartxref\n" + str(xref) + "\n%%EOF\n";
        return out;
    }

private:
    std::vector<std::string> objs_;
};

// What the document needs from one face, gathered across all pages and read by write_font. Number
// 0 means no page has used the face yet.
struct FontUse {
    int obj = 0;  // the Type0 font's number, reserved at first use
    std::map<int, std::uint32_t> glyphs;  // glyph id -> character
};

// Writes the content of a single page. The font and alpha tables are references shared between
// pages, while the used sets belong to this page, so a fresh object is needed for each one.
class PageContent {
public:
    PageContent(Writer& w, FontUse (&fonts)[kFaces], std::map<int, int>& alphas)
        : w_(w), fonts_(fonts), alphas_(alphas) {}

    std::string draw(const Drawing& d, std::string& resources) {
        // Maps the drawing onto the unit square and turns y upwards. In a 200 x 100 drawing, (0,
        // 0) goes to (0, 1) and (200, 100) to (1, 0). Nine decimals matter here: 1/3000 cut to
        // four would be 0.0003, a tenth too small.
        std::string s = "q\n" + num(1 / d.width, 9) + " 0 0 " + num(-1 / d.height, 9) + " 0 1 cm\n";
        for (const Item& it : d.items) {
            s += "q\n";
            current_alpha_ = 1000;  // each item starts from the form's state
            // Each W intersects with the clip already in force, so walking up the parents leaves
            // the common region. Clip paths are in user space and must therefore come before the
            // item's own matrix.
            for (int ci = it.clip; ci >= 0; ci = d.clips[ci].parent) {
                const Clip& c = d.clips[ci];
                if (c.paths.empty()) {
                    s += "0 0 m 0 0 l h W n\n";  // an empty clip hides everything
                    continue;
                }
                for (const Path& p : c.paths) path(s, p);
                s += "W n\n";
            }
            s += matrix(it.m) + " cm\n";
            if (!it.glyphs.empty()) {
                alpha(s, it.fill_color.a);
                s += color(it.fill_color) + " rg\nBT\n";
                // The font set by Tf is lost at the item's Q, so every item has to select its face
                // again.
                int face = -1;
                for (std::size_t i = 0; i < it.glyphs.size();) {
                    const Glyph& g = it.glyphs[i];
                    if (g.face != face) {
                        face = g.face;
                        FontUse& fu = fonts_[face];
                        // Only the number is fixed here, at the first use in the document;
                        // write_font fills in the body later.
                        if (!fu.obj) fu.obj = w_.reserve();
                        used_fonts_.insert(face);
                        s += "/F" + str(face) + " " + num(it.font_size) + " Tf\n";
                    }
                    // The flipped text matrix cancels the downward y axis, which would otherwise
                    // draw the letters upside down. It places the first glyph of a run; the viewer
                    // advances the others by the widths in the font object.
                    s += "1 0 0 -1 " + num(g.x) + " " + num(g.y) + " Tm <";
                    std::size_t j = i;
                    for (; j < it.glyphs.size() && it.glyphs[j].face == face; ++j) {
                        s += hex4(static_cast<unsigned>(it.glyphs[j].gid));
                        // If two characters share a glyph, the first one met is kept as its text
                        // for copying and searching.
                        fonts_[face].glyphs.emplace(it.glyphs[j].gid, it.glyphs[j].codepoint);
                    }
                    s += "> Tj\n";
                    i = j;
                }
                s += "ET\n";
            } else {
                if (it.fill) {
                    alpha(s, it.fill_color.a);
                    s += color(it.fill_color) + " rg\n";
                    path(s, it.path);
                    s += it.evenodd ? "f*\n" : "f\n";
                }
                if (it.stroke) {
                    alpha(s, it.stroke_color.a);
                    // Cap and join are written as their enum values, so the order of those enums
                    // must keep matching the PDF codes: 0 butt, 1 round, 2 square, and 0 miter, 1
                    // round, 2 bevel.
                    s += color(it.stroke_color) + " RG " + num(it.stroke_width) + " w " +
                         str(static_cast<int>(it.cap)) + " J " + str(static_cast<int>(it.join)) +
                         " j " + num(it.miter_limit) + " M [";
                    // An empty dash list gives [] and thus a solid line.
                    for (std::size_t i = 0; i < it.dash.size(); ++i) s += (i ? " " : "") + num(it.dash[i]);
                    s += "] " + num(it.dash_offset) + " d\n";
                    // Filling consumes the current path, so it is emitted again for the stroke.
                    path(s, it.path);
                    s += "S\n";
                }
            }
            s += "Q\n";
        }
        s += "Q\n";
        // The used sets are complete only after the loop, so the resources are built last. They
        // name just the states and fonts this page refers to.
        resources = "<< /ProcSet [/PDF /Text]";
        if (!used_alpha_.empty()) {
            resources += " /ExtGState <<";
            for (int a : used_alpha_) resources += " /GA" + str(a) + " " + str(alphas_[a]) + " 0 R";
            resources += " >>";
        }
        if (!used_fonts_.empty()) {
            resources += " /Font <<";
            for (int f : used_fonts_) resources += " /F" + str(f) + " " + str(fonts_[f].obj) + " 0 R";
            resources += " >>";
        }
        resources += " >>";
        return s;
    }

private:
    static std::string matrix(const Matrix& m) {
        return num(m.a, 6) + " " + num(m.b, 6) + " " + num(m.c, 6) + " " + num(m.d, 6) + " " + num(m.e) + " " + num(m.f);
    }
    static std::string color(const Color& c) { return num(c.r, 3) + " " + num(c.g, 3) + " " + num(c.b, 3); }
    // Selects the fill and stroke alpha through a shared graphics state.
    void alpha(std::string& s, float a) {
        // Alpha is clamped and counted in thousandths, so nearly equal values share one state: 0.5
        // becomes key 500 and the name /GA500.
        const int key = static_cast<int>(std::lround(std::clamp(a, 0.f, 1.f) * 1000));
        // Opaque is the starting state, so an item at full alpha writes nothing.
        if (key == current_alpha_) return;
        if (!alphas_.count(key)) {
            const int n = w_.reserve();
            w_.set(n, "<< /Type /ExtGState /ca " + num(key / 1000.0, 3) + " /CA " + num(key / 1000.0, 3) + " >>");
            alphas_[key] = n;
        }
        // Recorded even when the state already existed, since another page may have created it and
        // this page must still list it.
        used_alpha_.insert(key);
        s += "/GA" + str(key) + " gs\n";
        current_alpha_ = key;
    }
    static void path(std::string& s, const Path& p) {
        // Walks the coordinates in step with the commands: two numbers for a move or line, six for
        // a cubic, none for a close. The path must hold exactly that many, as nothing is checked
        // here.
        std::size_t k = 0;
        for (Cmd c : p.cmds) {
            switch (c) {
                case Cmd::Move:
                    s += num(p.pts[k]) + " " + num(p.pts[k + 1]) + " m\n";
                    k += 2;
                    break;
                case Cmd::Line:
                    s += num(p.pts[k]) + " " + num(p.pts[k + 1]) + " l\n";
                    k += 2;
                    break;
                case Cmd::Cubic:
                    s += num(p.pts[k]) + " " + num(p.pts[k + 1]) + " " + num(p.pts[k + 2]) + " " + num(p.pts[k + 3]) +
                         " " + num(p.pts[k + 4]) + " " + num(p.pts[k + 5]) + " c\n";
                    k += 6;
                    break;
                case Cmd::Close:
                    s += "h\n";
                    break;
            }
        }
    }

    Writer& w_;
    FontUse (&fonts_)[kFaces];
    std::map<int, int>& alphas_;
    std::set<int> used_alpha_, used_fonts_;
    int current_alpha_ = 1000;
};

// A string for the information dictionary: UTF-16 with a byte-order mark.
std::string text_string(const std::string& utf8) {
    std::string out = "<FEFF";
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        std::uint32_t cp = *p;
        // The lead byte tells how many bytes follow. For C3 A9 one follows: 0x03 shifted by six
        // bits, joined with 0x29, gives 0xE9, written 00E9. A sequence cut off by the end of the
        // text stops there instead of reading on.
        const int extra = cp < 0x80 ? 0 : cp < 0xE0 ? 1 : cp < 0xF0 ? 2 : 3;
        cp = extra == 0 ? cp : extra == 1 ? cp & 0x1F : extra == 2 ? cp & 0x0F : cp & 0x07;
        ++p;
        for (int i = 0; i < extra && p < end; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        if (cp >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which
            // splits into D83D and DE00.
            cp -= 0x10000;
            out += hex4(0xD800 + (cp >> 10)) + hex4(0xDC00 + (cp & 0x3FF));
        } else {
            out += hex4(cp);
        }
    }
    return out + ">";
}

// Writes the five objects of one face: the font under the number reserved while drawing, then its
// descendant, descriptor, font file and map back to text. Must run after all pages are drawn, or
// glyphs used later would lack widths and text.
bool write_font(Writer& w, int face, const FontUse& use) {
    const Fonts& fonts = Fonts::get();
    const FaceInfo& fi = fonts.face(face);
    // PDF font metrics are in thousandths of an em: at 2048 units per em, 1024 becomes 500.
    const double k = 1000 / fi.units_per_em;
    static const char* tags[kFaces] = {"VLMRAA+", "VLMRAB+", "VLMRAC+"};
    const std::string base = std::string("/") + tags[face] + fi.name;
    const int cid = w.reserve(), desc = w.reserve(), file = w.reserve(), tounicode = w.reserve();
    std::string widths = "[";
    // One entry per used glyph, such as 36 [667]. These widths steer the spacing inside a run, so
    // they must come from the same face as the glyph ids.
    for (const auto& [gid, cp] : use.glyphs)
        widths += " " + str(gid) + " [" + num(fonts.advance(face, gid) * 1000, 3) + "]";
    widths += " ]";
    w.set(use.obj, "<< /Type /Font /Subtype /Type0 /BaseFont " + base + " /Encoding /Identity-H /DescendantFonts [" +
                       str(cid) + " 0 R] /ToUnicode " + str(tounicode) + " 0 R >>");
    // Identity encoding together with the identity glyph map means that the codes in the page text
    // are the glyph ids themselves.
    w.set(cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + base +
                   " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                   str(desc) + " 0 R /DW 1000 /W " + widths + " /CIDToGIDMap /Identity >>");
    w.set(desc, "<< /Type /FontDescriptor /FontName " + base + " /Flags 32 /FontBBox [" + num(fi.bbox[0] * k, 0) + " " +
                    num(fi.bbox[1] * k, 0) + " " + num(fi.bbox[2] * k, 0) + " " + num(fi.bbox[3] * k, 0) +
                    "] /ItalicAngle 0 /Ascent " + num(fi.ascent * k, 0) + " /Descent " + num(fi.descent * k, 0) +
                    " /CapHeight " + num(fi.cap_height * k, 0) + " /StemV " + (face == kArimoBold ? "120" : "80") +
                    " /FontFile2 " + str(file) + " 0 R >>");
    // Length1 is the size of the font before compression; the stream adds the compressed length
    // itself.
    if (!w.stream(file, std::string(reinterpret_cast<const char*>(fi.data), fi.size),
                  "/Length1 " + str(fi.size)))
        return false;
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<int, std::uint32_t>> pairs(use.glyphs.begin(), use.glyphs.end());
    // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
    // and 50.
    for (std::size_t i = 0; i < pairs.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
        cmap += str(n) + " beginbfchar\n";
        for (std::size_t j = i; j < i + n; ++j) {
            std::uint32_t cp = pairs[j].second;
            std::string u;
            // The map's target text is UTF-16, so this needs the same surrogate split as the
            // title.
            if (cp >= 0x10000) cp -= 0x10000, u = hex4(0xD800 + (cp >> 10)) + hex4(0xDC00 + (cp & 0x3FF));
            else u = hex4(cp);
            cmap += "<" + hex4(static_cast<unsigned>(pairs[j].first)) + "> <" + u + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return w.stream(tounicode, cmap, "");
}

}  // namespace

Expected<Bytes, std::string> write_pdf(const std::vector<PdfPage>& pages, double margin, const std::string& title) {
    Writer w;
    // Reserved first because every page names the tree as its parent, although the tree's body has
    // to wait for the full list of pages.
    const int catalog = w.reserve(), tree = w.reserve(), info = w.reserve();
    FontUse fonts[kFaces];
    std::map<int, int> alphas;
    std::string kids;
    for (const PdfPage& pg : pages) {
        const Drawing& d = pg.drawing;
        const int page = w.reserve(), content = w.reserve(), form = w.reserve();
        PageContent pc(w, fonts, alphas);
        std::string resources;
        const std::string body = pc.draw(d, resources);
        if (!w.stream(form, body, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources " + resources))
            return unexpected(std::string("the page's content could not be compressed"));
        // On a 612 x 792 page with margin 28, the box is 556 x 736. A 200 x 100 drawing has ratios
        // 2.78 and 7.36; the smaller gives 556 x 278, placed at 28, 257.
        const double iw = pg.width - 2 * margin, ih = pg.height - 2 * margin;
        const double rx = iw / d.width, ry = ih / d.height;
        // A ratio is NaN when box side and drawing side are both zero; the other ratio then
        // decides. If that gives no finite scale either, 1 is used.
        double s = std::isnan(rx) ? ry : std::isnan(ry) ? rx : std::min(rx, ry);
        if (!std::isfinite(s)) s = 1;
        const double a = d.width * s, dd = d.height * s, e = (pg.width - a) / 2, f = (pg.height - dd) / 2;
        // The form is a unit square, so the matrix carries the full fitted size, not the scale.
        const std::string cs = "q\n" + num(a) + " 0 0 " + num(dd) + " " + num(e) + " " + num(f) + " cm\n/S0 Do\nQ\n";
        if (!w.stream(content, cs, "")) return unexpected(std::string("the page's content could not be compressed"));
        w.set(page, "<< /Type /Page /Parent " + str(tree) + " 0 R /MediaBox [0 0 " + num(pg.width) + " " +
                        num(pg.height) + "] /Resources << /XObject << /S0 " + str(form) +
                        " 0 R >> >> /Contents " + str(content) + " 0 R >>");
        kids += (kids.empty() ? "" : " ") + str(page) + " 0 R";
    }
    // Faces that no page used have no number and are left out of the file.
    for (int f = 0; f < kFaces; ++f)
        if (fonts[f].obj && !write_font(w, f, fonts[f])) return unexpected(std::string("a font could not be embedded"));
    w.set(catalog, "<< /Type /Catalog /Pages " + str(tree) + " 0 R >>");
    w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + str(pages.size()) + " >>");
    // The title goes through text_string, whose hex form needs no escaping of parentheses or
    // backslashes. An empty title leaves the key out.
    w.set(info, "<< /Producer (Velmora)" + (title.empty() ? std::string() : " /Title " + text_string(title)) + " >>");
    const std::string out = w.finish(catalog, info);
    return Bytes(out.begin(), out.end());
}

}  // namespace ostrel::raster
