#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A one-line value that shrinks its type, down to 9 pixels, until it fits its width: a long
// amount stays whole instead of being cut or wrapped.
class FitLabel : public QLabel {
    Q_OBJECT
public:
    FitLabel(const QString &text, int pixelSize, const QColor &color, QFont::Weight weight = QFont::Bold,
             QWidget *parent = nullptr);

    int fittedPixelSize() const { return font().pixelSize(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_px;
};
