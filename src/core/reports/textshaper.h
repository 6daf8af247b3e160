#pragma once
// Text of a report turned into positioned glyphs once, so that the preview, the printer and the PDF
// file show exactly the same letters at the same places, and a text is measured and drawn from the
// same numbers.
//
// Latin, Greek and Cyrillic text that the style's font covers is set from the font's own glyph
// advances (a table look-up per character, which keeps long reports fast). Anything else (other
// scripts, combining marks, characters only a fallback font has) goes through Qt's full text layout.
// Units are points; y grows downwards from the baseline.
#include "reporttemplate.h"

#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QVector>

#include <array>

namespace reports {

// Glyphs of one font.
struct GlyphPiece {
    QRawFont font; // pixel size = the point size
    QVector<quint32> glyphs;
    QVector<QPointF> positions; // from the text's origin on the baseline
    // The characters the glyphs show, for text extraction: with oneToOne, glyph i shows text[i];
    // otherwise glyphText holds each glyph's characters (possibly none).
    QString text;
    bool oneToOne = false;
    QVector<QString> glyphText;
    bool syntheticItalic = false; // the font has no italic face: it is slanted when drawn
};

struct ShapedText {
    QVector<GlyphPiece> pieces;
    double width = 0; // advance of the whole text
    bool isEmpty() const { return pieces.isEmpty(); }
};

class TextShaper {
public:
    explicit TextShaper(const TextStyle& style);

    // The text set in the style; cut short with an ellipsis when wider than maxWidth (points).
    ShapedText shape(const QString& text, double maxWidth) const;

    double ascent() const { return m_ascent; }
    double descent() const { return m_descent; }
    const QFont& font() const { return m_font; }

private:
    struct Glyph {
        quint32 id = 0;
        double advance = 0;
        bool known = false;
    };
    // The glyph of a character in the style's own font; id 0 when the font lacks it.
    Glyph glyphFor(char32_t c) const;
    bool simple(const QString& text) const;
    ShapedText shapeSimple(const QString& text, double maxWidth) const;
    ShapedText shapeComplex(const QString& text) const;
    ShapedText elideComplex(const QString& text, double maxWidth) const;

    QFont m_font;
    QRawFont m_raw;
    bool m_syntheticItalic = false;
    double m_ascent = 0;
    double m_descent = 0;
    double m_pointSize = 9;
    mutable std::array<Glyph, 0x500> m_table{}; // Latin to Cyrillic
    mutable QHash<char32_t, Glyph> m_more;
};

} // namespace reports
