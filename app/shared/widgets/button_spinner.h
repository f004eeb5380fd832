#pragma once

#include <QColor>

#include "core/theme/palette.h"
#include "shared/widgets/clock_spinner.h"

class QAbstractButton;

// The progress indicator inside a busy button: while busy the button's label and icon give way
// to a small spinner centred on it; when it is no longer busy they come back. The button's own
// enabled state is the caller's (a busy button usually takes no taps).
class ButtonSpinner : public ClockSpinner {
    Q_OBJECT
public:
    static void setBusy(QAbstractButton *button, bool busy, const QColor &colour = Palette::white, int diameter = 18);
    static bool isBusy(const QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ButtonSpinner(QAbstractButton *button, const QColor &colour, int diameter);
    void centre();
    QAbstractButton *m_button;
};
