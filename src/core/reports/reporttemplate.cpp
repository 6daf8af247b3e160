/*
 * Turns the text of a report template into a ReportTemplate, stopping at the first mistake with an
 * ETemplateError that names the file and, where known, the line. load reads the file, refusing
 * ones over 1 MiB, ones that are not valid UTF-8 and ones holding a NUL byte, then hands the text
 * to parse. A Parser splits each line into tokens and passes them to statement. statement requires
 * the version header first, then routes each line by the stack of open blocks: inside a band every
 * line is an element, inside a group every line opens a header or footer band, and otherwise it is
 * a top-level setting, a group or a band. After the last line, run checks that every block is
 * closed, that a data set and a detail band exist, and that the bands fit on the page.
 */
#include "reporttemplate.h"

#include "core/shell/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRectF>
#include <QStringConverter>
#include <QTextStream>

namespace reports {

QString templateErrorText(const QString& fileName, int line, const QString& what) {
    const QString name = QDir::toNativeSeparators(fileName);
    if (line > 0)
        return QStringLiteral("Report template \"%1\", line %2: %3").arg(name).arg(line).arg(what);
    return QStringLiteral("Report template \"%1\": %2").arg(name, what);
}

// Gives true when no part refers to a field or name, including when there are no parts at all; the
// group statement uses this to reject keys that hold no field.
bool Expression::isConstant() const {
    for (const Part& p : parts)
        if (p.isReference())
            return false;
    return true;
}

// The margins are read in millimetres, the same unit the band heights are checked in.
QPageLayout ReportTemplate::pageLayout() const {
    return QPageLayout(pageSize, orientation, margins, QPageLayout::Millimeter);
}

namespace {

// The version header must carry exactly this number; any other value is refused.
constexpr int kFormatVersion = 1;
// This is compared with the file size before anything is read, so an oversized file is refused
// without being loaded into memory.
constexpr int kMaxTemplateBytes = 1024 * 1024; // far beyond any sensible layout

// A Word fills text, a String fills text with quoted set, and an Option fills key, which is
// lower-cased, and value, with quoted set when the value was written in quotes.
struct Token {
    enum Kind { Word, String, Option };
    Kind kind = Word;
    QString text;  // word or string
    QString key;   // option
    QString value; // option
    bool quoted = false;
};

// A Parser handles one file. run sets m_line before each statement, so fail always reports the
// line being read.
class Parser {
public:
    Parser(const QString& fileName) : m_file(fileName) {}
    ReportTemplate run(const QString& text);

private:
    // Uses the current line. failAt takes an explicit line instead, either the line where an
    // unclosed block began or 0 for checks that concern the whole file.
    [[noreturn]] void fail(const QString& what) const {
        throw ETemplateError(templateErrorText(m_file, m_line, what));
    }
    [[noreturn]] void failAt(int line, const QString& what) const {
        throw ETemplateError(templateErrorText(m_file, line, what));
    }

    QVector<Token> tokenize(const QString& line);
    void statement(QVector<Token> tokens);
    void openBand(const QString& keyword, const QVector<Token>& tokens);
    void element(const QString& keyword, const QVector<Token>& tokens);
    void closeBlock();

    // Option helpers: each option may be used once; unknown ones are an error.
    struct Options {
        // Keyed by the lower-cased option name, so each name appears once; options rejects a
        // second use of a name instead of overwriting the first.
        QHash<QString, Token> values;
        QStringList flags; // bare words after the keyword
        // Quoted texts are kept in the order they appear; maxStrings in options caps how many
        // there may be.
        QVector<QString> strings;
    };
    Options options(const QVector<Token>& tokens, const QStringList& allowedKeys,
                    const QStringList& allowedFlags, int maxStrings);
    double number(const Options& o, const QString& key, std::optional<double> fallback, double min,
                  double max);
    QColor color(const QString& text);
    Expression expression(const QString& text);
    Condition condition(const QString& text);
    int style(const Options& o);

    // The file name that every error message carries.
    QString m_file;
    int m_line = 0;
    ReportTemplate m_t;
    bool m_versionSeen = false;
    // The block being written: a band (maybe inside a group) or a group.
    enum class Block { None, Band, Group };
    // Holds at most two entries, a Group below a Band. Inside a band every statement is treated as
    // an element, so neither a band nor a group can be opened there.
    QVector<Block> m_stack;
    // The band being filled. Its elements are added here, and closeBlock copies it into its place
    // in the template or group and then resets it.
    Band m_band;
    Group m_group;
    // True from a group statement until that group's end. While it is true, each non-element
    // statement must open a header or footer band.
    bool m_inGroup = false;
};

// Splits one line into tokens. Blanks separate tokens, and a '#' outside quotes ends the line. For
// example `text "Hi" x=10 bold` gives Word text, String Hi, Option x=10 and Word bold.
QVector<Token> Parser::tokenize(const QString& line) {
    QVector<Token> tokens;
    int i = 0;
    const int n = int(line.size());
    auto readQuoted = [&](QString& out) {
        // line[i] is the opening quote
        ++i;
        while (i < n) {
            const QChar c = line.at(i);
            // A backslash that is the last character on the line is kept as written; the loop then
            // runs out of characters and reports the quote as not closed.
            if (c == QLatin1Char('\\') && i + 1 < n) {
                const QChar e = line.at(i + 1);
                if (e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                    out += e;
                    i += 2;
                    continue;
                }
                if (e == QLatin1Char('n')) {
                    out += QLatin1Char('\n');
                    i += 2;
                    continue;
                }
            }
            if (c == QLatin1Char('"')) {
                ++i;
                return;
            }
            out += c;
            ++i;
        }
        fail(QStringLiteral("a text in quotes is not closed"));
    };
    while (i < n) {
        const QChar c = line.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('#'))
            break;
        Token t;
        if (c == QLatin1Char('"')) {
            t.kind = Token::String;
            t.quoted = true;
            readQuoted(t.text);
        } else {
            QString word;
            // A word stops at '=' or '"' as well as at a blank, so a"b" gives the Word a followed
            // by the String b.
            while (i < n && !line.at(i).isSpace() && line.at(i) != QLatin1Char('=') &&
                   line.at(i) != QLatin1Char('"'))
                word += line.at(i++);
            // An unquoted option value runs to the next blank, so key=a=b gives the value "a=b".
            if (i < n && line.at(i) == QLatin1Char('=')) {
                ++i;
                t.kind = Token::Option;
                t.key = word.toLower();
                // Catches a bare "=" such as in "=5", where the name before it is empty.
                if (t.key.isEmpty())
                    fail(QStringLiteral("\"=\" without an option name before it"));
                if (i < n && line.at(i) == QLatin1Char('"')) {
                    t.quoted = true;
                    readQuoted(t.value);
                } else {
                    while (i < n && !line.at(i).isSpace())
                        t.value += line.at(i++);
                }
            } else {
                if (word.isEmpty())
                    fail(QStringLiteral("unexpected \"%1\"").arg(line.at(i)));
                t.kind = Token::Word;
                t.text = word;
            }
        }
        tokens.append(t);
    }
    return tokens;
}

// The first token is the keyword, so the loop skips it. An option must be in allowedKeys and may
// appear only once. A bare word is compared lower-cased with allowedFlags, and there may be at
// most maxStrings quoted texts. Messages name the keyword in lower case because statement has
// already rewritten it.
Parser::Options Parser::options(const QVector<Token>& tokens, const QStringList& allowedKeys,
                                const QStringList& allowedFlags, int maxStrings) {
    Options o;
    for (int i = 1; i < tokens.size(); ++i) {
        const Token& t = tokens.at(i);
        switch (t.kind) {
        case Token::Option:
            if (!allowedKeys.contains(t.key))
                fail(QStringLiteral("\"%1\" has no option \"%2\"").arg(tokens.first().text, t.key));
            if (o.values.contains(t.key))
                fail(QStringLiteral("option \"%1\" is given twice").arg(t.key));
            o.values.insert(t.key, t);
            break;
        case Token::Word:
            if (!allowedFlags.contains(t.text.toLower()))
                fail(QStringLiteral("\"%1\" does not take \"%2\"").arg(tokens.first().text, t.text));
            o.flags << t.text.toLower();
            break;
        case Token::String:
            if (o.strings.size() >= maxStrings)
                fail(maxStrings == 0 ? QStringLiteral("\"%1\" takes no text").arg(tokens.first().text)
                                     : QStringLiteral("\"%1\" takes one text").arg(tokens.first().text));
            o.strings << t.text;
            break;
        }
    }
    return o;
}

// When the option is absent, the fallback is returned, and the statement fails if there is none.
// Both limits are inclusive, and the fallback itself is not range-checked. For example size=80
// with a maximum of 72 fails with "size=80 is outside 4 to 72".
double Parser::number(const Options& o, const QString& key, std::optional<double> fallback, double min,
                      double max) {
    auto it = o.values.constFind(key);
    if (it == o.values.constEnd()) {
        if (!fallback)
            fail(QStringLiteral("option \"%1\" is missing").arg(key));
        return *fallback;
    }
    bool ok = false;
    const double v = it->value.toDouble(&ok);
    if (!ok)
        fail(QStringLiteral("\"%1\" is not a number (option \"%2\")").arg(it->value, key));
    if (v < min || v > max)
        fail(QStringLiteral("%1=%2 is outside %3 to %4").arg(key, it->value).arg(min).arg(max));
    return v;
}

// QColor::fromString accepts #RRGGBB and named colours; anything it cannot read fails here.
QColor Parser::color(const QString& text) {
    const QColor c = QColor::fromString(text);
    if (!c.isValid())
        fail(QStringLiteral("\"%1\" is not a colour (write #RRGGBB or a colour name)").arg(text));
    return c;
}

// Splits text into literal parts and references. A reference is [Name] or [Source.Name],
// optionally followed by filters separated by '|'. "[[" and "]]" stand for single brackets. For
// example "Page [[1]] of [R.Pages|number:0]" gives the literal "Page [1] of " and then a reference
// to R.Pages with a number filter. e.text keeps the whole original string.
Expression Parser::expression(const QString& text) {
    Expression e;
    e.text = text;
    QString literal;
    const int n = int(text.size());
    int i = 0;
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            Expression::Part p;
            p.literal = literal;
            e.parts.append(p);
            literal.clear();
        }
    };
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('[') && i + 1 < n && text.at(i + 1) == QLatin1Char('[')) {
            literal += c;
            i += 2;
            continue;
        }
        if (c == QLatin1Char(']') && i + 1 < n && text.at(i + 1) == QLatin1Char(']')) {
            literal += c;
            i += 2;
            continue;
        }
        if (c == QLatin1Char(']'))
            fail(QStringLiteral("\"]\" without \"[\" in \"%1\" (write \"]]\" for the character)").arg(text));
        if (c != QLatin1Char('[')) {
            literal += c;
            ++i;
            continue;
        }
        // The reference ends at the first ']' after the '[', so a '[' inside the brackets becomes
        // part of the name and makes the name check fail.
        const int close = int(text.indexOf(QLatin1Char(']'), i + 1));
        if (close < 0)
            fail(QStringLiteral("\"[\" is not closed in \"%1\" (write \"[[\" for the character)").arg(text));
        const QString inside = text.mid(i + 1, close - i - 1);
        i = close + 1;
        flushLiteral();
        const QStringList pieces = inside.split(QLatin1Char('|'));
        Expression::Part part;
        // Only the part before the first '|' is the reference, and it is split at its first dot. A
        // second dot makes the name fail the check, because names hold only letters, digits and
        // '_'. A filter argument cannot contain '|'.
        const QString ref = pieces.first().trimmed();
        const int dot = int(ref.indexOf(QLatin1Char('.')));
        part.source = dot >= 0 ? ref.left(dot) : QString();
        part.name = dot >= 0 ? ref.mid(dot + 1) : ref;
        auto validName = [&](const QString& s) {
            if (s.isEmpty())
                return false;
            for (QChar ch : s)
                if (!isNameChar(ch))
                    return false;
            return true;
        };
        if (!validName(part.name) || (dot >= 0 && !validName(part.source)))
            fail(QStringLiteral("\"[%1]\" is not a field: write [DataSet.Field] or [Name]").arg(inside));
        for (int f = 1; f < pieces.size(); ++f) {
            const QString piece = pieces.at(f);
            const int colon = int(piece.indexOf(QLatin1Char(':')));
            // The filter name is split at its first colon, trimmed and lower-cased. The argument
            // keeps its spaces and any further colons, so "date:dd.MM" has the argument "dd.MM".
            const QString name = (colon >= 0 ? piece.left(colon) : piece).trimmed().toLower();
            const QString arg = colon >= 0 ? piece.mid(colon + 1) : QString();
            Expression::Filter filter;
            filter.argument = arg;
            if (name == QLatin1String("date")) {
                filter.kind = Expression::Filter::Date;
            } else if (name == QLatin1String("time")) {
                filter.kind = Expression::Filter::Time;
            } else if (name == QLatin1String("datetime")) {
                filter.kind = Expression::Filter::DateTime;
            } else if (name == QLatin1String("number")) {
                filter.kind = Expression::Filter::Number;
                bool ok = true;
                // An empty argument means 0 decimals. Otherwise it must be a whole number from 0
                // to 9. Only the text is stored, in argument.
                const int decimals = arg.isEmpty() ? 0 : arg.trimmed().toInt(&ok);
                if (!ok || decimals < 0 || decimals > 9)
                    fail(QStringLiteral("\"number:%1\" needs a number of decimals from 0 to 9").arg(arg));
            } else if (name == QLatin1String("decimals")) {
                filter.kind = Expression::Filter::Decimals;
                // Split on ':' into the reference and an optional maximum, for example
                // "decimals:E.Value:3". The reference must not be empty, but it is not checked as
                // a field here.
                const QStringList a = arg.split(QLatin1Char(':'));
                filter.reference = a.first().trimmed();
                if (filter.reference.isEmpty() || a.size() > 2)
                    fail(QStringLiteral(
                        "write \"decimals:DataSet.Field\" or \"decimals:DataSet.Field:MAXIMUM\""));
                if (a.size() == 2) {
                    bool ok = false;
                    filter.maximum = a.at(1).trimmed().toDouble(&ok);
                    if (!ok)
                        fail(QStringLiteral("\"%1\" is not a number (decimals maximum)").arg(a.at(1)));
                }
            } else if (name == QLatin1String("blankif")) {
                filter.kind = Expression::Filter::BlankIf;
            } else if (name == QLatin1String("default")) {
                filter.kind = Expression::Filter::Default;
            } else if (name == QLatin1String("upper")) {
                filter.kind = Expression::Filter::Upper;
            } else {
                fail(QStringLiteral(
                         "unknown filter \"%1\" (known: date, time, datetime, number, decimals, blankif, "
                         "default, upper)")
                         .arg(name));
            }
            part.filters.append(filter);
        }
        e.parts.append(part);
    }
    flushLiteral();
    return e;
}

// Splits text at the first comparison operator found outside [..] and parses each side as an
// expression. With "[FromDate] = 0" the '=' at depth 0 gives Equal, with the left side
// "[FromDate]" and the right side "0".
Condition Parser::condition(const QString& text) {
    // The first operator outside brackets splits the sides.
    static const struct {
        const char* token;
        Condition::Op op;
    } ops[] = {{"!=", Condition::NotEqual}, {"<=", Condition::LessOrEqual}, {">=", Condition::GreaterOrEqual},
               {"=", Condition::Equal},     {"<", Condition::Less},         {">", Condition::Greater}};
    int depth = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']'))
            depth = qMax(0, depth - 1);
        if (depth > 0)
            continue;
        for (const auto& o : ops) {
            const QLatin1String tok(o.token);
            if (QStringView(text).mid(i).startsWith(tok)) {
                Condition cond;
                cond.op = o.op;
                cond.left = expression(text.left(i).trimmed());
                cond.right = expression(text.mid(i + tok.size()).trimmed());
                return cond;
            }
        }
    }
    fail(QStringLiteral("\"%1\" is not a condition: write for example when=\"[FromDate] = 0\"").arg(text));
}

// Begins with a copy of the base style, styles[0], and applies size, family, bold and italic.
// Returns the index of an equal existing style, or appends a new one. An element with no overrides
// shares index 0, so a later "font" statement still changes it, while an element with overrides
// keeps the base family and size in force when it was read.
int Parser::style(const Options& o) {
    TextStyle s = m_t.styles.first();
    if (o.values.contains(QStringLiteral("size")))
        s.pointSize = number(o, QStringLiteral("size"), std::nullopt, 4, 72);
    if (o.values.contains(QStringLiteral("family")))
        s.family = o.values.value(QStringLiteral("family")).value;
    s.bold = o.flags.contains(QStringLiteral("bold"));
    s.italic = o.flags.contains(QStringLiteral("italic"));
    const int found = int(m_t.styles.indexOf(s));
    if (found >= 0)
        return found;
    m_t.styles.append(s);
    return int(m_t.styles.size() - 1);
}

// Inside a group only "header" and "footer" are allowed; elsewhere the keyword must be in the
// table. height is required and runs from 0 to 1000. The "repeat" flag is accepted only on group
// headers, and bands take no quoted text. A second band of the same kind is refused here, when it
// is opened, because the band is only stored in its place when it is closed.
void Parser::openBand(const QString& keyword, const QVector<Token>& tokens) {
    static const QHash<QString, Band::Kind> reportBands{
        {QStringLiteral("page-header"), Band::PageHeader},
        {QStringLiteral("column-header"), Band::ColumnHeader},
        {QStringLiteral("detail"), Band::Detail},
        {QStringLiteral("no-data"), Band::NoData},
        {QStringLiteral("summary"), Band::Summary},
        {QStringLiteral("page-footer"), Band::PageFooter},
        {QStringLiteral("group-list-header"), Band::GroupListHeader},
        {QStringLiteral("group-list"), Band::GroupList}};
    Band b;
    b.line = m_line;
    if (m_inGroup) {
        if (keyword == QLatin1String("header"))
            b.kind = Band::GroupHeader;
        else if (keyword == QLatin1String("footer"))
            b.kind = Band::GroupFooter;
        else
            fail(QStringLiteral("a group holds only \"header\" and \"footer\", not \"%1\"").arg(keyword));
    } else {
        auto it = reportBands.constFind(keyword);
        if (it == reportBands.constEnd())
            fail(QStringLiteral("unknown statement \"%1\"").arg(keyword));
        b.kind = *it;
    }
    const Options o =
        options(tokens, {QStringLiteral("height"), QStringLiteral("when")},
                b.kind == Band::GroupHeader ? QStringList{QStringLiteral("repeat")} : QStringList{}, 0);
    b.height = number(o, QStringLiteral("height"), std::nullopt, 0, 1000);
    b.repeat = o.flags.contains(QStringLiteral("repeat"));
    if (o.values.contains(QStringLiteral("when")))
        b.when = condition(o.values.value(QStringLiteral("when")).value);

    // For group headers and footers the check is per group, because m_group is reset after each
    // group's end.
    auto taken = [&](bool taken) {
        if (taken)
            fail(QStringLiteral("\"%1\" is given twice").arg(keyword));
    };
    switch (b.kind) {
    case Band::PageHeader:
        taken(m_t.pageHeader.has_value());
        break;
    case Band::ColumnHeader:
        taken(m_t.columnHeader.has_value());
        break;
    case Band::Detail:
        taken(m_t.detail.has_value());
        break;
    case Band::NoData:
        taken(m_t.noData.has_value());
        break;
    case Band::Summary:
        taken(m_t.summary.has_value());
        break;
    case Band::PageFooter:
        taken(m_t.pageFooter.has_value());
        break;
    case Band::GroupListHeader:
        taken(m_t.groupListHeader.has_value());
        break;
    case Band::GroupList:
        taken(m_t.groupList.has_value());
        break;
    case Band::GroupHeader:
        taken(m_group.header.has_value());
        break;
    case Band::GroupFooter:
        taken(m_group.footer.has_value());
        break;
    }
    m_band = b;
    m_stack.append(Block::Band);
}

// Reads one element into the open band. Kind-specific options are checked first, then the position
// and size. x and y default to 0 and may range from -2000 to 2000.
void Parser::element(const QString& keyword, const QVector<Token>& tokens) {
    Element e;
    e.line = m_line;
    const QStringList common{QStringLiteral("x"), QStringLiteral("y"),     QStringLiteral("w"),
                             QStringLiteral("h"), QStringLiteral("color"), QStringLiteral("when")};
    Options o;
    if (keyword == QLatin1String("text")) {
        e.kind = Element::Text;
        o = options(
            tokens,
            common + QStringList{QStringLiteral("align"), QStringLiteral("size"), QStringLiteral("family")},
            {QStringLiteral("bold"), QStringLiteral("italic")}, 1);
        if (o.strings.isEmpty())
            fail(QStringLiteral("\"text\" needs its text in quotes"));
        e.text = expression(o.strings.first());
        e.style = style(o);
        const QString align = o.values.value(QStringLiteral("align")).value.toLower();
        if (align.isEmpty() || align == QLatin1String("left"))
            e.align = Qt::AlignLeft;
        else if (align == QLatin1String("center") || align == QLatin1String("centre"))
            e.align = Qt::AlignHCenter;
        else if (align == QLatin1String("right"))
            e.align = Qt::AlignRight;
        else
            fail(QStringLiteral("align=%1: write left, center or right").arg(align));
    } else if (keyword == QLatin1String("line")) {
        e.kind = Element::Line;
        o = options(tokens, common + QStringList{QStringLiteral("width")}, {}, 0);
        // A line's width defaults to 0.2 and a box's border to 0, and both stay within 0 to 10.
        e.lineWidth = number(o, QStringLiteral("width"), 0.2, 0, 10);
    } else if (keyword == QLatin1String("box")) {
        e.kind = Element::Box;
        o = options(tokens, common + QStringList{QStringLiteral("fill"), QStringLiteral("border")}, {}, 0);
        e.lineWidth = number(o, QStringLiteral("border"), 0, 0, 10);
        if (o.values.contains(QStringLiteral("fill")))
            e.fill = color(o.values.value(QStringLiteral("fill")).value);
    } else if (keyword == QLatin1String("image")) {
        e.kind = Element::Image;
        o = options(tokens, common, {}, 1);
        if (o.strings.isEmpty())
            fail(QStringLiteral("\"image\" needs the image's name in quotes"));
        e.text = expression(o.strings.first());
    } else {
        fail(QStringLiteral("unknown element \"%1\" (a band holds text, line, box and image)").arg(keyword));
    }
    constexpr double kMax = 2000;
    e.x = number(o, QStringLiteral("x"), 0, -kMax, kMax);
    e.y = number(o, QStringLiteral("y"), 0, -kMax, kMax);
    const bool line = e.kind == Element::Line;
    // Lines default w and h to 0 and allow negative values for direction, so `line w=-20` is
    // valid. Text, box and image must give both, with values from 0 up, so `box w=-20` fails with
    // "w=-20 is outside 0 to 2000".
    e.w = number(o, QStringLiteral("w"), line ? std::optional<double>(0) : std::nullopt, line ? -kMax : 0,
                 kMax);
    e.h = number(o, QStringLiteral("h"), line ? std::optional<double>(0) : std::nullopt, line ? -kMax : 0,
                 kMax);
    if (o.values.contains(QStringLiteral("color")))
        e.color = color(o.values.value(QStringLiteral("color")).value);
    if (o.values.contains(QStringLiteral("when")))
        e.when = condition(o.values.value(QStringLiteral("when")).value);
    m_band.elements.append(e);
}

// Pops the innermost block. A closed group is appended to m_t.groups and the group state is
// cleared. A closed band is stored in the slot its kind names, either in the template or in the
// current group, and m_band is reset for the next band.
void Parser::closeBlock() {
    if (m_stack.isEmpty())
        fail(QStringLiteral("\"end\" without a band or group to close"));
    const Block b = m_stack.takeLast();
    if (b == Block::Group) {
        m_t.groups.append(m_group);
        m_group = Group();
        m_inGroup = false;
        return;
    }
    switch (m_band.kind) {
    case Band::PageHeader:
        m_t.pageHeader = m_band;
        break;
    case Band::ColumnHeader:
        m_t.columnHeader = m_band;
        break;
    case Band::Detail:
        m_t.detail = m_band;
        break;
    case Band::NoData:
        m_t.noData = m_band;
        break;
    case Band::Summary:
        m_t.summary = m_band;
        break;
    case Band::PageFooter:
        m_t.pageFooter = m_band;
        break;
    case Band::GroupListHeader:
        m_t.groupListHeader = m_band;
        break;
    case Band::GroupList:
        m_t.groupList = m_band;
        break;
    case Band::GroupHeader:
        m_group.header = m_band;
        break;
    case Band::GroupFooter:
        m_group.footer = m_band;
        break;
    }
    m_band = Band();
}

// The keyword is lower-cased and written back into the tokens, so every message names it in lower
// case. The checks run in a fixed order: the version header, then "end", then elements inside a
// band, then bands inside a group, then top-level statements.
void Parser::statement(QVector<Token> tokens) {
    if (tokens.first().kind != Token::Word)
        fail(QStringLiteral("a line starts with a statement name"));
    const QString keyword = tokens.first().text.toLower();
    tokens.first().text = keyword;

    if (!m_versionSeen) {
        if (keyword != QLatin1String("quenvara-report"))
            fail(QStringLiteral("the template must start with \"quenvara-report %1\"").arg(kFormatVersion));
        // The header must be exactly two tokens. "1.0" fails, because toInt gives 0 for it.
        if (tokens.size() != 2 || tokens.at(1).kind != Token::Word ||
            tokens.at(1).text.toInt() != kFormatVersion)
            fail(QStringLiteral("this program reads templates of format version %1").arg(kFormatVersion));
        m_versionSeen = true;
        return;
    }
    if (keyword == QLatin1String("end")) {
        if (tokens.size() > 1)
            fail(QStringLiteral("\"end\" stands alone on its line"));
        closeBlock();
        return;
    }
    const bool inBand = !m_stack.isEmpty() && m_stack.last() == Block::Band;
    if (inBand) {
        element(keyword, tokens);
        return;
    }
    // Inside a group every other statement, including title, page, data and group, goes to
    // openBand, which refuses it because a group holds only header and footer.
    if (m_inGroup) {
        openBand(keyword, tokens);
        return;
    }
    if (keyword == QLatin1String("title")) {
        const Options o = options(tokens, {}, {}, 1);
        if (o.strings.isEmpty())
            fail(QStringLiteral("\"title\" needs its text in quotes"));
        m_t.title = o.strings.first();
    } else if (keyword == QLatin1String("page")) {
        const Options o = options(
            tokens, {QStringLiteral("size"), QStringLiteral("orientation"), QStringLiteral("margins")}, {},
            0);
        // Size names are matched lower-cased. When size is omitted, the page size already set is
        // kept.
        static const QHash<QString, QPageSize::PageSizeId> sizes{
            {QStringLiteral("a4"), QPageSize::A4},
            {QStringLiteral("a3"), QPageSize::A3},
            {QStringLiteral("a5"), QPageSize::A5},
            {QStringLiteral("letter"), QPageSize::Letter},
            {QStringLiteral("legal"), QPageSize::Legal}};
        const QString size = o.values.value(QStringLiteral("size")).value.toLower();
        if (!size.isEmpty()) {
            if (!sizes.contains(size))
                fail(QStringLiteral("page size \"%1\" is unknown (A3, A4, A5, Letter, Legal)").arg(size));
            m_t.pageSize = QPageSize(sizes.value(size));
        }
        const QString orientation = o.values.value(QStringLiteral("orientation")).value.toLower();
        // An omitted orientation sets portrait, so a later "page" statement without one undoes an
        // earlier landscape.
        if (orientation == QLatin1String("landscape"))
            m_t.orientation = QPageLayout::Landscape;
        else if (orientation.isEmpty() || orientation == QLatin1String("portrait"))
            m_t.orientation = QPageLayout::Portrait;
        else
            fail(QStringLiteral("orientation=%1: write portrait or landscape").arg(orientation));
        if (o.values.contains(QStringLiteral("margins"))) {
            // Values are separated by commas, each from 0 to 100, and there must be exactly four.
            // They are given in the order left,top,right,bottom, the same order QMarginsF takes.
            // "10,10,10" passes the per-value check and then fails the count check.
            const QStringList m = o.values.value(QStringLiteral("margins")).value.split(QLatin1Char(','));
            QVector<double> v;
            for (const QString& s : m) {
                bool ok = false;
                const double d = s.trimmed().toDouble(&ok);
                if (!ok || d < 0 || d > 100)
                    fail(QStringLiteral("margins are four numbers of millimetres: left,top,right,bottom"));
                v << d;
            }
            if (v.size() != 4)
                fail(QStringLiteral("margins are four numbers of millimetres: left,top,right,bottom"));
            m_t.margins = QMarginsF(v[0], v[1], v[2], v[3]);
        }
    } else if (keyword == QLatin1String("font")) {
        const Options o = options(tokens, {QStringLiteral("family"), QStringLiteral("size")}, {}, 0);
        // Changes the base style in place. The current size is the fallback, so omitting size
        // keeps it.
        TextStyle& base = m_t.styles.first();
        if (o.values.contains(QStringLiteral("family")))
            base.family = o.values.value(QStringLiteral("family")).value;
        base.pointSize = number(o, QStringLiteral("size"), base.pointSize, 4, 72);
    } else if (keyword == QLatin1String("data")) {
        // Exactly one unquoted word is allowed. dataSetLine keeps where it was named, so later
        // messages can point to that line.
        if (tokens.size() != 2 || tokens.at(1).kind != Token::Word)
            fail(QStringLiteral("\"data\" names one data set, for example \"data EventQueryDataSet\""));
        if (!m_t.dataSet.isEmpty())
            fail(QStringLiteral("\"data\" is given twice"));
        m_t.dataSet = tokens.at(1).text;
        m_t.dataSetLine = m_line;
    } else if (keyword == QLatin1String("group")) {
        // m_t.detail is set only when the detail band's end is read; a group statement inside the
        // open detail band would be taken as an element instead.
        if (m_t.detail)
            fail(QStringLiteral("groups come before the detail band"));
        const Options o = options(tokens, {QStringLiteral("key")}, {}, 0);
        if (!o.values.contains(QStringLiteral("key")))
            fail(QStringLiteral("a group needs key=\"[DataSet.Field]\""));
        m_group = Group();
        m_group.line = m_line;
        m_group.key = expression(o.values.value(QStringLiteral("key")).value);
        // A key made only of literal text would never change, so at least one reference is
        // required.
        if (m_group.key.isConstant())
            fail(QStringLiteral("a group key must hold a field"));
        m_inGroup = true;
        m_stack.append(Block::Group);
    } else {
        openBand(keyword, tokens);
    }
}

// Resets the template, then sets the base style to DejaVu Sans 9 pt with no bold or italic. Splits
// the text on '\n' and drops a trailing '\r' so files with CRLF line endings read the same. Lines
// that hold no tokens, whether blank or only a comment, are skipped.
ReportTemplate Parser::run(const QString& text) {
    m_t = ReportTemplate();
    m_t.fileName = m_file;
    m_t.styles = {TextStyle{QStringLiteral("DejaVu Sans"), 9, false, false}};
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        m_line = i + 1;
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QVector<Token> tokens = tokenize(line);
        if (!tokens.isEmpty())
            statement(tokens);
    }
    // Errors found after the last line point to the file's final line.
    m_line = int(lines.size());
    if (!m_versionSeen)
        fail(QStringLiteral("the file is empty; a template starts with \"quenvara-report %1\"")
                 .arg(kFormatVersion));
    if (!m_stack.isEmpty()) {
        // The innermost open block is reported. A band left open inside a group is named by the
        // band's own line.
        const int open = m_stack.last() == Block::Band ? m_band.line : m_group.line;
        failAt(open, QStringLiteral("this block is not closed with \"end\""));
    }
    if (m_t.dataSet.isEmpty())
        failAt(0, QStringLiteral("no \"data\" statement names the data set to print"));
    if (!m_t.detail)
        failAt(0, QStringLiteral("there is no \"detail\" band"));
    // Every band must fit on a page between the page header and the page footer.
    const QSizeF page = m_t.pageLayout().paintRect(QPageLayout::Millimeter).size();
    double fixed = 0;
    for (const auto* b : {&m_t.pageHeader, &m_t.columnHeader, &m_t.pageFooter})
        if (*b)
            fixed += (*b)->height;
    double tallest = m_t.detail->height;
    int tallestLine = m_t.detail->line;
    for (const Group& g : m_t.groups) {
        double groupHeight = 0;
        for (const auto* b : {&g.header, &g.footer})
            if (*b)
                groupHeight = qMax(groupHeight, (*b)->height);
        if (groupHeight > tallest) {
            tallest = groupHeight;
            tallestLine = g.line;
        }
    }
    if (fixed + tallest > page.height())
        failAt(tallestLine, QStringLiteral("the bands are taller than the page (%1 mm of %2 mm)")
                                .arg(fixed + tallest, 0, 'f', 1)
                                .arg(page.height(), 0, 'f', 1));
    return m_t;
}

} // namespace

// fileName is used only in error messages and is stored in the template; no file is read here.
ReportTemplate ReportTemplate::parse(const QString& text, const QString& fileName) {
    Parser p(fileName);
    return p.run(text);
}

// A file that cannot be opened is reported with Qt's reason. The size is checked before reading.
ReportTemplate ReportTemplate::load(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ETemplateError(
            templateErrorText(path, 0, QStringLiteral("cannot be read: ") + f.errorString()));
    if (f.size() > kMaxTemplateBytes)
        throw ETemplateError(templateErrorText(path, 0, QStringLiteral("is too large to be a template")));
    const QByteArray bytes = f.readAll();
    // A stateless decoder keeps no partial sequence, so hasError reports any invalid or truncated
    // UTF-8 in the bytes. A NUL byte is valid UTF-8, so it is checked for separately.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(bytes);
    if (decode.hasError() || bytes.contains('\0'))
        throw ETemplateError(templateErrorText(path, 0, QStringLiteral("is not a text file in UTF-8")));
    return parse(text, path);
}

} // namespace reports
