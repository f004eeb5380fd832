/*
 * Builds the two bottom sheets around one member's pay: a payslip that lists income and deductions
 * line by line, and a chooser for how the money is handed over. The text helpers turn a record
 * into rows of label, value and colour, and the payslip only lays those rows out. Paying starts
 * from the payslip's button, opens the chooser over it, and sends the chosen method to the
 * repository. On success the caller's callback runs first and then the payslip closes; on failure
 * the payslip stays open with its button enabled again. The coroutine outlives single user
 * actions, so it checks after its waits that the sheet still exists and is still shown.
 */
#include "modules/tinhluong/screens/payslip_sheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/models/shift_pay.h"
#include "core/providers/container/provider_container.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/snack_bar.h"

using payroll_ui::label;

namespace {

// Fixed notation keeps the decimal even for whole numbers, so 8 reads "8.0". QString::number
// ignores the system locale, so the separator is a dot everywhere.
QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// The label takes the stretch, which pushes the bold value to the right edge. Both texts are also
// stored as properties, so a row can be read without searching its child labels.
QWidget *lineRow(const payslip::Line &line) {
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("payslipLine"));
    w->setProperty("lineLabel", line.label);
    w->setProperty("lineValue", line.value);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(label(line.label, TextSize::body, QStringLiteral(THEME_ON_SURFACE)), 1);
    row->addWidget(label(line.value, TextSize::body, line.color, true));
    return w;
}

// The larger margin above than below ties the header to the rows that follow it.
QWidget *sectionHeader(const QString &title, const QString &color) {
    QLabel *l = label(title, TextSize::label, color, true);
    l->setContentsMargins(0, 10, 0, 4);
    return l;
}

}  // namespace

namespace payslip {

// Rounds first and leaves the formatting to the whole-number overload, so both print an amount the
// same way.
QString fmtM(Decimal amount) { return fmtM(amount.roundToWhole()); }

QString fmtM(qint64 dong) { return shiftpay::money(dong); }

// Divides as floating point so that part days survive: 10320 minutes are 172 hours, and 172 / 8
// gives "21.5". Integer division would cut that to 21.
QString workDays(qint64 minutes) { return oneDecimal(double(minutes) / 60.0 / 8.0); }

// Base pay gets a row even at 0, so the section is never empty. The other amounts appear only when
// above 0, in this fixed order. A record with 500000 of overtime over 10 hours adds "Tăng ca OT
// (+10.0h)" with the value "+500.000đ".
QList<Line> incomeLines(const PayrollRecordModel &r) {
    QList<Line> out{{QStringLiteral("Lương cơ bản"), fmtM(r.regularPay), QStringLiteral(THEME_INK)}};
    if (r.overtimePay > 0)
        out << Line{QStringLiteral("Tăng ca OT (+") + oneDecimal(r.overtimeHours()) + QStringLiteral("h)"),
                    QStringLiteral("+") + fmtM(r.overtimePay), QStringLiteral(THEME_INK)};
    if (r.bonusManual > 0) out << Line{QStringLiteral("Thưởng thêm"), QStringLiteral("+") + fmtM(r.bonusManual), QStringLiteral(THEME_INK)};
    if (r.bonusRevenue > 0) out << Line{QStringLiteral("Thưởng doanh thu"), QStringLiteral("+") + fmtM(r.bonusRevenue), QStringLiteral(THEME_INK)};
    if (r.allowanceTotal > 0) out << Line{QStringLiteral("Phụ cấp"), QStringLiteral("+") + fmtM(r.allowanceTotal), QStringLiteral(THEME_INK)};
    return out;
}

// Deductions are held as positive amounts; the minus sign is added here, in the text alone. The
// late and absent rows also carry their counts, so a member late 3 times reads "Đi muộn (3 lần)".
QList<Line> deductionLines(const PayrollRecordModel &r) {
    QList<Line> out;
    if (r.deductionLate > 0)
        out << Line{QStringLiteral("Đi muộn (") + QString::number(r.lateCount) + QStringLiteral(" lần)"),
                    QStringLiteral("-") + fmtM(r.deductionLate), QStringLiteral(THEME_DANGER)};
    if (r.deductionAbsent > 0)
        out << Line{QStringLiteral("Nghỉ không phép (") + QString::number(r.absentDays) + QStringLiteral(" ngày)"),
                    QStringLiteral("-") + fmtM(r.deductionAbsent), QStringLiteral(THEME_DANGER)};
    if (r.deductionManual > 0) out << Line{QStringLiteral("Khấu trừ khác"), QStringLiteral("-") + fmtM(r.deductionManual), QStringLiteral(THEME_DANGER)};
    if (r.deductionLate == 0 && r.deductionAbsent == 0 && r.deductionManual == 0)
        out << Line{QStringLiteral("Không có khoản khấu trừ"), QStringLiteral("0đ"), QStringLiteral(THEME_TEXT_MUTED)};
    return out;
}

}  // namespace payslip

// ---------------------------------------------------------------------------------------------

PaymentMethodSheet::PaymentMethodSheet(const QString &staffName, QWidget *parent) : SheetPanel(parent) {
    // Draws the header and then one tile per entry of the option table. A tap on a tile closes the
    // sheet with that entry's value, which is the answer ask() is waiting for.
    setObjectName(QStringLiteral("paymentMethodSheet"));
    QVBoxLayout *col = column();
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("paymentSheetIcon"));
    icon->setProperty("iconName", QStringLiteral("payments"));
    icon->setPixmap(MaterialIconView::pixmap(QStringLiteral("payments"), Palette::white, 24, 2.0));
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(44, 44);
    icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px; color: white;").arg(QStringLiteral(THEME_INK)));
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Trả lương nhân viên"), TextSize::title, QStringLiteral(THEME_INK), true));
    QLabel *name = label(staffName, TextSize::label, QStringLiteral(THEME_TEXT_MUTED));
    name->setObjectName(QStringLiteral("paymentStaffName"));
    titles->addWidget(name);
    head->addLayout(titles, 1);
    col->addLayout(head);
    struct Option {
        QString icon, title, subtitle, color, value;
    };
    // The last field is more than a key for the tile's object name: it is the method that the
    // callers of ask() pass on to markRecordPaid. Titles and colours can change freely, but a
    // changed value changes what is sent.
    const QList<Option> options{
        {QStringLiteral("account_balance_wallet"), QStringLiteral("Tiền mặt"), QStringLiteral("Thanh toán trực tiếp"), QStringLiteral(THEME_SUCCESS), QStringLiteral("cash")},
        {QStringLiteral("account_balance"), QStringLiteral("Chuyển khoản"), QStringLiteral("Internet banking / ATM"), QStringLiteral(THEME_INFO),
         QStringLiteral("transfer")},
        {QStringLiteral("smartphone"), QStringLiteral("MoMo"), QStringLiteral("Ví điện tử MoMo"), QStringLiteral(THEME_PAYROLL_MOMO), QStringLiteral("momo")}};
    for (const Option &o : options) {
        // One tone per option colours the tile, the icon with its background, and the title, so an
        // option's look is set in the table alone.
        const QColor tone(o.color);
        auto *tile = new QPushButton;
        tile->setObjectName(QStringLiteral("payOption_") + o.value);
        tile->setProperty("title", o.title);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 14px; }").arg(cssRgbaByte(tone, 15)));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(14, 10, 14, 10);
        auto *glyph = new QLabel;
        glyph->setObjectName(QStringLiteral("payOptionIcon"));
        glyph->setProperty("iconName", o.icon);
        glyph->setPixmap(MaterialIconView::pixmap(o.icon, tone, 22, 2.0));
        glyph->setAlignment(Qt::AlignCenter);
        glyph->setFixedSize(40, 40);
        glyph->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgbaByte(tone, 31)));
        row->addWidget(glyph);
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        text->addWidget(label(o.title, TextSize::bodyLarge, o.color, true));
        text->addWidget(label(o.subtitle, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
        row->addLayout(text, 1);
        row->addWidget(payroll_ui::icon(QStringLiteral("chevron_right"), QStringLiteral(THEME_TEXT_MUTED), 22));
        // Comes after the style sheet and the whole row, because the height is taken from the
        // finished content.
        payroll_ui::fitCard(tile, 64);
        // The value is captured as a copy, since the loop's reference points into a local list
        // that is gone by the time someone taps.
        connect(tile, &QPushButton::clicked, this, [this, value = o.value] { closeSheet(value); });
        col->addWidget(tile);
    }
}

// Relies on the object names given in the constructor; a value without a tile yields nullptr.
QPushButton *PaymentMethodSheet::option(const QString &value) const { return findChild<QPushButton *>(QStringLiteral("payOption_") + value); }

// The name is taken by value because a coroutine keeps its parameters in its own frame, while a
// reference could dangle across the wait.
QCoro::Task<QString> PaymentMethodSheet::ask(QWidget *anchor, QString staffName) {
    auto *sheet = new PaymentMethodSheet(staffName);
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    const QVariant answer = co_await host->result();
    // A sheet closed without a choice leaves an invalid variant, which becomes an empty string.
    // Callers take that as a cancel, so no option may have an empty value.
    co_return answer.isValid() ? answer.toString() : QString();
}

// ---------------------------------------------------------------------------------------------

StaffPayslipSheet::StaffPayslipSheet(ProviderContainer &container, PayrollPeriodModel period, PayrollRecordModel record, bool mayPay,
                                     std::function<void()> onChanged, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_period(std::move(period)), m_record(std::move(record)), m_onChanged(std::move(onChanged)) {
    // Lays the payslip out once from the copies of period and record it was given. It watches no
    // provider, so a reload elsewhere does not change an open sheet. The container is kept by
    // reference and has to outlive the sheet.
    setObjectName(QStringLiteral("staffPayslipSheet"));
    setDraggable(0.88, 0.5, 0.95);
    QVBoxLayout *col = column();
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    auto *who = new QVBoxLayout;
    QLabel *name = label(m_record.staffName, TextSize::headlineSmall, QStringLiteral(THEME_INK), true);
    name->setObjectName(QStringLiteral("payslipName"));
    who->addWidget(name);
    // A missing role and an empty one both fall back to "Nhân viên"; the optional is dereferenced
    // only after it is known to hold text.
    QLabel *sub = label(m_record.role.value_or(QString()).isEmpty() ? QStringLiteral("Nhân viên") : *m_record.role, TextSize::label, QStringLiteral(THEME_TEXT_MUTED));
    sub->setText(sub->text() + QStringLiteral(" · ") + payslip::workDays(m_record.totalMinutes) + QStringLiteral(" công (") +
                 oneDecimal(m_record.totalHours()) + QStringLiteral("h làm)"));
    sub->setObjectName(QStringLiteral("payslipSubtitle"));
    who->addWidget(sub);
    top->addLayout(who, 1);
    auto *net = new QVBoxLayout;
    QLabel *caption = label(QStringLiteral("Thực lĩnh"), TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
    caption->setAlignment(Qt::AlignRight);
    net->addWidget(caption);
    QLabel *amount = label(payslip::fmtM(m_record.netPay), TextSize::headline, QStringLiteral(THEME_POSITIVE), true);
    amount->setObjectName(QStringLiteral("payslipNet"));
    amount->setAlignment(Qt::AlignRight);
    net->addWidget(amount);
    top->addLayout(net);
    col->addLayout(top);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: " THEME_DIVIDER ";"));
    col->addWidget(divider);
    col->addWidget(sectionHeader(QStringLiteral("THU NHẬP"), QStringLiteral(THEME_POSITIVE)));
    for (const payslip::Line &l : payslip::incomeLines(m_record)) col->addWidget(lineRow(l));
    col->addWidget(sectionHeader(QStringLiteral("KHẤU TRỪ"), QStringLiteral(THEME_DANGER)));
    for (const payslip::Line &l : payslip::deductionLines(m_record)) col->addWidget(lineRow(l));
    // All three conditions are needed: the record is still unpaid, the period is approved, and the
    // user may pay. Otherwise m_pay stays nullptr. pay() is connected to this button alone, which
    // is why it can use m_pay without a null check.
    if (m_record.paymentStatus == QLatin1String("pending") && m_period.status == QLatin1String("approved") && mayPay) {
        m_pay = new QPushButton(QStringLiteral("XÁC NHẬN TRẢ LƯƠNG NHÂN VIÊN"));
        m_pay->setObjectName(QStringLiteral("payslipPay"));
        payroll_ui::leadIcon(m_pay, QStringLiteral("check_circle"), QStringLiteral("white"), 20);
        m_pay->setCursor(Qt::PointingHandCursor);
        m_pay->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; min-height: 50px;"
                                            " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " } QPushButton:disabled { background: " THEME_PAYROLL_PAY_DISABLED "; }")
                                 .arg(QStringLiteral(THEME_POSITIVE)));
        connect(m_pay, &QPushButton::clicked, this, [this] { pay(); });
        col->addSpacing(10);
        col->addWidget(m_pay);
    }
    col->addStretch(1);
}

// Returns a plain pointer that is good only while the sheet lives; a caller that keeps it longer
// needs a QPointer.
StaffPayslipSheet *StaffPayslipSheet::open(QWidget *anchor, ProviderContainer &container, PayrollPeriodModel period,
                                           PayrollRecordModel record, bool mayPay, std::function<void()> onChanged) {
    auto *sheet = new StaffPayslipSheet(container, std::move(period), std::move(record), mayPay, std::move(onChanged));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

// The lambda captures nothing and gets what it needs as arguments. Captures would live in the
// temporary lambda object, which is gone once the coroutine first suspends, while arguments are
// kept in the coroutine's frame.
void StaffPayslipSheet::pay() {
    // Stops a second payment while a request is under way. The flag is set after a method has been
    // chosen, so a cancelled choice has nothing to undo.
    if (m_paying) return;
    const std::optional<SessionData> &session = m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    detach(
        [](QPointer<StaffPayslipSheet> self, SupabaseClient *db, QString storeId, QString recordId, QString staffName,
           std::function<void()> onChanged) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const AwaitGuard dbLive(db);
            const QString method = co_await PaymentMethodSheet::ask(self, staffName);
            // Covers a cancelled choice, a destroyed sheet and one that was closed in the
            // meantime. Nothing has been sent at this point.
            if (method.isEmpty() || !guard || !self->stillShown()) co_return;
            self->m_paying = true;
            self->m_pay->setEnabled(false);
            // The window is fetched while the sheet is known to exist, and a failure message is
            // then shown on it instead of on the sheet.
            QWidget *anchor = self->window();
            std::exception_ptr failure;
            try {
                // Checked inside the try and after the wait, so that a client lost while the user
                // was choosing is handled like a failed request.
                dbLive.require();
                const TinhLuongRepository repository(db, storeId);
                co_await repository.markRecordPaid(recordId, method);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (!guard || !self->stillShown()) co_return;
                // Undoes the lock so the user can try again. After a success the flag stays set
                // and the button disabled, because the sheet is about to close.
                self->m_paying = false;
                self->m_pay->setEnabled(true);
                SnackBar::show(anchor, QStringLiteral("❌ ") + TinhLuongRepository::friendlyError(failure), SnackBar::Kind::Error);
                co_return;
            }
            // Runs even when the sheet is gone, because the payment has been recorded and the
            // caller's data is out of date. It uses the coroutine's own copy of the callback, not
            // the member.
            if (onChanged) onChanged();
            // Tested again because the callback is the caller's code and may itself have closed or
            // destroyed the sheet.
            if (self && self->stillShown()) self->closeSheet();
        }(this, appServices(m_container).client(), storeId, m_record.id, m_record.staffName, m_onChanged),
        QStringLiteral("payslip pay"));
}
