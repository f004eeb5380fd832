/*
 * Presents a payroll report for one day, week or month and lets a user with the approval right
 * decide on single shifts of a staff member. Navigation changes the selected mode or its position
 * and ends in rebuild(), which makes a new ProviderView; its build() watches the permissions and,
 * if granted, the report for currentParam(), and render() then refills the page. A click on a
 * staff card opens the audit sheet on its own copy of that member's summary. The sheet writes a
 * decision through StaffService, patches its copy, and calls back so that the reports are
 * invalidated and loaded again. The period label is an animated widget driven by the shared Clock,
 * and its entries hold the whole state of a change of text.
 */
#include "modules/tinhluong/screens/payroll_report_screen.h"

#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QDebug>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "platform/haptics.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/fade_switch.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using payroll_ui::label;

using namespace std::chrono_literals;

namespace {

// Without this right build() does not watch the report and render() shows the permission gate in
// place of the page.
const QString kViewAll = QStringLiteral("tinhluong.view_all");
const QString kDark = QStringLiteral(THEME_PRIMARY);
const QString kPayGreen = QStringLiteral(THEME_SUCCESS);
const QString kErrorText = QStringLiteral("Không thể tải báo cáo. Vui lòng thử lại.");

QString hoursOf(qint64 minutes) { return shiftpay::hoursText(minutes); }

// Hands back two things: the scroll area as the result and the layout of its body through the
// reference, whose old value is overwritten. The body is named after the area plus "Body", so
// "auditScroll" gives "auditScrollBody"; the audit sheet relies on that name to restyle it.
QScrollArea *scrolled(QVBoxLayout *&column, const QString &name) {
    auto *area = new QScrollArea;
    area->setObjectName(name);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(name + QStringLiteral("Body"));
    // The "#name" selector keeps the background on the body; a rule without it would reach the
    // children as well.
    body->setStyleSheet(QStringLiteral("#%1 { background: " THEME_SURFACE "; }").arg(body->objectName()));
    column = new QVBoxLayout(body);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(10);
    area->setWidget(body);
    return area;
}

// The name serves three times: as the card's object name, as its style selector and as the stem of
// its parts, so "statPay" gives "statPayIcon" and "statPayValue". It has to differ from card to
// card.
QWidget *statCard(const QString &icon, const QString &accent, const QString &title, const QString &value, const QString &subtitle,
                  const QString &name) {
    auto *card = new QFrame;
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 14px; }").arg(name));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    QLabel *glyph = label(icon, TextSize::headlineSmall, accent);
    glyph->setObjectName(name + QStringLiteral("Icon"));
    glyph->setFixedSize(46, 46);
    glyph->setAlignment(Qt::AlignCenter);
    const QColor tint(accent);  // the colour at 10 % behind the icon in the colour
    // setStyleSheet() replaces whatever style the label came with, so the colour and the font are
    // given again beside the tint.
    glyph->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 12px; " THEME_FONT(HEADLINE_SMALL))
                             .arg(cssRgba(tint, 0.10))
                             .arg(accent));
    row->addWidget(glyph);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(label(title, TextSize::label, QStringLiteral(THEME_TEXT_MUTED), true));
    QLabel *v = label(value, TextSize::headlineSmall, payroll_ui::kNavy, true);
    v->setObjectName(name + QStringLiteral("Value"));
    col->addWidget(v);
    col->addWidget(label(subtitle, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
    row->addLayout(col, 1);
    return card;
}

// Positions count from 1: the first three have their own fill, and 4 and above share the neutral
// one. The text ends in a semicolon because renderData() appends the radius and font to it.
QString badgeStyle(int position) {
    if (position == 1) return QStringLiteral("background: " THEME_PAYROLL_RANK_GOLD "; color: white;");
    if (position == 2) return QStringLiteral("background: " THEME_PAYROLL_RANK_SILVER "; color: white;");
    if (position == 3) return QStringLiteral("background: " THEME_CAUTION_DARK "; color: white;");
    return QStringLiteral("background: " THEME_SLATE_FILL "; color: " THEME_PAYROLL_RANK_TEXT ";");
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Tested twice: when the sheet is built, to offer the buttons, and again in runDecision() after
// the dialog, just before the write.
const QString kApprovePayroll = QStringLiteral("tinhluong.approve_payroll");
const QString kBlue = QStringLiteral(THEME_INFO);
// The decision is recorded under this name, whoever is signed in.
const QString kApproverName = QStringLiteral("Quản Lý");
constexpr int kSideBySideWidth = 360;

// An outlined decision button, 44 px high; while a decision is written a small spinner takes the
// icon's place and the button is disabled.
class AuditButton : public QPushButton {
public:
    // Icon, spinner and caption are child widgets in a layout, so the button's own text() stays
    // empty and the caption is found as "auditActionText". The busy state is fixed at
    // construction; showing another state takes a new button, which the sheet's render() makes.
    AuditButton(const QString &text, const QString &icon, const QString &colour, const QString &name, bool busy) {
        setObjectName(name);
        setFixedHeight(44);
        setMinimumWidth(0);
        // The horizontal size hint is ignored, so a long caption does not force the row wider and
        // two buttons can share the width by their stretch alone.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // The inner height is 42 because the border adds 1 px above and below: 42 + 2 = 44, the
        // fixed height set above.
        setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 10px; padding: 0;"
                                     " min-height: 42px; max-height: 42px; }"
                                     " QPushButton:pressed { background: " THEME_FILL_WARM "; } QPushButton:disabled { border-color: " THEME_FIELD_BORDER_SEARCH "; }")
                          .arg(colour));
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(10, 0, 10, 0);
        line->setSpacing(8);
        line->addStretch(1);
        auto *glyph = new QLabel;
        glyph->setObjectName(QStringLiteral("auditActionIcon"));
        setIconPixmap(glyph, icon, QColor(colour), 18);
        glyph->setVisible(!busy);
        line->addWidget(glyph);
        if (busy) {
            auto *spin = new ClockSpinner(16, QColor(colour), nullptr, 2);
            spin->setObjectName(QStringLiteral("auditActionSpinner"));
            line->addWidget(spin);
        }
        QLabel *caption = label(text, TextSize::label, busy ? QStringLiteral(THEME_BUSY_TEXT) : colour, true);
        caption->setObjectName(QStringLiteral("auditActionText"));
        line->addWidget(caption);
        line->addStretch(1);
        // The children would otherwise take the mouse presses meant for the button. This has to
        // come after the widgets were added, since findChildren() sees only those already parented
        // here.
        for (QWidget *w : findChildren<QWidget *>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        setEnabled(!busy);
    }
};

// Two buttons side by side from 360 px of width, stacked below it.
class AuditActions : public QWidget {
public:
    // Each button gets stretch 1, so in a row they have equal widths. The column is only the
    // starting direction; the first resize picks the real one.
    explicit AuditActions(const QList<QPushButton *> &buttons) {
        setObjectName(QStringLiteral("auditActions"));
        m_box = new QBoxLayout(QBoxLayout::TopToBottom, this);
        m_box->setContentsMargins(0, 4, 0, 0);
        m_box->setSpacing(8);
        for (QPushButton *b : buttons) m_box->addWidget(b, 1);
    }

protected:
    // The direction follows the width actually given: 360 goes side by side, 359 stacks. It is set
    // only when it differs, which spares a needless new layout pass on each resize.
    void resizeEvent(QResizeEvent *event) override {
        const auto direction = event->size().width() >= kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (m_box->direction() != direction) m_box->setDirection(direction);
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout *m_box;
};

// The texts and colour that tell the two decisions apart. The note is what the dialog's field
// starts with; success and failure are the messages shown after the write.
struct DecisionTexts {
    QString dialogName;
    QString title;
    QString question;
    QString note;
    QString colour;
    QString success;
    QString failure;
};

// The colours match the buttons that lead here: green for overtime, blue for a forgotten
// clock-out.
DecisionTexts textsOf(bool overtime) {
    if (overtime)
        return {QStringLiteral("approveOtDialog"),
                QStringLiteral("Xác nhận tăng ca (OT)"),
                QStringLiteral("Xác nhận duyệt giờ tăng ca OT cho nhân viên này? Giờ OT sẽ được tính vào tổng thời gian làm việc."),
                QStringLiteral("Xác nhận OT theo yêu cầu"),
                kPayGreen,
                QStringLiteral("✅ Đã xác nhận OT thành công"),
                QStringLiteral("❌ Không thể xác nhận OT. Vui lòng thử lại.")};
    return {QStringLiteral("overrideShiftDialog"),
            QStringLiteral("Xác nhận ca quên chốt"),
            QStringLiteral("Bạn xác nhận thời gian làm việc thực tế cho ca quên chốt này chứ?"),
            QStringLiteral("Xác nhận ca quên chốt"),
            kBlue,
            QStringLiteral("✅ Đã xác nhận ca quên chốt thành công"),
            QStringLiteral("❌ Không thể xác nhận ca quên chốt. Vui lòng thử lại.")};
}

// The note as typed after "Xác nhận"; none after "Hủy" or a dismissal.
QCoro::Task<std::optional<QString>> askNote(QPointer<QWidget> anchor, DecisionTexts texts) {
    // The arguments are held by value in the coroutine, but the widget behind the anchor can still
    // be destroyed by others, hence the QPointer and this test.
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(texts.title);
    panel->setObjectName(texts.dialogName);
    QLabel *question = panel->addParagraph(texts.question);
    question->setObjectName(QStringLiteral("decisionQuestion"));
    auto *field = new LabeledTextField(QStringLiteral("Ghi chú"), QString(), QString(), LabeledTextField::Tone::Light);
    field->setObjectName(QStringLiteral("decisionNote"));
    // The field starts filled, so the usual reason can be confirmed unchanged.
    field->setText(texts.note);
    panel->body()->addWidget(field);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    cancel->setObjectName(QStringLiteral("decisionCancel"));
    QPushButton *go = panel->addAction(QStringLiteral("Xác nhận"), DialogPanel::ActionStyle::Filled);
    go->setObjectName(QStringLiteral("decisionConfirm"));
    go->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; border-radius: 20px;"
                                     " min-height: 40px; padding: 0 20px; }")
                          .arg(texts.colour));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    // Held as a QPointer because the button handlers and the wait below may outlast the host.
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, options);
    // With the host as context object, this connection and the next end when the host is
    // destroyed.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(go, &QPushButton::clicked, host, [host, field] { if (host) host->finish(field->text()); });
    const QVariant answer = co_await host->result();
    // An invalid QVariant stands for no decision. A confirmed but emptied field still yields a
    // valid, empty string, so the decision then goes on with an empty reason.
    if (!answer.isValid()) co_return std::nullopt;
    co_return answer.toString();
}

}  // namespace

// The header is built once from the summary, while the rows below it are rebuilt by render().
// m_list has to exist before m_view is created, because the view's build callback fills it. The
// summary is the sheet's own copy, which applyDecision() changes after a successful write.
StaffShiftAuditSheet::StaffShiftAuditSheet(ProviderContainer &container, QString storeId, StaffSalarySummary summary,
                                           std::function<void()> changed, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_storeId(std::move(storeId)), m_summary(std::move(summary)),
      m_changed(std::move(changed)) {
    setObjectName(QStringLiteral("staffShiftAuditSheet"));
    setDraggable(0.85, 0.5, 0.95);
    QVBoxLayout *outer = column();
    outer->setContentsMargins(0, 30, 0, 0);
    QVBoxLayout *col = nullptr;
    QScrollArea *area = scrolled(col, QStringLiteral("auditScroll"));
    // Replaces the surface colour that scrolled() gave the body; the selector must match the name
    // built there.
    area->widget()->setStyleSheet(QStringLiteral("#auditScrollBody { background: white; }"));
    col->setContentsMargins(20, 0, 20, 24);
    outer->addWidget(area, 1);

    auto *head = new QHBoxLayout;
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QLabel *name = label(m_summary.name, TextSize::headlineSmall, kDark, true);
    name->setObjectName(QStringLiteral("auditName"));
    who->addWidget(name);
    QLabel *sub = label(m_summary.role + QStringLiteral(" · Tổng ") + QString::number(m_summary.shiftCount) + QStringLiteral(" ca làm việc"), TextSize::label,
                        QStringLiteral(THEME_TEXT_MUTED));
    sub->setObjectName(QStringLiteral("auditSubtitle"));
    who->addWidget(sub);
    head->addLayout(who, 1);
    QLabel *pay = label(shiftpay::money(m_summary.totalPay), TextSize::titleLarge, kPayGreen, true);
    pay->setObjectName(QStringLiteral("auditTotal"));
    head->addWidget(pay, 0, Qt::AlignTop);
    col->addLayout(head);
    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: " THEME_DIVIDER ";"));
    col->addWidget(rule);
    col->addWidget(label(QStringLiteral("DANH SÁCH CA LÀM VIỆC"), TextSize::small, QStringLiteral(THEME_TEXT_MUTED), true));
    m_list = new QVBoxLayout;
    m_list->setSpacing(10);
    col->addLayout(m_list);
    // Takes up the spare height so that a few rows stay at the top.
    col->addStretch(1);

    // Who may decide is asked on every build, so a right withdrawn meanwhile hides the buttons.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            // Kept as a member because setBusy() and runDecision() call render() outside a build,
            // where no Ref is at hand.
            m_mayApprove = PermissionRef(ref).canDo(kApprovePayroll);
            render();
        },
        m_container);
}

// Defined here, where ProviderView is a complete type, which deleting the view held by m_view
// requires.
StaffShiftAuditSheet::~StaffShiftAuditSheet() = default;

// The callback is used twice: the sheet runs it after each saved decision, and the host runs it
// once more when it finishes, whatever the result. It is therefore copied into the sheet, not
// moved. An empty function is accepted in both places.
StaffShiftAuditSheet *StaffShiftAuditSheet::open(QWidget *anchor, ProviderContainer &container, QString storeId, StaffSalarySummary summary,
                                                 std::function<void()> changed) {
    auto *sheet = new StaffShiftAuditSheet(container, std::move(storeId), std::move(summary), changed);
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    if (changed) QObject::connect(host, &BottomSheetHost::finished, host, [changed](const QVariant &) { changed(); });
    return sheet;
}

// Rows of an earlier build wait for deletion: only the current ones answer.
QPushButton *StaffShiftAuditSheet::approveOtButton(const QString &shiftId) const {
    // A row has this button only while its overtime waits and the user may approve; otherwise, or
    // for an unknown id, the search ends in null.
    for (QWidget *row : m_rows)
        if (auto *b = row->findChild<QPushButton *>(QStringLiteral("auditOt_") + shiftId)) return b;
    return nullptr;
}

// Works like approveOtButton(), for the button that confirms a forgotten clock-out; null when no
// current row offers it.
QPushButton *StaffShiftAuditSheet::overrideButton(const QString &shiftId) const {
    for (QWidget *row : m_rows)
        if (auto *b = row->findChild<QPushButton *>(QStringLiteral("auditOverride_") + shiftId)) return b;
    return nullptr;
}

// Rebuilds the rows from m_summary, m_mayApprove and m_busy. Nothing in a row is updated in place,
// so a change to one of these three shows only after a call here. m_rows is emptied together with
// the layout, so that the lookups do not find buttons of discarded rows.
void StaffShiftAuditSheet::render() {
    clearLayout(m_list);
    m_rows.clear();
    for (const ShiftRecord &s : m_summary.shifts) {
        QWidget *row = buildShiftAuditRow(s, m_mayApprove);
        m_list->addWidget(row);
        m_rows << row;
    }
}

// Makes one row: date, times and pay on top, then notes and warnings, then the decision buttons.
// Buttons need both the right and something to decide; a shift can wait for its overtime and its
// clock-out at once and then gets two.
QWidget *StaffShiftAuditSheet::buildShiftAuditRow(const ShiftRecord &shift, bool mayApprove) {
    // Rows are paid at the default rate, not the member's configuration (the header's figure).
    const SingleShiftEarnings earnings = shiftpay::calculateSingleShiftEarnings(shift, std::nullopt);
    // Approval sets isOtApproved in the sheet's copy, so the next render() leaves this button out
    // even though the overtime minutes remain.
    const bool waitingOt = !shift.isOtApproved && earnings.overtimeMinutes > 0;
    // A closed shift is tested against its own clock-out; an open one has none, so the test falls
    // back on its default argument.
    const bool unconfirmed = shift.clockOut ? shift.checkIsForgotClockout(*shift.clockOut) : shift.checkIsForgotClockout();

    auto *card = new QFrame;
    // The id keeps the name distinct per shift, and the style rule below addresses the card by it.
    card->setObjectName(QStringLiteral("auditShift_") + shift.id);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 12px; }").arg(card->objectName()));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    // Both times are shown in local time, but the date is that of the clock-in alone: a shift from
    // 22:00 to 02:00 appears under the day it began.
    const QDateTime in = shift.clockIn.toLocalTime();
    QLabel *date = label(in.toString(QStringLiteral("dd/MM/yyyy")), TextSize::small, kDark, true);
    date->setObjectName(QStringLiteral("auditDate"));
    // Appended to the existing style, since setting the new rules alone would drop the label's
    // font and colour.
    date->setStyleSheet(date->styleSheet() + QStringLiteral(" background: " THEME_ON_PRIMARY_SUBTLE "; border-radius: 8px; padding: 2px 8px;"));
    top->addWidget(date);
    // A shift without a clock-out shows "--:--" as its end.
    const QString out = shift.clockOut ? shift.clockOut->toLocalTime().toString(QStringLiteral("HH:mm")) : QStringLiteral("--:--");
    QLabel *when = label(in.toString(QStringLiteral("HH:mm")) + QStringLiteral(" → ") + out + QStringLiteral(" (") +
                             shiftpay::hoursText(earnings.minutes) + QStringLiteral("h)"),
                         TextSize::label, QStringLiteral(THEME_ON_SURFACE), true);
    when->setObjectName(QStringLiteral("auditTimes"));
    top->addWidget(when, 1);
    QLabel *net = label(shiftpay::money(earnings.netPay), TextSize::body, kPayGreen, true);
    net->setObjectName(QStringLiteral("auditPay"));
    top->addWidget(net);
    col->addLayout(top);
    // One small wrapped label per text; an empty list adds nothing. Labels of one kind share an
    // object name, so they are found as a group.
    const auto lines = [col](const QStringList &texts, const QString &colour, const QString &name) {
        for (const QString &t : texts) {
            QLabel *l = label(t, TextSize::small, colour);
            l->setObjectName(name);
            l->setWordWrap(true);
            col->addWidget(l);
        }
    };
    lines(earnings.notes, kPayGreen, QStringLiteral("auditNote"));
    lines(earnings.warnings, QStringLiteral(THEME_ERROR), QStringLiteral("auditWarning"));
    if (mayApprove && (waitingOt || unconfirmed)) {
        QList<QPushButton *> buttons;
        // The decision runs as a detached coroutine that can outlive the sheet, so it gets a
        // QPointer and not a bare this.
        QPointer<StaffShiftAuditSheet> self(this);
        if (waitingOt) {
            auto *ot = new AuditButton(QStringLiteral("Xác nhận OT"), QStringLiteral("check"), kPayGreen, QStringLiteral("auditOt_") + shift.id, m_busy);
            // The shift is captured as a copy, because render() replaces this row and
            // applyDecision() replaces the record while the decision is still running. A click
            // during a write is ignored.
            connect(ot, &QPushButton::clicked, this, [self, shift] {
                if (self && !self->m_busy) detach(runDecision(self, shift, Decision::overtime), QStringLiteral("PayrollAudit"));
            });
            buttons << ot;
        }
        if (unconfirmed) {
            auto *fix = new AuditButton(QStringLiteral("Xác nhận ca quên chốt"), QStringLiteral("verified_user"), kBlue, QStringLiteral("auditOverride_") + shift.id,
                                        m_busy);
            connect(fix, &QPushButton::clicked, this, [self, shift] {
                if (self && !self->m_busy) detach(runDecision(self, shift, Decision::forgottenClockOut), QStringLiteral("PayrollAudit"));
            });
            buttons << fix;
        }
        col->addWidget(new AuditActions(buttons));
    }
    return card;
}

// The flag covers the whole sheet, so during a write the decision buttons of all rows show a
// spinner and are disabled. An unchanged value returns early and spares the rebuild.
void StaffShiftAuditSheet::setBusy(bool busy) {
    if (m_busy == busy) return;
    m_busy = busy;
    render();
}

// The sheet works on the summary it was opened with and does not watch the report, so an accepted
// decision has to be entered here for the row to show it. The reason and approver match what was
// sent to the service. An id that is not in the list changes nothing.
void StaffShiftAuditSheet::applyDecision(const QString &shiftId, Decision decision, const QString &reason) {
    for (ShiftRecord &s : m_summary.shifts) {
        if (s.id != shiftId) continue;
        ShiftRecord::Changes changes;
        if (decision == Decision::overtime) {
            changes.isOtApproved = true;
            changes.otReason = reason;
            changes.otApprovedBy = kApproverName;
        } else {
            changes.isManagerOverridden = true;
            changes.overrideReason = reason;
            changes.overrideBy = kApproverName;
        }
        s = s.copyWith(changes);
    }
}

// Runs one decision from dialog to message: ask for the note, check the right, write, then update
// the sheet. The arguments are taken by value so that they live in the coroutine's frame across
// the waits, and the sheet is tested again after each wait because it may be gone by then.
QCoro::Task<> StaffShiftAuditSheet::runDecision(QPointer<StaffShiftAuditSheet> sheet, ShiftRecord shift, Decision decision) {
    const bool overtime = decision == Decision::overtime;
    const DecisionTexts texts = textsOf(overtime);
    const auto anchor = QPointer<QWidget>(sheet.data());
    const std::optional<QString> note = co_await askNote(anchor, texts);
    // Stops without a message when the dialog was cancelled, or when the sheet was destroyed or is
    // no longer shown.
    if (!note || !sheet || !sheet->stillShown()) co_return;
    ProviderContainer *container = &sheet->m_container;
    // The right may have been withdrawn while the dialog was open, so the current set is read once
    // more. A set that has no value counts as a refusal.
    const QSet<QString> *perms = container->read(userActionPermsProvider).valueOrNull();
    if (!perms || !perms->contains(kApprovePayroll)) {
        SnackBar::show(sheet, QStringLiteral("❌ Bạn không có quyền duyệt lương."), SnackBar::Kind::Error, 4000ms);
        co_return;
    }
    // Set before the write starts, so that no second decision can be clicked until this one has
    // ended.
    sheet->setBusy(true);
    const QString reason = note->trimmed();
    // Copied into the coroutine's frame, so the awaited call does not depend on the sheet still
    // existing.
    const QString storeId = sheet->m_storeId;
    // Carries the outcome out of the try block; the sheet may be touched only after the test that
    // follows it.
    bool saved = true;
    try {
        const StaffService staff(appServices(*container).client());
        if (overtime) co_await staff.approveOt(kApproverName, reason, shift.id, shift.staffName, storeId);
        else co_await staff.overrideShift(kApproverName, reason, shift.id, shift.staffName, storeId);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[PayrollAudit] decision error: ") + errorText(std::current_exception());
        saved = false;
    }
    // Closing the sheet does not undo a write already under way; there is merely nothing left here
    // to update.
    if (!sheet || !sheet->stillShown()) co_return;
    if (!saved) {
        // The summary is unchanged at this point, so the same buttons return enabled and the user
        // can try again.
        sheet->setBusy(false);
        SnackBar::show(sheet, texts.failure, SnackBar::Kind::Error, 4000ms);
        co_return;
    }
    // The copy has to be patched before render(), otherwise the row would be drawn from the old
    // record with its button still there.
    sheet->applyDecision(shift.id, decision, reason);
    // Assigned directly and not through setBusy(), so that the single render() below shows both
    // the end of the wait and the patched shift.
    sheet->m_busy = false;
    sheet->render();
    if (sheet->m_changed) sheet->m_changed();
    // The callback above runs code from outside the sheet, which may have destroyed it, so the
    // pointer is tested again.
    if (sheet) SnackBar::show(sheet, texts.success, SnackBar::Kind::Normal, 4000ms);
}

// ---------------------------------------------------------------------------------------------

namespace {

const QString kNavIcon = QStringLiteral("📅");
// Used by both sizeHint() and paintEvent(); the two have to agree, or the drawn row would not fit
// the size asked for.
constexpr int kNavIconGap = 6;

}  // namespace

NavLabelSwitch::NavLabelSwitch(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navLabelSwitch"));
    // The bar's middle is one tap target: presses go to the button underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The font is set on the widget itself because sizeHint(), poseOf() and paintEvent() all
    // measure with its font metrics.
    QFont f = font();
    f.setPixelSize(TextSize::bodyLarge);
    f.setWeight(QFont::Bold);
    setFont(f);
}

// The timer's callback holds this, so it must not fire once the widget is gone.
NavLabelSwitch::~NavLabelSwitch() {
    if (m_timer) m_timer->cancel();
}

// Starts a change of label. An entry holds its text, the progress it starts from, the one it heads
// for (1 shown, 0 gone) and its start time. The label now showing turns round from its current
// progress: one that had reached 0.5 gets 0.5 to 0, so it does not jump. Labels already leaving
// keep their course, so several can overlap when the user steps quickly.
void NavLabelSwitch::setText(const QString &text, int direction) {
    // Zero counts as forward. The side is stored even when the text turns out to be the same, and
    // poseOf() applies it to the labels already moving.
    m_direction = direction < 0 ? -1 : 1;
    // The last entry is the one being shown or coming in; setting the same text again must not
    // restart its animation.
    if (!m_entries.isEmpty() && m_entries.last().to > 0 && m_entries.last().text == text) return;
    const qint64 now = Clock::nowMs();
    if (m_entries.isEmpty()) {
        // The first label is simply there.
        m_entries << Entry{text, 1, 1, now};
    } else {
        for (Entry &e : m_entries)
            if (e.to > 0) e = Entry{e.text, controller(e, now), 0, now};
        m_entries << Entry{text, 0, 1, now};
        // One timer serves all entries; tick() releases it when nothing moves any more. An
        // interval of 16 ms gives about 60 frames a second.
        if (!m_timer) m_timer = Clock::periodic(std::chrono::milliseconds(16), [this] { tick(); });
    }
    updateGeometry();
    update();
}

// The last entry is the current target, so this is the new text from the moment it is set, even
// while the old one is still fading.
QString NavLabelSwitch::text() const { return m_entries.isEmpty() ? QString() : m_entries.last().text; }

// Linear progress of an entry at a given time. The duration shrinks with the distance, so a label
// turned round at 0.5 needs half of kDuration to vanish, and halfway through that stands at 0.25.
// A zero distance returns the target at once, which also avoids dividing by zero. The clamp holds
// the value at its ends before the start and after the finish.
double NavLabelSwitch::controller(const Entry &e, qint64 nowMs) {
    const double span = std::abs(e.to - e.from);
    if (span <= 0) return e.to;
    const double run = double(kDuration.count()) * span;
    const double t = std::clamp(double(nowMs - e.startMs) / run, 0.0, 1.0);
    return e.from + (e.to - e.from) * t;
}

// Turns progress into opacity and a sideways shift. At progress 0.5 an incoming label has opacity
// 0.875 and a leaving one 0.125. For a label 100 px wide and direction 1 the shifts are 0.3 × 100
// × 0.125 = 3.75 px and 0.3 × 100 × 0.875 = 26.25 px. Both use the same side: the new label slides
// in from where the old one slides out to.
NavLabelSwitch::Pose NavLabelSwitch::poseOf(const Entry &e, qint64 nowMs) const {
    static const QEasingCurve in(QEasingCurve::OutCubic);
    static const QEasingCurve out(QEasingCurve::InCubic);
    const double c = controller(e, nowMs);
    const double v = std::clamp(e.to >= e.from ? in.valueForProgress(c) : out.valueForProgress(c), 0.0, 1.0);
    const double width = fontMetrics().horizontalAdvance(e.text);
    return Pose{e.text, v, m_direction * 0.3 * width * (1.0 - v)};
}

// Lists the newest label first, the reverse of the painting order.
QList<NavLabelSwitch::Pose> NavLabelSwitch::poses() const {
    const qint64 now = Clock::nowMs();
    QList<Pose> out;
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const Entry &e = m_entries.at(i);
        // An incoming label counts from its start, even at opacity 0; a leaving one counts only
        // until it has faded out.
        if (e.to > 0 || controller(e, now) > 0) out << poseOf(e, now);
    }
    return out;
}

// The exact comparison works because entries run from 0 to 1, stand at 1, or run down to 0; at the
// end the formula in controller() gives precisely 1 or 0, without a rounding remainder.
bool NavLabelSwitch::isRunning() const {
    const qint64 now = Clock::nowMs();
    for (const Entry &e : m_entries)
        if (controller(e, now) != e.to) return true;
    return false;
}

// Drops the labels that have faded out, then stops when the rest have arrived. The removal can
// make the widest label narrower, so the size hint is announced again at the end. The closing
// update() also paints the final state after the timer has stopped.
void NavLabelSwitch::tick() {
    const qint64 now = Clock::nowMs();
    m_entries.removeIf([now](const Entry &e) { return e.to <= 0 && controller(e, now) <= 0; });
    if (!isRunning()) {
        if (m_timer) m_timer->cancel();
        // setText() starts a timer only when there is none, so the finished one has to be cleared
        // or the next change would not move.
        m_timer.reset();
        updateGeometry();
    }
    update();
}

// Leaving labels count too, so the width covers both texts during a change. With a widest label of
// 100 px and an icon of 20 px the hint is 100 + 6 + 20 + 2 = 128 px; the height is at least 20.
QSize NavLabelSwitch::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    int widest = 0;
    for (const Entry &e : m_entries) widest = std::max(widest, fm.horizontalAdvance(e.text));
    return QSize(widest + kNavIconGap + fm.horizontalAdvance(kNavIcon) + 2, std::max(fm.height(), 20));
}

void NavLabelSwitch::paintEvent(QPaintEvent *) {
    const qint64 now = Clock::nowMs();
    const QFontMetrics fm = fontMetrics();
    // As a row centred in the bar: the labels share one box as wide as the widest, each centred
    // in it, and the calendar icon follows the box.
    int widest = 0;
    for (const Entry &e : m_entries) widest = std::max(widest, fm.horizontalAdvance(e.text));
    const int iconWidth = fm.horizontalAdvance(kNavIcon);
    // For a bar of 300 px, a widest label of 100 and an icon of 20, the row is 126 px wide and
    // starts at 87. A label of 60 px then sits at 107 before its shift, and the icon at 193.
    const double left = (width() - (widest + kNavIconGap + iconWidth)) / 2.0;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(Palette::onSurface);
    for (const Entry &e : m_entries) {
        const Pose pose = poseOf(e, now);
        if (pose.opacity <= 0) continue;
        const int w = fm.horizontalAdvance(e.text);
        p.setOpacity(pose.opacity);
        p.drawText(QRectF(left + (widest - w) / 2.0 + pose.offset, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, e.text);
    }
    // The opacity is still that of the last label drawn; the icon itself does not fade.
    p.setOpacity(1.0);
    p.drawText(QRectF(left + widest + kNavIconGap, 0, iconWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, kNavIcon);
}

// ---------------------------------------------------------------------------------------------

PayrollReportScreen::PayrollReportScreen(ProviderContainer &container, std::optional<PayrollPeriodModel> period, QWidget *parent)
    : QWidget(parent), m_container(container), m_period(std::move(period)) {
    setObjectName(QStringLiteral("PayrollReportScreen"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PayrollReportScreen { background: " THEME_SURFACE "; }"));
    // One reading of the clock fills all four fields, so day, week and month agree even when
    // midnight passes in between. Each mode keeps its own position from here on: stepping through
    // weeks does not move the day or the month.
    const QDateTime now = Clock::nowLocal();
    m_day = now;
    m_weekStart = report_nav::mondayOf(now.date());
    m_year = now.date().year();
    m_month = now.date().month();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The whole page sits in one widget, so that render() can hide it in a single call and put the
    // permission gate beside it in the outer layout.
    m_page = new QWidget;
    auto *page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new payroll_ui::PageBar(QStringLiteral("Báo cáo lương"), QStringLiteral("Tổng hợp giờ làm và lương dự kiến"), true);
    connect(m_bar, &payroll_ui::PageBar::backPressed, this, [this] { payroll_ui::closePage(this); });
    m_refresh = payroll_ui::flatButton(QStringLiteral("⟳"), QStringLiteral("reportRefresh"), QStringLiteral("transparent"), QStringLiteral("white"));
    m_refresh->setToolTip(QStringLiteral("Làm mới"));
    // The key is worked out at the click, so this reloads the report now selected and leaves other
    // periods alone.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_container.invalidate(realtimeReportProv(currentParam())); });
    m_bar->addTrailing(m_refresh);
    page->addWidget(m_bar);

    auto *centre = new QHBoxLayout;
    auto *content = new QWidget;
    // In a window wider than this the content stays at 1200 px, centred.
    content->setMaximumWidth(1200);
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    centre->addWidget(content, 1);
    page->addLayout(centre, 1);

    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("reportBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#reportBand { background: white; border-bottom: 1px solid " THEME_DIVIDER "; }"));
    auto *bandCol = new QVBoxLayout(band);
    bandCol->setContentsMargins(16, 10, 16, 10);
    auto *pills = new QHBoxLayout;
    pills->setSpacing(6);
    // The order has to follow the numeric values of SalaryReportPeriod, because pill(), pillFill()
    // and renderNav() use int(period) as the index.
    const QList<std::pair<SalaryReportPeriod, QString>> pillTexts{{SalaryReportPeriod::today, QStringLiteral("Hôm nay")},
                                                                 {SalaryReportPeriod::week, QStringLiteral("Tuần này")},
                                                                 {SalaryReportPeriod::month, QStringLiteral("Tháng này")}};
    for (const auto &[p, text] : pillTexts) {
        auto *b = new QPushButton(text);
        b->setObjectName(QStringLiteral("pill_") + QString::number(int(p)));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, p = p] { select(p); });
        pills->addWidget(b, 1);
        m_pills << b;
        // A change of pill fills and empties them over 220 ms.
        m_pillFades << std::make_shared<FadeSwitch>(p == m_selected, std::chrono::milliseconds(220), [this] { paintPills(); });
    }
    bandCol->addLayout(pills);
    auto *nav = new QHBoxLayout;
    // Navy arrows in a faintly navy-tinted 44-high frame; an arrow without a step is greyed out.
    const QString arrow = QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px; min-width: 44px;"
                                         " min-height: 44px; max-height: 44px; " THEME_FONT(TITLE_LARGE) " color: %1; }"
                                         " QPushButton:pressed { background: " THEME_ALPHA(THEME_INK, 0.08) "; }"
                                         " QPushButton:disabled { color: " THEME_SIDEBAR_GREY "; }")
                              .arg(payroll_ui::kNavy);
    m_prev = new QPushButton(QStringLiteral("‹"));
    m_prev->setObjectName(QStringLiteral("navPrev"));
    m_prev->setStyleSheet(arrow);
    m_next = new QPushButton(QStringLiteral("›"));
    m_next->setObjectName(QStringLiteral("navNext"));
    m_next->setStyleSheet(arrow);
    // The button has no text of its own: the label switch inside it draws the text and lets the
    // mouse through, so a tap anywhere in the middle opens the date dialog.
    m_label = new QPushButton;
    m_label->setObjectName(QStringLiteral("navLabel"));
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; min-height: 44px; max-height: 44px; }"));
    auto *labelRow = new QHBoxLayout(m_label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_labelSwitch = new NavLabelSwitch;
    labelRow->addWidget(m_labelSwitch, 1, Qt::AlignVCenter);
    connect(m_prev, &QPushButton::clicked, this, [this] {
        Haptics::lightImpact();
        stepBack();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // The arrow's enabled state dates from the last renderNav(), so the limit is asked again
        // at the moment of the click.
        if (!nextAllowed()) return;
        Haptics::lightImpact();
        stepForward();
    });
    connect(m_label, &QPushButton::clicked, this, [this] {
        Haptics::selectionClick();
        pickDate();
    });
    nav->addWidget(m_prev);
    nav->addWidget(m_label, 1);
    nav->addWidget(m_next);
    auto *navFrame = new QFrame;
    navFrame->setObjectName(QStringLiteral("reportNavBar"));
    navFrame->setAttribute(Qt::WA_StyledBackground);
    navFrame->setStyleSheet(QStringLiteral("#reportNavBar { background: " THEME_ALPHA(THEME_INK, 0.04) "; border: 1px solid " THEME_ALPHA(THEME_INK, 0.10) ";"
                                           " border-radius: 12px; }"));
    navFrame->setFixedHeight(44);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(0);
    navFrame->setLayout(nav);
    bandCol->addWidget(navFrame);
    col->addWidget(band);

    // The summary lies above the tabs and stays in view whichever of them is open.
    auto *summaryBox = new QWidget;
    m_summary = new QVBoxLayout(summaryBox);
    m_summary->setContentsMargins(16, 12, 16, 12);
    col->addWidget(summaryBox);

    auto *tabs = new QFrame;
    tabs->setObjectName(QStringLiteral("reportTabs"));
    tabs->setAttribute(Qt::WA_StyledBackground);
    tabs->setStyleSheet(QStringLiteral("#reportTabs { background: %1; }").arg(kDark));
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(8, 0, 8, 0);
    m_stack = new QStackedWidget;
    // The index of a tab is also the page index in m_stack, so these texts and the two pages added
    // further down have to keep the same order.
    const QStringList tabTexts{QStringLiteral("Tổng Quan Kỳ"), QStringLiteral("Theo Nhân Viên")};
    for (int i = 0; i < tabTexts.size(); ++i) {
        auto *b = new QPushButton(tabTexts.at(i));
        b->setObjectName(QStringLiteral("reportTab_") + QString::number(i));
        b->setCursor(Qt::PointingHandCursor);
        // Every click restyles both tabs, which takes the underline from the one left and gives it
        // to the one chosen.
        connect(b, &QPushButton::clicked, this, [this, i] {
            m_stack->setCurrentIndex(i);
            for (int k = 0; k < m_tabs.size(); ++k)
                m_tabs.at(k)->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; min-height: 42px; " THEME_FONT(BODY) ""
                                                           " font-weight: 700; color: %1; border-bottom: 3px solid %2; }")
                                                .arg(k == i ? QStringLiteral("white") : QStringLiteral(THEME_PAYROLL_ON_BAND_MUTED),
                                                     k == i ? QStringLiteral(THEME_WARNING_LIGHT) : QStringLiteral("transparent")));
        });
        tabRow->addWidget(b, 1);
        m_tabs << b;
    }
    col->addWidget(tabs);
    m_stack->addWidget(scrolled(m_overview, QStringLiteral("reportOverview")));
    m_overview->setSpacing(12);  // the three figures, 12 apart
    m_stack->addWidget(scrolled(m_staff, QStringLiteral("reportStaff")));
    col->addWidget(m_stack, 1);
    outer->addWidget(m_page);
    // A programmatic click runs the handler above, which selects the first page and gives the tabs
    // their first style. It has to wait until the stack has its pages and m_tabs is complete.
    m_tabs.first()->click();

    // Comes last because renderNav() and render() write into the pills, the label and the layouts
    // made above.
    rebuild();
}

PayrollReportScreen::~PayrollReportScreen() = default;

// The report's key, with the positions of all three modes and not just the selected one. Watching,
// refreshing and retrying take their key from here, which makes them refer to the same report
// while the state is unchanged.
ReportParam PayrollReportScreen::currentParam() const {
    ReportParam key;
    key.period = m_selected;
    key.day = m_day;
    key.weekStart = m_weekStart;
    key.year = m_year;
    key.month = m_month;
    key.payrollPeriod = m_period;
    return key;
}

// An index outside the list yields null and not an error; the same holds for tab().
QPushButton *PayrollReportScreen::pill(SalaryReportPeriod period) const { return m_pills.value(int(period)); }
QPushButton *PayrollReportScreen::tab(int index) const { return m_tabs.value(index); }

// The month case leaves the switch and is answered below it, so the function returns a value on
// every path.
bool PayrollReportScreen::nextAllowed() const {
    const QDateTime now = Clock::nowLocal();
    switch (m_selected) {
    case SalaryReportPeriod::today:
        return report_nav::dayForwardAllowed(m_day.date(), now);
    case SalaryReportPeriod::week:
        return report_nav::weekForwardAllowed(m_weekStart, now);
    case SalaryReportPeriod::month:
        break;
    }
    return report_nav::monthForwardAllowed(m_month, m_year, now);
}

// Switching the mode does not reset its position: coming back to the day view shows the day it was
// left on, which need not be today. A click on the pill already chosen does nothing.
void PayrollReportScreen::select(SalaryReportPeriod period) {
    if (period == m_selected) return;
    m_selected = period;
    rebuild();
}

// Steps the position of the selected mode only. Months are plain numbers and wrap by hand, so
// January 2025 goes to December 2024. The direction is set before rebuild(), which passes it on to
// the label's animation.
void PayrollReportScreen::stepBack() {
    m_direction = -1;
    switch (m_selected) {
    case SalaryReportPeriod::today:
        m_day = m_day.addSecs(-86400);
        break;
    case SalaryReportPeriod::week:
        m_weekStart = m_weekStart.addSecs(-604800);
        break;
    case SalaryReportPeriod::month:
        if (m_month == 1) {
            m_month = 12;
            --m_year;
        } else {
            --m_month;
        }
        break;
    }
    rebuild();
}

// Does not test the limit itself; the arrow's handler asks nextAllowed() first, and another caller
// would have to do the same. December 2024 goes to January 2025.
void PayrollReportScreen::stepForward() {
    m_direction = 1;
    switch (m_selected) {
    case SalaryReportPeriod::today:
        m_day = m_day.addSecs(86400);
        break;
    case SalaryReportPeriod::week:
        m_weekStart = m_weekStart.addSecs(604800);
        break;
    case SalaryReportPeriod::month:
        if (m_month == 12) {
            m_month = 1;
            ++m_year;
        } else {
            ++m_month;
        }
        break;
    }
    rebuild();
}

// The dialog opens on the date that stands for the current position: the day itself, the start of
// the week, or the first of the month. The direction is left as it is, so the label slides to the
// side of the last step.
void PayrollReportScreen::pickDate() {
    QDate initial;
    switch (m_selected) {
    case SalaryReportPeriod::today:
        initial = m_day.date();
        break;
    case SalaryReportPeriod::week:
        initial = m_weekStart.date();
        break;
    case SalaryReportPeriod::month:
        initial = QDate(m_year, m_month, 1);
        break;
    }
    // The coroutine takes its data as parameters, not captures: captures live in the lambda
    // object, which is gone at the end of this statement, while parameters are copied into the
    // frame and last through the wait.
    [](QPointer<PayrollReportScreen> self, QDate initial, SalaryReportPeriod mode) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        const auto anchor = QPointer<QWidget>(self.data());
        const QString title = QStringLiteral("Chọn ngày");
        // Dates from 1 January 2020 up to today can be picked, so the dialog does not lead into
        // the future.
        const auto first = QDate(2020, 1, 1);
        auto last = Clock::nowLocal().date();
        const std::optional<QDate> picked = co_await pickDateDialog(anchor, title, first,
                                                                    std::move(last), initial);
        // The pick is dropped when the dialog was dismissed, the screen is gone, or another mode
        // was chosen meanwhile; the date was meant for the mode in which the dialog was opened.
        if (!picked || !guard || self->m_selected != mode) co_return;
        switch (mode) {
        case SalaryReportPeriod::today:
            // A picked date has no time, so the present time of day is added, as in the value set
            // by the constructor.
            self->m_day = QDateTime(*picked, Clock::nowLocal().time());
            break;
        case SalaryReportPeriod::week:
            // A pick inside a week has to be brought back to the week's start, since m_weekStart
            // feeds both the label and the report's key.
            self->m_weekStart = report_nav::mondayOf(*picked);
            break;
        case SalaryReportPeriod::month:
            self->m_year = picked->year();
            self->m_month = picked->month();
            break;
        }
        self->rebuild();
    }(this, initial, m_selected);
}

void PayrollReportScreen::rebuild() {
    // The bar depends on the navigation state alone, so it can change at once, without waiting for
    // the report.
    renderNav();
    // A new key: the view watches that key's report (loaded, or taken from the cache).
    auto next = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    // The new view is complete before this assignment destroys the old one, so the two overlap for
    // a moment.
    m_view = std::move(next);
}

// Runs for a new view and again when something it watches changes. A right granted or withdrawn
// while the screen is open therefore switches between page and gate without further action.
void PayrollReportScreen::build(Ref &ref) {
    m_perms = ref.watch(userActionPermsProvider);
    const QSet<QString> *set = m_perms.valueOrNull();
    // Watched only with the right, so that no report is loaded for a user who may not see it.
    // m_report can keep an earlier value without it, which is why render() tests the right first.
    if (set && set->contains(kViewAll)) m_report = ref.watch(realtimeReportProv(currentParam()));
    render();
}

// Gives how far a pill is filled, 0 for empty and 1 for selected, with values between during a
// fade; 0 when there is no such pill.
double PayrollReportScreen::pillFill(SalaryReportPeriod period) const {
    const std::shared_ptr<FadeSwitch> fade = m_pillFades.value(int(period));
    return fade ? fade->value() : 0.0;
}

// Draws the pills at the present state of their fades. It runs on the steps of a fade as well as
// from renderNav(), so it has to cope with any value from 0 to 1.
void PayrollReportScreen::paintPills() {
    const QColor dark = Palette::ink;
    // The empty state is the same ink at alpha 0, so that a mix of the two changes the opacity and
    // not the hue.
    QColor clear = dark;
    clear.setAlpha(0);
    // The constructor fills the two lists one after the other; the double bound keeps the index
    // inside both.
    for (int i = 0; i < m_pills.size() && i < m_pillFades.size(); ++i) {
        const double v = m_pillFades.at(i)->value();
        QPushButton *pill = m_pills.at(i);
        const QColor fill = mixColours(clear, dark, v);
        // The fill is written with its alpha (HexArgb), since a plain colour name would lose the
        // transparency of a half-faded pill.
        pill->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                                           " min-height: 36px; " THEME_FONT_WEIGHTED(LABEL, STRONG) " }")
                                .arg(fill.name(QColor::HexArgb), mixColours(Palette::onSurface, Qt::white, v).name(),
                                     mixColours(Palette::border, dark, v).name()));
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(pill->graphicsEffect());
        if (v <= 0) {
            // Setting a null effect removes the shadow and deletes it, because the widget owns its
            // effect.
            if (shadow) pill->setGraphicsEffect(nullptr);
            continue;
        }
        if (!shadow) {
            shadow = new QGraphicsDropShadowEffect(pill);
            shadow->setOffset(0, 2);
            shadow->setBlurRadius(8);
            pill->setGraphicsEffect(shadow);
        }
        // The shadow fades along with the fill: its alpha is 32 at 0.5 and 64 at 1.
        shadow->setColor(Palette::translucent(Palette::ink, int(std::lround(64 * v))));
    }
}

// Brings pills, label and forward arrow in line with the navigation state. On the first call no
// pill changes its state, so the direct call of paintPills() is what gives them their style.
void PayrollReportScreen::renderNav() {
    for (int i = 0; i < m_pillFades.size(); ++i) m_pillFades.at(i)->set(i == int(m_selected));
    paintPills();
    const QDateTime now = Clock::nowLocal();
    QString text;
    switch (m_selected) {
    case SalaryReportPeriod::today:
        text = report_nav::dayLabel(m_day.date(), now.date());
        break;
    case SalaryReportPeriod::week:
        text = report_nav::weekLabel(m_weekStart.date());
        break;
    case SalaryReportPeriod::month:
        text = report_nav::monthLabel(m_month, m_year);
        break;
    }
    m_labelSwitch->setText(text, m_direction);
    // The button's own text is empty, so the label is also kept as a property, which holds the new
    // text at once and not after the animation.
    m_label->setProperty("label", text);
    m_next->setEnabled(nextAllowed());
}

// Decides in a fixed order: gate, data, error, loading. Data comes before the error, so a report
// that still carries a value stays on screen even if it is also marked as failed. The page is
// emptied and filled anew each time; nothing is carried over.
void PayrollReportScreen::render() {
    const QSet<QString> *set = m_perms.valueOrNull();
    const bool granted = set && set->contains(kViewAll);
    // Hidden at once but deleted later, because this call may have been set off by an event of the
    // gate itself.
    if (m_gate) {
        m_gate->hide();
        m_gate->deleteLater();
        m_gate = nullptr;
    }
    if (!granted) {
        m_page->hide();
        m_gate = payroll_ui::permissionGate(m_perms, kViewAll, QStringLiteral("Báo cáo lương"), QStringLiteral("Bạn không có quyền xem báo cáo lương"),
                                            this, m_container);
        layout()->addWidget(m_gate);
        // With no report on screen openAudit() has to do nothing, and it decides that by m_shown.
        m_shown.reset();
        return;
    }
    m_page->show();
    clearLayout(m_summary);
    clearLayout(m_overview);
    clearLayout(m_staff);
    m_cards.clear();
    // clearLayout() has just disposed of the widgets behind these pointers, so they must not be
    // kept.
    m_total = m_staffCount = m_hours = m_staffEmpty = nullptr;
    m_shown.reset();
    ProviderContainer *container = &m_container;
    const ReportParam key = currentParam();
    // Holds the container and a copy of the key and not this, so a retry button asks for the
    // report it was shown for, independent of where the navigation stands by then.
    const auto retry = [container, key] { container->invalidate(realtimeReportProv(key)); };
    if (const RealtimeReportData *data = m_report.valueOrNull()) {
        renderData(*data);
        return;
    }
    // The failure is shown in the summary and on both tabs, each with its own retry, so the user
    // can repeat the load from wherever they are.
    if (m_report.hasError()) {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("reportErrorBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#reportErrorBox { background: " THEME_ERROR_TINT "; border-radius: 14px; }"));
        auto *b = new QVBoxLayout(box);
        QLabel *t = label(kErrorText, TextSize::body, QStringLiteral(THEME_ERROR), true);
        t->setWordWrap(true);
        b->addWidget(t);
        QPushButton *again = payroll_ui::flatButton(QStringLiteral("Thử lại"), QStringLiteral("summaryRetry"), QStringLiteral(THEME_ERROR), QStringLiteral("white"));
        QObject::connect(again, &QPushButton::clicked, box, retry);
        b->addWidget(again);
        m_summary->addWidget(box);
        m_overview->addWidget(new payroll_ui::ErrorView(kErrorText, retry));
        m_staff->addWidget(new payroll_ui::ErrorView(kErrorText, retry));
        return;
    }
    // Neither a value nor an error means the report is still loading; all three areas show a
    // spinner.
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("summaryLoading"));
    band->setFixedHeight(100);
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#summaryLoading { background: %1; border-radius: 16px; }").arg(kDark));
    auto *bl = new QVBoxLayout(band);
    bl->addWidget(payroll_ui::spinner(QStringLiteral("summarySpinner"), true));
    m_summary->addWidget(band);
    m_overview->addWidget(payroll_ui::spinner(QStringLiteral("overviewSpinner")));
    m_staff->addWidget(payroll_ui::spinner(QStringLiteral("staffSpinner")));
}

// Fills the three areas and expects them to be empty, which render() has seen to. The copy in
// m_shown remains for openAudit(), which needs the store's id when a card is clicked later.
void PayrollReportScreen::renderData(const RealtimeReportData &data) {
    m_shown = data;
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("headerSummaryCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#headerSummaryCard { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                       " stop:0 %1, stop:1 " THEME_PAYROLL_REPORT_BAND_END "); border-radius: 16px; }")
                            .arg(payroll_ui::kNavy));
    auto *cc = new QVBoxLayout(card);
    cc->setContentsMargins(16, 14, 16, 14);
    auto *top = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral("TỔNG LƯƠNG THỜI GIAN THỰC"), TextSize::caption, QStringLiteral(THEME_ON_PRIMARY_MUTED), true));
    m_total = label(shiftpay::money(data.totalPay), TextSize::displaySmall, QStringLiteral("white"), true);
    m_total->setObjectName(QStringLiteral("reportTotal"));
    left->addWidget(m_total);
    top->addLayout(left, 1);
    auto *countsBox = new QFrame;  // the counts sit in a translucent box
    countsBox->setObjectName(QStringLiteral("reportCountsBox"));
    countsBox->setAttribute(Qt::WA_StyledBackground);
    countsBox->setStyleSheet(QStringLiteral("#reportCountsBox { background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.12) "; border-radius: 12px; }"));
    auto *right = new QVBoxLayout(countsBox);
    right->setContentsMargins(12, 8, 12, 8);
    right->setSpacing(2);
    m_staffCount = label(QString::number(data.staffCount) + QStringLiteral(" nhân sự"), TextSize::body, QStringLiteral("white"), true);
    m_staffCount->setObjectName(QStringLiteral("reportStaffCount"));
    m_staffCount->setAlignment(Qt::AlignRight);
    right->addWidget(m_staffCount);
    m_hours = label(hoursOf(data.totalMinutes) + QStringLiteral("h làm việc"), TextSize::label, QStringLiteral(THEME_ON_PRIMARY_MUTED));
    m_hours->setObjectName(QStringLiteral("reportHours"));
    m_hours->setAlignment(Qt::AlignRight);
    right->addWidget(m_hours);
    top->addWidget(countsBox, 0, Qt::AlignVCenter);
    cc->addLayout(top);
    // The row is made only when one of the counts is above zero; an empty one would still add
    // spacing to the card.
    if (data.pendingOtShifts > 0 || data.unconfirmedLongShifts > 0) {
        auto *warn = new QHBoxLayout;
        if (data.pendingOtShifts > 0) {
            QLabel *ot = label(QStringLiteral("🟡 ") + QString::number(data.pendingOtShifts) + QStringLiteral(" ca chờ duyệt OT"), TextSize::small, QStringLiteral(THEME_PAYROLL_OVERTIME_PENDING), true);
            ot->setObjectName(QStringLiteral("reportPendingOt"));
            ot->setStyleSheet(ot->styleSheet() + QStringLiteral(" background: " THEME_ALPHA(THEME_PAYROLL_OVERTIME_PENDING, 0.18) "; border-radius: 10px; padding: 4px 8px;"));
            warn->addWidget(ot);
        }
        if (data.unconfirmedLongShifts > 0) {
            QLabel *lg = label(QStringLiteral("🔴 ") + QString::number(data.unconfirmedLongShifts) + QStringLiteral(" ca chưa được xác nhận (>14h)"), TextSize::small,
                               QStringLiteral(THEME_ERROR_BORDER), true);
            lg->setObjectName(QStringLiteral("reportUnconfirmed"));
            lg->setStyleSheet(lg->styleSheet() + QStringLiteral(" background: " THEME_ALPHA(THEME_PAYROLL_LATE_BADGE, 0.22) "; border-radius: 10px; padding: 4px 8px;"));
            warn->addWidget(lg);
        }
        warn->addStretch(1);
        cc->addLayout(warn);
    }
    m_summary->addWidget(card);

    m_overview->addWidget(statCard(QStringLiteral("👥"), QStringLiteral(THEME_INFO_BLUE), QStringLiteral("Tổng Nhân Viên Làm Việc"),
                                   QString::number(data.staffCount) + QStringLiteral(" người"), QStringLiteral("Có ca làm trong kỳ chọn"), QStringLiteral("statStaff")));
    m_overview->addWidget(statCard(QStringLiteral("⏱"), QStringLiteral(THEME_PAYROLL_HOURS_GREEN), QStringLiteral("Tổng Số Giờ Tích Lũy"),
                                   hoursOf(data.totalMinutes) + QStringLiteral(" giờ"), QStringLiteral("Toàn bộ ca làm hoàn thành"), QStringLiteral("statHours")));
    m_overview->addWidget(statCard(QStringLiteral("💰"), QStringLiteral(THEME_ACCENT), QStringLiteral("Chi Phí Lương Ca Tạm Tính"), shiftpay::money(data.totalPay),
                                   QStringLiteral("Tính theo cấu hình M1-M4 & OT/khấu trừ"), QStringLiteral("statPay")));
    m_overview->addStretch(1);

    // The hint stands above the middle: of 300 px left over, the stretches 1 and 2 put 100 above
    // it and 200 below. m_cards stays empty in this case.
    if (data.staff.isEmpty()) {
        QLabel *icon = label(QStringLiteral("🔍"), TextSize::jumbo, QStringLiteral(THEME_BUSY_TEXT));
        icon->setAlignment(Qt::AlignCenter);
        m_staffEmpty = label(QStringLiteral("Không có ca làm việc nào trong khoảng thời gian này"), TextSize::body, QStringLiteral(THEME_TEXT_MUTED));
        m_staffEmpty->setObjectName(QStringLiteral("staffEmpty"));
        m_staffEmpty->setAlignment(Qt::AlignCenter);
        m_staffEmpty->setWordWrap(true);
        m_staff->addStretch(1);
        m_staff->addWidget(icon);
        m_staff->addWidget(m_staffEmpty);
        m_staff->addStretch(2);
        return;
    }
    // The rank is simply the place in data.staff, counted from 1; nothing is sorted here, so the
    // badges are as good as the order the report comes in.
    int position = 0;
    for (const StaffSalarySummary &s : data.staff) {
        ++position;
        auto *c = new QPushButton;
        c->setObjectName(QStringLiteral("staffCard_") + QString::number(position));
        // The object name carries only the rank, which can pass to another member after a reload;
        // this property tells whose card it is.
        c->setProperty("staffName", s.name);
        c->setCursor(Qt::PointingHandCursor);
        c->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 14px; text-align: left; }"
                                        " QPushButton:pressed { background: " THEME_FILL_WARM "; }"));
        auto *row = new QHBoxLayout(c);
        row->setContentsMargins(12, 10, 12, 10);
        QLabel *badge = label(QString::number(position), TextSize::body, QString(), true);
        badge->setObjectName(QStringLiteral("rankBadge"));
        badge->setFixedSize(34, 34);
        badge->setAlignment(Qt::AlignCenter);
        // A radius of 17 is half of the 34 px side, which makes the badge a circle.
        badge->setStyleSheet(badgeStyle(position) + QStringLiteral(" border-radius: 17px; " THEME_FONT_WEIGHTED(BODY, STRONG)));
        row->addWidget(badge);
        auto *mid = new QVBoxLayout;
        mid->setSpacing(2);
        QLabel *name = label(s.name, TextSize::bodyLarge, payroll_ui::kNavy, true);
        name->setObjectName(QStringLiteral("staffName"));
        mid->addWidget(name);
        QLabel *sub = label(s.role + QStringLiteral(" · ") + QString::number(s.shiftCount) + QStringLiteral(" ca · ") + hoursOf(s.totalMinutes) +
                                QStringLiteral("h"),
                            TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        sub->setObjectName(QStringLiteral("staffLine"));
        mid->addWidget(sub);
        auto *chips = new QHBoxLayout;
        // A count of zero gives no chip, so a member with nothing open shows none.
        if (s.pendingOtShifts > 0)
            chips->addWidget(label(QStringLiteral("🟡 ") + QString::number(s.pendingOtShifts) + QStringLiteral(" OT"), TextSize::caption, QStringLiteral(THEME_PAYROLL_MIXED), true));
        if (s.unconfirmedLongShifts > 0)
            chips->addWidget(label(QStringLiteral("🔴 ") + QString::number(s.unconfirmedLongShifts) + QStringLiteral(" Quên chốt"), TextSize::caption,
                                   QStringLiteral(THEME_ERROR), true));
        chips->addStretch(1);
        mid->addLayout(chips);
        row->addLayout(mid, 1);
        auto *right = new QVBoxLayout;
        QLabel *pay = label(shiftpay::money(s.totalPay), TextSize::subtitle, kPayGreen, true);
        pay->setObjectName(QStringLiteral("staffPay"));
        pay->setAlignment(Qt::AlignRight);
        right->addWidget(pay);
        QLabel *more = label(QStringLiteral("Chi tiết ca →"), TextSize::small, QStringLiteral(THEME_INFO));
        more->setAlignment(Qt::AlignRight);
        right->addWidget(more);
        row->addLayout(right);
        // The labels let the mouse through, so the whole card answers a click and not just the
        // gaps between the texts.
        for (QLabel *l : c->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        payroll_ui::fitCard(c, 72);
        // The summary is captured as a copy because the data this loop runs over can be replaced
        // before the card is clicked.
        connect(c, &QPushButton::clicked, this, [this, s] { openAudit(s); });
        m_staff->addWidget(c);
        m_cards << c;
    }
    m_staff->addStretch(1);
}

// Without a shown report there is no store to work on, so the click is dropped. After a decision
// all reports are invalidated and not just the current one, because the same shift can lie in a
// day, a week and a month report. The callback holds the container and not the screen, so it does
// not depend on the screen still existing.
void PayrollReportScreen::openAudit(const StaffSalarySummary &summary) {
    if (!m_shown) return;
    ProviderContainer *container = &m_container;
    StaffShiftAuditSheet::open(this, m_container, m_shown->storeId, summary, [container] { invalidateAllReports(*container); });
}
