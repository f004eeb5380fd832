#pragma once

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QString>

#include "shared/widgets/clock_spinner.h"

// A small spinner in the middle of `button`, hidden until its owner shows it in place of the
// button's label while a step runs; taps go through it to the button.
inline ClockSpinner *addButtonSpinner(QAbstractButton *button, int diameter, const QColor &colour, const QString &name) {
    auto *inside = new QHBoxLayout(button);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new ClockSpinner(diameter, colour, nullptr, 2);
    spinner->setObjectName(name);
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinner->hide();
    inside->addWidget(spinner, 0, Qt::AlignCenter);
    return spinner;
}
