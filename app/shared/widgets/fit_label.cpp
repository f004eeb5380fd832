#include "shared/widgets/fit_label.h"

#include <QFontMetrics>

FitLabel::FitLabel(const QString &text, int pixelSize, const QColor &color, QFont::Weight weight, QWidget *parent)
    : QLabel(parent), m_px(pixelSize) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name()));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont f = font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    setFont(f);
    setFixedHeight(QFontMetrics(f).height());
}

void FitLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    QFont f = font();
    for (int px = m_px; px >= 9; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(text()) <= width()) break;
    }
    setFont(f);
}
