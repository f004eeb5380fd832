/*
 * Makes a button busy by adding a spinner as its direct child, and idle again by deleting that
 * child; the child's presence is the only busy flag. The idle icon and text wait in dynamic
 * properties of the button meanwhile. The spinner filters the button's events to keep its place on
 * it.
 */
#include "shared/widgets/button_spinner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
const char *const kIdleText = "buttonSpinnerIdleText";
const char *const kIdleIcon = "buttonSpinnerIdleIcon";
constexpr int kIconGap = 4;  // the style's room between a button's icon and its label
}  // namespace

ButtonSpinner::ButtonSpinner(QAbstractButton *button, const QColor &colour, int diameter, Place place)
    : ClockSpinner(diameter, colour, button, std::max(2, diameter / 8)), m_button(button), m_place(place) {
    setObjectName(QStringLiteral("buttonSpinner"));
    // Clicks pass through to the button, whose enabled state decides what they do.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    button->installEventFilter(this);
    reposition();
}

void ButtonSpinner::setBusy(QAbstractButton *button, bool busy, const QColor &colour, int diameter, Place place) {
    if (!button) return;
    auto *spinner = button->findChild<ButtonSpinner *>(QString(), Qt::FindDirectChildrenOnly);
    // Repeating the current state does nothing. Without this a second busy call would save the
    // blanked icon and text as the idle ones; it also means that a new colour or place is ignored
    // while the spinner runs.
    if (busy == (spinner != nullptr)) return;
    if (busy) {
        button->setProperty(kIdleIcon, button->icon());
        if (place == Place::Centre) {
            button->setProperty(kIdleText, button->text());
            button->setText(QString());
            button->setIcon(QIcon());
        } else {
            // A blank icon of the icon's size keeps the label where it stood.
            QPixmap room(button->iconSize());
            room.fill(Qt::transparent);
            button->setIcon(QIcon(room));
        }
        (new ButtonSpinner(button, colour, diameter, place))->show();
    } else {
        // The place is read before the spinner is deleted, as it decides whether the text is
        // restored. After Centre the saved text replaces whatever was set meanwhile; after Icon
        // the caller's current label stays.
        const Place was = spinner->m_place;
        delete spinner;
        if (was == Place::Centre) button->setText(button->property(kIdleText).toString());
        button->setIcon(button->property(kIdleIcon).value<QIcon>());
    }
}

bool ButtonSpinner::isBusy(const QAbstractButton *button) {
    return button && button->findChild<ButtonSpinner *>(QString(), Qt::FindDirectChildrenOnly);
}

bool ButtonSpinner::eventFilter(QObject *watched, QEvent *event) {
    // The button may get its final size only when it is first shown, so Show counts as well as
    // Resize.
    if (watched == m_button && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) reposition();
    return ClockSpinner::eventFilter(watched, event);
}

void ButtonSpinner::reposition() {
    if (m_place == Place::Centre) {
        move((m_button->width() - width()) / 2, (m_button->height() - height()) / 2);
        return;
    }
    // The blank icon and the label stand as one group in the middle of the button's contents.
    QRect contents = m_button->rect();
    // The style knows the room inside a push button's frame and padding; other kinds of button use
    // their whole rectangle.
    if (auto *push = qobject_cast<QPushButton *>(m_button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
    }
    const QSize icon = m_button->iconSize();
    const int group = icon.width() + kIconGap + m_button->fontMetrics().horizontalAdvance(m_button->text());
    // QRect::center() rounds down, which the + 1 makes up for at even sizes. With contents from 0
    // to 199, an icon 20 wide, a label of 76 and a spinner 18 wide, the group is 100 and x = 99 -
    // 50 + 1 + 1 = 51, centred in the icon's room from 50 to 69.
    move(contents.center().x() - group / 2 + (icon.width() - width()) / 2 + 1, contents.center().y() - height() / 2 + 1);
}
