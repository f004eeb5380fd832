#pragma once

#include <QLabel>

// Plain text on at most a given number of lines, broken between words; a text that needs more
// ends in "…" on the last line. fullText() keeps the whole text.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    int maxLines() const { return m_maxLines; }
    // The lines drawn at the label's width.
    QStringList shownLines() const { return linesFor(contentsRect().width()); }
    bool isClamped() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;
    QString m_full;
    int m_maxLines;
};
