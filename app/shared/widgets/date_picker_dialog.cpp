/*
 * Shows a calendar in a centred dialog and hands the chosen day back to a waiting coroutine.
 * pickDateDialog builds the panel, opens it on a BottomSheetHost and suspends until the host has a
 * result; the two buttons do nothing but end the host, one with a date and one without.
 * styleCalendarTitle can also be used alone on any QCalendarWidget, and reaches the title bar
 * through the object names Qt gives its inner widgets.
 */
#include "shared/widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/material_icon_view.h"

// Adds its rules behind the sheet the calendar already has, so a caller sets its own sheet first;
// setting one afterwards would drop these rules.
void styleCalendarTitle(QCalendarWidget *calendar) {
    calendar->setStyleSheet(calendar->styleSheet() + QStringLiteral(
        " QCalendarWidget #qt_calendar_navigationbar { background: " THEME_INK "; }"
        " QCalendarWidget #qt_calendar_navigationbar QToolButton { color: white; background: transparent; border: none;"
        " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " padding: 4px 8px; min-height: 0; }"
        " QCalendarWidget #qt_calendar_navigationbar QToolButton:hover { background: " THEME_ALPHA(THEME_WHITE, 0.16) "; border-radius: 6px; }"
        " QCalendarWidget #qt_calendar_navigationbar QToolButton::menu-indicator { image: none; width: 0; }"
        " QCalendarWidget #qt_calendar_navigationbar QSpinBox { color: white; background: " THEME_INK "; border: 1px solid white;"
        " selection-background-color: white; selection-color: " THEME_INK "; }"));
    // Tall enough for its text whatever height the calendar is given (squeezed, it cut the month
    // in half).
    constexpr int kBarHeight = 40;
    // How much the bar's own hint falls short of kBarHeight: a hint of 28 gives 12. The calendar's
    // minimum height grows by the same amount below, so the taller bar takes nothing from the week
    // rows.
    int barShort = 0;
    if (QWidget *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        barShort = std::max(0, kBarHeight - bar->sizeHint().height());
        bar->setMinimumHeight(kBarHeight);
    }
    for (const auto &[name, icon] : {std::pair{"qt_calendar_prevmonth", "chevron_left"}, std::pair{"qt_calendar_nextmonth", "chevron_right"}})
        if (auto *arrow = calendar->findChild<QToolButton *>(QString::fromLatin1(name))) {
            arrow->setIcon(MaterialIconView::icon(QString::fromLatin1(icon), Qt::white, 24));
            arrow->setIconSize(QSize(24, 24));
        }
    // Every week row whole too: a dialog sized by its text gave the calendar less than it needs.
    calendar->ensurePolished();
    // A larger minimum set by the caller is kept.
    calendar->setMinimumHeight(std::max(calendar->minimumHeight(), calendar->sizeHint().height() + barShort));
}

// The arguments are taken by value because the coroutine outlives the call; references could
// dangle once it is suspended.
QCoro::Task<std::optional<QDate>> pickDateDialog(QPointer<QWidget> anchor, QString title, QDate first, QDate last,
                                                 QDate initial, QString name, QString calendarName) {
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(name);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(calendarName);
    calendar->setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    calendar->setDateRange(first, last);
    // Needs `first` not later than `last`, as std::clamp requires. With a range from the 10th to
    // the 20th, an initial 25th opens on the 20th.
    calendar->setSelectedDate(std::clamp(initial, first, last));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setStyleSheet(QStringLiteral("QCalendarWidget QAbstractItemView:enabled { selection-background-color:" THEME_INK "; }"));
    styleCalendarTitle(calendar);
    panel->body()->addWidget(calendar);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *ok = panel->addAction(QStringLiteral("Chọn"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = 380;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, o);
    // The host is the context object, so the connections end with it.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, host, [host, calendar] { if (host) host->finish(calendar->selectedDate()); });
    const QVariant chosen = co_await host->result();
    // An invalid result means the dialog ended without a day being chosen.
    if (!chosen.isValid()) co_return std::nullopt;
    co_return chosen.toDate();
}
