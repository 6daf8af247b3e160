/*
 * Lays out two labels in one row with no margins. The caption's text is the caption plus the
 * separator, and it is at least dataIndent pixels wide; the data label takes the remaining width.
 * Each setter of caption, separator or indent goes through relayout, which rebuilds the caption's
 * text and minimum width.
 */
#include "captiondatalabel.h"

#include <QHBoxLayout>

CaptionDataLabel::CaptionDataLabel(QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(this)), m_data(new QLabel(this)) {
    m_caption->setObjectName(QStringLiteral("caption"));
    m_data->setObjectName(QStringLiteral("data"));
    m_data->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_caption);
    layout->addWidget(m_data, 1);
    // A long text is cut at its own end; the caption always stays whole.
    m_caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_data->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    relayout();
}

QString CaptionDataLabel::caption() const {
    return m_captionText;
}
void CaptionDataLabel::setCaption(const QString& text) {
    m_captionText = text;
    relayout();
}
QString CaptionDataLabel::dataText() const {
    return m_data->text();
}
void CaptionDataLabel::setDataText(const QString& text) {
    m_data->setText(text);
    // The tooltip holds the full text, since the data label may be cut short.
    m_data->setToolTip(text);
}
void CaptionDataLabel::setSeparator(const QString& separator) {
    m_separator = separator;
    relayout();
}
void CaptionDataLabel::setDataIndent(int pixels) {
    m_indent = pixels;
    relayout();
}

void CaptionDataLabel::relayout() {
    // Caption "Unit" with separator ":" shows "Unit :"; with an empty separator it shows "Unit".
    m_caption->setText(m_separator.isEmpty() ? m_captionText
                                             : m_captionText + QLatin1Char(' ') + m_separator);
    m_caption->setMinimumWidth(m_indent);
}
