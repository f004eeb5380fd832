#include "shared/widgets/elided_label.h"

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void ElidedLabel::setFullText(const QString &text) {
    if (text == m_full && !QLabel::text().isEmpty()) return;
    m_full = text;
    refit();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    refit();
}

// Qt's eliding asks a little more room than the text's advance, so a label given exactly its
// preferred width would lose its last letter: a text that fits is kept whole.
void ElidedLabel::refit() {
    const QFontMetrics fm = fontMetrics();
    QLabel::setText(fm.horizontalAdvance(m_full) <= width() ? m_full : fm.elidedText(m_full, Qt::ElideRight, width()));
}
