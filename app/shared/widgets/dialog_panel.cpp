/*
 * Builds the card as one column of header, body and actions, which callers fill through body(),
 * addParagraph and addAction. The panel neither opens nor closes itself: addAction returns the
 * button and the caller connects it.
 */
#include "shared/widgets/dialog_panel.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
}  // namespace

// The body and action layouts are created without a parent and become the panel's when addLayout
// puts them into the column.
DialogPanel::DialogPanel(const QString &title, QWidget *parent)
    : QFrame(parent), m_icon(new QLabel(this)), m_title(new QLabel(title, this)), m_body(new QVBoxLayout),
      m_actions(new QHBoxLayout) {
    setAttribute(Qt::WA_StyledBackground);
    // By type: callers give their panels object names of their own.
    setStyleSheet(QStringLiteral("DialogPanel { background: white; border-radius: 20px; }"
                                 "QLabel { color: " THEME_ON_SURFACE "; background: transparent; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    // Hidden until an icon is set; a hidden widget takes no room in a layout, so the title starts
    // at the left margin.
    m_icon->hide();
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_title->setWordWrap(true);
    QFont f = m_title->font();
    f.setPixelSize(TextSize::headlineSmall);
    f.setBold(true);
    m_title->setFont(f);
    header->addWidget(m_title, 1);
    column->addLayout(header);

    m_body->setSpacing(12);
    column->addLayout(m_body);

    m_actions->setSpacing(8);
    // The stretch comes first and the buttons are added after it, which pushes them to the right.
    // They stand in the order of the addAction calls, so the last one added is rightmost.
    m_actions->addStretch(1);
    column->addLayout(m_actions);
}

void DialogPanel::setTitleIcon(const QPixmap &icon) {
    m_icon->setPixmap(icon);
    // A null pixmap hides the icon again and gives its room back to the title.
    m_icon->setVisible(!icon.isNull());
}

void DialogPanel::setTitleIcon(const QString &name, const QColor &color, int size) {
    setIconPixmap(m_icon, name, color, size);
    m_icon->setVisible(true);
}

QLabel *DialogPanel::addParagraph(const QString &text) {
    auto *label = new QLabel(text, this);
    label->setWordWrap(true);
    // Shown as written: without this QLabel would guess the format and could read a text with tags
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(TextSize::body);
    label->setFont(f);
    m_body->addWidget(label);
    return label;
}

QPushButton *DialogPanel::addAction(const QString &text, ActionStyle style) {
    auto *button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    if (style == ActionStyle::Filled) {
        // The radius of 20 is half the minimum height of 40, which gives the button fully round
        // ends.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                             " border-radius: 20px; min-height: 40px; padding: 0 20px; }"
                                             "QPushButton:disabled { background: " THEME_DISABLED_FILL "; color: " THEME_DISABLED_ON_FILL "; }")
                                  .arg(QStringLiteral(THEME_ACCENT)));
    } else {
        // No fill and narrower padding; both styles keep the same minimum height, so they line up
        // in the row.
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                             " min-height: 40px; padding: 0 14px; font-weight: bold; }"
                                             "QPushButton:disabled { color: " THEME_DISABLED_FILL "; }")
                                  .arg(QStringLiteral(THEME_ACCENT)));
    }
    m_actions->addWidget(button);
    return button;
}
