/*
 * Writes a PDF 1.4 file straight to a device as drawing goes on. Each page's operators are
 * gathered in a text buffer, with y flipped because PDF measures from the bottom, and written
 * compressed when the page ends. Objects 1 to 4 (catalogue, page tree, shared resources,
 * information) are reserved at construction and written by finish. They come after the pages, the
 * embedded font subsets and the images, and before the cross-reference table built from the
 * recorded byte offsets. Text in fonts with TrueType outlines is written as glyph numbers in an
 * Identity-encoded font that keeps only the glyphs drawn, and other fonts are drawn as filled
 * outlines. Fill colour, stroke colour and line width are remembered within a page so repeated
 * operators are skipped.
 */
#include "pdfwriter.h"

#include "core/shell/errors.h"

#include <QDateTime>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

// Slant of a synthetic italic (about 11 degrees).
constexpr double kSlant = 0.2;
// Page contents are compressed quickly: they are plain operators that shrink well at any level.
constexpr int kPageCompression = 1;

// Big-endian reads used on font tables: a read out of range gives 0, so a short table yields zeros
// instead of reading past its end.
quint16 be16(const QByteArray& b, int at) {
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16((quint8(b[at]) << 8) | quint8(b[at + 1]));
}
// Reinterprets the unsigned value as two's complement, e.g. 0xFFFE gives -2.
qint16 sbe16(const QByteArray& b, int at) {
    return qint16(be16(b, at));
}
quint32 be32(const QByteArray& b, int at) {
    if (at < 0 || at + 4 > b.size())
        return 0;
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
           (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}
void put16(QByteArray& b, quint16 v) {
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xFFFF));
}
// Overwrites in place only when both bytes exist, and otherwise does nothing.
void set16(QByteArray& b, int at, quint16 v) {
    if (at + 2 <= b.size()) {
        b[at] = char(v >> 8);
        b[at + 1] = char(v & 0xFF);
    }
}
void set32(QByteArray& b, int at, quint32 v) {
    set16(b, at, quint16(v >> 16));
    set16(b, at + 2, quint16(v & 0xFFFF));
}

// A number as PDF writes it: at most three decimals, no trailing zeros.
void num(std::string& out, double v) {
    if (!std::isfinite(v))
        v = 0;
    qint64 scaled = qint64(std::llround(v * 1000.0));
    if (scaled < 0) {
        out.push_back('-');
        scaled = -scaled;
    }
    char digits[24];
    int len = 0;
    qint64 whole = scaled / 1000;
    do {
        digits[len++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (len > 0)
        out.push_back(digits[--len]);
    const int frac = int(scaled % 1000);
    if (frac) {
        char f[4] = {'.', char('0' + frac / 100), char('0' + frac / 10 % 10), char('0' + frac % 10)};
        int flen = 4;
        while (f[flen - 1] == '0')
            --flen;
        out.append(f, size_t(flen));
    }
}
void num(QByteArray& out, double v) {
    std::string s;
    num(s, v);
    out.append(s.data(), qsizetype(s.size()));
}

// Only the low 16 bits are written, as four capital hex digits, e.g. 0x41 gives "0041"; used for
// glyph numbers and UTF-16 code units.
void hex4(std::string& out, quint32 v) {
    static const char digits[] = "0123456789ABCDEF";
    const char h[4] = {digits[(v >> 12) & 0xF], digits[(v >> 8) & 0xF], digits[(v >> 4) & 0xF],
                       digits[v & 0xF]};
    out.append(h, 4);
}
void hex4(QByteArray& out, quint32 v) {
    std::string s;
    hex4(s, v);
    out.append(s.data(), 4);
}

// Components go out in the 0..1 range the operators expect ("rg" fill, "RG" stroke), and alpha is
// dropped.
void colorOp(std::string& out, const QColor& c, const char* op) {
    num(out, c.redF());
    out.push_back(' ');
    num(out, c.greenF());
    out.push_back(' ');
    num(out, c.blueF());
    out.push_back(' ');
    out.append(op);
    out.push_back('\n');
}

// A text string for the document information: UTF-16 with a byte order mark, in hex.
QByteArray textString(const QString& s) {
    QByteArray out("<FEFF");
    for (QChar c : s)
        hex4(out, c.unicode());
    out.append('>');
    return out;
}

QByteArray deflate(const char* data, qsizetype size, int level) {
    // qCompress prefixes the zlib stream with its length; PDF wants the stream alone.
    return qCompress(reinterpret_cast<const uchar*>(data), size, level).mid(4);
}

// ---- TrueType subsets: the font file with the glyphs not used emptied, glyph numbers unchanged.

struct TrueTypeFacts {
    // Set only once every required table was read, and a font whose facts are not ok is drawn as
    // outlines.
    bool ok = false;
    // Divisor for every size conversion; readFacts stops before setting ok when the font gives 0.
    int unitsPerEm = 1000;
    QVector<quint16> advances; // design units, by glyph
    int numGlyphs = 0;
    qint16 xMin = 0, yMin = 0, xMax = 0, yMax = 0, ascender = 0, descender = 0;
    double italicAngle = 0;
};

// Reads the head bounding box and units per em, the hhea ascender, descender and metric count, and
// the maxp glyph count at their fixed offsets. The size check up front covers every one of those
// reads.
TrueTypeFacts readFacts(const QRawFont& raw) {
    TrueTypeFacts f;
    const QByteArray head = raw.fontTable("head");
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray maxp = raw.fontTable("maxp");
    const QByteArray hmtx = raw.fontTable("hmtx");
    const QByteArray loca = raw.fontTable("loca");
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || hmtx.isEmpty() || loca.isEmpty())
        return f;
    f.unitsPerEm = be16(head, 18);
    if (f.unitsPerEm <= 0)
        return f;
    f.xMin = sbe16(head, 36);
    f.yMin = sbe16(head, 38);
    f.xMax = sbe16(head, 40);
    f.yMax = sbe16(head, 42);
    f.ascender = sbe16(hhea, 4);
    f.descender = sbe16(hhea, 6);
    f.numGlyphs = be16(maxp, 4);
    const int metrics = be16(hhea, 34);
    if (metrics <= 0 || hmtx.size() < metrics * 4)
        return f;
    f.advances.resize(f.numGlyphs);
    for (int g = 0; g < f.numGlyphs; ++g)
        f.advances[g] = be16(hmtx, 4 * qMin(g, metrics - 1));
    const QByteArray post = raw.fontTable("post");
    if (post.size() >= 8)
        f.italicAngle = sbe16(post, 4) + be16(post, 6) / 65536.0;
    f.ok = true;
    return f;
}

// Takes used by value because it grows with composite parts, leaving the caller's set as it was.
QByteArray subsetTrueType(const QRawFont& raw, const TrueTypeFacts& facts, QSet<quint32> used) {
    QByteArray head = raw.fontTable("head");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    // With short offsets the loca table holds offsets halved, hence the doubling in offset().
    const bool longOffsets = sbe16(head, 50) == 1;
    const int n = facts.numGlyphs;
    auto offset = [&](int g) -> quint32 {
        return longOffsets ? be32(loca, 4 * g) : quint32(be16(loca, 2 * g)) * 2;
    };
    // The loca table needs one entry past the last glyph. A shorter one makes the result empty.
    if (loca.size() < (longOffsets ? 4 : 2) * (n + 1))
        return {};

    // Composite glyphs need their parts.
    used.insert(0);
    QVector<quint32> pending(used.begin(), used.end());
    // Worklist of glyphs still to inspect. A part enters it only when first added to used, so
    // shared or cyclic references end.
    while (!pending.isEmpty()) {
        const quint32 g = pending.takeLast();
        if (int(g) >= n)
            continue;
        const quint32 start = offset(int(g)), end = offset(int(g) + 1);
        // Skips glyphs out of range, empty ones, and simple ones (contour count not negative), so
        // only composites are walked past their 10-byte header.
        if (end <= start || end > quint32(glyf.size()) || end - start < 10 || sbe16(glyf, int(start)) >= 0)
            continue;
        int at = int(start) + 10;
        for (;;) {
            if (at + 4 > int(end))
                break;
            // A component record is flags and glyph number. Then come arguments of 4 or 2 bytes
            // (bit 0x0001), then an optional scale of 2, x/y scales of 4 or a 2x2 matrix of 8
            // bytes; bit 0x0020 says another component follows.
            const quint16 flags = be16(glyf, at);
            const quint32 part = be16(glyf, at + 2);
            at += 4;
            if (!used.contains(part)) {
                used.insert(part);
                pending.append(part);
            }
            at += (flags & 0x0001) ? 4 : 2;
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020))
                break;
        }
    }

    QByteArray newGlyf, newLoca;
    // Every glyph keeps a loca entry, and unused ones get zero length, so glyph numbers stay as
    // they were and the text needs no renumbering.
    for (int g = 0; g < n; ++g) {
        put32(newLoca, quint32(newGlyf.size()));
        if (!used.contains(quint32(g)))
            continue;
        const quint32 start = offset(g), end = offset(g + 1);
        if (end > start && end <= quint32(glyf.size())) {
            newGlyf.append(glyf.mid(int(start), int(end - start)));
            // Padding keeps each glyph starting on a 4-byte boundary in the new table.
            while (newGlyf.size() % 4)
                newGlyf.append('\0');
        }
    }
    put32(newLoca, quint32(newGlyf.size()));
    set32(head, 8, 0);  // checkSumAdjustment: not kept up to date in a subset
    set16(head, 50, 1); // long offsets in the new loca

    struct Table {
        QByteArray tag;
        QByteArray data;
    };
    QVector<Table> tables;
    // Empty tables, such as a cvt or fpgm the font lacks, are left out of the directory.
    auto add = [&](const char* tag, const QByteArray& data) {
        if (!data.isEmpty())
            tables.append({QByteArray(tag), data});
    };
    // Sorted by tag, as the table directory must be.
    add("cvt ", raw.fontTable("cvt "));
    add("fpgm", raw.fontTable("fpgm"));
    add("glyf", newGlyf);
    add("head", head);
    add("hhea", raw.fontTable("hhea"));
    add("hmtx", raw.fontTable("hmtx"));
    add("loca", newLoca);
    add("maxp", raw.fontTable("maxp"));
    add("prep", raw.fontTable("prep"));

    // Directory search fields: power is the largest power of two not above count. For 9 tables
    // that is 8, so searchRange 128, entrySelector 3, rangeShift 16.
    const int count = int(tables.size());
    int power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    QByteArray out;
    put32(out, 0x00010000);
    put16(out, quint16(count));
    put16(out, quint16(power * 16));
    put16(out, quint16(log2));
    put16(out, quint16(count * 16 - power * 16));
    // Table data starts after the 12-byte header and 16 bytes per directory entry.
    quint32 at = quint32(12 + 16 * count);
    QByteArray body;
    for (const Table& t : tables) {
        QByteArray padded = t.data;
        while (padded.size() % 4)
            padded.append('\0');
        // The checksum sums the padded data as big-endian 32-bit words, wrapping on overflow,
        // while the recorded length stays unpadded.
        quint32 sum = 0;
        for (int i = 0; i < padded.size(); i += 4)
            sum += be32(padded, i);
        out.append(t.tag);
        put32(out, sum);
        put32(out, at + quint32(body.size()));
        put32(out, quint32(t.data.size()));
        body.append(padded);
    }
    out.append(body);
    return out;
}

} // namespace

struct PdfWriter::Font {
    QRawFont raw;
    int index = 0;        // resource name /F<index>
    int objectNumber = 0; // of the font dictionary, once written
    // True only when the facts were read and the font has glyf outlines; otherwise its text is
    // drawn as paths.
    bool embed = false;
    TrueTypeFacts facts;
    // Filled in drawText and read by writeFont for both the subset and the ToUnicode map; the
    // first text recorded for a glyph is kept.
    QMap<quint32, QString> used; // glyph -> characters it shows
    // Sized to the glyph count, so glyph numbers at or beyond it are never recorded.
    std::vector<quint8> seen;    // by glyph: in `used`
};

// The index into m_offsets is the object number, and entry 0 stands for the free list head in the
// cross-reference table.
PdfWriter::PdfWriter(QIODevice& out, const QString& title, const QString& creator)
    : m_out(out), m_title(title), m_creator(creator) {
    // 1 catalogue, 2 page tree, 3 resources, 4 information; written at the end.
    m_offsets.fill(0, 5);
    // The second header line is a comment of non-ASCII bytes, the usual sign that the file holds
    // binary data.
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() = default;

// A short write throws, and m_written is the running byte count that object offsets are taken
// from.
void PdfWriter::write(const QByteArray& bytes) {
    if (m_out.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Cannot write the PDF file: ") + m_out.errorString());
    m_written += bytes.size();
}

// The new number's offset stays 0 until beginObject records it.
int PdfWriter::newObject() {
    m_offsets.append(0);
    return int(m_offsets.size() - 1);
}

void PdfWriter::beginObject(int number) {
    m_offsets[number] = m_written;
    write(QByteArray::number(number) + " 0 obj\n");
}

// The Length is the size after compression, and callers start dictionaryExtra with a space.
void PdfWriter::writeStream(int number, const QByteArray& dictionaryExtra, const QByteArray& data,
                            int level) {
    const QByteArray body = level > 0 ? deflate(data.constData(), data.size(), level) : data;
    beginObject(number);
    QByteArray head = "<< /Length " + QByteArray::number(body.size());
    if (level > 0)
        head += " /Filter /FlateDecode";
    head += dictionaryExtra + " >>\nstream\n";
    write(head);
    write(body);
    write("\nendstream\nendobj\n");
}

// Starting a page ends any open one. The cached colours and width are reset because each page's
// content begins in the default graphics state, so they must be set again. A width of -1 matches
// no real width, so the first line or border always writes its width.
void PdfWriter::beginPage(const QSizeF& sizeInPoints) {
    if (m_inPage)
        endPage();
    m_inPage = true;
    m_pageSize = sizeInPoints;
    m_content.clear();
    m_content.reserve(32 * 1024);
    m_fill = QColor();
    m_stroke = QColor();
    m_lineWidth = -1;
}

// The content stream is written before the page object that refers to it. Resources 3 and parent 2
// are referenced here but written by finish.
void PdfWriter::endPage() {
    if (!m_inPage)
        return;
    m_inPage = false;
    const int contents = newObject();
    writeStream(contents, {}, QByteArray::fromRawData(m_content.data(), qsizetype(m_content.size())),
                kPageCompression);
    const int page = newObject();
    beginObject(page);
    QByteArray dict = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    num(dict, m_pageSize.width());
    dict += ' ';
    num(dict, m_pageSize.height());
    dict += "] /Resources 3 0 R /Contents " + QByteArray::number(contents) + " 0 R >>\nendobj\n";
    write(dict);
    m_pages.append(page);
    m_content.clear();
}

// Returns the index into m_fonts, which is also the number in the /F resource name.
int PdfWriter::fontFor(const QRawFont& raw) {
    // The same few fonts come again and again: compared by identity before by name.
    for (const auto& [known, index] : m_recentFonts)
        if (known == raw)
            return index;
    const int index = fontByName(raw);
    // Text set by Qt's layout brings a font object of its own each time: keep the list short.
    if (m_recentFonts.size() >= 16)
        m_recentFonts.removeFirst();
    m_recentFonts.append({raw, index});
    return index;
}

// Fonts that share family, style name, weight and style share one entry, and the first QRawFont
// seen is the one embedded.
int PdfWriter::fontByName(const QRawFont& raw) {
    const QString key = raw.familyName() + QLatin1Char('|') + raw.styleName() + QLatin1Char('|') +
                        QString::number(raw.weight()) + QLatin1Char('|') + QString::number(int(raw.style()));
    auto it = m_fontIndex.constFind(key);
    if (it != m_fontIndex.constEnd())
        return *it;
    auto font = std::make_unique<Font>();
    font->raw = raw;
    font->index = int(m_fonts.size());
    font->facts = readFacts(raw);
    font->embed = font->facts.ok && !raw.fontTable("glyf").isEmpty();
    font->seen.assign(size_t(qMax(0, font->facts.numGlyphs)), 0);
    m_fonts.push_back(std::move(font));
    m_fontIndex.insert(key, int(m_fonts.size() - 1));
    return int(m_fonts.size() - 1);
}

// The fill colour is set once up front and also fills glyphs drawn as outlines.
void PdfWriter::drawText(const ShapedText& text, const QPointF& origin, const QColor& color) {
    if (text.isEmpty())
        return;
    if (m_fill != color) {
        colorOp(m_content, color, "rg");
        m_fill = color;
    }
    const double pageHeight = m_pageSize.height();
    for (const GlyphPiece& piece : text.pieces) {
        if (piece.glyphs.isEmpty())
            continue;
        Font& font = *m_fonts.at(size_t(fontFor(piece.font)));
        if (!font.embed) {
            drawOutlines(piece, origin);
            continue;
        }
        for (int i = 0; i < piece.glyphs.size(); ++i) {
            const quint32 g = piece.glyphs.at(i);
            // Only the recording is skipped here; the glyph number is still written in the text
            // below.
            if (g >= font.seen.size())
                continue; // no such glyph in the font
            if (!font.seen[g]) {
                font.seen[g] = 1;
                // With oneToOne, glyph i shows character i. Otherwise its characters come from
                // glyphText, empty when none.
                font.used.insert(g, piece.oneToOne ? QString(piece.text.at(i)) : piece.glyphText.value(i));
            }
        }
        const double size = piece.font.pixelSize();
        const double unit = size / font.facts.unitsPerEm; // points per design unit
        std::string& c = m_content;
        c.append("BT /F");
        c.append(std::to_string(font.index));
        c.push_back(' ');
        num(c, size);
        c.append(" Tf ");
        auto matrix = [&](const QPointF& p) {
            // Synthetic italic shears the text matrix by the same 0.2 as kSlant.
            c.append(piece.syntheticItalic ? "1 0 0.2 1 " : "1 0 0 1 ");
            num(c, origin.x() + p.x());
            c.push_back(' ');
            // PDF's y runs up from the bottom, so layout y is subtracted from the page height.
            num(c, pageHeight - (origin.y() + p.y()));
            c.append(" Tm ");
        };
        // A piece counts as flat when no glyph is more than 0.001 off the baseline.
        bool flat = true;
        for (const QPointF& p : piece.positions)
            if (std::fabs(p.y()) > 1e-3)
                flat = false;
        if (!flat) {
            // Marks above or below the line: each glyph where it belongs.
            for (int i = 0; i < piece.glyphs.size(); ++i) {
                matrix(piece.positions.at(i));
                c.push_back('<');
                hex4(c, piece.glyphs.at(i));
                c.append("> Tj ");
            }
            c.append("ET\n");
            continue;
        }
        matrix(piece.positions.first());
        // One run; the viewer advances by the font's widths, adjusted only where the layout differs.
        c.append("[<");
        double expected = piece.positions.first().x();
        for (int i = 0; i < piece.glyphs.size(); ++i) {
            const quint32 g = piece.glyphs.at(i);
            const double x = piece.positions.at(i).x();
            if (i > 0 && std::fabs(x - expected) > 0.005) {
                c.append("> ");
                // TJ adjustments are thousandths of the font size, and a positive one moves left,
                // hence the sign. At size 10 a glyph 0.5 pt right of the expected place gives -50.
                num(c, -(x - expected) * 1000.0 / size);
                c.append(" <");
                expected = x;
            }
            hex4(c, g);
            // The expected advance is the design width times size over units per em, e.g. 1229
            // units at 2048 per em and size 12 is about 7.2 pt.
            expected += (int(g) < font.facts.advances.size() ? font.facts.advances.at(int(g)) : 0) * unit;
        }
        c.append(">] TJ ET\n");
    }
}

// Each glyph's path is moved to its place and filled with the current fill colour. The shear is
// negative because layout y points down before the flip.
void PdfWriter::drawOutlines(const GlyphPiece& piece, const QPointF& origin) {
    const double pageHeight = m_pageSize.height();
    std::string& c = m_content;
    for (int i = 0; i < piece.glyphs.size(); ++i) {
        QPainterPath path = piece.font.pathForGlyph(piece.glyphs.at(i));
        if (path.isEmpty())
            continue;
        QTransform t;
        t.translate(origin.x() + piece.positions.at(i).x(), origin.y() + piece.positions.at(i).y());
        if (piece.syntheticItalic)
            t.shear(-kSlant, 0);
        path = t.map(path);
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element el = path.elementAt(e);
            auto point = [&](const QPainterPath::Element& p) {
                num(c, p.x);
                c.push_back(' ');
                num(c, pageHeight - p.y);
                c.push_back(' ');
            };
            if (el.isMoveTo()) {
                point(el);
                c.append("m\n");
            } else if (el.isLineTo()) {
                point(el);
                c.append("l\n");
            } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
                point(el);
                point(path.elementAt(e + 1));
                point(path.elementAt(e + 2));
                c.append("c\n");
                e += 2;
            }
        }
        // "f" fills by the nonzero rule and "f*" by even-odd, matching the path's fill rule.
        c.append(path.fillRule() == Qt::WindingFill ? "f\n" : "f*\n");
    }
}

void PdfWriter::drawLine(const QPointF& from, const QPointF& to, double width, const QColor& color) {
    std::string& c = m_content;
    if (m_stroke != color) {
        colorOp(c, color, "RG");
        m_stroke = color;
    }
    // Width and stroke colour are written only when they differ from the last ones on this page.
    if (m_lineWidth != width) {
        num(c, width);
        c.append(" w\n");
        m_lineWidth = width;
    }
    const double h = m_pageSize.height();
    num(c, from.x());
    c.push_back(' ');
    num(c, h - from.y());
    c.append(" m ");
    num(c, to.x());
    c.push_back(' ');
    num(c, h - to.y());
    c.append(" l S\n");
}

// An invalid or fully transparent fill counts as no fill, and alpha is otherwise ignored. A
// rectangle with neither fill nor border writes nothing.
void PdfWriter::drawRect(const QRectF& rect, const QColor& fill, double border, const QColor& borderColor) {
    std::string& c = m_content;
    const bool filled = fill.isValid() && fill.alpha() > 0;
    const bool stroked = border > 0;
    if (!filled && !stroked)
        return;
    if (filled && m_fill != fill) {
        colorOp(c, fill, "rg");
        m_fill = fill;
    }
    if (stroked) {
        if (m_stroke != borderColor) {
            colorOp(c, borderColor, "RG");
            m_stroke = borderColor;
        }
        if (m_lineWidth != border) {
            num(c, border);
            c.append(" w\n");
            m_lineWidth = border;
        }
    }
    num(c, rect.x());
    c.push_back(' ');
    // The re operator takes the lower-left corner, which after the flip is the rectangle's bottom.
    num(c, m_pageSize.height() - rect.bottom());
    c.push_back(' ');
    num(c, rect.width());
    c.push_back(' ');
    num(c, rect.height());
    c.append(filled && stroked ? " re B\n" : (filled ? " re f\n" : " re S\n"));
}

// Called by finish after every page, so used holds every glyph drawn in this font. It writes the
// font file, descriptor, CID font, ToUnicode map and the Type0 font, whose number the resources
// refer to.
void PdfWriter::writeFont(Font& font) {
    const TrueTypeFacts& f = font.facts;
    // Converts design units to the 1000-unit glyph space PDF widths use.
    const double scale = 1000.0 / f.unitsPerEm;
    QSet<quint32> glyphs;
    for (auto it = font.used.constBegin(); it != font.used.constEnd(); ++it)
        glyphs.insert(it.key());

    // A subset gets a tag of six capitals before its name, different for each font.
    QByteArray tag(6, 'A');
    // The index in base 26, e.g. index 27 gives "AAAABB".
    for (int i = 5, v = font.index; i >= 0; --i, v /= 26)
        tag[i] = char('A' + v % 26);
    // Keeps printable ASCII other than PDF delimiters, e.g. "My Font" and "Bold" give
    // "MyFont-Bold".
    QByteArray psName;
    for (QChar ch : font.raw.familyName() + QLatin1Char('-') + font.raw.styleName())
        if (ch.unicode() > 32 && ch.unicode() < 127 &&
            !QByteArray("()<>[]{}/%#").contains(char(ch.unicode())))
            psName.append(char(ch.unicode()));
    const QByteArray baseFont = tag + '+' + psName;

    const int fontFile = newObject();
    const QByteArray program = subsetTrueType(font.raw, f, glyphs);
    // Length1 gives the font program's size before compression.
    writeStream(fontFile, " /Length1 " + QByteArray::number(program.size()), program, 9);
    const int descriptor = newObject();
    beginObject(descriptor);
    // Flag 4 marks the font symbolic, and 64 is added for any style other than normal.
    QByteArray d = "<< /Type /FontDescriptor /FontName /" + baseFont + " /Flags " +
                   QByteArray::number(4 + (font.raw.style() != QFont::StyleNormal ? 64 : 0)) + " /FontBBox [";
    for (int v : {int(f.xMin), int(f.yMin), int(f.xMax), int(f.yMax)}) {
        num(d, v * scale);
        d += ' ';
    }
    d += "] /ItalicAngle ";
    num(d, f.italicAngle);
    d += " /Ascent ";
    num(d, f.ascender * scale);
    d += " /Descent ";
    num(d, f.descender * scale);
    d += " /CapHeight ";
    // Cap height is taken as 90% of the ascender, and StemV is a fixed value.
    num(d, f.ascender * scale * 0.9);
    d += " /StemV 80 /FontFile2 " + QByteArray::number(fontFile) + " 0 R >>\nendobj\n";
    write(d);

    const int cidFont = newObject();
    beginObject(cidFont);
    QByteArray w =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + baseFont +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
        QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 1000 /W [";
    QList<quint32> sorted = glyphs.values();
    std::sort(sorted.begin(), sorted.end());
    // Runs of consecutive glyphs share one entry: glyphs 3, 4, 5 and 9 give "3 [w3 w4 w5] 9 [w9]".
    for (int i = 0; i < sorted.size();) {
        int j = i;
        while (j + 1 < sorted.size() && sorted.at(j + 1) == sorted.at(j) + 1)
            ++j;
        w += QByteArray::number(sorted.at(i)) + " [";
        for (int k = i; k <= j; ++k) {
            const int g = int(sorted.at(k));
            num(w, (g < f.advances.size() ? f.advances.at(g) : 0) * scale);
            w += ' ';
        }
        w += "] ";
        i = j + 1;
    }
    w += "] >>\nendobj\n";
    write(w);

    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Glyphs with no recorded text are left out, so copying them yields nothing.
    QList<QPair<quint32, QString>> mapped;
    for (auto it = font.used.constBegin(); it != font.used.constEnd(); ++it)
        if (!it.value().isEmpty())
            mapped.append({it.key(), it.value()});
    // Each bfchar block holds at most 100 entries, as CMaps allow.
    for (int i = 0; i < mapped.size(); i += 100) {
        const int chunk = int(qMin<qsizetype>(100, mapped.size() - i));
        cmap += QByteArray::number(chunk) + " beginbfchar\n";
        for (int k = i; k < i + chunk; ++k) {
            cmap += '<';
            hex4(cmap, mapped.at(k).first);
            cmap += "> <";
            for (QChar ch : mapped.at(k).second)
                hex4(cmap, ch.unicode());
            cmap += ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    const int toUnicode = newObject();
    writeStream(toUnicode, {}, cmap, 9);

    const int type0 = newObject();
    beginObject(type0);
    write("<< /Type /Font /Subtype /Type0 /BaseFont /" + baseFont +
          " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cidFont) + " 0 R] /ToUnicode " +
          QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");
    font.objectNumber = type0;
}

void PdfWriter::drawImage(const QImage& image, const QRectF& rect) {
    if (image.isNull() || rect.isEmpty())
        return;
    // Opaque RGB, 8 bits a channel, compressed: what every viewer reads.
    QImage flat(image.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QByteArray pixels;
    pixels.reserve(qsizetype(flat.width()) * flat.height() * 3);
    for (int y = 0; y < flat.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(flat.constScanLine(y)), qsizetype(flat.width()) * 3);
    // Each call writes a new image object, named /Im plus its index in the shared resources.
    const int object = newObject();
    writeStream(object,
                " /Type /XObject /Subtype /Image /Width " + QByteArray::number(flat.width()) + " /Height " +
                    QByteArray::number(flat.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                pixels, 6);
    const int index = int(m_images.size());
    m_images.append(object);
    std::string& c = m_content;
    c.append("q ");
    num(c, rect.width());
    c.append(" 0 0 ");
    num(c, rect.height());
    c.push_back(' ');
    num(c, rect.x());
    c.push_back(' ');
    num(c, m_pageSize.height() - rect.bottom());
    c.append(" cm /Im" + std::to_string(index) + " Do Q\n");
}

// A second call does nothing. Fonts are written only when embedded and used, and the resources
// must follow them, since font object numbers are known only afterwards.
void PdfWriter::finish() {
    if (m_finished)
        return;
    if (m_inPage)
        endPage();
    m_finished = true;

    QByteArray fonts;
    for (auto& font : m_fonts) {
        if (!font->embed || font->used.isEmpty())
            continue;
        writeFont(*font);
        fonts +=
            "/F" + QByteArray::number(font->index) + ' ' + QByteArray::number(font->objectNumber) + " 0 R ";
    }
    QByteArray images;
    for (int i = 0; i < m_images.size(); ++i)
        images += "/Im" + QByteArray::number(i) + ' ' + QByteArray::number(m_images.at(i)) + " 0 R ";
    beginObject(3);
    write("<< /ProcSet [/PDF /Text /ImageC] /Font << " + fonts + ">>" +
          (images.isEmpty() ? QByteArray() : " /XObject << " + images + ">>") + " >>\nendobj\n");

    beginObject(2);
    QByteArray kids = "<< /Type /Pages /Count " + QByteArray::number(m_pages.size()) + " /Kids [";
    for (int i = 0; i < m_pages.size(); ++i) {
        kids += QByteArray::number(m_pages.at(i)) + " 0 R";
        // Page references are broken onto a new line after every tenth.
        kids += (i % 10 == 9) ? '\n' : ' ';
    }
    kids += "] >>\nendobj\n";
    write(kids);

    beginObject(1);
    write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    beginObject(4);
    write("<< /Title " + textString(m_title) + " /Creator " + textString(m_creator) + " /Producer " +
          textString(m_creator) + " /CreationDate (D:" +
          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() +
          ") >>\nendobj\n");

    // Taken before the table is written, since startxref must point at its start.
    const qint64 xref = m_written;
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size()) + "\n0000000000 65535 f \n";
    // Entries follow object numbers, not file order, each zero-padded to 10 digits.
    for (int i = 1; i < m_offsets.size(); ++i)
        table += QByteArray::number(m_offsets.at(i)).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size " + QByteArray::number(m_offsets.size()) +
             " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(table);
}

} // namespace reports
