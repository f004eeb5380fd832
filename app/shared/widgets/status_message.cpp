/*
 * Shows feedback text beside an optional icon that stands for a leading sign. The setters for
 * text, colour and size store their value and call refresh(), which derives the icon, label and
 * visibility anew from the stored state, so they may be called in any order.
 */
#include "shared/widgets/status_message.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/theme/palette.h"
#include "shared/widgets/material_icon_view.h"

StatusMessage::StatusMessage(QWidget *parent) : QWidget(parent), m_icon(new QLabel(this)), m_label(new QLabel(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_label, 1);
    m_label->setWordWrap(true);
    // Keeps markup in a message from being interpreted; it appears as typed.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_icon->hide();
    hide();
}

const QString &StatusMessage::failurePrefix() {
    static const QString prefix = QStringLiteral("❌ ");
    return prefix;
}

const QString &StatusMessage::successPrefix() {
    static const QString prefix = QStringLiteral("✅ ");
    return prefix;
}

void StatusMessage::setText(const QString &text) {
    m_text = text;
    refresh();
}

void StatusMessage::setColor(const QColor &color) {
    m_color = color;
    refresh();
}

void StatusMessage::setPixelSize(int pixelSize) {
    m_pixelSize = pixelSize;
    QFont f = m_label->font();
    f.setPixelSize(pixelSize);
    m_label->setFont(f);
    refresh();
}

void StatusMessage::setBold(bool bold) {
    // Needs no refresh(), as neither the icon nor the colours depend on the weight.
    QFont f = m_label->font();
    f.setBold(bold);
    m_label->setFont(f);
}

void StatusMessage::refresh() {
    QString rest = m_text;
    bool failure = m_text.startsWith(failurePrefix());
    bool success = m_text.startsWith(successPrefix());
    // "❌ No network" leaves "No network". The prefix includes the space, so a sign without one
    // stays in the text.
    if (failure || success) rest = m_text.mid((failure ? failurePrefix() : successPrefix()).size());
    if (failure || success) {
        // A success icon has its own fixed colour; a failure icon takes the text's.
        const QColor iconColor = success ? Palette::positiveBright : m_color;
        // Text of 14 px gets an icon of 18 px.
        const int size = m_pixelSize + 4;
        setIconPixmap(m_icon, success ? QStringLiteral("check_circle") : QStringLiteral("error_outline"), iconColor, size);
        m_icon->setFixedSize(size, size + 1);
        m_icon->show();
    } else {
        m_icon->hide();
    }
    m_label->setText(rest);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, m_color);
    m_label->setPalette(pal);
    m_label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(m_color.name(QColor::HexArgb)));
    // This overrides an outside hide(): with text set, the next change of colour or size shows the
    // widget again.
    setVisible(!m_text.isEmpty());
}
