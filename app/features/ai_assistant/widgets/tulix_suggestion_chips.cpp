/*
 * Puts the suggestions as buttons into a horizontal scroll area and passes the text of a tapped
 * one to the callback. The constructor builds the first row, and the first show event queues one
 * rebuild. Each build replaces the whole row and fixes the scroll area's height, which the size
 * hint then reports. With no suggestions the scroll area stays null, and the size hint and show
 * event test for that.
 */
#include "features/ai_assistant/widgets/tulix_suggestion_chips.h"

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

TulixSuggestionChips::TulixSuggestionChips(QStringList suggestions, std::function<void(const QString &)> onTap,
                                           QWidget *parent)
    : QWidget(parent), m_suggestions(std::move(suggestions)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("tulixSuggestionChips"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_suggestions.isEmpty()) {
        setFixedSize(0, 0);
        return;
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; } QScrollBar:horizontal { height: 3px; background: transparent; } "
        "QScrollBar::handle:horizontal { background: " THEME_FIELD_BORDER_SEARCH "; border-radius: 1px; } "
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"));
    layout->addWidget(m_scroll);
    // The fixed vertical policy makes the layout use the height from sizeHint as it is.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buildRow();
}

void TulixSuggestionChips::buildRow() {
    // Made without a parent because the scroll area takes ownership in setWidget below.
    auto *row = new QWidget;
    // The row carries the epoch: a new epoch is a new row.
    row->setObjectName(QStringLiteral("tulixChipRow_%1").arg(m_fontEpoch));
    row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 2, 0, 4);
    rowLayout->setSpacing(8);
    for (const QString &text : m_suggestions) {
        auto *chip = new QPushButton(row);
        chip->setObjectName(QStringLiteral("tulixChip"));
        chip->setText(text);  // a button's text is never read as rich text
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; color: " THEME_INK "; border: 1px solid " THEME_INK "; border-radius: 16px; "
            "padding: 6px 14px; " THEME_FONT(LABEL) " min-height: 0; }"));
        // Fixed chips keep their full width; when they don't fit, the row scrolls instead of
        // squeezing them.
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The text is captured as a copy, because the loop's reference is gone when the click
        // comes.
        QObject::connect(chip, &QPushButton::clicked, this, [this, text] {
            if (m_onTap) m_onTap(text);
        });
        rowLayout->addWidget(chip);
    }
    rowLayout->addStretch(1);
    m_scroll->setWidget(row);  // the old row, if any, is deleted
    // The extra 6px leave room for the 3px scroll bar under the chips: a row hint of 40 gives a
    // height of 46.
    m_scroll->setFixedHeight(row->sizeHint().height() + 6);
    // The size hint depends on the height just set, so the parent layout must ask for it again.
    updateGeometry();
}

QSize TulixSuggestionChips::sizeHint() const {
    if (!m_scroll || !m_scroll->widget()) return {0, 0};
    return {QWidget::sizeHint().width(), m_scroll->height()};
}

void TulixSuggestionChips::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_firstFrame || !m_scroll) return;
    m_firstFrame = false;
    // Fonts load synchronously here; the pending loads have finished once the event loop turns.
    QPointer<TulixSuggestionChips> self(this);
    // The call is queued, so it runs after this show event has returned. The chips may be deleted
    // or hidden by then, hence the guarded pointer and the visibility test.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->isVisible()) return;
            ++self->m_fontEpoch;
            self->buildRow();
        },
        Qt::QueuedConnection);
}
