/*
 * Builds the dialogs of the attendance screen: notices and yes/no questions, the pay summary after
 * a clock-out, the store's location form and the audit of one shift with its corrections. Panels
 * are handed to BottomSheetHost; questions and forms await the host's result, notices do not. The
 * screen or the provider container can go during an await, so the anchor is tested with shown()
 * and the container through its lifetime token before either is used again. Corrections write
 * through StaffService and then invalidate the shift provider, so its data is read again. One flag
 * for the whole process keeps two audits from being prepared together.
 */
#include "screens/chamcong_screen/chamcong_dialogs.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/clock/clock.h"
#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/app_settings_repository.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "platform/location_source.h"
#include "screens/chamcong_screen/chamcong_providers.h"
#include "screens/chamcong_screen/chamcong_widgets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/snack_bar.h"
#include "core/utils/async_tools.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/palette.h"

using namespace std::chrono_literals;

namespace chamcong {

namespace {

// True while showPhotoAuditDialog reads the overtime threshold, before any dialog is visible. A
// second tap on a shift in that time would otherwise open a second audit. auditDialogPreparing()
// exposes it to other code.
bool g_auditPreparing = false;

// Escape follows the same switch as a tap on the backdrop, so a dialog that must be answered with
// its button passes false once and closes both ways out.
BottomSheetHost::Options centred(int width = 400, bool dismissOnBackdrop = true) {
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = width;
    o.dismissOnBackdrop = dismissOnBackdrop;
    o.dismissOnEscape = dismissOnBackdrop;
    return o;
}

// Meant for use after an await: the QPointer becomes null when the widget is deleted, and a widget
// that is merely hidden counts as gone too, so no dialog or message appears over a screen the
// person has left.
bool shown(const QPointer<QWidget> &w) { return w && w->isVisible(); }

QLabel *paragraph(DialogPanel *panel, const QString &text) {
    QLabel *l = panel->addParagraph(text);
    l->setWordWrap(true);
    return l;
}

// A notice with one button that closes it.
// The named icon beside a dialog's title; the panel keeps its name for who reads it back.
void titleIcon(DialogPanel *panel, const QString &icon, const QColor &colour) {
    panel->setTitleIcon(MaterialIconView::pixmap(icon, colour, 22, 2.0));
    panel->setProperty("titleIconName", icon);
}

// Opens the notice and returns at once; nobody waits for its result. The anchor is tested before
// the panel is created, because a panel made without a host to take it would be left over.
void notice(QWidget *anchor, const QString &objectName, const QString &title, const QString &icon, const QString &body,
            const QString &button) {
    if (!anchor || !anchor->isVisible()) return;
    auto *panel = new DialogPanel(title);
    titleIcon(panel, icon, Palette::ink);
    panel->setObjectName(objectName);
    paragraph(panel, body);
    QPushButton *ok = panel->addAction(button, DialogPanel::ActionStyle::Filled);
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, centred());
    QObject::connect(ok, &QPushButton::clicked, host, [host] { host->dismiss(); });
}

// A question with a "no" and a "yes" button; true only for "yes".
// `icon`, when named, stands beside the title.
QCoro::Task<bool> ask(QPointer<QWidget> anchor, QString objectName, QString title, QString body, QString no, QString yes,
                      QString icon = {}, QColor iconColour = Palette::ink) {
    // Not being able to ask counts as "no", so a caller never goes on without a real answer. The
    // arguments are taken by value because this coroutine stays suspended, possibly long after the
    // caller's own strings are gone, until the dialog closes.
    if (!shown(anchor)) co_return false;
    auto *panel = new DialogPanel(title);
    if (!icon.isEmpty()) titleIcon(panel, icon, iconColour);
    panel->setObjectName(objectName);
    paragraph(panel, body);
    QPushButton *cancel = panel->addAction(no);
    QPushButton *go = panel->addAction(yes, DialogPanel::ActionStyle::Filled);
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, centred());
    // The host is the context object of the connection, so Qt drops the connection together with
    // the host. The QPointer inside the lambda covers the case where the host is already being
    // torn down.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(go, &QPushButton::clicked, host, [host] { if (host) host->finish(true); });
    const QVariant answer = co_await host->result();
    // Only a valid answer of true passes. A sheet closed without finish(true), by the "no" button
    // or by the backdrop, gives false.
    co_return answer.isValid() && answer.toBool();
}

// The left widget takes the spare width and the right one keeps its natural size, which lines up
// amounts at the right edge.
QWidget *row(QWidget *left, QWidget *right) {
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(left, 1);
    h->addWidget(right);
    return w;
}

// Fixed notation with six places, so 10.7768891 becomes "10.776889". One millionth of a degree of
// latitude is about 11 cm, far finer than the allowed radius needs. The form's fields are filled
// with this text and parsed back on saving, so what is stored has this precision too.
QString sixDecimals(double v) { return QString::number(v, 'f', 6); }

}  // namespace

// Both distances arrive as finished text with their unit and are only placed into the sentence.
// False covers "Hủy", a dialog closed in another way and an anchor that is no longer visible, so
// silence is never taken as consent to a flagged shift.
QCoro::Task<bool> askOffLocation(QPointer<QWidget> anchor, QString distance, QString radius) {
    const QString body = QStringLiteral("Hệ thống phát hiện bạn đang cách quán khoảng ") + distance + QStringLiteral(" (vượt quá giới hạn ") +
                         radius +
                         QStringLiteral(").\n\nCa chấm công này của bạn sẽ bị gắn cờ \"Lệch vị trí\" gửi đến chủ quán. Bạn có muốn tiếp tục?");
    const QString objectName = QStringLiteral("offLocationDialog");
    const QString title = QStringLiteral("Định vị lệch phạm vi");
    const QString no = QStringLiteral("Hủy");
    const QString yes = QStringLiteral("Tiếp tục");
    const QString icon = QStringLiteral("warning_amber");
    co_return co_await ask(anchor, objectName, title, body, no, yes, icon, Palette::warning);
}

void showSelfieRequired(QWidget *anchor) {
    notice(anchor, QStringLiteral("selfieRequiredDialog"), QStringLiteral("Yêu cầu chụp ảnh trực tiếp"), QStringLiteral("gavel"),
           QStringLiteral("Để chống gian lận điểm danh, hệ thống yêu cầu nhân viên bắt buộc phải chụp ảnh selfie trực tiếp từ camera tại "
                          "quán.\n\n• Không hỗ trợ chọn ảnh sẵn từ thư viện.\n• Không hỗ trợ điểm danh không có ảnh.\n\nVui lòng cấp "
                          "quyền truy cập máy ảnh và thực hiện chụp ảnh thực tế để vào ca!"),
           QStringLiteral("Đã hiểu"));
}

// The button "Thử lại" only closes this notice, as in every notice() dialog. It starts no new
// upload; the person has to press the clock button again, which takes a new selfie.
void showUploadFailed(QWidget *anchor) {
    notice(anchor, QStringLiteral("uploadFailedDialog"), QStringLiteral("Tải ảnh thất bại"), QStringLiteral("cloud_off"),
           QStringLiteral("Tải ảnh selfie lên hệ thống không thành công do kết nối mạng yếu hoặc gián đoạn.\n\nVui lòng kiểm tra lại kết "
                          "nối Wifi/4G và thực hiện bấm điểm danh lại để đảm bảo ảnh selfie được lưu đầy đủ!"),
           QStringLiteral("Thử lại"));
}

// The time is shown exactly as the caller formatted it; it is not read again here, so the question
// keeps the minute of the press even if it stays open longer.
QCoro::Task<bool> askClockOut(QPointer<QWidget> anchor, QString hhmm) {
    const QString objectName = QStringLiteral("clockOutDialog");
    const QString title = QStringLiteral("Xác nhận ra ca");
    const QString body = QStringLiteral("Ra ca lúc ") + hhmm + QStringLiteral("?\nThời gian làm việc và tiền ca sẽ được ghi nhận tự động.");
    const QString no = QStringLiteral("Huỷ");
    const QString yes = QStringLiteral("Ra ca");
    const QString icon = QStringLiteral("logout");
    co_return co_await ask(anchor, objectName, title, body, no, yes, icon);
}

void showClockedIn(QWidget *anchor, const QString &hhmm) {
    if (!anchor || !anchor->isVisible()) return;
    SnackBar::Appearance look;
    look.background = Palette::positive;
    look.icon = QStringLiteral("login");
    SnackBar::show(anchor, QStringLiteral("Đã vào ca lúc ") + hhmm, look, 2500ms);
}

// Shows what the shift earned in up to three parts: the pay box, a deduction box when there is
// something to explain, and the month's total when it is known. The figures come in already
// calculated, and this function only decides which rows appear. It returns once the dialog is
// open.
void showClockOutEarningsDialog(QWidget *anchor, const SingleShiftEarnings &shift, const std::optional<RealtimeMonthlyEarnings> &month) {
    if (!anchor || !anchor->isVisible()) return;
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("earningsDialog"));
    panel->setStyleSheet(QStringLiteral("QFrame#earningsDialog { background:white; border-radius:18px; }"));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(10);
    auto *check = new QLabel;
    check->setObjectName(QStringLiteral("earningsCheck"));
    check->setProperty("iconName", QStringLiteral("check"));
    check->setPixmap(MaterialIconView::pixmap(QStringLiteral("check"), Palette::positive, 28, 2.0));
    // The radius of 26 in the style below is half of this side of 52, which makes the tinted
    // background a circle. Change the two together.
    check->setFixedSize(52, 52);
    check->setAlignment(Qt::AlignCenter);
    check->setStyleSheet(QStringLiteral("color:" THEME_POSITIVE "; background:" THEME_POSITIVE_TINT "; border-radius:26px;"));
    v->addWidget(check, 0, Qt::AlignHCenter);
    QLabel *title = text(QStringLiteral("ĐÃ RA CA THÀNH CÔNG"), 18, Palette::ink, true);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    QLabel *when = text(QStringLiteral("Ra ca lúc ") + Clock::nowLocal().toString(QStringLiteral("HH:mm - dd/MM/yyyy")), 13, Palette::neutralText);
    when->setAlignment(Qt::AlignCenter);
    v->addWidget(when);

    auto *green = new QFrame;
    green->setObjectName(QStringLiteral("earningsPayBox"));
    green->setStyleSheet(QStringLiteral("QFrame#earningsPayBox { background:" THEME_POSITIVE_TINT_FAINT "; border:1px solid " THEME_EARNINGS_PAY_BORDER "; border-radius:12px; }"));
    auto *g = new QVBoxLayout(green);
    g->setContentsMargins(14, 12, 14, 12);
    QLabel *caption = text(QStringLiteral("CỘNG VÀO LƯƠNG CA NÀY"), 11, Palette::positiveDark, true);
    caption->setAlignment(Qt::AlignCenter);
    g->addWidget(caption);
    // The large figure is the net pay, while the rows under the line are its regular and overtime
    // parts. With a deduction the rows therefore need not add up to the figure above; the red box
    // explains the difference.
    QLabel *net = text(QStringLiteral("+ ") + shiftpay::money(shift.netPay), 26, Palette::positive, true);
    net->setObjectName(QStringLiteral("earningsNetPay"));
    net->setAlignment(Qt::AlignCenter);
    g->addWidget(net);
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_EARNINGS_PAY_BORDER ";"));
    g->addWidget(line);
    g->addWidget(row(text(QStringLiteral("Lương làm ") + shiftpay::hoursText(shift.minutes) + QStringLiteral("h:"), 13, Palette::ink),
                     text(QLatin1Char('+') + shiftpay::money(shift.regularPay), 13, Palette::ink, true)));
    // Without overtime pay the row is left out altogether instead of showing a zero amount.
    if (shift.overtimePay > 0) {
        QWidget *ot = row(text(QStringLiteral("Tăng ca (") + shiftpay::hoursText(shift.overtimeMinutes) + QStringLiteral("h):"), 13, Palette::positive),
                          text(QLatin1Char('+') + shiftpay::money(shift.overtimePay), 13, Palette::positive, true));
        ot->setObjectName(QStringLiteral("earningsOtRow"));
        g->addWidget(ot);
    }
    v->addWidget(green);

    // Either condition is enough: a warning may come without a deduction, and a deduction without
    // a warning text.
    if (shift.penalty > 0 || !shift.warnings.isEmpty()) {
        auto *red = new QFrame;
        red->setObjectName(QStringLiteral("earningsPenaltyBox"));
        red->setStyleSheet(QStringLiteral("QFrame#earningsPenaltyBox { background:" THEME_DANGER_TINT "; border:1px solid " THEME_EARNINGS_PENALTY_BORDER "; border-radius:12px; }"));
        auto *r = new QVBoxLayout(red);
        r->setContentsMargins(14, 10, 14, 10);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        auto *warn = new MaterialIconView(QStringLiteral("warning_amber"), Palette::danger, 16);
        warn->setObjectName(QStringLiteral("earningsPenaltyIcon"));
        head->addWidget(warn);
        head->addWidget(text(QStringLiteral("KHẤU TRỪ & LÝ DO LỖI"), 12, Palette::danger, true), 1);
        r->addLayout(head);
        // Warnings replace the general line, they are not added to it. With two warnings the box
        // holds those two bullets; with none and a penalty of 20000 it holds the single line "Khấu
        // trừ vi phạm ca làm: -" followed by that amount as money text.
        const QStringList lines = shift.warnings.isEmpty()
                                      ? QStringList{QStringLiteral("Khấu trừ vi phạm ca làm: -") + shiftpay::money(shift.penalty)}
                                      : shift.warnings;
        for (const QString &l : lines) {
            QLabel *t = text(QStringLiteral("• ") + l, 12, Palette::danger);
            t->setWordWrap(true);
            r->addWidget(t);
        }
        v->addWidget(red);
    }
    // The month is absent when it was not worked out, for example for a member without a store,
    // and then the whole row is missing rather than showing a zero total.
    if (month) {
        auto *left = new QWidget;
        auto *lh = new QHBoxLayout(left);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->setSpacing(6);
        auto *wallet = new MaterialIconView(QStringLiteral("account_balance_wallet"), Palette::ink, 18);
        wallet->setObjectName(QStringLiteral("earningsMonthIcon"));
        lh->addWidget(wallet);
        lh->addWidget(text(QStringLiteral("Lương tích lũy tháng:"), 13, Palette::ink), 1);
        QWidget *m = row(left, text(shiftpay::money(month->totalNet), 14, Palette::ink, true));
        m->setObjectName(QStringLiteral("earningsMonthRow"));
        v->addWidget(m);
    }
    auto *ok = new QPushButton(QStringLiteral("Đã hiểu"));
    ok->setObjectName(QStringLiteral("earningsOk"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_INK "; color:white; border:none; border-radius:10px; font-weight:bold; }"));
    v->addWidget(ok);
    // The false turns off closing by backdrop and by Escape, so a stray tap cannot remove the pay
    // summary before it is read. "Đã hiểu" is the button that closes it.
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, centred(400, false));
    QObject::connect(ok, &QPushButton::clicked, host, [host] { host->dismiss(); });
}

// ---------------------------------------------------------------------------------------------
// The store's location

namespace {

// State of one open location form, shared by its signal handlers and by the coroutines
// takePosition and saveLocation. It is held by shared_ptr, so it can outlive the sheet; the widget
// pointers are raw and belong to the sheet's panel. After an await they may be used only once the
// host is known to be still open.
struct LocationPanel {
    DialogPanel *panel = nullptr;
    LabeledTextField *lat = nullptr;
    LabeledTextField *lng = nullptr;
    LabeledTextField *address = nullptr;
    LabeledTextField *radius = nullptr;
    QLabel *summary = nullptr;
    QPushButton *locate = nullptr;
    QPushButton *save = nullptr;
    // What the summary box describes, kept apart from the text fields. They start from the stored
    // configuration and follow typing or a GPS fix. A coordinate field that holds no valid number
    // empties its value, and the summary then says that no location is set.
    std::optional<double> shownLat, shownLng;
    std::optional<QString> shownAddress;
    // Stands in for the radius in the summary while the field holds no positive number, for
    // instance when it has just been cleared for retyping.
    double storedRadius = attendance::kDefaultRadiusMetres;
    // Locating blocks only another position request; saving blocks both buttons. Whoever changes
    // one of these flags has to call refresh() for the buttons to follow.
    bool locating = false;
    bool saving = false;

    // Redraws the summary and both buttons from the state above. It can be called any number of
    // times but needs all the widgets to exist, so the first call comes after the form is built.
    void refresh() {
        if (!shownLat || !shownLng) {
            summary->setText(QStringLiteral("Chưa thiết lập vị trí cho quán này."));
            summary->setStyleSheet(QStringLiteral("color:" THEME_DANGER "; background:transparent;"));
        } else {
            const std::optional<double> typed = attendance::parseNumber(radius->text());
            // The radius shown is the first usable one of the typed number, the stored one and the
            // default. With 300 stored, typing "150" shows 150, while "0" shows 300 again. This
            // affects the display only; saveLocation refuses such a field instead of replacing it.
            const double r = typed && *typed > 0 ? *typed
                             : std::isfinite(storedRadius) && storedRadius > 0 ? storedRadius
                                                                                : attendance::kDefaultRadiusMetres;
            summary->setText(QStringLiteral("Tọa độ: ") + sixDecimals(*shownLat) + QStringLiteral(", ") + sixDecimals(*shownLng) +
                             QStringLiteral("\nĐịa chỉ: ") +
                             (shownAddress && !shownAddress->isEmpty() ? *shownAddress : QStringLiteral("Chưa lấy địa chỉ")) +
                             QStringLiteral("\nBán kính: ") + attendance::metresText(r));
            summary->setStyleSheet(QStringLiteral("color:" THEME_INK "; background:transparent;"));
        }
        locate->setEnabled(!locating && !saving);
        // The spinner comes off first, then label and icon are set, and it goes back on last if a
        // request is running. The button's ordinary look is thus changed while no spinner occupies
        // the icon's place.
        ButtonSpinner::setBusy(locate, false);
        locate->setText(locating ? QStringLiteral("Đang lấy vị trí...") : QStringLiteral("Lấy vị trí hiện tại của quán"));
        if (!locating) {
            setButtonIcon(locate, QStringLiteral("my_location"), Palette::white, 16);
            locate->setIconSize(QSize(16, 16));
        }
        ButtonSpinner::setBusy(locate, locating, Palette::white, 16, ButtonSpinner::Place::Icon);
        // Saving stays possible while a position is being read, since the coordinates may have
        // been typed by hand.
        save->setEnabled(!saving);
        ButtonSpinner::setBusy(save, saving);
    }
};

QString radiusField(double r) {
    if (!std::isfinite(r) || r <= 0) return QStringLiteral("200");
    if (r == std::floor(r)) return QString::number(qint64(r));
    return QString::number(r);
}

// Fills the form from the device's position. It is started by the button without being awaited, so
// it holds its own copies of the state, the host pointer and the location source. Each failure
// ends in a message that points to typing the coordinates by hand, provided the sheet is still
// open.
QCoro::Task<> takePosition(std::shared_ptr<LocationPanel> p, QPointer<BottomSheetHost> host, std::shared_ptr<LocationSource> location) {
    p->locating = true;
    p->refresh();
    const QString serviceOff = QStringLiteral("Dịch vụ định vị (GPS) trên thiết bị đang tắt. Vui lòng bật GPS hoặc nhập toạ độ thủ công.");
    const QString denied = QStringLiteral("Quyền truy cập vị trí bị từ chối. Vui lòng cấp quyền hoặc nhập toạ độ thủ công.");
    auto stop = [&](const QString &message) {
        // The flag lives in the shared state and can be cleared at any time, whereas refresh()
        // touches widgets and the message needs the host, so both of those wait for the test that
        // the sheet is still open.
        p->locating = false;
        if (host && host->isOpen()) {
            p->refresh();
            SnackBar::show(host, message);
        }
    };
    QString error;
    std::optional<GeoPosition> fix;
    try {
        // A missing source is treated like a service that is switched off. This is tested before
        // permission, so the person is not asked for access that could not be used.
        if (!location || !location->serviceEnabled()) {
            stop(serviceOff);
            co_return;
        }
        LocationSource::Permission permission = co_await location->checkPermission();
        // The system's question is put only when the state is Denied. Any other state that is not
        // Granted goes straight to the message below without asking again.
        if (permission == LocationSource::Permission::Denied) permission = co_await location->requestPermission();
        if (permission != LocationSource::Permission::Granted) {
            stop(denied);
            co_return;
        }
        // This point becomes the reference for every later distance check, so high accuracy and
        // twelve seconds are allowed here, against medium accuracy and five seconds at clock-in.
        const PositionRequest precise{PositionRequest::Accuracy::High, 12000ms};
        QCoro::Task<GeoPosition> request = location->currentPosition(precise);
        fix = co_await withTimeout(std::move(request), precise.timeout);
        // withTimeout reports a timeout as an empty result, not as an exception, so the error text
        // has to be supplied here for the shared message further down.
        if (!fix) error = QStringLiteral("TimeoutException");
    } catch (const LocationError &e) {
        // A desktop service tells that it is off, or refuses access, only when asked for a fix.
        if (e.kind() == LocationError::Kind::Off) {
            stop(serviceOff);
            co_return;
        }
        if (e.kind() == LocationError::Kind::Denied) {
            stop(denied);
            co_return;
        }
        // Kinds other than Off and Denied have no message of their own; their text goes into the
        // general GPS error below.
        error = QString::fromStdString(e.what());
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // The person may have closed the form while the position was being read. Its fields would then
    // be gone, so the fix is dropped.
    if (!host || !host->isOpen()) co_return;
    p->locating = false;
    if (!fix) {
        p->refresh();
        SnackBar::show(host, QStringLiteral("Lỗi lấy vị trí GPS: ") + error + QStringLiteral(". Bạn có thể nhập toạ độ thủ công."));
        co_return;
    }
    p->lat->setText(sixDecimals(fix->latitude));
    p->lng->setText(sixDecimals(fix->longitude));
    // QLineEdit emits textEdited only for typing, so filling the fields from code does not run the
    // handlers that update these values. Without setting them here the summary would keep the
    // previous point.
    p->shownLat = fix->latitude;
    p->shownLng = fix->longitude;
    // An address the person wrote is kept. Only a blank field gets the coordinates as a
    // substitute, so that the store has some description of the place.
    if (p->address->text().trimmed().isEmpty()) {
        const QString text = QStringLiteral("Toạ độ: ") + sixDecimals(fix->latitude) + QStringLiteral(", ") + sixDecimals(fix->longitude);
        p->address->setText(text);
        p->shownAddress = text;
    }
    p->refresh();
}

// Validates the fields as they stand, not the values in the summary, then writes the configuration
// and closes the sheet. Any refusal or failed write leaves the form open with its contents. The
// container is a plain pointer, and the alive token tells whether it may still be used.
QCoro::Task<> saveLocation(std::shared_ptr<LocationPanel> p, QPointer<BottomSheetHost> host, ProviderContainer *container,
                           std::weak_ptr<void> alive, QString storeId) {
    const std::optional<double> lat = attendance::parseNumber(p->lat->text());
    const std::optional<double> lng = attendance::parseNumber(p->lng->text());
    const std::optional<double> radius = attendance::parseNumber(p->radius->text());
    auto refuse = [&](const QString &text) { SnackBar::show(host, text, SnackBar::Kind::Normal, 4000ms); };
    if (!lat || !lng) co_return refuse(QStringLiteral("Vui lòng nhập hoặc lấy toạ độ vĩ độ/kinh độ hợp lệ."));
    // The limits themselves are allowed: 90 passes and 90.5 is refused. The same limits are used
    // by the coordinate helper in showLocationSettingsDialog, so form and summary agree on what is
    // valid.
    if (*lat < -90 || *lat > 90) co_return refuse(QStringLiteral("Vĩ độ không hợp lệ (-90 đến 90)."));
    if (*lng < -180 || *lng > 180) co_return refuse(QStringLiteral("Kinh độ không hợp lệ (-180 đến 180)."));
    if (!radius || *radius <= 0) co_return refuse(QStringLiteral("Bán kính cho phép phải là số lớn hơn 0 mét."));
    // Set only after all checks, so a refused entry leaves the button usable. It is also set
    // before the first await, which is what lets the click handler turn away a second press.
    p->saving = true;
    p->refresh();
    QString address = p->address->text().trimmed();
    if (address.isEmpty()) address = p->shownAddress.value_or(QString());
    // Last resort after the field and the address in the summary. The coordinates 10.776889 and
    // 106.700806 give "Toạ độ (10.77689, 106.70081)", so the stored address is not blank.
    if (address.isEmpty())
        address = QStringLiteral("Toạ độ (") + QString::number(*lat, 'f', 5) + QStringLiteral(", ") + QString::number(*lng, 'f', 5) + QLatin1Char(')');
    std::exception_ptr failure;
    try {
        if (alive.expired()) co_return;
        const AppSettingsRepository repo(appServices(*container), storeId);
        co_await repo.saveAttendanceConfig(*lat, *lng, address, *radius);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error is logged before the test of the sheet, so a failed write leaves a trace even
        // when nobody is there to see the message.
        AppLogger::error(QStringLiteral("chamcong_screen"), QStringLiteral("Lỗi lưu cấu hình chấm công: ") + errorText(failure), errorText(failure));
        if (!host || !host->isOpen()) co_return;
        // Clearing the flag enables the button again, and the person can repeat the save without
        // retyping anything.
        p->saving = false;
        p->refresh();
        refuse(QStringLiteral("Lưu cấu hình thất bại. Hãy chụp lại báo chủ app."));
        co_return;
    }
    if (host && host->isOpen()) {
        SnackBar::show(host, QStringLiteral("Đã lưu cấu hình định vị của quán."), SnackBar::Kind::Normal, 4000ms);
        if (!alive.expired()) {
            // The store's point decides the distance judgement of shifts, so the cached location
            // and the shift list are both marked for a new read.
            container->invalidate(storeLocationProvider);
            container->invalidate(myShiftsProvider);
        }
        // Closing comes last because the message above uses the host as its anchor.
        host->dismiss();
    }
}

}  // namespace

// Works in three stages: find the store, read its configuration, then build and open the form. The
// first two may wait on storage or the network while nothing is visible yet, so the screen and the
// container are tested again after each. The coroutine ends when the form closes.
QCoro::Task<> showLocationSettingsDialog(QPointer<QWidget> anchor, ProviderContainer *container, std::shared_ptr<LocationSource> location) {
    if (!anchor) co_return;
    // Taken before the first await, while the container is known to exist. A weak pointer observes
    // its lifetime without prolonging it.
    const std::weak_ptr<void> alive = container->lifetime();
    const std::optional<SessionData> session = container->read(sessionProvider);
    QString storeId = session ? session->storeId.value_or(QString()) : QString();
    if (storeId.isEmpty()) {
        // The store this device signed in to, when the session names none.
        QCoro::Task<StoreInfo> reading = StoreAuthService::getStoreInfo(appServices(*container).preferencesPtr());
        const StoreInfo info = co_await std::move(reading);
        if (!shown(anchor) || alive.expired()) co_return;
        storeId = info.storeId.value_or(QString()).trimmed();
    }
    // A location always belongs to one store, so without an id neither reading nor saving would
    // have a target and the form is not opened.
    if (storeId.isEmpty()) {
        SnackBar::show(anchor, QStringLiteral("Vui lòng chọn cửa hàng trước khi thiết lập định vị."), SnackBar::Kind::Normal, 4000ms);
        co_return;
    }
    AttendanceConfig config;
    try {
        const AppSettingsRepository repo(appServices(*container), storeId);
        config = co_await repo.getAttendanceConfig();
    } catch (...) {
        qDebug().noquote() << "[ChamCongScreen] Error getting attendance config: " + errorText(std::current_exception());
        // A failed read still opens the form, filled from a default configuration, so the location
        // can be entered by hand.
        config = AttendanceConfig{};
    }
    if (!shown(anchor) || alive.expired()) co_return;

    auto p = std::make_shared<LocationPanel>();
    p->panel = new DialogPanel(QStringLiteral("Định vị của quán"));
    titleIcon(p->panel, QStringLiteral("location_on"), Palette::ink);
    p->panel->setObjectName(QStringLiteral("locationSettingsDialog"));
    paragraph(p->panel, QStringLiteral("Thiết lập toạ độ chuẩn của quán để xác thực khoảng cách chấm công của nhân viên."));
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("locationSummaryBox"));
    box->setStyleSheet(QStringLiteral("QFrame#locationSummaryBox { background:" THEME_SLATE_FILL "; border-radius:10px; }"));
    auto *bv = new QVBoxLayout(box);
    bv->addWidget(text(QStringLiteral("VỊ TRÍ HIỆN HÀNH / ĐANG THIẾT LẬP:"), 11, Palette::neutralText, true));
    p->summary = text(QString(), 13, Palette::ink);
    p->summary->setObjectName(QStringLiteral("locationSummary"));
    p->summary->setWordWrap(true);
    bv->addWidget(p->summary);
    p->panel->body()->addWidget(box);
    p->locate = new QPushButton;
    p->locate->setObjectName(QStringLiteral("locateButton"));
    p->panel->body()->addWidget(p->locate);
    p->panel->body()->addWidget(text(QStringLiteral("HIỆU CHỈNH HOẶC NHẬP TOẠ ĐỘ THỦ CÔNG:"), 11, Palette::neutralText, true));
    p->lat = new LabeledTextField(QStringLiteral("Vĩ độ (Latitude)"), QStringLiteral("VD: 10.776889"), QString(), LabeledTextField::Tone::Light);
    p->lng = new LabeledTextField(QStringLiteral("Kinh độ (Longitude)"), QStringLiteral("VD: 106.700806"), QString(),
                                  LabeledTextField::Tone::Light);
    p->lat->setObjectName(QStringLiteral("latField"));
    p->lng->setObjectName(QStringLiteral("lngField"));
    auto *coords = new QWidget;
    auto *ch = new QHBoxLayout(coords);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(p->lat);
    ch->addWidget(p->lng);
    p->panel->body()->addWidget(coords);
    p->address = new LabeledTextField(QStringLiteral("Địa chỉ / Ghi chú vị trí quán"), QStringLiteral("VD: 123 Lê Lợi, P. Bến Nghé, Quận 1"),
                                      QString(), LabeledTextField::Tone::Light);
    p->address->setObjectName(QStringLiteral("addressField"));
    p->radius = new LabeledTextField(QStringLiteral("Bán kính cho phép (mét)"), QStringLiteral("Mặc định: 200"), QString(),
                                     LabeledTextField::Tone::Light);
    p->radius->setObjectName(QStringLiteral("radiusField"));
    // Keyboards as each field needs: signed decimals for the coordinates, digits for the radius.
    p->lat->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    p->lng->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    p->radius->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    p->panel->body()->addWidget(p->address);
    p->panel->body()->addWidget(p->radius);
    QPushButton *cancel = p->panel->addAction(QStringLiteral("Hủy"));
    p->save = p->panel->addAction(QStringLiteral("Lưu cài đặt"), DialogPanel::ActionStyle::Filled);
    p->save->setObjectName(QStringLiteral("saveLocation"));

    // The summary starts with the stored values, the same ones the fields are filled with below,
    // so both agree until the first edit.
    p->shownLat = config.latitude;
    p->shownLng = config.longitude;
    p->shownAddress = config.address;
    p->storedRadius = config.radiusMeters;
    p->lat->setText(config.latitude ? sixDecimals(*config.latitude) : QString());
    p->lng->setText(config.longitude ? sixDecimals(*config.longitude) : QString());
    p->radius->setText(radiusField(config.radiusMeters));
    p->address->setText(config.address.value_or(QString()));

    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, p->panel, centred(440));
    // Turns a field into a coordinate for the summary, or into none when it is not a number or
    // lies outside plus or minus the limit. Typing 91 as the latitude therefore switches the
    // summary to "Chưa thiết lập" until the number is corrected.
    auto coordinate = [](LabeledTextField *field, double limit) -> std::optional<double> {
        const std::optional<double> v = attendance::parseNumber(field->text());
        if (!v || *v < -limit || *v > limit) return std::nullopt;
        return v;
    };
    // The handler's copy of p keeps the state alive as long as the connection exists. The state
    // holds no owning pointer back to the host, so the two do not keep each other alive.
    QObject::connect(p->lat->lineEdit(), &QLineEdit::textEdited, host, [p, coordinate] {
        p->shownLat = coordinate(p->lat, 90);
        p->refresh();
    });
    QObject::connect(p->lng->lineEdit(), &QLineEdit::textEdited, host, [p, coordinate] {
        p->shownLng = coordinate(p->lng, 180);
        p->refresh();
    });
    QObject::connect(p->address->lineEdit(), &QLineEdit::textEdited, host, [p] {
        p->shownAddress = p->address->text().trimmed();
        p->refresh();
    });
    // Nothing is stored for the radius, since refresh() parses the field itself.
    QObject::connect(p->radius->lineEdit(), &QLineEdit::textEdited, host, [p] { p->refresh(); });
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    // The returned task is dropped on purpose of flow: a QCoro task starts at once and keeps
    // running without an awaiter, so the handler returns immediately and the form stays
    // responsive.
    QObject::connect(p->locate, &QPushButton::clicked, host, [p, host, location] { takePosition(p, host, location); });
    QObject::connect(p->save, &QPushButton::clicked, host, [p, host, container, alive, storeId] {
        // Tests the shared flag and not only the button's enabled state, so a click already on its
        // way cannot start a second write.
        if (!p->saving) saveLocation(p, host, container, alive, storeId);
    });
    p->refresh();
    co_await host->result();
}

// ---------------------------------------------------------------------------------------------
// The shift audit

bool auditDialogPreparing() { return g_auditPreparing; }

namespace {

// One line of the audit: icon, label and value. Giving a colour also makes the value bold, which
// sets the distance verdict apart from the plain facts. The value's object name is the row's name
// with "Value" added, as in "auditPlaceValue".
QWidget *auditDetailRow(const QString &icon, const QString &label, const QString &value, std::optional<QColor> valueColour,
                        const QString &name) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(text(icon, 13, valueColour.value_or(Palette::neutralText)), 0, Qt::AlignTop);
    h->addWidget(text(label, 13, Palette::ink, true), 0, Qt::AlignTop);
    QLabel *v = text(value, 13, valueColour.value_or(Palette::neutralText), valueColour.has_value());
    v->setObjectName(name + QStringLiteral("Value"));
    v->setWordWrap(true);
    // Limits the value to two lines of text plus four pixels. With a line spacing of 17 that is 38
    // pixels, so a very long address cannot stretch the dialog.
    v->setMaximumHeight(v->fontMetrics().lineSpacing() * 2 + 4);
    h->addWidget(v, 1);
    return w;
}

QString hhmmDate(const QDateTime &t) { return t.toString(QStringLiteral("HH:mm dd/MM/yyyy")); }

// "Duyệt Tăng Ca (OT)" and "Xác nhận ca quên chốt": a reason that must not be blank. None for "Huỷ".
QCoro::Task<std::optional<QString>> askReason(QPointer<QWidget> anchor, QString name, QString title, QString body, QString label,
                                              QString hint, QString prefill, QString confirm) {
    if (!shown(anchor)) co_return std::nullopt;
    auto *panel = new DialogPanel(title);
    panel->setObjectName(name);
    paragraph(panel, body);
    auto *field = new LabeledTextField(label, hint, QString(), LabeledTextField::Tone::Light);
    field->setObjectName(QStringLiteral("reasonField"));
    field->setText(prefill);
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *go = panel->addAction(confirm, DialogPanel::ActionStyle::Filled);
    go->setObjectName(QStringLiteral("confirmReason"));
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, centred(400));
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(go, &QPushButton::clicked, host, [host, field] {
        // A reason of nothing but spaces is trimmed to empty and the button then does nothing,
        // leaving the dialog open. Whatever reaches the caller is therefore trimmed and not blank.
        const QString reason = field->text().trimmed();
        if (host && !reason.isEmpty()) host->finish(reason);
    });
    const QVariant answer = co_await host->result();
    // An invalid answer means the dialog was closed without a confirmed reason, which the caller
    // treats as giving up the correction.
    if (!answer.isValid()) co_return std::nullopt;
    co_return answer.toString();
}

// The two corrections that need a written reason. They share the dialog and all of correct(), and
// differ in their texts and in the service call.
enum class Correction { Override, ApproveOt };

// Filled by position in correctionTexts. All seven members are strings, so a changed order here
// would still compile and put texts in the wrong places.
struct ReasonTexts {
    QString name, title, body, label, hint, prefill, confirm;
};

// Both variants come with a reason already filled in, so a manager can confirm without typing; the
// text can be edited, and if cleared it must be replaced.
ReasonTexts correctionTexts(Correction kind, const QString &member) {
    if (kind == Correction::ApproveOt)
        return {QStringLiteral("approveOtDialog"), QStringLiteral("Duyệt Tăng Ca (OT)"),
                QStringLiteral("Xác nhận duyệt OT cho ") + member + QLatin1Char('?'), QStringLiteral("Lý do tăng ca (bắt buộc):"),
                QStringLiteral("Nhập lý do tăng ca..."), QStringLiteral("Đông khách cuối ngày"), QStringLiteral("Xác nhận Duyệt OT")};
    return {QStringLiteral("overrideShiftDialog"), QStringLiteral("Xác nhận ca quên chốt"),
            QStringLiteral("Hủy khấu trừ 50% do quên chốt ca và khôi phục 100% lương cho ") + member + QLatin1Char('?'),
            QStringLiteral("Lý do điều chỉnh (bắt buộc):"), QStringLiteral("Nhập lý do điều chỉnh..."),
            QStringLiteral("Xác nhận điều chỉnh ca quên chốt cho nhân viên"), QStringLiteral("Xác nhận điều chỉnh")};
}

// Asks for the reason, writes the correction and refreshes what depends on it. The shift is taken
// by value because the audit dialog it came from is closed by then. Without a session that names a
// store it ends before asking, since the write needs that store's id.
QCoro::Task<> correct(QPointer<QWidget> anchor, ProviderContainer *container, ShiftRecord shift, Correction kind) {
    const std::optional<SessionData> session = container->read(sessionProvider);
    if (!session || !session->storeId || session->storeId->isEmpty()) co_return;
    const std::weak_ptr<void> alive = container->lifetime();
    const QString member = shift.staffName;
    const bool ot = kind == Correction::ApproveOt;
    const ReasonTexts texts = correctionTexts(kind, member);
    const std::optional<QString> reason = co_await askReason(anchor, texts.name, texts.title, texts.body, texts.label,
                                                             texts.hint, texts.prefill, texts.confirm);
    if (!reason || alive.expired()) co_return;
    // The outcome is kept in a flag instead of returning from the catch, because the providers
    // below are invalidated after a failure as well.
    bool saved = true;
    try {
        const StaffService staff(appServices(*container).client());
        if (ot) co_await staff.approveOt(session->displayName, *reason, shift.id, member, *session->storeId);
        else co_await staff.overrideShift(session->displayName, *reason, shift.id, member, *session->storeId);
    } catch (...) {
        qDebug().noquote() << (ot ? "[ChamCong] approveOt: " : "[ChamCong] overrideShift: ") + errorText(std::current_exception());
        saved = false;
    }
    if (alive.expired()) co_return;
    // Either correction can change the pay, so the running earnings are read again along with the
    // shifts. This happens before the anchor is tested: the data must be refreshed even when the
    // screen is no longer there to show a message.
    container->invalidate(myShiftsProvider);
    container->invalidate(realtimeEarningsProvider);
    if (!shown(anchor)) co_return;
    if (!saved) {
        SnackBar::show(anchor, QStringLiteral("Không lưu được thay đổi. Vui lòng thử lại."), SnackBar::Kind::Error, 4000ms);
        co_return;
    }
    SnackBar::show(anchor, ot ? QStringLiteral("✅ Đã duyệt OT & ghi nhật ký hệ thống") : QStringLiteral("🛡️ Đã xác nhận điều chỉnh và ghi nhật ký hệ thống"),
                   SnackBar::Kind::Normal, 4000ms);
}

// Lets the manager pick another member from a sheet and moves the shift to that person. The staff
// list is read first, so the sheet opens with its rows complete. The client is used both before
// and after the wait for the choice, hence the guard on it.
QCoro::Task<> reassign(QPointer<QWidget> anchor, ProviderContainer *container, ShiftRecord shift) {
    const std::optional<SessionData> session = container->read(sessionProvider);
    if (!session || !session->storeId || session->storeId->isEmpty()) co_return;
    const std::weak_ptr<void> alive = container->lifetime();
    SupabaseClient *client = appServices(*container).client();
    const AwaitGuard clientAlive(client);
    QList<StaffMember> members;
    try {
        const StaffService staff(client);
        members = co_await staff.getStaffList(*session->storeId);
    } catch (...) {
        qDebug().noquote() << "[ChamCong] getStaffList: " + errorText(std::current_exception());
    }
    if (!shown(anchor) || alive.expired()) co_return;
    auto *sheet = new QFrame;
    sheet->setObjectName(QStringLiteral("reassignSheet"));
    sheet->setStyleSheet(QStringLiteral("QFrame#reassignSheet { background:white; border-top-left-radius:18px; border-top-right-radius:18px; }"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(18, 16, 18, 16);
    v->addWidget(text(QStringLiteral("Gán ca này cho nhân viên:"), 16, Palette::ink, true));
    v->addWidget(text(QStringLiteral("Ca lúc ") + hhmmDate(shift.clockIn), 12, Palette::neutralText));
    // The rows are built before the host exists, yet their tap handlers need it. They share this
    // slot, which is filled right after the sheet opens; a tap handled before that would find it
    // empty and do nothing.
    auto holder = std::make_shared<QPointer<BottomSheetHost>>();
    for (int i = 0; i < members.size(); ++i) {
        const StaffMember m = members[i];
        if (i > 0) {
            auto *div = new QFrame;
            div->setFixedHeight(1);
            div->setStyleSheet(QStringLiteral("background:" THEME_QUIET_RULE ";"));
            v->addWidget(div);
        }
        auto *r = new TapFrame([holder, i] {
            // The answer is the row's index in members, not a user id. The list must therefore
            // stay unchanged until the index is turned back into a member below.
            if (*holder) (*holder)->finish(i);
        });
        r->setObjectName(QStringLiteral("reassignRow"));
        r->setProperty("userId", m.id);
        auto *h = new QHBoxLayout(r);
        h->setContentsMargins(0, 6, 0, 6);
        QLabel *a = text(initial(m.name), 15, Qt::white, true);
        a->setFixedSize(36, 36);
        a->setAlignment(Qt::AlignCenter);
        a->setStyleSheet(QStringLiteral("color:white; background:" THEME_INK "; border-radius:18px;"));
        h->addWidget(a);
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        col->addWidget(text(m.name, 14, Palette::ink, true));
        // The phone number tells apart members with the same name; the role takes its place when
        // no number is known.
        col->addWidget(text(m.phone.isEmpty() ? m.role : m.phone, 12, Palette::neutralText));
        h->addLayout(col, 1);
        v->addWidget(r);
    }
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, sheet);
    *holder = host;
    const QVariant picked = co_await host->result();
    if (!picked.isValid() || alive.expired()) co_return;
    // Index 0 is a real choice, so whether something was picked is judged by isValid() above and
    // not by the number.
    const StaffMember member = members.value(picked.toInt());
    bool ok = false;
    try {
        // The sheet may have been open for a long time, so the client has to be confirmed before
        // it is handed to StaffService again. Being inside the try, a failure here is handled like
        // a failed write.
        clientAlive.require();
        const StaffService staff(client);
        ok = co_await staff.reassignShift(shift.id, member.id);
    } catch (...) {
        ok = false;
    }
    if (!ok || alive.expired()) co_return;
    container->invalidate(myShiftsProvider);
    if (shown(anchor)) SnackBar::show(anchor, QStringLiteral("✅ Đã gán ca cho nhân viên ") + member.name);
}

// Unlike the other corrections, this one leaves the audit open behind its question, so answering
// "Huỷ" brings the manager back to the shift. That is why it receives the audit's host as well.
QCoro::Task<> removeShift(QPointer<QWidget> anchor, ProviderContainer *container, ShiftRecord shift, QPointer<BottomSheetHost> audit) {
    const std::weak_ptr<void> alive = container->lifetime();
    const QString name = shift.staffName.isEmpty() ? QStringLiteral("Nhân viên") : shift.staffName;
    const QString objectName = QStringLiteral("deleteShiftDialog");
    const QString title = QStringLiteral("Xoá ca làm việc này?");
    const QString body = QStringLiteral("Bạn có chắc muốn xoá ca làm việc của \"") + name + QStringLiteral("\" (") +
                                     shift.clockIn.toString(QStringLiteral("HH:mm dd/MM")) + QStringLiteral(") không?");
    const QString no = QStringLiteral("Huỷ");
    const QString yes = QStringLiteral("Xoá");
    const bool go = co_await ask(anchor, objectName, title,
                                 body,
                                 no, yes);
    if (!go) co_return;
    // Closed only after the confirmation and before the deletion, so the audit of a shift that is
    // being removed does not stay on screen.
    if (audit) audit->dismiss();
    if (alive.expired()) co_return;
    bool ok = false;
    try {
        const StaffService staff(appServices(*container).client());
        ok = co_await staff.deleteShift(shift.id);
    } catch (...) {
    }
    if (alive.expired()) co_return;
    // The list is read again whether or not the deletion was reported as done, so it shows what
    // the server holds. The message below appears only for a confirmed deletion.
    container->invalidate(myShiftsProvider);
    if (ok && shown(anchor)) SnackBar::show(anchor, QStringLiteral("✅ Đã xoá ca làm việc"), SnackBar::Kind::Normal, 4000ms);
}

}  // namespace

// Prepares the overtime threshold, builds the panel from the shift, adds the distance to the store
// if it can be worked out, and for a manager adds the corrections that apply. The panel is opened
// only when it is complete, and the coroutine ends when it closes. The shift is a copy, so the
// dialog shows the state at the tap.
QCoro::Task<> showPhotoAuditDialog(QPointer<QWidget> anchor, ProviderContainer *container, ShiftRecord shift, bool manager,
                                   HttpClientPtr images) {
    if (g_auditPreparing) co_return;
    g_auditPreparing = true;
    const std::weak_ptr<void> alive = container->lifetime();
    const std::optional<SessionData> session = container->read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    // Starts with the threshold of a default salary configuration, which stays in force if the
    // member's own cannot be read. The audit then opens all the same.
    qint64 threshold = StaffSalaryConfig{}.otThresholdMinutes;
    try {
        auto client2 = appServices(*container).client();
        threshold = co_await readOtThreshold(std::move(client2), storeId, shift.userId);
    } catch (...) {
    }
    // Cleared before the test that may leave the function. Behind it, a screen closed during the
    // read would keep the flag up and block every later audit.
    g_auditPreparing = false;
    if (!shown(anchor) || alive.expired()) co_return;

    // One reading for all tests below, so the length of a running shift and the forgotten
    // clock-out are judged at the same moment.
    const QDateTime now = Clock::nowLocal();
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("photoAuditDialog"));
    panel->setStyleSheet(QStringLiteral("QFrame#photoAuditDialog { background:white; border-radius:18px; }"));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(text(shift.staffName.isEmpty() ? QStringLiteral("Nhân viên") : shift.staffName, 17, Palette::ink, true));
    titles->addWidget(shift.clockOut ? text(QStringLiteral("⚪ Đã kết thúc ca"), 12, Palette::neutralText) : text(QStringLiteral("🟢 Đang làm việc"), 12, Palette::positive, true));
    head->addLayout(titles, 1);
    auto *close = new QPushButton;
    close->setObjectName(QStringLiteral("auditClose"));
    setIconOnly(close, QStringLiteral("close"), Palette::ink, 18);
    close->setFixedSize(32, 32);
    close->setStyleSheet(QStringLiteral("QPushButton { min-height:32px; max-height:32px; border:none; border-radius:16px; background:" THEME_SLATE_FILL "; color:" THEME_INK "; }"));
    head->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(head);

    // A missing link and an empty one are treated alike, so the image loader is given only a link
    // with content.
    if (!shift.photoUrl || shift.photoUrl->isEmpty()) {
        auto *ph = new QFrame;
        ph->setObjectName(QStringLiteral("auditNoPhoto"));
        ph->setStyleSheet(QStringLiteral("QFrame#auditNoPhoto { background:" THEME_SLATE_FILL "; border-radius:12px; }"));
        auto *pv = new QVBoxLayout(ph);
        QLabel *a = text(QStringLiteral("Chưa có ảnh chụp selfie ca này"), 13, Palette::ink, true);
        QLabel *b = text(QStringLiteral("Ca làm việc tạo trước khi áp dụng bắt buộc chụp ảnh live"), 12, Palette::neutralText);
        a->setAlignment(Qt::AlignCenter);
        b->setAlignment(Qt::AlignCenter);
        b->setWordWrap(true);
        pv->addWidget(a);
        pv->addWidget(b);
        v->addWidget(ph);
    } else {
        auto *image = new NetworkImage;
        image->setObjectName(QStringLiteral("auditPhoto"));
        image->setFixedHeight(220);
        image->setBrokenText(QStringLiteral("Không tải được ảnh"));
        image->load(images, *shift.photoUrl);
        v->addWidget(image);
    }

    auto *details = new QFrame;
    details->setObjectName(QStringLiteral("auditDetails"));
    details->setStyleSheet(QStringLiteral("QFrame#auditDetails { background:" THEME_SLATE_FILL_LIGHT "; border-radius:12px; }"));
    auto *dv = new QVBoxLayout(details);
    dv->addWidget(auditDetailRow(QStringLiteral("→"), QStringLiteral("Vào ca:"), hhmmDate(shift.clockIn), std::nullopt, QStringLiteral("auditIn")));
    dv->addWidget(auditDetailRow(QStringLiteral("←"), QStringLiteral("Ra ca:"),
                                 shift.clockOut ? hhmmDate(*shift.clockOut) : QStringLiteral("Đang trong ca (LIVE)"), std::nullopt,
                                 QStringLiteral("auditOut")));
    QString place;
    // The place is the written address if there is one, else the coordinates with five decimals,
    // else a note that there are none. A shift at 10.776889, 106.700806 without an address shows
    // "10.77689, 106.70081".
    if (shift.address && !shift.address->isEmpty()) place = *shift.address;
    else if (shift.latitude && shift.longitude && std::isfinite(*shift.latitude) && std::isfinite(*shift.longitude))
        place = QString::number(*shift.latitude, 'f', 5) + QStringLiteral(", ") + QString::number(*shift.longitude, 'f', 5);
    else place = QStringLiteral("Chấm công không có toạ độ GPS");
    dv->addWidget(auditDetailRow(QStringLiteral("📍"), QStringLiteral("Vị trí Check-in:"), place, std::nullopt, QStringLiteral("auditPlace")));
    v->addWidget(details);

    // The distance row once the store's point is known.
    const AsyncValue<StoreLocation> &current = container->read(storeLocationProvider);
    // A copy, not a reference into the provider's value, so it does not depend on the provider
    // while the dialog is being built. It stays empty if the location is neither known nor
    // readable, and the distance row is then left out.
    std::optional<StoreLocation> store;
    if (const StoreLocation *known = current.valueOrNull()) store = *known;
    else {
        try {
            const AppSettingsRepository repo(appServices(*container), storeId.isEmpty() ? std::nullopt : std::optional<QString>(storeId));
            const AttendanceConfig config = co_await repo.getAttendanceConfig();
            store = StoreLocation{config.latitude, config.longitude, config.radiusMeters, config.address};
        } catch (...) {
        }
        if (!shown(anchor) || alive.expired()) {
            // The panel has no parent and no host yet, so nothing else would free it. Later ways
            // out need no such line because the host has received it by then.
            delete panel;
            co_return;
        }
    }
    if (store) {
        // No distance means that it could not be worked out for this shift and store; the row is
        // omitted rather than showing a verdict.
        if (const std::optional<double> d = shiftDistance(shift, *store)) {
            const bool off = attendance::isOffLocation(*d, store->radius);
            dv->addWidget(auditDetailRow(QStringLiteral("📏"), QStringLiteral("Khoảng cách quán:"),
                                         off ? QStringLiteral("⚠️ Lệch vị trí (cách quán ") + attendance::metresText(*d) + QLatin1Char(')')
                                             : QStringLiteral("✓ Chuẩn vị trí quán (cách ") + attendance::metresText(*d) + QLatin1Char(')'),
                                         off ? Palette::attendanceOrange : Palette::positive, QStringLiteral("auditDistance")));
        }
    }

    QPointer<BottomSheetHost> host;
    // Adds a full-width button to the panel in the order of the calls and returns it, so that its
    // handler can be connected once the host exists.
    auto action = [&](const QString &label, const QString &name, const QColor &colour) {
        auto *b = new QPushButton(label);
        b->setObjectName(name);
        b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:10px; font-weight:bold; }")
                             .arg(colour.name()));
        v->addWidget(b);
        return b;
    };
    // A pointer stays null when its button does not apply, and the connections below test for
    // that.
    QPushButton *approve = nullptr, *override = nullptr, *assign = nullptr, *remove = nullptr;
    if (manager) {
        // A shift of 14 hours or more, that is 840 minutes, offers the forgotten clock-out
        // correction even if checkIsForgotClockout does not report it: 13 hours 59 minutes is 839
        // and does not count.
        const bool longShift = shift.workedMinutes(now) >= 14 * 60;
        // Approval is offered only for overtime by this member's threshold that has not been
        // approved yet.
        if (attendance::shiftHasOvertime(shift, threshold) && !shift.isOtApproved)
            approve = action(QStringLiteral("Duyệt Tăng Ca (OT)"), QStringLiteral("auditApproveOt"), Palette::positive);
        if (shift.checkIsForgotClockout(now) || longShift)
            override = action(QStringLiteral("Xác nhận ca quên chốt"), QStringLiteral("auditOverride"), Palette::infoBright);
        assign = action(QStringLiteral("Gán lại tên nhân viên"), QStringLiteral("auditReassign"), Palette::ink);
        remove = action(QStringLiteral("Xoá ca rác / ca thử này"), QStringLiteral("auditDelete"), Palette::danger);
    }
    auto *done = new QPushButton(QStringLiteral("Đóng"));
    done->setObjectName(QStringLiteral("auditDone"));
    v->addWidget(done);

    // The lambdas below copy this pointer when they are created, so the host has to be opened
    // before they are connected; a copy taken earlier would stay null.
    host = BottomSheetHost::open(anchor, panel, centred(420));
    QObject::connect(close, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(done, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    if (approve)
        QObject::connect(approve, &QPushButton::clicked, host, [host, anchor, container, shift] {
            // The audit is closed before the correction opens its own dialog on the screen behind.
            // The correction then runs on its own, independent of this coroutine, which ends with
            // the audit.
            if (host) host->dismiss();
            correct(anchor, container, shift, Correction::ApproveOt);
        });
    if (override)
        QObject::connect(override, &QPushButton::clicked, host, [host, anchor, container, shift] {
            if (host) host->dismiss();
            correct(anchor, container, shift, Correction::Override);
        });
    if (assign)
        QObject::connect(assign, &QPushButton::clicked, host, [host, anchor, container, shift] {
            if (host) host->dismiss();
            reassign(anchor, container, shift);
        });
    if (remove)
        QObject::connect(remove, &QPushButton::clicked, host, [host, anchor, container, shift] { removeShift(anchor, container, shift, host); });
    co_await host->result();
}

}  // namespace chamcong
