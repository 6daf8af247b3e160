#pragma once
// A small PDF writer for reports: pages of positioned glyphs, lines and boxes, each page written to
// the device as soon as it is finished, so a report of any length costs the memory of one page.
//
// Why our own: Qt's PDF engine places every glyph with its own text operator (some 25 bytes a
// glyph) and compresses all of that, which holds a long report to about 70 pages a second. Here a
// text is one run of glyph numbers that the viewer advances by the font's widths, the fonts are
// embedded once at the end (TrueType, only the glyphs used), and the text stays searchable and
// extractable through a ToUnicode map. Fonts without TrueType outlines are drawn as outlines.
//
// Coordinates are points from the page's top-left corner, y downwards. Threading: one thread.
#include "textshaper.h"

#include <QColor>
#include <QHash>
#include <QMap>
#include <QRectF>
#include <QVector>

#include <memory>
#include <string>
#include <vector>

class QIODevice;
class QImage;

namespace reports {

class PdfWriter {
public:
    // Writes to the device, which must be open for writing. Write errors throw EInOutError.
    PdfWriter(QIODevice& out, const QString& title, const QString& creator);
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    void beginPage(const QSizeF& sizeInPoints);
    void endPage();
    int pageCount() const { return int(m_pages.size()); }

    // The text's origin is on its baseline.
    void drawText(const ShapedText& text, const QPointF& origin, const QColor& color);
    void drawLine(const QPointF& from, const QPointF& to, double width, const QColor& color);
    // Fill (invalid: none), then a border of the given width (0: none).
    void drawRect(const QRectF& rect, const QColor& fill, double border, const QColor& borderColor);

    // An image scaled into the rectangle (drawn at once, stored once per call).
    void drawImage(const QImage& image, const QRectF& rect);

    // Writes the fonts, the page tree and the cross-reference table. Nothing may be drawn after it.
    void finish();

private:
    struct Font;
    int fontFor(const QRawFont& raw);
    int fontByName(const QRawFont& raw);
    void drawOutlines(const GlyphPiece& piece, const QPointF& origin);
    void writeFont(Font& font);

    int newObject();
    void beginObject(int number);
    void write(const QByteArray& bytes);
    // level: zlib compression level, 0 for none.
    void writeStream(int number, const QByteArray& dictionaryExtra, const QByteArray& data, int level);

    QIODevice& m_out;
    QString m_title;
    QString m_creator;
    qint64 m_written = 0;
    QVector<qint64> m_offsets; // by object number; [0] unused
    QVector<int> m_pages;      // page object numbers
    std::vector<std::unique_ptr<Font>> m_fonts;
    QHash<QString, int> m_fontIndex;
    QVector<int> m_images; // image object numbers, /Im0, /Im1, ...
    QVector<QPair<QRawFont, int>> m_recentFonts;
    // The page being written.
    bool m_inPage = false;
    QSizeF m_pageSize;
    std::string m_content; // operators of the page being written
    QColor m_fill, m_stroke;
    double m_lineWidth = -1;
    bool m_finished = false;
};

} // namespace reports
