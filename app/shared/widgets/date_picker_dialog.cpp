#include "shared/widgets/date_picker_dialog.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"

QCoro::Task<std::optional<QDate>> pickDateDialog(QPointer<QWidget> anchor, QString title, QDate first, QDate last,
                                                 QDate initial, QString name, QString calendarName) {
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(name);
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(calendarName);
    calendar->setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(std::clamp(initial, first, last));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setStyleSheet(QStringLiteral("QCalendarWidget QAbstractItemView:enabled { selection-background-color:#1C2151; }"));
    panel->body()->addWidget(calendar);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *ok = panel->addAction(QStringLiteral("Chọn"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = 380;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, o);
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, host, [host, calendar] { if (host) host->finish(calendar->selectedDate()); });
    const QVariant chosen = co_await host->result();
    if (!chosen.isValid()) co_return std::nullopt;
    co_return chosen.toDate();
}
