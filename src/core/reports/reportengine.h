#pragma once
// The report engine: a template bound to data sets (by their user names) and variables, laid out
// into pages and painted onto any paged device (a printer, its preview) or written as a PDF file by
// our own writer (pdfwriter.h says why). Texts are set once into glyphs (textshaper.h), so every
// output shows the same letters in the same places.
//
// Pages: the page header and the column headings start every page, the page footer ends it; group
// headers marked "repeat" come again at the top of a page their group continues on; a band is never
// split, and a group header is kept with the first row under it. "Page N of M" needs M before the
// first page is painted, so the rows are read twice: once to count pages, once to paint. Rows are
// read forward-only and not kept, so memory does not grow with the length of the report.
//
// Threading: the thread of the data sets' connection (the user-interface thread).
#include "reporttemplate.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QVariant>

#include <functional>

class DataSet;
class QPagedPaintDevice;

namespace reports {

// Finds a data set by its user name; null when there is none.
using DataSetLookup = std::function<DataSet*(const QString& userName)>;
// Told after each page is painted (page, total pages); answering false cancels.
using Progress = std::function<bool(int page, int pages)>;

class Canvas;

struct RenderOutcome {
    int pages = 0;
    qint64 rows = 0; // detail rows
    bool cancelled = false;
};

class Report {
public:
    Report(ReportTemplate layout, DataSetLookup lookup);

    const ReportTemplate& layout() const { return m_layout; }
    // The page layout the template asks for.
    QPageLayout pageLayout() const { return m_layout.pageLayout(); }

    // Sets a variable by name (added when the template does not use it).
    void setVariable(const QString& name, const QVariant& value);
    QVariant variable(const QString& name) const;
    // An image the template's image elements name (without regard to case).
    void setImage(const QString& name, const QImage& image);

    // The time printed as [PrintDate]; now unless set.
    void setPrintTime(const QDateTime& when) { m_printTime = when; }
    QDateTime printTime() const { return m_printTime; } // invalid: now

    // Checks that every data set, field and variable the template names exists (the printed data
    // set's statement is run for its field names). Throws as render does.
    void check();

    // Lays the report out on the device as its page layout is now and paints every page.
    // Throws ETemplateError for a name the template uses that does not exist (file and line in the
    // message) and EDatabaseError when the rows cannot be read. A cancel ends the painting after the
    // current page.
    RenderOutcome render(QPagedPaintDevice& device, const Progress& progress = {});

    // Writes the report to a PDF file, in the template's page layout. The file appears only when
    // every page was written: the pages go to a temporary file beside it, which replaces the file at
    // the end; a cancel or an error leaves no file behind (and an existing file as it was). Throws
    // like render, and EInOutError when the file cannot be written.
    RenderOutcome writePdf(const QString& path, const Progress& progress = {});

private:
    DataSet* masterDataSet() const;
    // Counts the pages, then paints them on the canvas.
    RenderOutcome renderOn(const QSizeF& area, Canvas* canvas, const Progress& progress);

    ReportTemplate m_layout;
    DataSetLookup m_lookup;
    QHash<QString, QVariant> m_variables; // by lower-case name
    QHash<QString, QImage> m_images;      // by lower-case name
    QDateTime m_printTime;
};

// Text of a day count in a date-time format ("dd MMM yyyy"); empty for a null or non-number value.
QString formatDayCount(const QVariant& value, const QString& format);

} // namespace reports
