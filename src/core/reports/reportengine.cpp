/*
 * Turns a report template into pages. The Binder resolves each [Field], [Set.Field], variable and
 * built-in in the template against the master data set's columns, and it fails with the template's
 * line number when a name is unknown. The Pager then walks the rows forward once, opening and
 * closing groups as their keys change, and places bands so that each one fits the page body.
 * renderOn makes two passes: the first paints nothing and only counts pages, so the second can
 * print [TotalPages]. Painting goes through a Canvas that takes millimetres and draws either with
 * QPainter or with PdfWriter.
 */
#include "reportengine.h"

#include "core/overview/fleetsummary.h"

#include "core/database/dataset.h"
#include "core/database/query.h"
#include "core/shell/errors.h"
#include "core/shell/oledate.h"
#include "pdfwriter.h"
#include "textshaper.h"

#include <QDir>
#include <QFileInfo>
#include <QGlyphRun>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlRecord>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace reports {

namespace {

// Day count 0 is this date and whole days are added to it, so 1.5 is 31 Dec 1899 at 12:00.
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

// Date and time of a day count, without a time zone: the stored value is the wall-clock time.
bool splitDayCount(double days, QDate& date, QTime& time) {
    // NaN, infinities and counts beyond ±3,000,000 days are refused before anything is converted
    // to integers.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6)
        return false;
    const double whole = std::trunc(days);
    // The fraction's absolute value is used, so a negative count's time still runs forward from
    // midnight: -1.25 gives 29 Dec 1899 at 06:00.
    qint64 ms = qint64(std::llround(std::fabs(days - whole) * kMsPerDay));
    date = kEpoch.addDays(qint64(whole));
    // Rounding to milliseconds can reach a whole day. For example, 2.9999999999 rounds to
    // 86,400,000 ms, which becomes 00:00 on the next day away from the epoch (2 Jan 1900 here).
    if (ms >= qint64(kMsPerDay)) {
        ms -= qint64(kMsPerDay);
        date = date.addDays(days >= 0 ? 1 : -1);
    }
    time = QTime::fromMSecsSinceStartOfDay(int(ms));
    return date.isValid();
}

// Numeric and bool variants convert directly. Anything else is parsed as trimmed text, so " 12.5 "
// gives 12.5 and "abc" gives false. A null value is never a number.
bool toNumber(const QVariant& v, double& out) {
    if (v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        out = v.toDouble();
        return true;
    default: {
        bool ok = false;
        out = v.toString().trimmed().toDouble(&ok);
        return ok;
    }
    }
}

// A double that holds a whole number below 1e15 prints without a decimal point (3.0 gives "3").
// Other doubles use 12 significant digits. Null gives an empty string.
QString plainText(const QVariant& v) {
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (std::isfinite(d) && std::fabs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 12);
    }
    return v.toString();
}

// When both sides read as numbers they are compared numerically, so "3" matches 3.0 and " 3.00".
// Otherwise the value's plain text must equal the text exactly.
bool sameValue(const QVariant& a, const QString& text) {
    double x = 0, y = 0;
    bool ok = false;
    y = text.trimmed().toDouble(&ok);
    if (ok && toNumber(a, x))
        return x == y;
    return plainText(a) == text;
}

// ---- Rows of the printed data set, read forward-only.

class RowSource {
public:
    virtual ~RowSource() = default;
    // Column names in row order. Row values are indexed the same way, and Binder turns master
    // field names into these indexes.
    virtual QStringList fields() const = 0;
    // The next row; with `only`, just the fields it marks are read (the others stay empty).
    virtual bool next(QVariantList& row, const QVector<bool>* only) = 0;
};

// Reads a Query through a forward-only reader, so rows are fetched one at a time rather than held
// together. The field names are taken once from the reader's record.
class QueryRows : public RowSource {
public:
    explicit QueryRows(const Query& q) : m_query(q.openForwardOnly()) {
        const QSqlRecord rec = m_query->record();
        for (int i = 0; i < rec.count(); ++i)
            m_fields << rec.fieldName(i);
    }
    QStringList fields() const override { return m_fields; }
    bool next(QVariantList& row, const QVector<bool>* only) override {
        if (!m_query->next())
            return false;
        const int n = int(m_fields.size());
        row.resize(n);
        for (int i = 0; i < n; ++i)
            if (!only || only->at(i))
                row[i] = m_query->value(i);
        return true;
    }

private:
    std::unique_ptr<QueryReader> m_query;
    QStringList m_fields;
};

// Walks a loaded data set by record index from 0 with valueAt. It stops when the set is inactive
// or past recordCount.
class DataSetRows : public RowSource {
public:
    explicit DataSetRows(DataSet* d) : m_set(d) {}
    QStringList fields() const override { return m_set->fieldNames(); }
    bool next(QVariantList& row, const QVector<bool>* only) override {
        if (!m_set->isActive() || m_row >= m_set->recordCount())
            return false;
        const int n = m_set->fieldCount();
        row.resize(n);
        for (int i = 0; i < n; ++i)
            if (!only || only->value(i))
                row[i] = m_set->valueAt(m_row, i);
        ++m_row;
        return true;
    }

private:
    DataSet* m_set;
    int m_row = 0;
};

// A Query is reopened forward-only and any other data set is read from its loaded records. Each
// call starts again at the first row, which renderOn needs for its second pass.
std::unique_ptr<RowSource> openRows(DataSet* d) {
    if (auto* q = qobject_cast<Query*>(d))
        return std::make_unique<QueryRows>(*q);
    return std::make_unique<DataSetRows>(d);
}

// ---- The template bound to data sets and variables.

// The events of a group (or of the report) per kind and its highest peak load, counted from the
// LogEvent, LimitValue and LimitEngSet fields of its rows.
struct Tally {
    // The last slot also takes null or non-integer codes: with kNamedKinds = 12, code 15 and a
    // null code both count in slot 12.
    std::array<qint64, overview::kNamedKinds + 1> kinds{}; // codes 0..11, then every other code
    std::optional<double> maxPeak;
    void add(const QVariant& code, const QVariant& limit, const QVariant& engSet) {
        bool ok = false;
        const int c = code.toInt(&ok);
        const bool named = ok && !code.isNull() && c >= 0 && c < overview::kNamedKinds;
        ++kinds[size_t(named ? c : overview::kNamedKinds)];
        // Only a peak-load event with a non-null limit can raise maxPeak, and only when both the
        // limit and the scale are non-negative.
        if (named && c == overview::kPeakLoadCode && !limit.isNull()) {
            const double v = limit.toDouble();
            // A limit of -1 (or a negative scale) means the event carries none.
            if (v >= 0 && (engSet.isNull() || engSet.toDouble() >= 0) && (!maxPeak || v > *maxPeak))
                maxPeak = v;
        }
    }
};

// A reference resolved once. Master keeps a column index into the current row. Other keeps the
// data set and field name and reads that set's current record at each evaluation. Variable copies
// the value at the moment of binding.
struct BoundRef {
    enum Kind {
        Master,
        Other,
        Variable,
        Page,
        TotalPages,
        PrintDate,
        Count,
        Groups,
        Continued,
        EventKind,
        MaxPeak
    };
    Kind kind = Variable;
    int field = -1;
    DataSet* set = nullptr;
    QString fieldName;
    QVariant value;
    int eventKind = 0; // Kind: the code, or kNamedKinds for the other codes
};

// decimalsFrom is bound only for Decimals filters; for other filters it stays an unused Variable
// reference.
struct BoundFilter {
    Expression::Filter filter;
    BoundRef decimalsFrom;
};

struct BoundPart {
    QString literal;
    bool isReference = false;
    BoundRef ref;
    QVector<BoundFilter> filters;
};

struct BoundExpr {
    QVector<BoundPart> parts;
};

struct BoundCondition {
    Condition::Op op = Condition::None;
    BoundExpr left, right;
};

struct BoundElement {
    // Points into the template's band, so the ReportTemplate must stay unchanged while a Bound
    // made from it is in use.
    const Element* element = nullptr;
    BoundExpr text;
    BoundCondition when;
};

struct BoundBand {
    const Band* band = nullptr;
    BoundCondition when;
    QVector<BoundElement> elements;
    double height() const { return band ? band->height : 0; }
    explicit operator bool() const { return band != nullptr; }
};

struct BoundGroup {
    BoundExpr key;
    BoundBand header, footer;
};

struct Bound {
    BoundBand pageHeader, columnHeader, detail, noData, summary, pageFooter, groupListHeader, groupList;
    QVector<BoundGroup> groups;
    // The printed data set's LogEvent, LimitValue and LimitEngSet fields, when the template counts
    // events per kind ([Over90], ..., [MaxPeak]); -1 otherwise.
    int codeField = -1, limitField = -1, engSetField = -1;
    // Set by renderOn to the report's images, whose keys are lower-case names.
    const QHash<QString, QImage>* images = nullptr;
    // Fields of the printed data set that decide where pages break (group keys, band conditions).
    QVector<bool> layoutFields;
};

// What expressions are evaluated against. row points at the current row, the previous one (for
// footers) or a group-list entry's row. The numbers are switched by Pager::setLevel before each
// band.
struct Context {
    const QVariantList* row = nullptr;
    int page = 0;
    int totalPages = 0;
    double printDate = 0;
    qint64 count = 0;
    qint64 groups = 0;
    bool continued = false;
    const Tally* tally = nullptr;
};

// Binds every expression, band condition and element condition of the template. Any unknown data
// set, field, variable or missing tally field throws ETemplateError with the template line, so a
// template is rejected before a page is laid out.
class Binder {
public:
    Binder(const ReportTemplate& t, const DataSetLookup& lookup, const QHash<QString, QVariant>& variables,
           const QStringList& masterFields)
        : m_t(t), m_lookup(lookup), m_variables(variables), m_master(masterFields) {}

    Bound bind() {
        Bound b;
        // Sized first because reference() marks entries of it while bands and keys are bound.
        m_layoutFields.fill(false, m_master.size());
        b.pageHeader = band(m_t.pageHeader);
        b.columnHeader = band(m_t.columnHeader);
        b.detail = band(m_t.detail);
        b.noData = band(m_t.noData);
        b.summary = band(m_t.summary);
        b.pageFooter = band(m_t.pageFooter);
        b.groupListHeader = band(m_t.groupListHeader);
        b.groupList = band(m_t.groupList);
        for (const Group& g : m_t.groups) {
            BoundGroup bg;
            // Group keys decide where groups break and so where pages break; fields they read are
            // marked for the counting pass.
            m_inLayout = true;
            bg.key = expression(g.key, g.line);
            m_inLayout = false;
            bg.header = band(g.header);
            bg.footer = band(g.footer);
            b.groups.append(bg);
        }
        // Resolved only after all bands are bound, because any band may mention a kind. These
        // fields are marked so the counting pass also feeds the tallies that conditions may test.
        if (m_tallied) {
            // Counted on both passes: a condition may depend on the counts.
            b.codeField = masterField(QStringLiteral("LogEvent"));
            b.limitField = masterField(QStringLiteral("LimitValue"));
            b.engSetField = masterField(QStringLiteral("LimitEngSet"));
            for (const int f : {b.codeField, b.limitField, b.engSetField})
                m_layoutFields[f] = true;
        }
        b.layoutFields = m_layoutFields;
        return b;
    }

private:
    [[noreturn]] void fail(int line, const QString& what) const {
        throw ETemplateError(templateErrorText(m_t.fileName, line, what));
    }

    // Case-insensitive search. When the field is missing, the error names the line of the first
    // kind reference.
    int masterField(const QString& name) {
        for (int i = 0; i < m_master.size(); ++i)
            if (QString::compare(m_master.at(i), name, Qt::CaseInsensitive) == 0)
                return i;
        fail(m_talliedLine, QStringLiteral("counting events per kind needs the field \"%1\" in data set %2")
                                .arg(name, m_t.dataSet));
    }

    BoundRef reference(const QString& source, const QString& name, int line) {
        BoundRef r;
        if (!source.isEmpty()) {
            // A source equal to the template's data set name, in any case, binds to a column of
            // the printed rows; other names go through the lookup.
            if (QString::compare(source, m_t.dataSet, Qt::CaseInsensitive) == 0) {
                r.kind = BoundRef::Master;
                for (int i = 0; i < m_master.size() && r.field < 0; ++i)
                    if (QString::compare(m_master.at(i), name, Qt::CaseInsensitive) == 0)
                        r.field = i;
                if (r.field < 0)
                    fail(line, QStringLiteral("data set %1 has no field \"%2\" (its fields: %3)")
                                   .arg(m_t.dataSet, name, m_master.join(QStringLiteral(", "))));
                if (m_inLayout)
                    m_layoutFields[r.field] = true;
                return r;
            }
            DataSet* d = m_lookup ? m_lookup(source) : nullptr;
            if (!d)
                fail(line, QStringLiteral("there is no data set named \"%1\"").arg(source));
            // The field is checked only when the other data set is active. An inactive one is
            // accepted, and an unknown field then reads as null.
            if (d->isActive() && d->fieldIndex(name) < 0)
                fail(line, QStringLiteral("data set %1 has no field \"%2\"").arg(source, name));
            r.kind = BoundRef::Other;
            r.set = d;
            r.fieldName = name;
            return r;
        }
        static const QHash<QString, BoundRef::Kind> builtIns{
            {QStringLiteral("page"), BoundRef::Page},
            {QStringLiteral("totalpages"), BoundRef::TotalPages},
            {QStringLiteral("printdate"), BoundRef::PrintDate},
            {QStringLiteral("count"), BoundRef::Count},
            {QStringLiteral("groups"), BoundRef::Groups},
            {QStringLiteral("continued"), BoundRef::Continued}};
        // Names are matched lower-cased, so [Page] and [PAGE] are the same. Built-ins win over
        // kind names, [MaxPeak] and variables, so a variable named page is never reached.
        const QString key = name.toLower();
        auto b = builtIns.constFind(key);
        if (b != builtIns.constEnd()) {
            r.kind = *b;
            return r;
        }
        // The events per kind: [Over90] ... [WirelessBack] (codes 0..11), [OtherCodes], [MaxPeak].
        for (int k = 0; k <= overview::kNamedKinds; ++k) {
            const QString kindName = k < overview::kNamedKinds
                                         ? QString::fromLatin1(overview::kKindColumns[size_t(k)])
                                         : QStringLiteral("OtherCodes");
            if (key == kindName.toLower()) {
                r.kind = BoundRef::EventKind;
                r.eventKind = k;
                tallied(line);
                return r;
            }
        }
        if (key == QLatin1String("maxpeak")) {
            r.kind = BoundRef::MaxPeak;
            tallied(line);
            return r;
        }
        // setVariable stores lower-case keys, so the lowered name finds a variable in any case.
        auto v = m_variables.constFind(key);
        if (v == m_variables.constEnd())
            fail(line, QStringLiteral("\"[%1]\" is no report variable; write [DataSet.Field] for a field")
                           .arg(name));
        r.kind = BoundRef::Variable;
        r.value = *v;
        return r;
    }

    BoundExpr expression(const Expression& e, int line) {
        BoundExpr out;
        for (const Expression::Part& p : e.parts) {
            BoundPart bp;
            bp.literal = p.literal;
            bp.isReference = p.isReference();
            if (bp.isReference) {
                bp.ref = reference(p.source, p.name, line);
                for (const Expression::Filter& f : p.filters) {
                    BoundFilter bf;
                    bf.filter = f;
                    if (f.kind == Expression::Filter::Decimals) {
                        // "Units.Places" splits at the first dot into source Units and field
                        // Places. A reference without a dot binds as a built-in or variable.
                        const int dot = int(f.reference.indexOf(QLatin1Char('.')));
                        bf.decimalsFrom = reference(dot >= 0 ? f.reference.left(dot) : QString(),
                                                    dot >= 0 ? f.reference.mid(dot + 1) : f.reference, line);
                    }
                    bp.filters.append(bf);
                }
            }
            out.parts.append(bp);
        }
        return out;
    }

    BoundCondition condition(const Condition& c, int line) {
        BoundCondition bc;
        bc.op = c.op;
        // A condition that is not present keeps op None and empty sides, and holds() then always
        // passes.
        if (c.present()) {
            bc.left = expression(c.left, line);
            bc.right = expression(c.right, line);
        }
        return bc;
    }

    BoundBand band(const std::optional<Band>& b) {
        BoundBand out;
        if (!b)
            return out;
        out.band = &*b;
        // Whether a band prints changes how far the page fills, so fields in its condition count
        // as layout fields. Element texts and conditions change only what is painted and are bound
        // with the flag off.
        m_inLayout = true;
        out.when = condition(b->when, b->line);
        m_inLayout = false;
        for (const Element& e : b->elements) {
            BoundElement be;
            be.element = &e;
            if (e.kind == Element::Text || e.kind == Element::Image)
                be.text = expression(e.text, e.line);
            be.when = condition(e.when, e.line);
            out.elements.append(be);
        }
        return out;
    }

    const ReportTemplate& m_t;
    const DataSetLookup& m_lookup;
    const QHash<QString, QVariant>& m_variables;
    QStringList m_master;
    QVector<bool> m_layoutFields;
    bool m_inLayout = false;
    bool m_tallied = false;
    int m_talliedLine = 0;

    // Keeps the line of the first kind reference for masterField's error message.
    void tallied(int line) {
        if (!m_tallied)
            m_talliedLine = line;
        m_tallied = true;
    }
};

// ---- Evaluation.

QVariant refValue(const BoundRef& r, const Context& c) {
    switch (r.kind) {
    case BoundRef::Master:
        // Null when there is no row (the no-data band, or the page header before the first row) or
        // the index is beyond the row.
        return c.row && r.field < c.row->size() ? c.row->at(r.field) : QVariant();
    case BoundRef::Other: {
        // Reads the other set's current record; null when the set is inactive or has no current
        // record.
        if (!r.set || !r.set->isActive() || r.set->recNo() < 0)
            return {};
        const int i = r.set->fieldIndex(r.fieldName);
        return i < 0 ? QVariant() : r.set->valueAt(r.set->recNo(), i);
    }
    case BoundRef::Variable:
        return r.value;
    case BoundRef::Page:
        return c.page;
    case BoundRef::TotalPages:
        return c.totalPages;
    case BoundRef::PrintDate:
        return c.printDate;
    case BoundRef::Count:
        return c.count;
    case BoundRef::Groups:
        return c.groups;
    case BoundRef::Continued:
        return c.continued ? 1 : 0;
    case BoundRef::EventKind:
        // Without a tally every kind reads 0.
        return c.tally ? c.tally->kinds[size_t(r.eventKind)] : 0;
    case BoundRef::MaxPeak:
        return c.tally ? overview::peakText(c.tally->maxPeak) : QString();
    }
    return {};
}

QVariant applyFilter(const BoundFilter& bf, const QVariant& v, const Context& c) {
    const Expression::Filter& f = bf.filter;
    switch (f.kind) {
    case Expression::Filter::Date:
        // Date, Time and DateTime differ only in their default pattern; a filter argument replaces
        // it.
        return formatDayCount(v, f.argument.isEmpty() ? QStringLiteral("dd MMM yyyy") : f.argument);
    case Expression::Filter::Time:
        return formatDayCount(v, f.argument.isEmpty() ? QStringLiteral("HH:mm:ss") : f.argument);
    case Expression::Filter::DateTime:
        return formatDayCount(v, f.argument.isEmpty() ? QStringLiteral("dd MMM yyyy HH:mm:ss") : f.argument);
    case Expression::Filter::Number: {
        double d = 0;
        // A non-numeric value passes through as its text, and null stays null, so Number never
        // blanks out a label.
        if (!toNumber(v, d))
            return v.isNull() ? QVariant() : QVariant(plainText(v));
        return QString::number(d, 'f', f.argument.isEmpty() ? 0 : f.argument.trimmed().toInt());
    }
    case Expression::Filter::Decimals: {
        double d = 0, n = 0;
        if (!toNumber(v, d))
            return v.isNull() ? QVariant() : QVariant(plainText(v));
        int decimals = 0;
        // The number of places comes from the referenced value only when it is a whole number in
        // 0..maximum. For example, 2.456 with a reference of 2 gives "2.46", and with 2.5 or a
        // null reference it gives "2".
        if (toNumber(refValue(bf.decimalsFrom, c), n) && n >= 0 && n <= f.maximum && n == std::trunc(n))
            decimals = int(n);
        return QString::number(d, 'f', decimals);
    }
    case Expression::Filter::BlankIf:
        // Uses sameValue, so BlankIf 0 also blanks 0.0 and "0.00".
        return sameValue(v, f.argument) ? QVariant() : v;
    case Expression::Filter::Default:
        // The default replaces null and any value whose plain text is empty.
        return v.isNull() || plainText(v).isEmpty() ? QVariant(f.argument) : v;
    case Expression::Filter::Upper:
        return plainText(v).toUpper();
    }
    return v;
}

QVariant partValue(const BoundPart& p, const Context& c) {
    QVariant v = refValue(p.ref, c);
    for (const BoundFilter& f : p.filters)
        v = applyFilter(f, v, c);
    return v;
}

QString evaluate(const BoundExpr& e, const Context& c) {
    // A single part is returned without building a string, which covers most field-only elements.
    if (e.parts.size() == 1)
        return e.parts.first().isReference ? plainText(partValue(e.parts.first(), c))
                                           : e.parts.first().literal;
    QString out;
    for (const BoundPart& p : e.parts) {
        if (!p.isReference) {
            out += p.literal;
            continue;
        }
        out += plainText(partValue(p, c));
    }
    return out;
}

bool holds(const BoundCondition& cond, const Context& c) {
    if (cond.op == Condition::None)
        return true;
    const QString l = evaluate(cond.left, c);
    const QString r = evaluate(cond.right, c);
    bool lok = false, rok = false;
    const double ln = l.trimmed().toDouble(&lok);
    const double rn = r.trimmed().toDouble(&rok);
    int cmp;
    // When both sides read as numbers, "10" is greater than "9". Otherwise they are compared as
    // text, case-sensitively, and an empty side always compares as text.
    if (lok && rok)
        cmp = ln < rn ? -1 : (ln > rn ? 1 : 0);
    else
        cmp = QString::compare(l, r);
    switch (cond.op) {
    case Condition::Equal:
        return cmp == 0;
    case Condition::NotEqual:
        return cmp != 0;
    case Condition::Less:
        return cmp < 0;
    case Condition::Greater:
        return cmp > 0;
    case Condition::LessOrEqual:
        return cmp <= 0;
    case Condition::GreaterOrEqual:
        return cmp >= 0;
    case Condition::None:
        break;
    }
    return true;
}

// ---- Where pages are painted: a Qt paint device (printer, preview) or our own PDF writer.
// Coordinates are millimetres within the page's printable area, y downwards.

constexpr double kPointsPerMm = 72.0 / 25.4;

} // namespace

// Drawing target for the Pager. Every coordinate is in millimetres from the top-left of the
// printable area, while shaped text is measured in points.
class Canvas {
public:
    virtual ~Canvas() = default;
    // Ends the current page and starts the next.
    virtual void newPage() = 0;
    // The text's origin is on its baseline.
    virtual void text(const ShapedText& text, const QPointF& origin, const QColor& color) = 0;
    virtual void line(const QPointF& from, const QPointF& to, double width, const QColor& color) = 0;
    virtual void box(const QRectF& rect, const QColor& fill, double border, const QColor& borderColor) = 0;
    virtual void image(const QImage& image, const QRectF& rect) = 0;
};

namespace {

// Converts millimetres to device dots using the device's logical DPI; area() is the device's size
// in dots converted back to millimetres.
class PainterCanvas : public Canvas {
public:
    PainterCanvas(QPainter& painter, QPagedPaintDevice& device) : m_painter(painter), m_device(device) {
        m_pxX = device.logicalDpiX() / 25.4;
        m_pxY = device.logicalDpiY() / 25.4;
    }
    QSizeF area() const { return QSizeF(m_device.width() / m_pxX, m_device.height() / m_pxY); }

    void newPage() override {
        if (!m_device.newPage())
            throw EInOutError(QStringLiteral("The printer refused to start a new page"));
    }
    void text(const ShapedText& text, const QPointF& origin, const QColor& color) override {
        m_painter.setPen(color);
        for (const GlyphPiece& piece : text.pieces) {
            QGlyphRun run;
            run.setRawFont(piece.font);
            run.setGlyphIndexes(piece.glyphs);
            run.setPositions(piece.positions);
            m_painter.save();
            // The glyphs are set in points; the device counts in its own dots.
            m_painter.translate(origin.x() * m_pxX, origin.y() * m_pxY);
            // Dots per millimetre divided by points per millimetre gives dots per point: at 600
            // dpi, 23.62 / 2.835 = 8.33, which is 600/72.
            m_painter.scale(m_pxX / kPointsPerMm, m_pxY / kPointsPerMm);
            if (piece.syntheticItalic)
                m_painter.shear(-0.2, 0);
            m_painter.drawGlyphRun(QPointF(0, 0), run);
            m_painter.restore();
        }
    }
    void line(const QPointF& from, const QPointF& to, double width, const QColor& color) override {
        QPen pen(color);
        // Line width is given in millimetres and converted with the horizontal resolution only.
        pen.setWidthF(width * m_pxX);
        pen.setCapStyle(Qt::FlatCap);
        m_painter.setPen(pen);
        m_painter.drawLine(QPointF(from.x() * m_pxX, from.y() * m_pxY),
                           QPointF(to.x() * m_pxX, to.y() * m_pxY));
    }
    void box(const QRectF& rect, const QColor& fill, double border, const QColor& borderColor) override {
        if (border > 0) {
            QPen pen(borderColor);
            pen.setWidthF(border * m_pxX);
            m_painter.setPen(pen);
        } else {
            m_painter.setPen(Qt::NoPen);
        }
        m_painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        m_painter.drawRect(
            QRectF(rect.x() * m_pxX, rect.y() * m_pxY, rect.width() * m_pxX, rect.height() * m_pxY));
        // The brush is reset so a fill does not carry over into later drawing on the same painter.
        m_painter.setBrush(Qt::NoBrush);
    }
    void image(const QImage& image, const QRectF& rect) override {
        m_painter.drawImage(
            QRectF(rect.x() * m_pxX, rect.y() * m_pxY, rect.width() * m_pxX, rect.height() * m_pxY), image);
    }

private:
    QPainter& m_painter;
    QPagedPaintDevice& m_device;
    double m_pxX = 1, m_pxY = 1;
};

class PdfCanvas : public Canvas {
public:
    PdfCanvas(PdfWriter& writer, const QPageLayout& layout) : m_writer(writer) {
        // The page size covers the whole sheet, while m_area is only the printable part that the
        // Pager lays out in.
        m_page = layout.fullRect(QPageLayout::Point).size();
        const QRectF area = layout.paintRect(QPageLayout::Millimeter);
        m_area = area.size();
        m_origin = area.topLeft() * kPointsPerMm;
        // The first page is opened here, so the Pager can draw before any newPage call.
        m_writer.beginPage(m_page);
    }
    QSizeF area() const { return m_area; }

    void newPage() override { m_writer.beginPage(m_page); }
    void text(const ShapedText& text, const QPointF& origin, const QColor& color) override {
        m_writer.drawText(text, point(origin), color);
    }
    void line(const QPointF& from, const QPointF& to, double width, const QColor& color) override {
        m_writer.drawLine(point(from), point(to), width * kPointsPerMm, color);
    }
    void box(const QRectF& rect, const QColor& fill, double border, const QColor& borderColor) override {
        m_writer.drawRect(QRectF(point(rect.topLeft()), rect.size() * kPointsPerMm), fill,
                          border * kPointsPerMm, borderColor);
    }
    void image(const QImage& image, const QRectF& rect) override {
        m_writer.drawImage(image, QRectF(point(rect.topLeft()), rect.size() * kPointsPerMm));
    }

private:
    // Millimetres are scaled to points and shifted by the margins. With a 28.35 pt origin, (10,
    // 20) mm becomes (56.69, 85.04) pt.
    QPointF point(const QPointF& mm) const { return m_origin + mm * kPointsPerMm; }
    PdfWriter& m_writer;
    QSizeF m_page;
    QSizeF m_area;
    QPointF m_origin;
};

// ---- Pages.

struct Cancelled {};

// Lays the bands out on pages of the given printable area (mm); paints them on the canvas when
// there is one, else only counts the pages.
class Pager {
public:
    // The body ends where the page footer begins. Shapers are built only when painting, because
    // the counting pass needs only band heights.
    Pager(const ReportTemplate& t, const Bound& b, const QSizeF& area, Canvas* canvas, int totalPages,
          double printDate, const Progress& progress)
        : m_b(b), m_canvas(canvas), m_progress(progress) {
        m_ctx.totalPages = totalPages;
        m_ctx.printDate = printDate;
        m_pageHeight = area.height();
        m_bodyBottom = m_pageHeight - b.pageFooter.height();
        const int levels = int(b.groups.size());
        m_open.fill(false, levels);
        m_tallies.fill(Tally{}, levels);
        m_counts.fill(0, levels);
        m_groupCounts.fill(0, levels);
        if (canvas) {
            m_shapers.reserve(t.styles.size());
            for (const TextStyle& s : t.styles)
                m_shapers.emplace_back(s);
        }
    }

    // Two row buffers are swapped after each row, so the previous row is still available when its
    // groups' footers print. The counting pass reads only the layout fields.
    RenderOutcome runRows(RowSource& rows) {
        const int levels = int(m_b.groups.size());
        QVariantList rowA, rowB;
        QVariantList* current = &rowA;
        QVariantList* previous = &rowB;
        QStringList keys(levels), lastKeys(levels);
        const QVector<bool>* only = m_canvas ? nullptr : &m_b.layoutFields;
        bool have = rows.next(*current, only);
        m_ctx.row = have ? current : nullptr;
        beginPage();
        if (!have && m_b.noData)
            place(m_b.noData, -1, 0);
        bool first = true;
        while (have) {
            m_ctx.row = current;
            // changed becomes the outermost level whose key differs, or levels when none does. On
            // the first row every level opens. For example, with two levels, (A,X) followed by
            // (A,Y) gives changed = 1.
            int changed = first ? 0 : levels;
            for (int l = 0; l < levels; ++l) {
                keys[l] = evaluate(m_b.groups[l].key, m_ctx);
                if (changed == levels && keys[l] != lastKeys[l])
                    changed = l;
            }
            // Footers close from the innermost level outwards and are evaluated on the previous
            // row, so they show the group they end.
            if (!first && changed < levels) {
                m_ctx.row = previous;
                for (int l = levels - 1; l >= changed; --l)
                    closeGroup(l);
                m_ctx.row = current;
            }
            if (changed < levels || first) {
                for (int l = changed; l < levels; ++l) {
                    // A header keeps room for the first detail row and the inner headers after it,
                    // so it never sits alone at the bottom of a page. A 5 mm detail and an 8 mm
                    // inner header add 13 mm.
                    double keep = m_b.detail.height();
                    for (int k = l + 1; k < levels; ++k)
                        keep += m_b.groups[k].header.height();
                    // A new group counts towards its parent's group count, or towards the report's
                    // top-level count at level 0.
                    if (l == 0)
                        ++m_topGroups;
                    else
                        ++m_groupCounts[l - 1];
                    m_counts[l] = 0;
                    m_groupCounts[l] = 0;
                    m_tallies[l] = Tally{};
                    place(m_b.groups[l].header, l, keep);
                    m_open[l] = true;
                }
            }
            for (int l = 0; l < levels; ++l)
                ++m_counts[l];
            ++m_total;
            if (m_b.codeField >= 0) {
                const QVariantList& row = *current;
                const QVariant code = row.value(m_b.codeField);
                const QVariant limit = row.value(m_b.limitField);
                const QVariant engSet = row.value(m_b.engSetField);
                m_totalTally.add(code, limit, engSet);
                for (int l = 0; l < levels; ++l)
                    m_tallies[l].add(code, limit, engSet);
            }
            place(m_b.detail, levels - 1, 0);
            std::swap(keys, lastKeys);
            first = false;
            std::swap(current, previous);
            have = rows.next(*current, only);
        }
        // Groups were opened only if at least one row came, so footers close only then.
        if (m_total > 0) {
            m_ctx.row = previous;
            for (int l = levels - 1; l >= 0; --l)
                closeGroup(l);
        }
        if (m_b.summary)
            place(m_b.summary, -1, 0);
        // The group list follows the summary, with one band per closed outermost group. Its header
        // keeps room for the first entry and shows that entry's values.
        if (m_b.groupList && !m_list.isEmpty()) {
            m_listEntry = &m_list.first();
            m_ctx.row = &m_listEntry->row;
            place(m_b.groupListHeader, kListLevel, m_b.groupList.height());
            for (const ListEntry& entry : std::as_const(m_list)) {
                m_listEntry = &entry;
                m_ctx.row = &entry.row;
                place(m_b.groupList, kListLevel, 0);
            }
        }
        endPage();
        return RenderOutcome{m_ctx.page, m_total, false};
    }

private:
    // The level of the group list's bands: the values of the listed group.
    static constexpr int kListLevel = -2;

    // A group-list entry copies the row that closed the group, together with that group's counts
    // and tally.
    void closeGroup(int level) {
        place(m_b.groups[level].footer, level, 0);
        m_open[level] = false;
        if (level == 0 && m_b.groupList && m_ctx.row)
            m_list.append(ListEntry{*m_ctx.row, m_counts[0], m_groupCounts[0], m_tallies[0]});
    }

    // Level -1 selects the report totals so far (page bands, summary, no-data band). kListLevel
    // selects the current list entry; any other level selects that group's own counts.
    void setLevel(int level) {
        if (level == kListLevel && m_listEntry) {
            m_ctx.count = m_listEntry->count;
            m_ctx.groups = m_listEntry->groups;
            m_ctx.tally = &m_listEntry->tally;
        } else if (level < 0) {
            m_ctx.count = m_total;
            m_ctx.groups = m_topGroups;
            m_ctx.tally = &m_totalTally;
        } else {
            m_ctx.count = m_counts[level];
            m_ctx.groups = m_groupCounts[level];
            m_ctx.tally = &m_tallies[level];
        }
    }

    // Repeating headers of open groups are put with Continued set to 1. They are put without a fit
    // check, since a fresh page has room for them.
    void beginPage() {
        if (m_ctx.page > 0 && m_canvas)
            m_canvas->newPage();
        ++m_ctx.page;
        m_y = 0;
        m_bodyUsed = false;
        if (m_b.pageHeader)
            put(m_b.pageHeader, -1);
        if (m_b.columnHeader)
            put(m_b.columnHeader, -1);
        for (int l = 0; l < m_open.size(); ++l) {
            if (m_open[l] && m_b.groups[l].header && m_b.groups[l].header.band->repeat) {
                m_ctx.continued = true;
                put(m_b.groups[l].header, l);
                m_ctx.continued = false;
            }
        }
    }

    // The footer goes at the page's bottom whatever the body used. Progress is asked only while
    // painting, and a false answer throws Cancelled, which renderOn catches.
    void endPage() {
        if (m_b.pageFooter) {
            m_y = m_pageHeight - m_b.pageFooter.height();
            put(m_b.pageFooter, -1);
        }
        if (m_canvas && m_progress && !m_progress(m_ctx.page, m_ctx.totalPages))
            throw Cancelled{};
    }

    // Places a band in the body, on a new page when it (and what must stay with it) does not fit.
    void place(const BoundBand& band, int level, double keepWithNext) {
        // The condition is tested before the fit, so a hidden band never forces a page break.
        if (!band)
            return;
        setLevel(level);
        if (!holds(band.when, m_ctx))
            return;
        // A break needs a used body, so a band taller than the body still goes onto a fresh page
        // instead of breaking forever. The 1e-6 term absorbs rounding in the summed heights.
        if (m_bodyUsed && m_y + band.height() + keepWithNext > m_bodyBottom + 1e-6) {
            endPage();
            beginPage();
            // beginPage's bands changed the context's numbers, so the level's numbers are selected
            // again.
            setLevel(level);
        }
        put(band, level);
        m_bodyUsed = true;
    }

    // Puts a band at the current position.
    void put(const BoundBand& band, int level) {
        // Called directly for page and repeated bands, so it selects the level and tests the
        // condition itself.
        setLevel(level);
        if (!holds(band.when, m_ctx))
            return;
        if (m_canvas)
            paint(band, m_y);
        m_y += band.height();
    }

    void paint(const BoundBand& band, double top) {
        for (const BoundElement& be : band.elements) {
            const Element& e = *be.element;
            if (!holds(be.when, m_ctx))
                continue;
            // Element positions are relative to the band's top.
            const QRectF r(e.x, top + e.y, e.w, e.h);
            switch (e.kind) {
            case Element::Text: {
                const QString text = evaluate(be.text, m_ctx);
                if (text.isEmpty())
                    break;
                const TextShaper& shaper = m_shapers[size_t(e.style)];
                const ShapedText shaped = shaper.shape(text, r.width() * kPointsPerMm);
                if (shaped.isEmpty())
                    break;
                const double width = shaped.width / kPointsPerMm;
                double x = r.left();
                if (e.align & Qt::AlignRight)
                    x = r.right() - width;
                else if (e.align & Qt::AlignHCenter)
                    x = r.left() + (r.width() - width) / 2;
                // Centred on the height of the font's letters.
                const double ascent = shaper.ascent() / kPointsPerMm;
                const double descent = shaper.descent() / kPointsPerMm;
                // A 10 mm box with a 3 mm ascent and a 1 mm descent puts the baseline 3 + 3 = 6 mm
                // below the box top.
                const double baseline = r.top() + (r.height() - ascent - descent) / 2 + ascent;
                m_canvas->text(shaped, QPointF(x, baseline), e.color);
                break;
            }
            case Element::Line:
                // Runs from the box's top-left to its bottom-right corner, so a height of 0 gives
                // a horizontal line.
                m_canvas->line(r.topLeft(), QPointF(r.left() + r.width(), r.top() + r.height()), e.lineWidth,
                               e.color);
                break;
            case Element::Box:
                m_canvas->box(r, e.fill, e.lineWidth, e.color);
                break;
            case Element::Image: {
                // Scaled into the box, its proportions kept, centred.
                const QImage image =
                    m_b.images ? m_b.images->value(evaluate(be.text, m_ctx).toLower()) : QImage();
                if (image.isNull())
                    break;
                // A 200×100 image in a 50×40 mm box becomes 50×25 mm, with 7.5 mm above and below.
                QSizeF size = QSizeF(image.size()).scaled(r.size(), Qt::KeepAspectRatio);
                m_canvas->image(image,
                                QRectF(r.center() - QPointF(size.width() / 2, size.height() / 2), size));
                break;
            }
            }
        }
    }

    const Bound& m_b;
    Canvas* m_canvas;
    const Progress& m_progress;
    Context m_ctx;
    double m_pageHeight = 0, m_bodyBottom = 0;
    double m_y = 0;
    bool m_bodyUsed = false;
    QVector<bool> m_open;
    QVector<qint64> m_counts;      // detail rows of each open group
    QVector<qint64> m_groupCounts; // groups of the next level begun in each open group
    qint64 m_total = 0;
    qint64 m_topGroups = 0;
    QVector<Tally> m_tallies; // events per kind of each open group
    Tally m_totalTally;
    // One entry per outermost group, for the group list after the summary: a row and a few
    // numbers per unit, so it stays small however many events the report holds.
    struct ListEntry {
        QVariantList row;
        qint64 count = 0;
        qint64 groups = 0;
        Tally tally;
    };
    QVector<ListEntry> m_list;
    const ListEntry* m_listEntry = nullptr;
    std::vector<TextShaper> m_shapers; // by style
};

} // namespace

namespace {

// Date-time formats are read once into pieces; the usual ones are then written without QLocale,
// which matters when a report prints a hundred thousand dates.
struct DateFormat {
    enum Piece {
        Literal,
        Day,
        Day2,
        Month,
        Month2,
        MonthName,
        Year2,
        Year4,
        Hour,
        Hour2,
        Minute,
        Minute2,
        Second,
        Second2,
        Millis3
    };
    QVector<QPair<Piece, QString>> pieces;
    // When false, the whole format is given to QLocale, not just the token it could not read.
    bool fast = true; // false: a token we leave to QLocale
    bool needsDate = false;
    bool needsTime = false;
};

// Splits a pattern into pieces. For example, "dd.MM.yyyy HH:mm" gives Day2 '.' Month2 '.' Year4 '
// ' Hour2 ':' Minute2. A quoted text is literal, and '' is one quote. An unclosed quote or any
// other letter run, such as "ddd", "yyy" or "AP", makes the format slow.
DateFormat compileFormat(const QString& f) {
    DateFormat d;
    int i = 0;
    const int n = int(f.size());
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && f.at(k) == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = f.at(i);
        if (c == QLatin1Char('\'')) {
            const int close = int(f.indexOf(QLatin1Char('\''), i + 1));
            if (close < 0) {
                d.fast = false;
                return d;
            }
            const QString text = close == i + 1 ? QStringLiteral("'") : f.mid(i + 1, close - i - 1);
            d.pieces.append({DateFormat::Literal, text});
            i = close + 1;
            continue;
        }
        if (!c.isLetter()) {
            d.pieces.append({DateFormat::Literal, QString(c)});
            ++i;
            continue;
        }
        const int len = run(c);
        DateFormat::Piece piece = DateFormat::Literal;
        if (c == QLatin1Char('d') && len <= 2)
            piece = len == 1 ? DateFormat::Day : DateFormat::Day2;
        else if (c == QLatin1Char('M') && len <= 3)
            piece = len == 1 ? DateFormat::Month : (len == 2 ? DateFormat::Month2 : DateFormat::MonthName);
        else if (c == QLatin1Char('y') && (len == 2 || len == 4))
            piece = len == 2 ? DateFormat::Year2 : DateFormat::Year4;
        else if (c == QLatin1Char('H') && len <= 2)
            piece = len == 1 ? DateFormat::Hour : DateFormat::Hour2;
        else if (c == QLatin1Char('m') && len <= 2)
            piece = len == 1 ? DateFormat::Minute : DateFormat::Minute2;
        else if (c == QLatin1Char('s') && len <= 2)
            piece = len == 1 ? DateFormat::Second : DateFormat::Second2;
        else if (c == QLatin1Char('z') && len == 3)
            piece = DateFormat::Millis3;
        else {
            d.fast = false;
            return d;
        }
        // The enum lists date pieces first, up to Year4, then time pieces.
        if (piece <= DateFormat::Year4)
            d.needsDate = true;
        else
            d.needsTime = true;
        d.pieces.append({piece, QString()});
        i += len;
    }
    return d;
}

// Writes the digits backwards and pads with zeros up to width, never cutting a longer number: (7,
// 2) gives "07" and (123, 2) gives "123". At most eight digits are kept.
void appendNumber(QString& out, int v, int width) {
    QChar digits[8];
    int len = 0;
    do {
        digits[len++] = QChar(u'0' + v % 10);
        v /= 10;
    } while (v > 0 && len < 8);
    while (len < width)
        digits[len++] = QChar(u'0');
    while (len > 0)
        out.append(digits[--len]);
}

QString writeFormat(const DateFormat& f, const QDate& date, const QTime& time) {
    // English names whatever the locale, like the C locale of the slow path.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString out;
    out.reserve(24);
    for (const auto& [piece, text] : f.pieces) {
        switch (piece) {
        case DateFormat::Literal:
            out += text;
            break;
        case DateFormat::Day:
            appendNumber(out, date.day(), 1);
            break;
        case DateFormat::Day2:
            appendNumber(out, date.day(), 2);
            break;
        case DateFormat::Month:
            appendNumber(out, date.month(), 1);
            break;
        case DateFormat::Month2:
            appendNumber(out, date.month(), 2);
            break;
        case DateFormat::MonthName:
            out += QLatin1String(months[date.month() - 1]);
            break;
        case DateFormat::Year2:
            // Last two digits of the absolute year: 2024 gives "24" and 1905 gives "05".
            appendNumber(out, qAbs(date.year()) % 100, 2);
            break;
        case DateFormat::Year4:
            if (date.year() < 0)
                out += QLatin1Char('-');
            appendNumber(out, qAbs(date.year()), 4);
            break;
        case DateFormat::Hour:
            appendNumber(out, time.hour(), 1);
            break;
        case DateFormat::Hour2:
            appendNumber(out, time.hour(), 2);
            break;
        case DateFormat::Minute:
            appendNumber(out, time.minute(), 1);
            break;
        case DateFormat::Minute2:
            appendNumber(out, time.minute(), 2);
            break;
        case DateFormat::Second:
            appendNumber(out, time.second(), 1);
            break;
        case DateFormat::Second2:
            appendNumber(out, time.second(), 2);
            break;
        case DateFormat::Millis3:
            appendNumber(out, time.msec(), 3);
            break;
        }
    }
    return out;
}

} // namespace

QString formatDayCount(const QVariant& value, const QString& format) {
    double days = 0;
    if (!toNumber(value, days))
        return {};
    QDate date;
    QTime time;
    if (!splitDayCount(days, date, time))
        return {};
    // Compiled formats are cached per thread and the whole cache is cleared once it passes 64
    // formats, which keeps it small when many patterns are used.
    thread_local QHash<QString, DateFormat> formats;
    auto it = formats.constFind(format);
    if (it == formats.constEnd()) {
        if (formats.size() > 64)
            formats.clear();
        it = formats.insert(format, compileFormat(format));
    }
    if (it->fast)
        return writeFormat(*it, date, time);
    // The C locale with UTC keeps the slow path free of time-zone shifts and local month names.
    return QLocale::c().toString(QDateTime(date, time, Qt::UTC), format);
}

Report::Report(ReportTemplate layout, DataSetLookup lookup)
    : m_layout(std::move(layout)), m_lookup(std::move(lookup)) {}

void Report::setVariable(const QString& name, const QVariant& value) {
    // Names are stored lower-cased, so variables are found in any case.
    m_variables.insert(name.toLower(), value);
}

QVariant Report::variable(const QString& name) const {
    return m_variables.value(name.toLower());
}

// Throws ETemplateError at the template's data-set line when the lookup is missing or finds no
// set.
DataSet* Report::masterDataSet() const {
    DataSet* master = m_lookup ? m_lookup(m_layout.dataSet) : nullptr;
    if (!master)
        throw ETemplateError(
            templateErrorText(m_layout.fileName, m_layout.dataSetLine,
                              QStringLiteral("there is no data set named \"%1\"").arg(m_layout.dataSet)));
    return master;
}

// Binds without rendering, so template errors surface early. Opening the rows to learn the field
// names runs the query.
void Report::check() {
    std::unique_ptr<RowSource> rows = openRows(masterDataSet());
    Binder(m_layout, m_lookup, m_variables, rows->fields()).bind();
}

void Report::setImage(const QString& name, const QImage& image) {
    m_images.insert(name.toLower(), image);
}

RenderOutcome Report::renderOn(const QSizeF& area, Canvas* canvas, const Progress& progress) {
    DataSet* master = masterDataSet();
    // Fixed once, so both passes and every page print the same date.
    const double printDate =
        oledate::fromDateTime(m_printTime.isValid() ? m_printTime : QDateTime::currentDateTime());
    // First the page count, then the pages.
    std::unique_ptr<RowSource> rows = openRows(master);
    Bound bound = Binder(m_layout, m_lookup, m_variables, rows->fields()).bind();
    bound.images = &m_images;
    // The counting pass has no canvas, so it never asks for progress or throws Cancelled. Its page
    // count becomes [TotalPages] for the painting pass.
    const int pages = Pager(m_layout, bound, area, nullptr, 0, printDate, progress).runRows(*rows).pages;
    // Reopened so that the painting pass starts again from the first row.
    rows = openRows(master);
    try {
        return Pager(m_layout, bound, area, canvas, pages, printDate, progress).runRows(*rows);
    } catch (const Cancelled&) {
        RenderOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
}

RenderOutcome Report::render(QPagedPaintDevice& device, const Progress& progress) {
    QPainter painter;
    if (!painter.begin(&device))
        throw EInOutError(QStringLiteral("Cannot paint the report on this device"));
    painter.setRenderHint(QPainter::TextAntialiasing);
    PainterCanvas canvas(painter, device);
    // The painter is ended on every path, including failures and exceptions, before the outcome or
    // the error goes back.
    try {
        const RenderOutcome outcome = renderOn(canvas.area(), &canvas, progress);
        painter.end();
        return outcome;
    } catch (...) {
        painter.end();
        throw;
    }
}

RenderOutcome Report::writePdf(const QString& path, const Progress& progress) {
    QSaveFile file(path);
    // Never write through to the file: a half-written report must not take its place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw EInOutError(QStringLiteral("Cannot write \"%1\": %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    PdfWriter writer(file, m_layout.title, QStringLiteral("Quenvara"));
    PdfCanvas canvas(writer, pageLayout());
    const RenderOutcome outcome = renderOn(canvas.area(), &canvas, progress);
    // Cancelling discards the temporary file, so any earlier file at the path is left as it was.
    if (outcome.cancelled) {
        file.cancelWriting();
        return outcome;
    }
    // The PDF is completed before the save file replaces the target; a commit failure throws.
    writer.finish();
    if (!file.commit())
        throw EInOutError(QStringLiteral("Cannot write \"%1\": %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    return outcome;
}

} // namespace reports
