/*
 * Shows the signed-in member their own pay: a running estimate of the current month with its
 * shifts, a card for each payslip, and two bottom sheets, one with a payslip's full breakdown and
 * one for writing a dispute. Data arrives through ProviderViews, which watch a provider and pass
 * its AsyncValue to a method that empties one layout slot and fills it again for loading, failure
 * or data. Writes run as detached coroutines that may outlast their widget, so they take copies of
 * what they need and check that the widget still lives after a wait. A finished write invalidates
 * providers instead of changing widgets, and the watchers then redraw. A card and its detail sheet
 * watch the same dispute provider for a record, so one invalidation updates both.
 */
#include "modules/tinhluong/screens/my_payslip_screen.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "modules/tinhluong/screens/payslip_sheets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/button_spinner.h"

using payroll_ui::label;
using payslip::fmtM;

namespace {

using payroll_ui::kNavy;
using payroll_ui::kGrey;
const QString kOrange = QStringLiteral(THEME_WARNING_BRIGHT);
using payroll_ui::kGreen;
using payroll_ui::kRed;

// A soft shadow under a card, a few pixels down.
void softShadow(QWidget *card, const QColor &colour) {
    // setGraphicsEffect hands the effect over to the card, which deletes it. A widget holds one
    // effect at a time, so a second call would replace the first shadow.
    auto *effect = new QGraphicsDropShadowEffect(card);
    effect->setColor(colour);
    effect->setOffset(0, 4);
    effect->setBlurRadius(16);
    card->setGraphicsEffect(effect);
}

// The key does three jobs: it names the chip's widget, goes to submitDispute() as the field, and
// is matched against a stored row's field by categoryLabel(). A key changed here would make rows
// stored under the old one fall back to the general label. The color is a text that QColor can
// read.
struct Category {
    QString key, label, glyph, color;
};
// Built on the first call and shared by reference from then on, so references to its entries stay
// valid. The order of the list is the order of the chips in the dispute sheet.
const QList<Category> &categories() {
    static const QList<Category> all{{QStringLiteral("total_hours"), QStringLiteral("Giờ làm sai"), QStringLiteral("🕒"), QStringLiteral(THEME_INFO)},
                                     {QStringLiteral("overtime"), QStringLiteral("Tăng ca sai"), QStringLiteral("📈"), QStringLiteral(THEME_OVERTIME_ACCENT)},
                                     {QStringLiteral("deduction"), QStringLiteral("Khấu trừ sai"), QStringLiteral("⊖"), QStringLiteral(THEME_ERROR)},
                                     {QStringLiteral("other"), QStringLiteral("Vấn đề khác"), QStringLiteral("?"), QStringLiteral(THEME_TEXT_HINT)}};
    return all;
}

// Fixed notation with one decimal, also for whole numbers: 7.46 gives "7.5h" and 168 gives
// "168.0h".
QString hours(double h) { return QString::number(h, 'f', 1) + QStringLiteral("h"); }

// The failure box shared by the sheets, the cards and the screen. The box gets the given name and
// its button the name plus "Retry", while the text inside is named "retryText" in each of them,
// which is how payslipsText() finds it.
QWidget *retryBox(const QString &name, const QString &text, std::function<void()> retry) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 6, 0, 6);
    QLabel *l = label(text, TextSize::body, QStringLiteral(THEME_ERROR), true);
    l->setObjectName(QStringLiteral("retryText"));
    l->setAlignment(Qt::AlignCenter);
    col->addWidget(l);
    QPushButton *b = payroll_ui::flatButton(QStringLiteral("Thử lại"), name + QStringLiteral("Retry"), QStringLiteral(THEME_INK), QStringLiteral("white"));
    b->setMinimumHeight(44);
    // The box is the context of the connection, so the callback is dropped together with the box
    // when a redraw clears the layout.
    QObject::connect(b, &QPushButton::clicked, w, std::move(retry));
    col->addWidget(b);
    return w;
}

// The box for "nothing here yet": a white card with muted, centred text. A height of 0 leaves the
// size to the text. The name is also put into the style sheet as an id selector, so it must be a
// plain identifier without blanks.
QWidget *greyBox(const QString &name, const QString &text, int height = 0) {
    auto *w = new QFrame;
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    if (height > 0) w->setMinimumHeight(height);
    auto *col = new QVBoxLayout(w);
    QLabel *l = label(text, TextSize::body, QStringLiteral(THEME_TEXT_MUTED));
    l->setObjectName(QStringLiteral("boxText"));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    col->addWidget(l);
    return w;
}

// A label wraps only at breaks: a long run without blanks gets invisible ones, so a message of
// one long word still fits its card.
QString breakable(const QString &text) {
    // run counts the characters since the last blank or inserted break. The 31st in a row gets a
    // zero-width space in front of it and counts as the first of the next piece, so run goes back
    // to 1 and not to 0. A word of 70 characters becomes pieces of 30, 30 and 10, and one of 30
    // stays whole.
    QString out;
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > 30) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

// Draws one dispute row as stored. Missing or null fields read as empty strings, so an incomplete
// row still gives a card: its category falls back to the general label, its status to waiting, and
// its date stays blank. The frame and both badges take their colours from the one tone of the
// status.
QWidget *replyCard(const QJsonObject &d) {
    const my_payslip::Tone tone = my_payslip::replyStatus(d.value(QStringLiteral("status")));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("disputeReplyCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#disputeReplyCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(cssRgbaByte(QColor(tone.color), 13), cssRgbaByte(QColor(tone.color), 64)));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    const auto badge = [&](const QString &text, const QString &name) {
        QLabel *b = label(text, TextSize::caption, tone.color, true);
        b->setObjectName(name);
        // setStyleSheet replaces the whole sheet of a widget, so the badge's rules are added to
        // the ones label() has set. Assigning only the new part would lose those.
        b->setStyleSheet(b->styleSheet() + QStringLiteral(" background: %1; border-radius: 8px; padding: 2px 8px;").arg(cssRgbaByte(QColor(tone.color), 30)));
        top->addWidget(b);
    };
    badge(my_payslip::categoryLabel(d.value(QStringLiteral("field")).toString()), QStringLiteral("replyCategory"));
    badge(tone.text, QStringLiteral("replyStatus"));
    top->addStretch(1);
    top->addWidget(label(my_payslip::fmtDate(d.value(QStringLiteral("created_at")).toString()), TextSize::caption, QStringLiteral(THEME_TEXT_MUTED)));
    col->addLayout(top);
    QLabel *msg = label(QStringLiteral("👤 ") + breakable(d.value(QStringLiteral("message")).toString()), TextSize::label, QStringLiteral(THEME_ON_SURFACE));
    msg->setObjectName(QStringLiteral("replyMessage"));
    msg->setWordWrap(true);
    // This text was typed by a person. Left to detect the format itself, QLabel would take
    // something like <b> for markup and hide it; plain text shows it as written. The manager's
    // reply below gets the same treatment.
    msg->setTextFormat(Qt::PlainText);
    col->addWidget(msg);
    const QString reply = d.value(QStringLiteral("reply")).toString();
    // A reply is shown whatever the status says, so a dismissed dispute keeps its explanation. The
    // waiting line comes into question when there is no reply.
    if (!reply.isEmpty()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("replyBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#replyBox { background: " THEME_INFO_TINT "; border-radius: 10px; }"));
        auto *bc = new QVBoxLayout(box);
        bc->setContentsMargins(10, 8, 10, 8);
        bc->addWidget(label(QStringLiteral("🎧 Phản hồi của quản lý"), TextSize::caption, QStringLiteral(THEME_INFO), true));
        QLabel *text = label(breakable(reply), TextSize::label, QStringLiteral(THEME_PAYROLL_NOTE_BLUE));
        text->setObjectName(QStringLiteral("replyText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        bc->addWidget(text);
        col->addWidget(box);
    } else if (tone.text == QStringLiteral("Chờ phản hồi")) {
        // Reached without a reply when the status is neither resolved nor dismissed. The branch
        // recognises this by the words replyStatus() gives, so a change of wording there must be
        // made in the condition here too, or the line silently disappears.
        QLabel *wait = label(QStringLiteral("🕒 Quản lý chưa phản hồi"), TextSize::small, QStringLiteral(THEME_WARNING_BRIGHT));
        wait->setObjectName(QStringLiteral("replyWaiting"));
        wait->setStyleSheet(wait->styleSheet() + QStringLiteral(" font-style: italic;"));
        col->addWidget(wait);
    }
    return card;
}

}  // namespace

namespace my_payslip {

// The colours suit the dark band of the card. Whatever is not "paid" or "hold" reads as due,
// including "pending_staff_confirm": until the member confirms, the chip still says the pay is
// outstanding, and the card adds its payment box to tell the rest.
Tone statusChip(const QString &paymentStatus) {
    if (paymentStatus == QLatin1String("paid")) return {QStringLiteral("Đã trả"), QStringLiteral(THEME_PAYROLL_PAID_ON_DARK)};
    if (paymentStatus == QLatin1String("hold")) return {QStringLiteral("Tạm giữ"), QStringLiteral(THEME_PAYROLL_HELD_ON_DARK)};
    return {QStringLiteral("Chờ trả"), QStringLiteral(THEME_PAYROLL_DUE_ON_DARK)};
}

// Takes the raw JSON value so that callers can pass a missing field directly: toString() gives an
// empty string for anything that is not a string. That, "open" and unknown words all come out as
// waiting for an answer.
Tone replyStatus(const QJsonValue &status) {
    const QString s = status.toString();
    if (s == QLatin1String("resolved")) return {QStringLiteral("Đã xử lý"), QStringLiteral(THEME_SUCCESS)};
    if (s == QLatin1String("dismissed")) return {QStringLiteral("Không giải quyết"), QStringLiteral(THEME_GREY_TEXT)};
    return {QStringLiteral("Chờ phản hồi"), QStringLiteral(THEME_WARNING_BRIGHT)};
}

// An unknown or empty key gives the same words as the "other" category, so the badge on a reply
// card is not left blank.
QString categoryLabel(const QString &field) {
    for (const Category &c : categories())
        if (c.key == field) return c.label;
    return QStringLiteral("Vấn đề khác");
}

// Tries the format with milliseconds and then the one without; a text neither can read gives an
// empty string. The day is that of the device's time zone: 18:30 UTC on the 31st of May shows as
// 01/06 at UTC+7.
QString fmtDate(const QString &iso) {
    if (iso.isEmpty()) return {};
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return {};
    return t.toLocalTime().toString(QStringLiteral("dd/MM"));
}

// Basic pay is listed even at zero, the other items only above zero, and the two totals close the
// list. With basic pay 8,000,000, overtime 500,000 and lateness 50,000 the rows are basic,
// overtime, lateness, income 8,500,000 and deductions -50,000. The net pay in the sheet's band is
// the record's own field and is not worked out from these sums.
QList<DetailRow> detailRows(const PayrollRecordModel &r) {
    QList<DetailRow> out{{QStringLiteral("Lương cơ bản"), QStringLiteral("+") + fmtM(r.regularPay)}};
    const auto earn = [&](const QString &l, qint64 v) {
        if (v > 0) out << DetailRow{l, QStringLiteral("+") + fmtM(v)};
    };
    // Deductions are stored as positive amounts, so the sign is turned for display: 50,000 late
    // goes to fmtM as -50,000. The flag makes the sheet draw the amount in its danger colour.
    const auto cut = [&](const QString &l, qint64 v) {
        if (v > 0) out << DetailRow{l, fmtM(-v), true};
    };
    earn(QStringLiteral("Tăng ca"), r.overtimePay);
    earn(QStringLiteral("Thưởng doanh thu"), r.bonusRevenue);
    earn(QStringLiteral("Thưởng thủ công"), r.bonusManual);
    earn(QStringLiteral("Phụ cấp"), r.allowanceTotal);
    cut(QStringLiteral("Đi muộn"), r.deductionLate);
    cut(QStringLiteral("Nghỉ không phép"), r.deductionAbsent);
    cut(QStringLiteral("Khấu trừ khác"), r.deductionManual);
    const qint64 income = r.regularPay + r.overtimePay + r.bonusRevenue + r.bonusManual + r.allowanceTotal;
    const qint64 deductions = r.deductionLate + r.deductionAbsent + r.deductionManual;
    // The two flags are deduction first, then total. PayslipDetailSheet draws its divider in front
    // of this row and finds it by the label, so the text has to stay the same in both places.
    out << DetailRow{QStringLiteral("Tổng thu nhập"), QStringLiteral("+") + fmtM(income), false, true};
    out << DetailRow{QStringLiteral("Tổng khấu trừ"), fmtM(-deductions), true, true};
    return out;
}

// Blanks at the ends are cut before the length is checked, so 500 characters followed by two
// blanks still pass. Nullopt stands for both an empty and a too long text, which is why submit()
// has one message that covers both.
std::optional<QString> disputeMessage(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 500) return std::nullopt;
    return trimmed;
}

// Meant for a record whose payment the store has already reported, which is when the card shows
// it. A record without a payment method gets the general words for cash or transfer.
QString paymentLine(const PayrollRecordModel &r) {
    return QStringLiteral("Quản lý đã chuyển ") + fmtM(r.netPay) + QStringLiteral(" qua ") +
           r.paymentMethod.value_or(QStringLiteral("tiền mặt/chuyển khoản"));
}

}  // namespace my_payslip

// ---------------------------------------------------------------------------------------------

DisputeSheet::DisputeSheet(ProviderContainer &container, PayrollRecordModel record, std::function<void()> onSent, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_record(std::move(record)), m_onSent(std::move(onSent)) {
    // The form and the success notice are both built here and sit in the same column. The notice
    // starts hidden, and submit() swaps the two after a successful send, so the sheet does not
    // have to be rebuilt.
    setObjectName(QStringLiteral("disputeSheet"));
    QVBoxLayout *col = column();
    auto *head = new QHBoxLayout;
    QLabel *flag = label(QStringLiteral("🚩"), TextSize::headlineSmall, QStringLiteral(THEME_DANGER));
    flag->setAlignment(Qt::AlignCenter);
    flag->setFixedSize(44, 44);
    flag->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(cssRgbaByte(Palette::danger, 30)));
    head->addWidget(flag);
    auto *titles = new QVBoxLayout;
    titles->addWidget(label(QStringLiteral("Gửi phản hồi / khiếu nại"), TextSize::title, QStringLiteral(THEME_INK), true));
    titles->addWidget(label(m_record.staffName, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
    head->addLayout(titles, 1);
    col->addLayout(head);

    m_done = new QFrame;
    m_done->setObjectName(QStringLiteral("disputeSent"));
    m_done->setAttribute(Qt::WA_StyledBackground);
    m_done->setStyleSheet(QStringLiteral("#disputeSent { background: " THEME_SUCCESS_TINT "; border-radius: 14px; }"));
    auto *doneRow = new QHBoxLayout(m_done);
    doneRow->setContentsMargins(14, 16, 14, 16);
    doneRow->addWidget(label(QStringLiteral("✅ Khiếu nại đã gửi thành công!"), TextSize::bodyLarge, QStringLiteral(THEME_SUCCESS_DARK), true));
    m_done->hide();
    col->addWidget(m_done);

    // The whole form lives in one widget so that a single hide() takes away the chips, text field,
    // counter and button together.
    m_form = new QWidget;
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    form->addWidget(label(QStringLiteral("Vấn đề là gì?"), TextSize::body, QStringLiteral(THEME_ON_SURFACE), true));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    for (const Category &c : categories()) {
        auto *chip = new QPushButton(c.glyph + QStringLiteral("  ") + c.label);
        // category() looks the chip up by this name, so the prefix here and there must match.
        chip->setObjectName(QStringLiteral("disputeCategory_") + c.key);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(44);
        connect(chip, &QPushButton::clicked, this, [this, key = c.key] { select(key); });
        flow->addWidget(chip);
    }
    form->addWidget(chips);
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("disputeMessage"));
    m_message->setPlaceholderText(QStringLiteral("Mô tả chi tiết vấn đề..."));
    m_message->setFixedHeight(4 * 22 + 16);
    m_message->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid " THEME_FIELD_BORDER "; border-radius: 10px; padding: 6px; background: white;"
                                            " " THEME_FONT(BODY) " color: " THEME_ON_SURFACE "; }"));
    form->addWidget(m_message);
    QLabel *counter = label(QStringLiteral("0/500"), TextSize::caption, QStringLiteral(THEME_TEXT_MUTED));
    counter->setObjectName(QStringLiteral("disputeCounter"));
    counter->setAlignment(Qt::AlignRight);
    form->addWidget(counter);
    // The field stops at 500 characters, as its counter says.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this, counter] {
        QString text = m_message->toPlainText();
        if (text.size() > 500) {
            // Cuts from the end, wherever the new text went in: after a paste that makes 620
            // characters the first 500 stay and the counter reads 500/500.
            text.truncate(500);
            // This emits textChanged again. The inner run finds exactly 500 characters, skips the
            // cut and only sets the counter, so the recursion ends after one level.
            m_message->setPlainText(text);
            // setPlainText leaves the cursor at the start of the text. Without moving it to the
            // end, the member's next key would land in front of everything written so far.
            QTextCursor end = m_message->textCursor();
            end.movePosition(QTextCursor::End);
            m_message->setTextCursor(end);
        }
        // Counts the text as typed, with its blanks, while submit() trims first. A field of five
        // blanks therefore reads 5/500 and is still refused as empty.
        counter->setText(QString::number(text.size()) + QStringLiteral("/500"));
    });
    m_send = new QPushButton(QStringLiteral("➤  Gửi khiếu nại"));
    m_send->setObjectName(QStringLiteral("disputeSend"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setMinimumHeight(52);
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; " THEME_FONT(BODY_LARGE) ""
                                         " font-weight: 700; } QPushButton:disabled { background: " THEME_ERROR_BORDER "; }")
                              .arg(QStringLiteral(THEME_DANGER)));
    connect(m_send, &QPushButton::clicked, this, [this] { submit(); });
    form->addWidget(m_send);
    col->addWidget(m_form);
    // Gives the chips their first style and marks the one for m_field's starting value. It has to
    // come after the form is in the column, because select() finds the chips by name among the
    // sheet's children.
    select(m_field);
}

// The sheet is made without a parent and handed to the host, which shows it. The record and the
// callback are moved into the sheet, so it does not depend on the card that opened it. onSent runs
// after a successful send and may be empty.
DisputeSheet *DisputeSheet::open(QWidget *anchor, ProviderContainer &container, PayrollRecordModel record, std::function<void()> onSent) {
    auto *sheet = new DisputeSheet(container, std::move(record), std::move(onSent));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

// Null for a key outside categories(). select() passes keys taken from that list, so it can use
// the result without a check.
QPushButton *DisputeSheet::category(const QString &key) const { return findChild<QPushButton *>(QStringLiteral("disputeCategory_") + key); }

// Restyles all chips on each call instead of just the old and the new one, so the look follows
// from m_field alone and no earlier state has to be tracked.
void DisputeSheet::select(const QString &key) {
    m_field = key;
    for (const Category &c : categories()) {
        QPushButton *chip = category(c.key);
        const bool on = c.key == key;
        chip->setProperty("selected", on);
        // Both looks have a border of 1.5px, transparent on the chips that are not chosen, so
        // picking a chip does not change its size and shift its neighbours in the flow.
        chip->setStyleSheet(on ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1.5px solid %2; border-radius: 12px;"
                                                " padding: 0 12px; " THEME_FONT_WEIGHTED(LABEL, STRONG) " }")
                                     .arg(cssRgbaByte(QColor(c.color), 31), c.color)
                               : QStringLiteral("QPushButton { background: " THEME_PAYROLL_CHIP_FILL "; color: " THEME_TEXT_MUTED "; border: 1.5px solid transparent;"
                                                " border-radius: 12px; padding: 0 12px; " THEME_FONT(LABEL) " }"));
    }
}

void DisputeSheet::submit() {
    // Drops a second call while a send is on the way; otherwise one complaint could be stored
    // twice. The disabled button stops clicks, and this flag also covers direct calls.
    if (m_sending) return;
    const std::optional<QString> message = my_payslip::disputeMessage(m_message->toPlainText());
    // Checked before m_sending is set, so a refused text leaves the sheet as it was and the member
    // can go on typing.
    if (!message) {
        SnackBar::Appearance orange{Palette::warningBright, QString()};
        SnackBar::show(this, QStringLiteral("Vui lòng nhập nội dung (tối đa 500 ký tự)"), orange, SnackBar::kDefaultDuration);
        return;
    }
    m_sending = true;
    m_send->setEnabled(false);
    m_send->setText(QStringLiteral("Đang gửi..."));
    ButtonSpinner::setBusy(m_send, true, Palette::white, 16, ButtonSpinner::Place::Icon);
    // The ids are copied out of the session now, because the session may change while the request
    // is on the way. Without a session both are empty strings.
    const std::optional<SessionData> &session = m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    const QString userId = session ? session->userId : QString();
    // The coroutine lambda captures nothing and gets everything as parameters. Parameters are
    // copied into the coroutine's frame, whereas captures live in the lambda object, which is
    // destroyed at the end of this statement, long before the answer arrives.
    detach(
        [](QPointer<DisputeSheet> self, SupabaseClient *db, QString storeId, QString userId, PayrollRecordModel record, QString field,
           QString message) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            bool ok = true;
            try {
                const TinhLuongRepository repository(db, storeId);
                co_await repository.submitDispute(record, userId, field, message);
            } catch (...) {
                // The result leaves the handler as a flag, so that success and failure share the
                // lines below that bring the button back.
                ok = false;
                qDebug().noquote() << QStringLiteral("[DisputeSheet] submit error: ") + errorText(std::current_exception());
            }
            // If the sheet was destroyed or closed during the request, the run ends here, before
            // it touches a widget or calls m_onSent.
            if (!guard || !self->stillShown()) co_return;
            self->m_sending = false;
            self->m_send->setEnabled(true);
            ButtonSpinner::setBusy(self->m_send, false);
            self->m_send->setText(QStringLiteral("➤  Gửi khiếu nại"));
            // After a failure the form stays in place with its text, and the button already works
            // again, so the member can retry without writing the message anew.
            if (!ok) {
                SnackBar::show(self, QStringLiteral("Không thể gửi khiếu nại. Vui lòng thử lại."), SnackBar::Kind::Error);
                co_return;
            }
            self->m_sent = true;
            self->m_form->hide();
            self->m_done->show();
            // The notice is lower than the form it replaces, so the host has to work out the
            // sheet's height again.
            if (BottomSheetHost *h = self->host()) h->relayout();
            // Leaves the notice up for 1.2 seconds before the sheet closes by itself.
            auto pause = sleepFor(std::chrono::milliseconds(1200));
            co_await pause;
            // Only the sheet's existence is asked here, not whether it is still shown. A member
            // who closes it during the pause has still sent the dispute, so m_onSent must run to
            // get the lists reloaded.
            if (!guard) co_return;
            if (self->m_onSent) self->m_onSent();
            // The callback invalidates providers and so sets off redraws, during which the sheet
            // may go away. That is why self is tested once more, and stillShown() avoids closing a
            // sheet that was already closed by hand.
            if (self && self->stillShown()) self->closeSheet();
        }(this, appServices(m_container).client(), storeId, userId, m_record, m_field, *message),
        QStringLiteral("dispute send"));
}

// ---------------------------------------------------------------------------------------------

PayslipDetailSheet::PayslipDetailSheet(ProviderContainer &container, MyPayslipEntry entry, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_entry(std::move(entry)) {
    // Everything but the disputes is drawn once from the entry copied at the moment of the tap.
    // The sheet does not watch the payslips, so a record that changes later shows its new figures
    // when the sheet is opened again.
    setObjectName(QStringLiteral("payslipDetailSheet"));
    setDraggable(0.85, 0.5, 0.95);
    // Refers to the member and not to the parameter, which has already been moved from.
    const PayrollRecordModel &r = m_entry.record;
    QVBoxLayout *col = column();
    col->setSpacing(8);
    col->addWidget(label(m_entry.periodName, TextSize::titleLarge, QStringLiteral(THEME_INK), true));
    col->addWidget(label(m_entry.fromDate + QStringLiteral(" → ") + m_entry.toDate, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("detailBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#detailBand { background: %1; border-radius: 14px; }").arg(QStringLiteral(THEME_INK)));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 12, 14, 12);
    bandRow->addWidget(label(QStringLiteral("Thực lĩnh"), TextSize::body, QStringLiteral(THEME_ON_PRIMARY_MUTED), true), 1);
    QLabel *net = label(fmtM(r.netPay), TextSize::headline, QStringLiteral(THEME_WARNING_LIGHT), true);
    net->setObjectName(QStringLiteral("detailNet"));
    bandRow->addWidget(net);
    col->addWidget(band);
    col->addWidget(label(QStringLiteral("Chi tiết khoản lương"), TextSize::bodyLarge, QStringLiteral(THEME_INK), true));
    for (const my_payslip::DetailRow &row : my_payslip::detailRows(r)) {
        // The label is compared as well because both total rows carry the total flag, and the
        // divider belongs only in front of the first of them.
        if (row.total && row.label == QStringLiteral("Tổng thu nhập")) {
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: " THEME_DIVIDER ";"));
            col->addWidget(divider);
        }
        auto *w = new QWidget;
        // The rows share one object name; the two properties tell them apart and give their text
        // without a search through the child labels.
        w->setObjectName(QStringLiteral("detailRow"));
        w->setProperty("rowLabel", row.label);
        w->setProperty("rowValue", row.value);
        auto *line = new QHBoxLayout(w);
        line->setContentsMargins(0, 2, 0, 2);
        line->addWidget(label(row.label, row.total ? TextSize::bodyLarge : TextSize::body, QStringLiteral(THEME_ON_SURFACE), row.total), 1);
        line->addWidget(label(row.value, row.total ? TextSize::bodyLarge : TextSize::body, row.deduction ? QStringLiteral(THEME_DANGER) : QStringLiteral(THEME_POSITIVE), true));
        col->addWidget(w);
    }
    col->addWidget(label(QStringLiteral("Chấm công"), TextSize::bodyLarge, QStringLiteral(THEME_INK), true));
    const QList<QPair<QString, QString>> info{{QStringLiteral("Tổng giờ làm"), hours(r.totalHours())},
                                              {QStringLiteral("Tăng ca"), hours(r.overtimeHours())},
                                              {QStringLiteral("Nghỉ không phép"), QString::number(r.absentDays) + QStringLiteral(" ngày")},
                                              {QStringLiteral("Đi muộn"), QString::number(r.lateCount) + QStringLiteral(" lần")}};
    // These four lines appear even when their value is zero, unlike the pay items above: no
    // absence is shown as "0 ngày".
    for (const auto &[l, v] : info) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("infoRow"));
        w->setProperty("rowLabel", l);
        w->setProperty("rowValue", v);
        auto *line = new QHBoxLayout(w);
        line->setContentsMargins(0, 2, 0, 2);
        line->addWidget(label(l, TextSize::body, QStringLiteral(THEME_TEXT_MUTED)), 1);
        line->addWidget(label(v, TextSize::body, QStringLiteral(THEME_ON_SURFACE), true));
        col->addWidget(w);
    }
    // Both a missing note and an empty one are skipped, so no blank coloured box appears.
    if (r.note && !r.note->isEmpty()) {
        QLabel *note = label(QStringLiteral("ℹ ") + *r.note, TextSize::label, QStringLiteral(THEME_PAYROLL_NOTE_BLUE));
        note->setObjectName(QStringLiteral("detailNote"));
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        note->setStyleSheet(note->styleSheet() + QStringLiteral(" background: " THEME_INFO_TINT "; border-radius: 10px; padding: 8px;"));
        col->addWidget(note);
    }
    col->addWidget(label(QStringLiteral("💬 Phản hồi của tôi"), TextSize::bodyLarge, QStringLiteral(THEME_INK), true));
    // An empty slot that renderDisputes() fills. It must exist before m_view is created, since the
    // view's callback writes into it.
    m_disputes = new QVBoxLayout;
    m_disputes->setSpacing(8);
    col->addLayout(m_disputes);
    col->addStretch(1);
    const QString recordId = r.id;
    // Watching inside the callback ties the view to this record's disputes, so it draws again when
    // they change. The callback uses the sheet's own pointer, which works because the sheet owns
    // the view and ends it with itself.
    m_view = std::make_unique<ProviderView>([this, recordId](Ref &ref) { renderDisputes(ref.watch(myDisputesProvider(recordId))); }, m_container);
}

// Defined here because destroying a unique_ptr needs the complete ProviderView type, which this
// source file includes. The screen's destructor further down stands here for the same reason.
PayslipDetailSheet::~PayslipDetailSheet() = default;

// Throws away the old content and builds the list again for the present state. Loading is asked
// first, so the spinner wins even if a value is at hand; what is neither loading nor has a value
// counts as failed and gets a retry.
void PayslipDetailSheet::renderDisputes(const AsyncValue<QJsonArray> &disputes) {
    clearLayout(m_disputes);
    if (disputes.isLoading()) {
        m_disputes->addWidget(payroll_ui::spinner(QStringLiteral("disputesLoading")));
    } else if (const QJsonArray *rows = disputes.valueOrNull()) {
        if (rows->isEmpty()) m_disputes->addWidget(greyBox(QStringLiteral("noDisputes"), QStringLiteral("📥 Chưa có khiếu nại nào")));
        for (const QJsonValue &d : *rows) m_disputes->addWidget(replyCard(d.toObject()));
    } else {
        // The retry holds just the container and the record's id. Invalidating makes the view call
        // this method again, which clears the very box whose button was clicked.
        ProviderContainer *c = &m_container;
        const QString id = m_entry.record.id;
        m_disputes->addWidget(retryBox(QStringLiteral("disputesError"), QStringLiteral("Lỗi tải phản hồi/khiếu nại"),
                                       [c, id] { c->invalidate(myDisputesProvider(id)); }));
    }
    // The list's height has changed, so the host lays the sheet out again. A draw can come before
    // the sheet has been handed to a host, because the view is created in the constructor, hence
    // the test for null.
    if (BottomSheetHost *h = host()) h->relayout();
}

// ---------------------------------------------------------------------------------------------

MyPayslipCard::MyPayslipCard(ProviderContainer &container, MyPayslipEntry entry, std::function<void()> onDisputeSent, QWidget *parent)
    : QFrame(parent), m_container(container), m_entry(std::move(entry)), m_onDisputeSent(std::move(onDisputeSent)) {
    // The card is drawn once from its entry; afterwards only the dispute slot and the confirm
    // button change. A change in the payslip itself reaches the page as a new card, made by the
    // screen's build().
    const PayrollRecordModel &r = m_entry.record;
    setObjectName(QStringLiteral("myPayslipCard"));
    setProperty("recordId", r.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#myPayslipCard { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 18px; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 12);
    col->setSpacing(10);
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("cardBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    // The band touches the card's top and side edges, as the column has no margin there. It
    // repeats the card's 18px radius at the upper corners, or its square corners would cover the
    // rounded ones.
    band->setStyleSheet(QStringLiteral("#cardBand { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 " THEME_INK ", stop:1 " THEME_PAYROLL_BAND_END ");"
                                       " border-top-left-radius: 18px; border-top-right-radius: 18px; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 10, 14, 10);
    auto *titles = new QVBoxLayout;
    QLabel *name = label(m_entry.periodName, TextSize::bodyLarge, QStringLiteral("white"), true);
    name->setObjectName(QStringLiteral("cardPeriod"));
    titles->addWidget(name);
    titles->addWidget(label(m_entry.fromDate + QStringLiteral(" → ") + m_entry.toDate, TextSize::small, QStringLiteral(THEME_ON_PRIMARY_MUTED)));
    bandRow->addLayout(titles, 1);
    const my_payslip::Tone chip = my_payslip::statusChip(r.paymentStatus);
    QLabel *status = label(QStringLiteral("● ") + chip.text, TextSize::small, chip.color, true);
    status->setObjectName(QStringLiteral("cardChip"));
    // The bare status word, without the dot that the visible text puts in front.
    status->setProperty("word", chip.text);
    status->setStyleSheet(status->styleSheet() + QStringLiteral(" background: %1; border: 1px solid %2; border-radius: 10px; padding: 2px 8px;")
                                                     .arg(cssRgbaByte(QColor(chip.color), 51), cssRgbaByte(QColor(chip.color), 153)));
    bandRow->addWidget(status);
    col->addWidget(band);
    auto *stats = new QHBoxLayout;
    stats->setContentsMargins(12, 0, 12, 0);
    const auto stat = [&](const QString &glyph, const QString &caption, const QString &value, const QString &color, const QString &objectName) {
        auto *box = new QVBoxLayout;
        QLabel *v = label(glyph + QStringLiteral(" ") + value, TextSize::body, color, true);
        v->setObjectName(objectName);
        v->setAlignment(Qt::AlignCenter);
        box->addWidget(v);
        QLabel *c = label(caption, TextSize::caption, QStringLiteral(THEME_TEXT_MUTED));
        c->setAlignment(Qt::AlignCenter);
        box->addWidget(c);
        stats->addLayout(box, 1);
    };
    stat(QStringLiteral("🕒"), QStringLiteral("Tổng giờ"), hours(r.totalHours()), QStringLiteral(THEME_INFO), QStringLiteral("statHours"));
    stat(QStringLiteral("📈"), QStringLiteral("Tăng ca"), hours(r.overtimeHours()), QStringLiteral(THEME_OVERTIME_ACCENT), QStringLiteral("statOvertime"));
    stat(QStringLiteral("📅"), QStringLiteral("Nghỉ"), QString::number(r.absentDays) + QStringLiteral("ngày"), QStringLiteral(THEME_ERROR),
         QStringLiteral("statAbsent"));
    stat(QStringLiteral("⏰"), QStringLiteral("Muộn"), QString::number(r.lateCount) + QStringLiteral("lần"), QStringLiteral(THEME_WARNING_BRIGHT), QStringLiteral("statLate"));
    col->addLayout(stats);
    auto *netRow = new QHBoxLayout;
    netRow->setContentsMargins(14, 0, 14, 0);
    netRow->addWidget(label(QStringLiteral("Thực lĩnh"), TextSize::body, QStringLiteral(THEME_ON_SURFACE), true), 1);
    QLabel *net = label(fmtM(r.netPay), TextSize::headlineSmall, QStringLiteral(THEME_WARNING_BRIGHT), true);
    net->setObjectName(QStringLiteral("cardNet"));
    netRow->addWidget(net);
    col->addLayout(netRow);
    // The payment box and m_confirm exist only in this state, when the store has reported a
    // payment and the member has yet to confirm it. In the other states there is no button, which
    // setBusy() allows for.
    if (r.paymentStatus == QLatin1String("pending_staff_confirm")) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("paymentBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#paymentBox { background: " THEME_PENDING_TINT "; border: 1px solid " THEME_PAYROLL_PAYMENT_BORDER "; border-radius: 12px; }"));
        auto *bc = new QVBoxLayout(box);
        bc->setContentsMargins(12, 10, 12, 10);
        QLabel *line = label(QStringLiteral("💳 ") + my_payslip::paymentLine(r), TextSize::label, QStringLiteral(THEME_PAYROLL_PAYMENT_TEXT), true);
        line->setObjectName(QStringLiteral("paymentLine"));
        line->setWordWrap(true);
        bc->addWidget(line);
        m_confirm = new QPushButton(QStringLiteral("✅ XÁC NHẬN ĐÃ NHẬN ĐỦ LƯƠNG"));
        m_confirm->setObjectName(QStringLiteral("confirmPaid"));
        m_confirm->setCursor(Qt::PointingHandCursor);
        m_confirm->setMinimumHeight(44);
        m_confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px; font-weight: 700;"
                                                " " THEME_FONT(BODY) " } QPushButton:disabled { background: " THEME_PAYROLL_CONFIRM_DISABLED "; }")
                                     .arg(QStringLiteral(THEME_POSITIVE)));
        connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
        bc->addWidget(m_confirm);
        // The card's column has no side margins because of the band, so this row supplies the 12px
        // for the box. The dispute slot below sets the same margins itself.
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(12, 0, 12, 0);
        wrap->addWidget(box);
        col->addLayout(wrap);
    }
    m_disputeSlot = new QVBoxLayout;
    m_disputeSlot->setContentsMargins(12, 0, 12, 0);
    col->addLayout(m_disputeSlot);
    const QString recordId = r.id;
    // Created last, since its callback goes straight to m_disputeSlot. The detail sheet watches
    // the same provider with the same id, so card and sheet draw from one result.
    m_view = std::make_unique<ProviderView>([this, recordId](Ref &ref) { renderDisputes(ref.watch(myDisputesProvider(recordId))); }, m_container);
}

// A confirm() still waiting for its answer holds a share of this flag. It reads the flag before it
// uses the card or the container again, and stops once the card is gone.
MyPayslipCard::~MyPayslipCard() { *m_alive = false; }

// Null unless renderDisputes() last ended in the button: there is none while the disputes load,
// after a failed load, during an open dispute, or for a record that is paid or awaits
// confirmation.
QPushButton *MyPayslipCard::disputeButton() const { return findChild<QPushButton *>(QStringLiteral("disputeOpen")); }
// Finds the text of the loading strip or of the waiting notice, which share this name. Null when
// the slot is empty or holds the button or the retry box.
QLabel *MyPayslipCard::disputeState() const { return findChild<QLabel *>(QStringLiteral("disputeState")); }

void MyPayslipCard::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void MyPayslipCard::mouseReleaseEvent(QMouseEvent *event) {
    // A tap needs the left button pressed and released on the card. Pressing, dragging off the
    // card and letting go there opens nothing. The card's buttons accept their own mouse events,
    // so a click on them does not get here, while clicks on its labels do.
    const bool tapped = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
    if (!tapped) return;
    auto *sheet = new PayslipDetailSheet(m_container, m_entry);
    BottomSheetHost::open(this, sheet);
}

// Leaves the slot in one of five states: empty, loading, failed, waiting for an answer, or
// offering the dispute button. Clearing comes first so that an early return cannot leave an older
// state on view.
void MyPayslipCard::renderDisputes(const AsyncValue<QJsonArray> &disputes) {
    clearLayout(m_disputeSlot);
    const QString status = m_entry.record.paymentStatus;
    // A record that is paid or awaits the member's confirmation gets no dispute controls on its
    // card. Earlier disputes can still be read in the detail sheet, which lists them whatever the
    // payment status.
    if (status == QLatin1String("paid") || status == QLatin1String("pending_staff_confirm")) return;
    if (disputes.isLoading()) {
        auto *strip = new QFrame;
        strip->setObjectName(QStringLiteral("disputeLoading"));
        strip->setStyleSheet(QStringLiteral("QFrame#disputeLoading { background: " THEME_DISABLED_ON_FILL "; border-radius: 10px; }"));
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(new ClockSpinner(14, Palette::textMuted, strip, 2), 0, Qt::AlignVCenter);
        QLabel *l = label(QStringLiteral("Đang kiểm tra phản hồi..."), TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        l->setObjectName(QStringLiteral("disputeState"));
        row->addWidget(l, 1);
        m_disputeSlot->addWidget(strip);
        return;
    }
    const QJsonArray *rows = disputes.valueOrNull();
    if (!rows) {
        ProviderContainer *c = &m_container;
        const QString id = m_entry.record.id;
        m_disputeSlot->addWidget(retryBox(QStringLiteral("cardDisputesError"), QStringLiteral("Lỗi tải phản hồi/khiếu nại"),
                                          [c, id] { c->invalidate(myDisputesProvider(id)); }));
        return;
    }
    bool open = false;
    // One row with the status "open" is enough to hold back a new dispute. Rows "resolved" and
    // "open" give the waiting notice; "resolved" and "dismissed" give the button, worded as a new
    // complaint because earlier ones exist.
    for (const QJsonValue &d : *rows) open = open || d.toObject().value(QStringLiteral("status")).toString() == QLatin1String("open");
    if (open) {
        QLabel *l = label(QStringLiteral("🕒 Đang chờ quản lý phản hồi"), TextSize::label, QStringLiteral(THEME_WARNING), true);
        l->setObjectName(QStringLiteral("disputeState"));
        l->setStyleSheet(l->styleSheet() + QStringLiteral(" background: " THEME_SECONDARY_TINT "; border-radius: 10px; padding: 10px;"));
        m_disputeSlot->addWidget(l);
        return;
    }
    auto *b = new QPushButton(QStringLiteral("🚩 ") + (rows->isEmpty() ? QStringLiteral("Phản hồi / Khiếu nại") : QStringLiteral("Gửi khiếu nại mới")));
    b->setObjectName(QStringLiteral("disputeOpen"));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1.5px solid %1; border-radius: 10px; font-weight: 700;"
                                    " " THEME_FONT(BODY) " }")
                         .arg(QStringLiteral(THEME_DANGER)));
    // The record and the callback are copied into the sheet, so a redraw of the page that replaces
    // this card does not disturb a dispute being written.
    connect(b, &QPushButton::clicked, this, [this] { DisputeSheet::open(this, m_container, m_entry.record, m_onDisputeSent); });
    m_disputeSlot->addWidget(b);
}

// The flag is set before the test for the button, so confirm() is locked out on a card without one
// as well.
void MyPayslipCard::setBusy(bool busy) {
    m_busy = busy;
    if (!m_confirm) return;
    m_confirm->setEnabled(!busy);
    // The spinner is taken off before the text changes and put on after it, the same order that
    // submit() keeps.
    ButtonSpinner::setBusy(m_confirm, false);
    m_confirm->setText(busy ? QStringLiteral("ĐANG XỬ LÝ...") : QStringLiteral("✅ XÁC NHẬN ĐÃ NHẬN ĐỦ LƯƠNG"));
    ButtonSpinner::setBusy(m_confirm, busy, Palette::white, 16, ButtonSpinner::Place::Icon);
}

void MyPayslipCard::confirm() {
    // A second click while the first request runs is dropped, so one confirmation is sent and not
    // two.
    if (m_busy) return;
    setBusy(true);
    const std::optional<SessionData> &session = m_container.read(sessionProvider);
    const QString storeId = session ? session->storeId.value_or(QString()) : QString();
    // As in submit(), the lambda gets its data as parameters because its captures would not last.
    // The container goes in as a bare pointer, which does nothing to keep it alive; the shared
    // flag passed beside it says whether it may still be used after the wait.
    detach(
        [](QPointer<MyPayslipCard> self, std::shared_ptr<bool> alive, ProviderContainer *c, QString storeId, QString recordId,
           QString staffName) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            // A QCoro task runs at once up to its first wait, so the card surely exists here. The
            // messages are anchored to its window because the reload below replaces the cards, and
            // one tied to this card would go with it.
            QWidget *window = self->window();
            QPointer<QWidget> anchor(window);
            std::exception_ptr failure;
            try {
                const TinhLuongRepository repository(appServices(*c).client(), storeId);
                co_await repository.confirmStaffPaid(recordId, staffName);
            } catch (...) {
                // The exception is kept rather than reported here, since the button and the list
                // have to be updated in both cases and the message comes last.
                failure = std::current_exception();
            }
            // This must be the first step after the wait: it needs neither the card nor the
            // container, both of which may be gone by now.
            if (!*alive) co_return;
            if (!guard) co_return;
            // Comes before the invalidation, which may have this card replaced; from there on the
            // run does not touch the card again.
            self->setBusy(false);
            // Done after a failure too. If the change was stored and just the answer got lost, the
            // reload shows the confirmed state instead of offering the button again.
            c->invalidate(myPayslipsProvider);
            if (!anchor) co_return;
            if (failure) SnackBar::show(anchor, QStringLiteral("❌ ") + TinhLuongRepository::friendlyError(failure), SnackBar::Kind::Error);
            else SnackBar::show(anchor, QStringLiteral("✅ Đã xác nhận thành công"));
        }(this, m_alive, &m_container, storeId, m_entry.record.id, m_entry.record.staffName),
        QStringLiteral("payslip confirm"));
}

// ---------------------------------------------------------------------------------------------

MyPayslipScreen::MyPayslipScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    // Lays out the bar and two empty slots, one above the other in the scrolling column, and then
    // creates a view for each. The slots have to exist first, because the views' callbacks fill
    // them.
    setObjectName(QStringLiteral("MyPayslipScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MyPayslipScreen { background: " THEME_ACCENT_TINT "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new payroll_ui::PageBar(QStringLiteral("Lương của tôi"), QString(), false);
    bar->setStyleSheet(QStringLiteral("#payrollPageBar { background: %1; }").arg(QStringLiteral(THEME_INK)));
    m_refresh = payroll_ui::refreshButton(QStringLiteral("myPayslipRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    bar->addTrailing(m_refresh);
    outer->addWidget(bar);
    // The scrolling body gets the same refresh() as the button in the bar, so both ways reload the
    // same data.
    const payroll_ui::ScrollBody page = payroll_ui::scrollBody(outer, QStringLiteral("myPayslip"), QStringLiteral(THEME_ACCENT_TINT), [this] { refresh(); });
    m_scroll = page.scroll;
    m_monthSlot = new QVBoxLayout;
    m_monthSlot->setSpacing(12);
    page.column->addLayout(m_monthSlot);
    m_payslips = new QVBoxLayout;
    m_payslips->setSpacing(12);
    page.column->addLayout(m_payslips);
    page.column->addStretch(1);
    // The month and the payslips load and redraw apart, so cards are not rebuilt for the month.
    m_monthView = std::make_unique<ProviderView>([this](Ref &ref) { buildMonth(ref); }, m_container);
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

MyPayslipScreen::~MyPayslipScreen() = default;

// Marks the payslips and the month as stale, and the two views redraw them. The disputes are not
// invalidated here; that happens through a retry or after a dispute has been sent.
void MyPayslipScreen::refresh() {
    m_container.invalidate(myPayslipsProvider);
    m_container.invalidate(staffRealtimeMonthlyEarningsProvider);
}

// Fills the month's slot for five cases: loading, failed, nothing to estimate, an estimate without
// shifts, and an estimate with shifts. In each case it adds one widget for the earnings and one
// for the shifts, under the same two names, so earningsCard() and shiftList() do not depend on the
// state.
void MyPayslipScreen::buildMonth(Ref &ref) {
    const AsyncValue<std::optional<RealtimeMonthlyEarnings>> &month = ref.watch(staffRealtimeMonthlyEarningsProvider);
    ProviderContainer *c = &m_container;
    const auto retryMonth = [c] { c->invalidate(staffRealtimeMonthlyEarningsProvider); };

    clearLayout(m_monthSlot);
    // There are two levels here. A null pointer means the provider has no value, which counts as a
    // failure once loading is over; a pointer to an empty optional means the load went well but
    // there is nothing to estimate. The figures may be read only after both tests, hence the
    // double dereference below.
    const std::optional<RealtimeMonthlyEarnings> *figures = month.valueOrNull();
    if (month.isLoading()) {
        // A white box 120 high with the spinner in its middle.
        auto *w = new QFrame;
        w->setObjectName(QStringLiteral("earningsCard"));
        w->setAttribute(Qt::WA_StyledBackground);
        w->setStyleSheet(QStringLiteral("#earningsCard { background: white; border-radius: 16px; }"));
        w->setMinimumHeight(120);
        auto *centre = new QVBoxLayout(w);
        centre->addWidget(new ClockSpinner(32, Palette::primary, nullptr, 3), 0, Qt::AlignCenter);
        m_monthSlot->addWidget(w);
        m_monthSlot->addWidget(payroll_ui::spinner(QStringLiteral("shiftList")));
    } else if (!figures) {
        // Both boxes come from the one provider, so either retry reloads the two parts together.
        m_monthSlot->addWidget(retryBox(QStringLiteral("earningsCard"), QStringLiteral("Lỗi tải lương dự kiến"), retryMonth));
        m_monthSlot->addWidget(retryBox(QStringLiteral("shiftList"), QStringLiteral("Lỗi tải ca làm việc"), retryMonth));
    } else if (!figures->has_value()) {
        m_monthSlot->addWidget(greyBox(QStringLiteral("earningsCard"), QStringLiteral("Chưa có dữ liệu lương dự kiến"), 120));
        m_monthSlot->addWidget(greyBox(QStringLiteral("shiftList"), QStringLiteral("Chưa có ca làm việc nào hoàn thành trong tháng này")));
    } else {
        const RealtimeMonthlyEarnings &m = **figures;
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("earningsCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#earningsCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_PAYROLL_EARNINGS_START ", stop:1 " THEME_CHECKOUT_INDIGO ");"
                                           " border-radius: 20px; }"));
        softShadow(card, Palette::translucent(Palette::checkoutIndigo, 70));
        auto *cc = new QVBoxLayout(card);
        cc->setContentsMargins(18, 16, 18, 16);
        cc->setSpacing(6);
        auto *top = new QHBoxLayout;
        // The month in the pill is taken from the clock at the time of drawing, not from the
        // figures.
        const QDate today = Clock::nowLocal().date();
        QLabel *pill = label(QStringLiteral("TÍNH THEO THỜI GIAN THỰC • THÁNG ") + QString::number(today.month()) + QLatin1Char('/') +
                                 QString::number(today.year()),
                             TextSize::tiny, QStringLiteral(THEME_ON_INK_MUTED), true);
        pill->setObjectName(QStringLiteral("earningsMonth"));
        pill->setStyleSheet(pill->styleSheet() + QStringLiteral(" background: " THEME_ALPHA(THEME_WHITE, 30) "; border-radius: 9px; padding: 3px 8px;"));
        top->addWidget(pill);
        top->addStretch(1);
        QLabel *count = label(QString::number(m.shiftCount) + QStringLiteral(" ca hoàn thành"), TextSize::small, QStringLiteral(THEME_PAYROLL_EARNINGS_TEXT), true);
        count->setObjectName(QStringLiteral("earningsShifts"));
        top->addWidget(count);
        cc->addLayout(top);
        cc->addWidget(label(QStringLiteral("LƯƠNG DỰ KIẾN NHẬN ĐƯỢC"), TextSize::caption, QStringLiteral(THEME_PAYROLL_EARNINGS_CAPTION), true));
        auto *netRow = new QHBoxLayout;
        QLabel *net = label(fmtM(m.totalNet), TextSize::display, QStringLiteral(THEME_PAYROLL_EARNINGS_NET), true);
        net->setObjectName(QStringLiteral("earningsNet"));
        netRow->addWidget(net);
        QLabel *note = label(QStringLiteral("(tự động cộng dồn ca)"), TextSize::caption, QStringLiteral(THEME_PAYROLL_EARNINGS_CAPTION));
        note->setStyleSheet(note->styleSheet() + QStringLiteral(" font-style: italic;"));
        netRow->addWidget(note, 0, Qt::AlignBottom);
        netRow->addStretch(1);
        cc->addLayout(netRow);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 40) ";"));
        cc->addWidget(divider);
        auto *subs = new QHBoxLayout;
        // Adds one of three columns of equal width. The value gets the given object name and the
        // icon the same name plus "Icon".
        const auto sub = [&](const QString &glyph, const QString &color, const QString &caption, const QString &value, const QString &name) {
            auto *box = new QVBoxLayout;
            auto *head = new QHBoxLayout;  // the icon in the item's colour, then a small pale caption
            head->setSpacing(4);
            QLabel *icon = label(glyph, TextSize::caption, color, true);
            icon->setObjectName(name + QStringLiteral("Icon"));
            head->addWidget(icon);
            head->addWidget(label(caption, TextSize::tiny, QStringLiteral(THEME_ON_INK_MUTED)));
            head->addStretch(1);
            box->addLayout(head);
            QLabel *v = label(value, TextSize::bodyLarge, color, true);
            v->setObjectName(name);
            box->addWidget(v);
            subs->addLayout(box, 1);
        };
        sub(QStringLiteral("🕒"), QStringLiteral(THEME_PAYROLL_EARNINGS_HOURS), QStringLiteral("TỔNG GIỜ"), hours(m.totalHours()), QStringLiteral("earningsHours"));
        sub(QStringLiteral("★"), QStringLiteral(THEME_PAYROLL_EARNINGS_OVERTIME), QStringLiteral("THƯỞNG OT"), QStringLiteral("+") + fmtM(m.totalOvertimePay),
            QStringLiteral("earningsOt"));
        // The penalty is treated as a positive amount and its sign is written in front, so a month
        // without one shows a minus before the zero.
        sub(QStringLiteral("−"), QStringLiteral(THEME_DANGER_BORDER), QStringLiteral("KHẤU TRỪ"), QStringLiteral("-") + fmtM(m.totalPenalty),
            QStringLiteral("earningsPenalty"));
        cc->addLayout(subs);
        m_monthSlot->addWidget(card);
        // An estimate can exist without any shifts. The card above is then drawn as usual, and the
        // list gives way to the same notice as when there is no estimate.
        if (m.shifts.isEmpty()) {
            m_monthSlot->addWidget(greyBox(QStringLiteral("shiftList"), QStringLiteral("Chưa có ca làm việc nào hoàn thành trong tháng này")));
        } else {
            auto *list = new QFrame;
            list->setObjectName(QStringLiteral("shiftList"));
            list->setAttribute(Qt::WA_StyledBackground);
            list->setStyleSheet(QStringLiteral("#shiftList { background: white; border-radius: 16px; }"));
            softShadow(list, Palette::translucent(Palette::shade, 18));
            auto *lc = new QVBoxLayout(list);
            lc->setContentsMargins(0, 12, 0, 8);
            lc->setSpacing(0);
            auto *head = new QHBoxLayout;
            head->setContentsMargins(16, 0, 16, 8);
            head->addWidget(label(QStringLiteral("LỊCH SỬ LÀM VIỆC & THU NHẬP CA"), TextSize::small, QStringLiteral(THEME_INK), true), 1);
            QLabel *n = label(QString::number(m.shifts.size()) + QStringLiteral(" ca"), TextSize::caption, QStringLiteral(THEME_INK), true);
            n->setStyleSheet(n->styleSheet() + QStringLiteral(" background: " THEME_ON_PRIMARY_SUBTLE "; border-radius: 8px; padding: 2px 8px;"));
            head->addWidget(n);
            lc->addLayout(head);
            for (qsizetype i = 0; i < m.shifts.size(); ++i) {
                const ShiftRecord &s = m.shifts.at(i);
                // A rule goes in front of each row, so the first one also parts the list from its
                // heading and none follows the last row.
                auto *divider2 = new QFrame;
                divider2->setFrameShape(QFrame::HLine);
                divider2->setStyleSheet(QStringLiteral("color: " THEME_PAYROLL_LIST_RULE "; margin: 0 16px;"));
                lc->addWidget(divider2);
                // Worked out for display from the shift alone, with no salary configuration
                // passed. The totals in the card above come from the provider's figures and are
                // not added up from these rows.
                const SingleShiftEarnings pay = shiftpay::calculateSingleShiftEarnings(s, std::nullopt);
                auto *row = new QWidget;
                row->setObjectName(QStringLiteral("shiftRow"));
                auto *rc = new QVBoxLayout(row);
                rc->setContentsMargins(16, 8, 16, 8);
                rc->setSpacing(2);
                auto *first = new QHBoxLayout;
                // The day and both times are shown in the device's time zone. A shift is filed
                // under the day it began: one from 22:00 on the 5th to 06:00 on the 6th carries
                // the 5th.
                const QDateTime in = s.clockIn.toLocalTime();
                QLabel *day = label(in.toString(QStringLiteral("dd/MM")), TextSize::caption, QStringLiteral(THEME_INK), true);
                day->setStyleSheet(day->styleSheet() + QStringLiteral(" background: " THEME_ON_PRIMARY_SUBTLE "; border-radius: 6px; padding: 2px 6px;"));
                first->addWidget(day);
                // A shift without a clock-out shows "--:--" for its end. The hours in brackets
                // come from the pay calculation and not from the difference of the two times
                // shown.
                QLabel *times = label(in.toString(QStringLiteral("HH:mm")) + QStringLiteral(" → ") +
                                          (s.clockOut ? s.clockOut->toLocalTime().toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--")) +
                                          QStringLiteral(" (") + hours(pay.hours()) + QStringLiteral(")"),
                                      TextSize::label, QStringLiteral(THEME_ON_SURFACE));
                times->setObjectName(QStringLiteral("shiftTimes"));
                first->addWidget(times, 1);
                QLabel *amount = label(fmtM(pay.netPay), TextSize::body, QStringLiteral(THEME_POSITIVE), true);
                amount->setObjectName(QStringLiteral("shiftPay"));
                first->addWidget(amount);
                rc->addLayout(first);
                // Notes and warnings each get a line of their own under the shift, notes in the
                // positive colour and warnings in the danger one. A shift with neither keeps to
                // its single line.
                for (const QString &line : pay.notes) {
                    QLabel *l = label(line, TextSize::caption, QStringLiteral(THEME_POSITIVE));
                    l->setObjectName(QStringLiteral("shiftNote"));
                    l->setWordWrap(true);
                    rc->addWidget(l);
                }
                for (const QString &line : pay.warnings) {
                    QLabel *l = label(line, TextSize::caption, QStringLiteral(THEME_DANGER));
                    l->setObjectName(QStringLiteral("shiftWarning"));
                    l->setWordWrap(true);
                    rc->addWidget(l);
                }
                lc->addWidget(row);
            }
            m_monthSlot->addWidget(list);
        }
    }
}

void MyPayslipScreen::build(Ref &ref) {
    const AsyncValue<QList<MyPayslipEntry>> &payslips = ref.watch(myPayslipsProvider);
    ProviderContainer *c = &m_container;
    // This also removes the cards of the previous draw, among them one whose confirmation may
    // still be on the way; the flag set in the card's destructor is there for that case.
    clearLayout(m_payslips);
    if (payslips.isLoading()) {
        m_payslips->addWidget(payroll_ui::spinner(QStringLiteral("payslipsLoading")));
        return;
    }
    const QList<MyPayslipEntry> *list = payslips.valueOrNull();
    if (!list) {
        m_payslips->addWidget(retryBox(QStringLiteral("payslipsError"), QStringLiteral("Lỗi tải phiếu lương"), [c] { c->invalidate(myPayslipsProvider); }));
        return;
    }
    if (list->isEmpty()) {
        QLabel *empty = label(QStringLiteral("Chưa có kỳ lương nào sẵn sàng"), TextSize::body, QStringLiteral(THEME_TEXT_MUTED));
        empty->setObjectName(QStringLiteral("payslipsEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_payslips->addWidget(empty);
        return;
    }
    for (const MyPayslipEntry &e : *list) {
        const QString id = e.record.id;
        // The callback may run from a dispute sheet after this card has been replaced, so it
        // captures the container and the id but neither the card nor the screen. Reloading the
        // disputes turns the button into the waiting notice.
        m_payslips->addWidget(new MyPayslipCard(m_container, e, [c, id] {
            c->invalidate(myPayslipsProvider);
            c->invalidate(myDisputesProvider(id));
        }));
    }
}

// Reads the cards from the layout instead of keeping a second list. The cast leaves out the
// spinner, the empty text and the retry box, so the result is empty in those states. The pointers
// hold until the next build().
QList<MyPayslipCard *> MyPayslipScreen::cards() const {
    QList<MyPayslipCard *> out;
    for (int i = 0; i < m_payslips->count(); ++i)
        if (auto *card = qobject_cast<MyPayslipCard *>(m_payslips->itemAt(i)->widget())) out << card;
    return out;
}

// Null when no card has this record, which includes the time while the payslips load.
MyPayslipCard *MyPayslipScreen::card(const QString &recordId) const {
    for (MyPayslipCard *c : cards())
        if (c->entry().record.id == recordId) return c;
    return nullptr;
}

// The text for an empty list is itself a label in the slot, while the failure text lies inside a
// retry box. So each entry is tried first as a label and then searched for the named one.
QLabel *MyPayslipScreen::payslipsText() const {
    for (int i = 0; i < m_payslips->count(); ++i) {
        QWidget *w = m_payslips->itemAt(i)->widget();
        if (auto *l = qobject_cast<QLabel *>(w)) return l;
        if (w)
            if (auto *l = w->findChild<QLabel *>(QStringLiteral("retryText"))) return l;
    }
    return nullptr;
}

namespace {
// Looks at the widgets directly in the slot and not at their children; entries of the layout that
// are not widgets are passed over. Null when nothing there has the name.
QWidget *namedIn(QVBoxLayout *slot, const QString &name) {
    for (int i = 0; i < slot->count(); ++i)
        if (QWidget *w = slot->itemAt(i)->widget(); w && w->objectName() == name) return w;
    return nullptr;
}
}  // namespace

// Returned as a plain QWidget because what carries the name differs by state: the coloured card,
// the loading frame, a retry box or a notice. A pointer kept past the next buildMonth() would
// refer to a widget that has been cleared away.
QWidget *MyPayslipScreen::earningsCard() const { return namedIn(m_monthSlot, QStringLiteral("earningsCard")); }
QWidget *MyPayslipScreen::shiftList() const { return namedIn(m_monthSlot, QStringLiteral("shiftList")); }
