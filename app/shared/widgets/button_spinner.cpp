#include "shared/widgets/button_spinner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>

namespace {
const char *const kIdleText = "buttonSpinnerIdleText";
const char *const kIdleIcon = "buttonSpinnerIdleIcon";
}  // namespace

ButtonSpinner::ButtonSpinner(QAbstractButton *button, const QColor &colour, int diameter)
    : ClockSpinner(diameter, colour, button, std::max(2, diameter / 8)), m_button(button) {
    setObjectName(QStringLiteral("buttonSpinner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    button->installEventFilter(this);
    centre();
}

void ButtonSpinner::setBusy(QAbstractButton *button, bool busy, const QColor &colour, int diameter) {
    if (!button) return;
    auto *spinner = button->findChild<ButtonSpinner *>(QString(), Qt::FindDirectChildrenOnly);
    if (busy == (spinner != nullptr)) return;
    if (busy) {
        button->setProperty(kIdleText, button->text());
        button->setProperty(kIdleIcon, button->icon());
        button->setText(QString());
        button->setIcon(QIcon());
        (new ButtonSpinner(button, colour, diameter))->show();
    } else {
        delete spinner;
        button->setText(button->property(kIdleText).toString());
        button->setIcon(button->property(kIdleIcon).value<QIcon>());
    }
}

bool ButtonSpinner::isBusy(const QAbstractButton *button) {
    return button && button->findChild<ButtonSpinner *>(QString(), Qt::FindDirectChildrenOnly);
}

bool ButtonSpinner::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_button && event->type() == QEvent::Resize) centre();
    return ClockSpinner::eventFilter(watched, event);
}

void ButtonSpinner::centre() { move((m_button->width() - width()) / 2, (m_button->height() - height()) / 2); }
