#pragma once
// Report templates: the layout of a printed report in a small declarative text format, read
// from a file beside the program at every print. The format is described in
// docs/report-templates.md; in short:
//
//   quenvara-report 1
//   title "Forklift Event Report"
//   page size=A4 orientation=portrait margins=15,12,15,12
//   font family="DejaVu Sans" size=9
//   data EventQueryDataSet
//   page-header height=22
//     text x=0 y=0 w=180 h=8 size=14 bold "Forklift Event Report"
//   end
//   group key="[EventQueryDataSet.DownLoad]"
//     header height=8 repeat
//       text x=0 y=1 w=100 h=6 bold "Download [EventQueryDataSet.DownLoad]"
//     end
//     footer height=7
//       text x=0 y=1 w=100 h=5 "[Count] events"
//     end
//   end
//   detail height=5
//     text x=0 y=0 w=40 h=5 "[EventQueryDataSet.DateTime|datetime]"
//   end
//   page-footer height=8
//     text x=0 y=2 w=180 h=5 align=right "Page [Page] of [TotalPages]"
//   end
//
// Geometry is in millimetres relative to the band, font sizes in points. Texts hold fields in
// brackets: a data set's field, a report variable or one of the engine's own values, each with
// optional filters ("|date", "|number:2", ...). Every mistake is reported as ETemplateError with
// the file name and the line.
#include <QColor>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QString>
#include <QVector>

#include <optional>

namespace reports {

// A text with fields: literal pieces and bracketed references, each with its filters.
struct Expression {
    struct Filter {
        enum Kind { Date, Time, DateTime, Number, Decimals, BlankIf, Default, Upper };
        Kind kind = Date;
        QString argument;   // format, decimals, value or text (empty: the filter's default)
        QString reference;  // Decimals: the field or variable that gives the number of decimals
        double maximum = 9; // Decimals: more than this means none
    };
    struct Part {
        QString literal; // the text itself when name is empty
        QString source;  // data set user name; empty for variables and the engine's values
        QString name;    // field, variable or engine value
        QVector<Filter> filters;
        bool isReference() const { return !name.isEmpty(); }
    };
    QVector<Part> parts;
    QString text; // as written, for messages
    bool isConstant() const;
};

// "LEFT OP RIGHT"; compared as numbers when both sides are numbers, else as texts.
struct Condition {
    enum Op { None, Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
    Op op = None;
    Expression left;
    Expression right;
    bool present() const { return op != None; }
};

struct TextStyle {
    QString family;
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    bool operator==(const TextStyle&) const = default;
};

struct Element {
    enum Kind { Text, Line, Box, Image };
    Kind kind = Text;
    int line = 0; // in the template file
    // Text, Box and Image: x, y, w, h. Line: from (x, y) to (x + w, y + h). Image: the text names
    // an image the program hands to the report.
    double x = 0, y = 0, w = 0, h = 0;
    Expression text;
    Qt::Alignment align = Qt::AlignLeft;
    int style = 0; // index into ReportTemplate::styles
    QColor color = Qt::black;
    QColor fill;          // Box: invalid for none
    double lineWidth = 0; // Line and Box border, mm; 0 for a hairline (Box: no border)
    Condition when;
};

struct Band {
    enum Kind {
        PageHeader,
        ColumnHeader,
        GroupHeader,
        GroupFooter,
        Detail,
        NoData,
        Summary,
        PageFooter,
        GroupListHeader,
        GroupList
    };
    Kind kind = Detail;
    int line = 0;
    double height = 0;   // mm
    bool repeat = false; // group header: printed again at the top of each page the group continues on
    Condition when;
    QVector<Element> elements;
};

struct Group {
    int line = 0;
    Expression key;
    std::optional<Band> header;
    std::optional<Band> footer;
};

struct ReportTemplate {
    QString fileName; // full path, for messages
    QString title;
    QPageSize pageSize{QPageSize::A4};
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{15, 12, 15, 12}; // mm: left, top, right, bottom
    QVector<TextStyle> styles;         // [0] is the base font
    QString dataSet;                   // user name of the data set whose rows are the detail rows
    int dataSetLine = 0;
    std::optional<Band> pageHeader, columnHeader, detail, noData, summary, pageFooter;
    // After the summary: one line per outermost group (its last row and its totals), under a heading.
    std::optional<Band> groupListHeader, groupList;
    QVector<Group> groups; // outermost first

    QPageLayout pageLayout() const;

    // Reads a template file. Throws ETemplateError naming the file (and the line where there is one).
    static ReportTemplate load(const QString& path);
    // Reads template text; fileName is used in messages.
    static ReportTemplate parse(const QString& text, const QString& fileName);
};

// The message of a template error: the file between quotes, the line, what is wrong.
QString templateErrorText(const QString& fileName, int line, const QString& what);

} // namespace reports
