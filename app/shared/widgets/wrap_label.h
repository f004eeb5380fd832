#pragma once

#include <QLabel>

// Plain text on as many lines as it needs, broken between words and, where one word is wider
// than the label (an id, a long number), inside it: a long word never pushes the label's row
// out of a narrow window.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrapLabel(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int sideMargins() const;
    int topAndBottomMargins() const;
};
