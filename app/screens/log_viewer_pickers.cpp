/*
 * Asks the user for a day range or a time in a centred dialog and returns the answer from a
 * coroutine. Each picker builds a panel, keeps the current choice in the panel's "mvResult"
 * property, opens it in a BottomSheetHost and waits for the host's result. The buttons added by
 * addButtons end the wait: one finishes with that property, the other dismisses. An invalid result
 * becomes nullopt, so callers can tell a cancel from a choice.
 */
#include "screens/log_viewer_pickers.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <QPainter>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"

namespace {

// The date field's own arrow is blanked because CalendarDateEdit paints an icon in its place. The
// 40px drop-down area stays, so a click there still opens the calendar.
const QString kEditStyle = QStringLiteral(
    "QDateEdit, QTimeEdit { background: white; color: " THEME_ON_SURFACE "; border: 2px solid " THEME_BORDER "; border-radius: 10px;"
    " padding: 6px 10px; min-height: 28px; " THEME_FONT(BODY_LARGE) " }"
    "QDateEdit:focus, QTimeEdit:focus { border: 2px solid " THEME_INK "; }"
    "QDateEdit::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 40px; border: none; }"
    "QDateEdit::down-arrow { image: none; width: 0; height: 0; }"
    "QTimeEdit::up-button, QTimeEdit::down-button { width: 24px; border: none; }");

// A day field whose calendar button shows a calendar.
class CalendarDateEdit : public QDateEdit {
public:
    explicit CalendarDateEdit(QWidget *parent) : QDateEdit(parent) {}

protected:
    void paintEvent(QPaintEvent *event) override {
        QDateEdit::paintEvent(event);
        QPainter p(this);
        // Painted after the base class so it lies on top. The 20px icon spans width-32 to
        // width-12, the middle of the 40px drop-down inside the 2px border; changing either width
        // in the style means moving this too.
        MaterialIcons::paint(p, QStringLiteral("calendar_today"), QRectF(width() - 32, (height() - 20) / 2.0, 20, 20),
                             Palette::ink);
    }
};

QLabel *caption(const QString &text, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(TextSize::label);
    f.setBold(true);
    l->setFont(f);
    return l;
}

BottomSheetHost *openCentred(QWidget *anchor, QWidget *content) {
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 380;
    return BottomSheetHost::open(anchor, content, options);
}

void addButtons(DialogPanel *panel) {
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *ok = panel->addAction(QStringLiteral("Chọn"), DialogPanel::ActionStyle::Filled);
    QObject::connect(cancel, &QPushButton::clicked, panel, [panel] {
        // The host is looked up at click time, since the buttons are made before the panel is put
        // into one.
        if (auto *host = BottomSheetHost::of(panel)) host->dismiss();
    });
    QObject::connect(ok, &QPushButton::clicked, panel, [panel] {
        // Reads the property at the click, so it must hold the current choice by then; the pickers
        // set it before opening and on each change.
        if (auto *host = BottomSheetHost::of(panel)) host->finish(panel->property("mvResult"));
    });
}

}  // namespace

namespace LogViewerPickers {

QCoro::Task<std::optional<QPair<QDate, QDate>>> pickDateRange(QWidget *anchor, QDate start, QDate end,
                                                              QDate firstDay, QDate lastDay) {
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(QStringLiteral("Chọn khoảng thời gian"));
    QDateEdit *from = new CalendarDateEdit(panel);
    QDateEdit *to = new CalendarDateEdit(panel);
    from->setObjectName(QStringLiteral("mvRangeStart"));
    to->setObjectName(QStringLiteral("mvRangeEnd"));
    for (QDateEdit *edit : {from, to}) {
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setCalendarPopup(true);
        edit->setDateRange(firstDay, lastDay);
        edit->setStyleSheet(kEditStyle);
    }
    from->setDate(start);
    // Uses the field's date, not the start argument, because the field may have clamped it to the
    // allowed days. Setting the minimum before the end lifts an earlier end up to the start.
    to->setMinimumDate(from->date());
    to->setDate(end);
    auto remember = [panel, from, to] {
        panel->setProperty("mvResult", QVariantList{from->date(), to->date()});
    };
    QObject::connect(from, &QDateEdit::dateChanged, panel, [to, remember](QDate d) {
        // If the range is 1 to 5 May and the start moves to 8 May, the end is raised to 8 May as
        // well. Remembering comes after this so that the stored pair is never reversed.
        to->setMinimumDate(d);  // keeps the end on or after the start
        remember();
    });
    QObject::connect(to, &QDateEdit::dateChanged, panel, [remember](QDate) { remember(); });
    // The starting values were set before the signals were connected, so they are stored by hand;
    // otherwise accepting without a change would return nothing.
    remember();
    panel->body()->addWidget(caption(QStringLiteral("Từ ngày"), panel));
    panel->body()->addWidget(from);
    panel->body()->addWidget(caption(QStringLiteral("Đến ngày"), panel));
    panel->body()->addWidget(to);
    addButtons(panel);
    BottomSheetHost *host = openCentred(anchor, panel);
    // The coroutine pauses here while the dialog is open. The code after it works only on the
    // returned value and touches neither the panel nor its fields.
    const QVariant result = co_await host->result();
    if (!result.isValid()) co_return std::nullopt;
    const QVariantList days = result.toList();
    co_return QPair<QDate, QDate>(days.value(0).toDate(), days.value(1).toDate());
}

// The title is a reference, so it is read before the wait; the caller's string may be gone once
// the coroutine resumes.
QCoro::Task<std::optional<QTime>> pickTime(QWidget *anchor, const QString &title, QTime initial) {
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    auto *edit = new QTimeEdit(panel);
    edit->setObjectName(QStringLiteral("mvTimeEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setStyleSheet(kEditStyle);
    edit->setTime(initial);
    // Stored up front so that accepting an untouched field returns the initial time, including
    // seconds the HH:mm display hides.
    panel->setProperty("mvResult", initial);
    QObject::connect(edit, &QTimeEdit::timeChanged, panel, [panel](QTime t) { panel->setProperty("mvResult", t); });
    panel->body()->addWidget(edit);
    addButtons(panel);
    BottomSheetHost *host = openCentred(anchor, panel);
    edit->setFocus();
    const QVariant result = co_await host->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toTime();
}

}  // namespace LogViewerPickers
