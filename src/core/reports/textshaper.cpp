/*
 * Turns a string into positioned glyphs for one style. shape flattens line breaks and tabs to
 * blanks, then picks a path. Text whose every character is in the plain ranges and has a glyph in
 * the style's raw font is placed from cached per-character advances. Anything else is laid out by
 * QTextLayout at a magnified pixel size and scaled back. Both paths cut over-wide text with an
 * ellipsis: the simple path inline, the complex one by reshaping prefixes.
 */
#include "textshaper.h"

#include <QGlyphRun>
#include <QTextLayout>

namespace reports {

namespace {

constexpr char16_t kEllipsis = 0x2026;
// Qt's text layout takes whole pixel sizes: it works at this multiple of the point size and the
// result is scaled back, so fractional sizes keep their exact widths.
constexpr int kLayoutScale = 64;

// Scripts that need no shaping beyond the font's advances (and no combining marks).
bool plainScript(char16_t u) {
    // Any character outside these ranges makes simple() false, so the whole text takes the
    // full-layout path.
    return u < 0x0300 || (u >= 0x0370 && u < 0x0483) || (u >= 0x048A && u < 0x0530) ||
           (u >= 0x1E00 && u < 0x2070) || (u >= 0x20A0 && u < 0x20C0) || u == 0x2116 || u == 0x2122;
}

// The length never changes, so glyph i in the simple path still matches character i of the
// caller's text.
QString singleLine(const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return t;
}

} // namespace

// The raw font's pixel size is set to the point size so its advances come out in points. With no
// valid raw font, every text goes to full layout and ascent and descent are estimated: at 9 pt
// they are 7.2 and 1.8.
TextShaper::TextShaper(const TextStyle& style) : m_pointSize(style.pointSize) {
    m_font = QFont(style.family);
    m_font.setPointSizeF(style.pointSize);
    m_font.setBold(style.bold);
    m_font.setItalic(style.italic);
    m_font.setStyleStrategy(QFont::PreferOutline);
    m_font.setHintingPreference(QFont::PreferNoHinting);
    m_raw = QRawFont::fromFont(m_font);
    if (m_raw.isValid()) {
        m_raw.setPixelSize(style.pointSize);
        m_syntheticItalic = style.italic && m_raw.style() == QFont::StyleNormal;
        m_ascent = m_raw.ascent();
        m_descent = m_raw.descent();
    } else {
        m_ascent = style.pointSize * 0.8;
        m_descent = style.pointSize * 0.2;
    }
}

// Characters below the table size are cached in the array and others in the hash. The known flag
// separates a cached missing glyph (id 0) from an empty slot, so each character is asked of the
// font once.
TextShaper::Glyph TextShaper::glyphFor(char32_t c) const {
    Glyph* slot = nullptr;
    if (c < m_table.size()) {
        slot = &m_table[c];
        if (slot->known)
            return *slot;
    } else {
        auto it = m_more.constFind(c);
        if (it != m_more.constEnd())
            return *it;
    }
    Glyph g;
    g.known = true;
    if (m_raw.isValid()) {
        const QList<quint32> ids = m_raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
        // A character that does not give exactly one real glyph is cached as id 0, advance 0, and
        // simple() rejects any text holding it.
        if (ids.size() == 1 && ids.first() != 0) {
            g.id = ids.first();
            g.advance = m_raw.advancesForGlyphIndexes(ids, QRawFont::UseDesignMetrics).value(0).x();
        }
    }
    if (slot)
        *slot = g;
    else
        m_more.insert(c, g);
    return g;
}

bool TextShaper::simple(const QString& text) const {
    if (!m_raw.isValid())
        return false;
    for (QChar c : text) {
        if (!plainScript(c.unicode()) || c.isSurrogate())
            return false;
        if (glyphFor(c.unicode()).id == 0)
            return false;
    }
    return true;
}

// The 1e-6 slack keeps a text that exactly fills maxWidth from being cut by rounding.
ShapedText TextShaper::shape(const QString& input, double maxWidth) const {
    const QString text = singleLine(input);
    if (text.isEmpty())
        return {};
    if (simple(text))
        return shapeSimple(text, maxWidth);
    ShapedText s = shapeComplex(text);
    if (s.width > maxWidth + 1e-6)
        s = elideComplex(text, maxWidth);
    return s;
}

// One glyph per character at running x on the baseline keeps oneToOne true, including the
// three-period fallback, where each dot is its own character.
ShapedText TextShaper::shapeSimple(const QString& text, double maxWidth) const {
    GlyphPiece piece;
    piece.font = m_raw;
    piece.syntheticItalic = m_syntheticItalic;
    const int n = int(text.size());
    piece.glyphs.reserve(n + 1);
    piece.positions.reserve(n + 1);
    piece.oneToOne = true;
    QVector<double> advances;
    advances.reserve(n);
    double x = 0;
    for (QChar c : text) {
        const Glyph g = glyphFor(c.unicode());
        piece.glyphs.append(g.id);
        piece.positions.append(QPointF(x, 0));
        advances.append(g.advance);
        x += g.advance;
    }
    // Example: text "abcd", advances of 5, an ellipsis of 4, maxWidth 12. Prefixes of 4, 3 and 2
    // letters end at 24, 19 and 14 with the ellipsis. One letter ends at 9, so the result is "a…"
    // with width 9.
    if (x > maxWidth + 1e-6) {
        // Cut at the widest prefix that leaves room for the ellipsis (never ending in a blank).
        Glyph dots = glyphFor(kEllipsis);
        int dotCount = 1;
        if (dots.id == 0) {
            dots = glyphFor(U'.');
            dotCount = 3;
        }
        const double tail = dots.advance * dotCount;
        int keep = n;
        while (keep > 0 &&
               (piece.positions.at(keep - 1).x() + advances.at(keep - 1) + tail > maxWidth + 1e-6 ||
                text.at(keep - 1).isSpace()))
            --keep;
        piece.glyphs.resize(keep);
        piece.positions.resize(keep);
        QString shown = text.left(keep);
        x = keep > 0 ? piece.positions.at(keep - 1).x() + advances.at(keep - 1) : 0;
        // If the dots themselves are wider than maxWidth, or the font has no period either, the
        // cut text gets none. A result with no glyphs has no piece.
        if (dots.id != 0 && tail <= maxWidth + 1e-6) {
            for (int i = 0; i < dotCount; ++i) {
                piece.glyphs.append(dots.id);
                piece.positions.append(QPointF(x, 0));
                shown += dotCount == 1 ? QChar(kEllipsis) : QLatin1Char('.');
                x += dots.advance;
            }
        }
        piece.text = shown;
    } else {
        piece.text = text;
    }
    ShapedText s;
    s.width = x;
    if (!piece.glyphs.isEmpty())
        s.pieces.append(piece);
    return s;
}

// At 9 pt the layout runs at 576 pixels and scale is 0.015625; every width and position is
// multiplied back to points.
ShapedText TextShaper::shapeComplex(const QString& text) const {
    QFont f = m_font;
    const int pixels = qMax(1, qRound(m_pointSize * kLayoutScale));
    f.setPixelSize(pixels);
    const double scale = m_pointSize / pixels;
    QTextLayout layout(text, f);
    layout.setCacheEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    line.setLineWidth(1e7);
    layout.endLayout();

    ShapedText s;
    s.width = line.naturalTextWidth() * scale;
    // Subtracting the line's ascent makes each y relative to the baseline, as GlyphPiece positions
    // are.
    const double baseline = line.ascent();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        GlyphPiece piece;
        piece.font = run.rawFont();
        const double runPixels = piece.font.pixelSize();
        // A run may use a fallback font. Its pixel size is scaled the same way (576 becomes 9), so
        // it equals the point size like the main font.
        piece.font.setPixelSize(runPixels * scale);
        piece.syntheticItalic = m_font.italic() && piece.font.style() == QFont::StyleNormal;
        piece.glyphs = run.glyphIndexes();
        // Which characters a glyph shows, as far as one character maps to one glyph.
        QHash<quint32, QString> shown;
        for (QChar c : text) {
            const QList<quint32> ids = piece.font.glyphIndexesForString(QString(c));
            if (ids.size() == 1 && ids.first() != 0 && !shown.contains(ids.first()))
                shown.insert(ids.first(), QString(c));
        }
        for (int i = 0; i < piece.glyphs.size(); ++i) {
            const QPointF p = run.positions().value(i);
            piece.positions.append(QPointF(p.x() * scale, (p.y() - baseline) * scale));
            piece.glyphText.append(shown.value(piece.glyphs.at(i)));
        }
        s.pieces.append(piece);
    }
    return s;
}

// A binary search on prefix length that fully reshapes each prefix plus the ellipsis, relying on
// width growing with the prefix. If even the bare ellipsis is too wide, best stays empty.
ShapedText TextShaper::elideComplex(const QString& text, double maxWidth) const {
    // The longest prefix that fits with the ellipsis; texts that need this path are short.
    int lo = 0, hi = int(text.size());
    ShapedText best;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        ShapedText candidate = shapeComplex(text.left(mid).trimmed() + QChar(kEllipsis));
        if (candidate.width <= maxWidth + 1e-6) {
            best = candidate;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

} // namespace reports
