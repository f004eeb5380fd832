#pragma once

#include <QColor>

#include "core/theme/palette.h"
#include "shared/widgets/clock_spinner.h"

class QAbstractButton;

// The progress indicator inside a busy button. On an icon-only button, or where the label gives
// way, it is centred on the button and the label and icon come back when it is no longer busy; on
// a button whose label stays (a save button that reads "Đang lưu..."), it stands in the icon's
// place beside the label, and the label is the caller's. The button's own enabled state is the
// caller's too (a busy button usually takes no taps).
class ButtonSpinner : public ClockSpinner {
    Q_OBJECT
public:
    enum class Place { Centre, Icon };
    static void setBusy(QAbstractButton *button, bool busy, const QColor &colour = Palette::white, int diameter = 18,
                        Place place = Place::Centre);
    static bool isBusy(const QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ButtonSpinner(QAbstractButton *button, const QColor &colour, int diameter, Place place);
    void reposition();
    QAbstractButton *m_button;
    Place m_place;
};
