/*
 * Declares the widget with four properties a designer can set. Caption and separator are kept in
 * fields and joined when shown, while the data text lives only in the data label.
 */
#pragma once
// A caption and a data text side by side ("Caption : data"), the data starting at a fixed indent.
#include <QLabel>
#include <QWidget>

class CaptionDataLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(QString dataText READ dataText WRITE setDataText)
    Q_PROPERTY(QString separator READ separator WRITE setSeparator)
    Q_PROPERTY(int dataIndent READ dataIndent WRITE setDataIndent)
public:
    explicit CaptionDataLabel(QWidget* parent = nullptr);

    QString caption() const;
    void setCaption(const QString& text);
    QString dataText() const;
    void setDataText(const QString& text);
    QString separator() const { return m_separator; }
    void setSeparator(const QString& separator);
    int dataIndent() const { return m_indent; }
    void setDataIndent(int pixels);

private:
    void relayout();
    QLabel* m_caption;
    QLabel* m_data;
    QString m_captionText;
    QString m_separator = QStringLiteral(":");
    // Minimum width of the caption in pixels; the data starts there while the caption is narrower.
    int m_indent = 80;
};
