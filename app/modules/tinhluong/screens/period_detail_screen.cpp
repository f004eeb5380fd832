/*
 * Shows one payroll period with its totals, readiness check and staff cards, and runs the steps
 * that move the period along. A provider view calls build(), which stores the rights, the records
 * and the readiness in members and then calls render(). render() shows either a state message or
 * the content, refills the slots laid out in the constructor and ends in renderFiltered(), which
 * search, chips and resizing also call directly. The actions run as detached coroutines: they
 * write through the repository, then invalidate the providers whose data changed. Each holds the
 * shared m_alive flag, or a guard, and checks it after waiting before it touches the screen again.
 */
#include "modules/tinhluong/screens/period_detail_screen.h"

#include <QAction>
#include <functional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "modules/tinhluong/screens/payslip_sheets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/fit_label.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using payroll_ui::label;
using payslip::fmtM;

namespace {

using payroll_ui::kNavy;
const QString kChipOrange = QStringLiteral(THEME_ACCENT);
using payroll_ui::kGreen;
using payroll_ui::kGrey;
// These texts are both the chip captions and the filter values. The last three must match the keys
// of the table in filtered(); a text missing there, like the first one, filters nothing.
const QStringList kPaymentChips{QStringLiteral("Tất cả"), QStringLiteral("Chưa trả"), QStringLiteral("Chờ xác nhận"), QStringLiteral("Đã trả")};

// Chips, filter and cards all take the role from here, so a member without one is shown as "Nhân
// viên" and is also found under that chip.
QString roleOf(const PayrollRecordModel &r) {
    const QString role = r.role.value_or(QString());
    return role.isEmpty() ? QStringLiteral("Nhân viên") : role;
}

using payroll_ui::storeOf;

// The rule is bound to the object name, so the border and fill stay off the labels inside; a bare
// declaration would be inherited by them. The name therefore has to work as a style sheet id.
QWidget *box(const QString &name, const QString &fill, const QString &border) {
    auto *w = new QFrame;
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }").arg(name, fill, border));
    return w;
}

QLabel *wrapped(QLabel *l) {
    l->setWordWrap(true);
    return l;
}

// A centred dialog with a title, paragraphs and buttons; the answer is the pressed button's index.
// `paragraphStyle` gives a paragraph's own style sheet by its index (empty: the dialog's).
QCoro::Task<int> askDialog(QWidget *anchor, QString title, QStringList paragraphs, QStringList buttons, QString name,
                           QString titleColor = QString(), std::function<QString(qsizetype)> paragraphStyle = {}) {
    // The parameters are taken by value because they must stay usable across the wait for the
    // answer. The dialog is built first, then opened, and its buttons are wired to the host last,
    // since they need the host to finish it.
    auto *dialog = new DialogPanel(title);
    dialog->setObjectName(name);
    if (!titleColor.isEmpty()) dialog->titleLabel()->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(titleColor));
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // The paragraph is added empty and filled once its format is plain text. Issue texts come
        // from data, and this way something like "<b>" in them is shown as typed and not taken as
        // markup.
        QLabel *l = dialog->addParagraph(QString());
        l->setTextFormat(Qt::PlainText);
        l->setText(paragraphs.at(i));
        // The function may be empty, and calling an empty std::function throws, so it is tested
        // first. An empty style leaves the paragraph as the dialog made it.
        if (const QString style = paragraphStyle ? paragraphStyle(i) : QString(); !style.isEmpty()) l->setStyleSheet(style);
    }
    QList<QPushButton *> pressed;
    // The last button is the filled one, so the confirming choice belongs at the end. With "Hủy"
    // and "Tính lại", index 1 is filled, which is why the callers go on only when the answer is 1.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        pressed << dialog->addAction(buttons.at(i), i + 1 == buttons.size() ? DialogPanel::ActionStyle::Filled : DialogPanel::ActionStyle::Text);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, options);
    QPointer<BottomSheetHost> guard(host);
    for (qsizetype i = 0; i < pressed.size(); ++i) {
        // The index becomes part of the name, so the confirm button of "closePaidDialog" is
        // "closePaidDialog_1".
        pressed.at(i)->setObjectName(name + QStringLiteral("_") + QString::number(i));
        QObject::connect(pressed.at(i), &QPushButton::clicked, host, [guard, i] {
            if (guard) guard->finish(int(i));
        });
    }
    const QVariant answer = co_await host->result();
    // A dialog dismissed without a button gives -1, which matches no button index and so counts as
    // a refusal.
    co_return answer.isValid() ? answer.toInt() : -1;
}

// The spinner that holds the page while a step runs; closed by the caller.
QPointer<BottomSheetHost> holdSpinner(QWidget *anchor) {
    // Since the user cannot dismiss this panel, the step that opened it has to close it with
    // closeSpinner(). The QPointer result turns null by itself if the host goes away first, for
    // example together with its window.
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("periodBusy"));
    panel->setStyleSheet(QStringLiteral("#periodBusy { background: white; border-radius: 16px; }"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 24);
    col->addWidget(payroll_ui::spinner(QStringLiteral("periodBusySpinner")));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    // With the backdrop and Escape both switched off, the page under the panel stays out of reach
    // while the request runs, so no second step can be started from it.
    options.dismissOnBackdrop = false;
    options.dismissOnEscape = false;
    options.dialogWidth = 160;
    return BottomSheetHost::open(anchor, panel, options);
}

// Does nothing when the host is already gone, so callers need no check of their own.
void closeSpinner(const QPointer<BottomSheetHost> &spinner) {
    if (spinner) spinner->dismiss();
}

}  // namespace

namespace period_detail {

// Keeps the order in which roles first appear in the records. Roles of "Bếp", none and "Bếp" give
// the two chips "Bếp" and "Nhân viên".
QStringList roleChips(const QList<PayrollRecordModel> &records) {
    QStringList out;
    for (const PayrollRecordModel &r : records) {
        const QString role = roleOf(r);
        if (!role.isEmpty() && !out.contains(role)) out << role;
    }
    return out;
}

// A record has to pass the name, role and status tests together. The input list is left as it is;
// the result is a new list with the highest net pay first.
QList<PayrollRecordModel> filtered(const QList<PayrollRecordModel> &records, const QString &query, const QString &role,
                                   const QString &status) {
    // Translates a chip caption into the stored payment status. It is static, so it is built on
    // the first call and then reused.
    static const QHash<QString, QString> statusOf{{QStringLiteral("Chưa trả"), QStringLiteral("pending")},
                                                  {QStringLiteral("Chờ xác nhận"), QStringLiteral("pending_staff_confirm")},
                                                  {QStringLiteral("Đã trả"), QStringLiteral("paid")}};
    // Lower case on both sides makes the name search ignore case, and contains() lets it match
    // inside a name: "an" finds both "An" and "Lan".
    const QString q = query.toLower();
    QList<PayrollRecordModel> out;
    for (const PayrollRecordModel &r : records) {
        if (!q.isEmpty() && !r.staffName.toLower().contains(q)) continue;
        if (role != kAll && roleOf(r) != role) continue;
        // A caption missing from the table sets no limit, which is how the show-all chip works
        // without a case of its own.
        if (statusOf.contains(status) && r.paymentStatus != statusOf.value(status)) continue;
        out << r;
    }
    // The stable sort keeps members with equal pay in their incoming order, so their cards do not
    // trade places between redraws. Net pays of 5, 7 and 7 million come out as 7, 7, 5 with the
    // two sevens as they were.
    std::stable_sort(out.begin(), out.end(), [](const PayrollRecordModel &a, const PayrollRecordModel &b) { return a.netPay > b.netPay; });
    return out;
}

// Records with no positive net pay are passed over, because there is nothing to hand out for them.
// One member paid 5 million and another at 0 still pending gives true; a single positive record
// not yet "paid" gives false, and so does one still waiting for the member's confirmation.
bool canClosePeriodPaid(bool owner, const PayrollPeriodModel &period, const QList<PayrollRecordModel> &records) {
    if (!owner || period.status != QLatin1String("approved")) return false;
    bool any = false;
    for (const PayrollRecordModel &r : records) {
        if (r.netPay <= 0) continue;
        any = true;
        if (r.paymentStatus != QLatin1String("paid")) return false;
    }
    // False when no record had a positive net pay, so an empty period or one of zeros cannot be
    // closed as paid.
    return any;
}

// Looks for a word inside the lower-cased role, and the first match wins, so the order of the
// tests matters: "Quản lý bếp" contains both "bếp" and "quản lý" and gets the kitchen's accent
// colour. A missing or unknown role falls through to the ink colour.
QColor roleColor(const std::optional<QString> &role) {
    const QString r = role.value_or(QString()).toLower();
    if (r.contains(QStringLiteral("bếp"))) return Palette::accent;
    if (r.contains(QStringLiteral("thu ngân"))) return Palette::violet;
    if (r.contains(QStringLiteral("pha chế")) || r.contains(QStringLiteral("bar"))) return Palette::payrollBarista;
    if (r.contains(QStringLiteral("quản lý")) || r.contains(QStringLiteral("chủ"))) return Palette::payrollRankGold;
    return Palette::ink;
}

// Days keep one decimal while hours are rounded to whole ones, hence the "~". 10340 minutes read
// "21.5 Công (~172h)".
QString workLine(qint64 totalMinutes) {
    return payslip::workDays(totalMinutes) + QStringLiteral(" Công (~") + QString::number(double(totalMinutes) / 60.0, 'f', 0) +
           QStringLiteral("h)");
}

// Two different bases are used: the first number counts members with minutes or positive pay,
// while the paid share is taken of all records. With 10 records, 8 of them active and 6 paid, the
// line reads "8 NV có ca · Đã trả: 6/10 (60%)".
QString paidLine(const QList<PayrollRecordModel> &records) {
    int active = 0;
    int paid = 0;
    for (const PayrollRecordModel &r : records) {
        if (r.totalMinutes > 0 || r.netPay > 0) ++active;
        if (r.paymentStatus == QLatin1String("paid")) ++paid;
    }
    const int all = int(records.size());
    // The test for zero avoids dividing by an empty list, which would print "nan" instead of a
    // percentage.
    const QString share = all > 0 ? QString::number(double(paid) / double(all) * 100.0, 'f', 0) : QStringLiteral("0");
    return QString::number(active) + QStringLiteral(" NV có ca · Đã trả: ") + QString::number(paid) + QLatin1Char('/') +
           QString::number(all) + QStringLiteral(" (") + share + QStringLiteral("%)");
}

}  // namespace period_detail

// ---------------------------------------------------------------------------------------------

PeriodDetailScreen::PeriodDetailScreen(ProviderContainer &container, PayrollPeriodModel period, QWidget *parent)
    : QWidget(parent), m_container(container), m_key{std::move(period), PeriodObject::next()} {
    // The frame of the page is built once here. Whatever depends on loaded data goes into empty
    // slots that render() and its helpers clear and fill again, so the search field and the scroll
    // position survive a redraw.
    setObjectName(QStringLiteral("PeriodDetailScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PeriodDetailScreen { background: " THEME_PRINTER_PAGE "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new payroll_ui::PageBar(m_key.period.name, m_key.period.fromDate + QStringLiteral(" → ") + m_key.period.toDate, true);
    m_bar->setStyleSheet(QStringLiteral("#payrollPageBar { background: %1; }").arg(kNavy));
    m_bar->setFixedHeight(56);
    m_bar->titleLabel()->setTextInteractionFlags(Qt::NoTextInteraction);
    connect(m_bar, &payroll_ui::PageBar::backPressed, this, [this] { payroll_ui::closePage(this); });
    outer->addWidget(m_bar);

    const payroll_ui::ScrollBody page = payroll_ui::scrollBody(outer, QStringLiteral("period"), QStringLiteral(THEME_PRINTER_PAGE), [this] { refresh(); });
    m_scroll = page.scroll;
    QVBoxLayout *col = page.column;

    // This widget and m_content share the column, and render() shows one and hides the other. The
    // state holds the loading, error and empty messages.
    m_state = new QWidget;
    m_state->setObjectName(QStringLiteral("periodState"));
    m_stateLayout = new QVBoxLayout(m_state);
    m_stateLayout->setContentsMargins(0, 40, 0, 0);
    col->addWidget(m_state);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("periodContent"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    // The slots fix the order of the blocks from top to bottom. One that has nothing to show stays
    // empty, and the box accessors further down return nullptr for it.
    m_readinessSlot = new QVBoxLayout;
    m_deltaSlot = new QVBoxLayout;
    m_headerSlot = new QVBoxLayout;
    content->addLayout(m_readinessSlot);
    content->addLayout(m_deltaSlot);
    content->addLayout(m_headerSlot);
    QWidget *panel = box(QStringLiteral("periodPanel"), QStringLiteral("white"), QStringLiteral(THEME_PAYROLL_PANEL_BORDER));
    auto *panelCol = new QVBoxLayout(panel);
    panelCol->setContentsMargins(12, 12, 12, 12);
    panelCol->setSpacing(10);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("periodSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm theo tên nhân viên..."));
    // The icon stays in front while a name is typed.
    QAction *searchIcon = m_search->addAction(MaterialIconView::icon(QStringLiteral("search"), Palette::payrollSearchIcon, 20), QLineEdit::LeadingPosition);
    searchIcon->setObjectName(QStringLiteral("periodSearchIcon"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: " THEME_PRINTER_PAGE "; border: 1px solid " THEME_PAYROLL_SEARCH_BORDER "; border-radius: 10px; min-height: 40px;"
                                           " padding: 0 12px; " THEME_FONT(BODY) " color: " THEME_ON_SURFACE "; }"));
    // Typing redraws just the chips and the cards. The field itself is not rebuilt, so it keeps
    // its focus and cursor, and the totals in the header are not touched.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        renderFiltered();
    });
    panelCol->addWidget(m_search);
    // Lies between the search field and the chips and is filled only when the period can be closed
    // as paid.
    m_closeSlot = new QVBoxLayout;
    panelCol->addLayout(m_closeSlot);
    auto *chipScroll = new QScrollArea;
    chipScroll->setObjectName(QStringLiteral("periodChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    // The row of chips fills the area when there is room and scrolls sideways when there is not.
    // The vertical bar is off, as the area has a fixed height.
    chipScroll->setWidgetResizable(true);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(52);
    auto *chipRow = new QWidget;
    chipRow->setStyleSheet(QStringLiteral("background: white;"));
    m_chips = new QHBoxLayout(chipRow);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(6);
    chipScroll->setWidget(chipRow);
    panelCol->addWidget(chipScroll);
    content->addWidget(panel);
    m_grid = new QGridLayout;
    m_grid->setSpacing(12);
    content->addLayout(m_grid);
    m_noMatch = label(QStringLiteral("Không tìm thấy nhân viên phù hợp"), TextSize::body, kGrey);
    m_noMatch->setObjectName(QStringLiteral("periodNoMatch"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setContentsMargins(0, 30, 0, 30);
    content->addWidget(m_noMatch);
    col->addWidget(m_content);
    col->addStretch(1);

    // Created last because build() leads to render(), which uses the bar, the slots, the search
    // panel and the grid set up above. Moved further up, a first build could reach pointers that
    // are not set yet.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// The running coroutines hold their own reference to this flag, so it can still be read after the
// screen is gone and tells them to leave its members alone.
PeriodDetailScreen::~PeriodDetailScreen() { *m_alive = false; }

// Runs again when something it watches changes. The results go into members because the redraws
// from typing, chips and resizing happen without a Ref at hand.
void PeriodDetailScreen::build(Ref &ref) {
    const AsyncValue<QSet<QString>> &perms = ref.watch(userActionPermsProvider);
    const std::optional<SessionData> &session = ref.watch(sessionProvider);
    // Until the permissions have loaded, an empty set stands in for them, so no right is derived
    // from a permission that is not known yet.
    m_rights = payroll_workflow::rightsOf(session, perms.valueOrNull() ? *perms.valueOrNull() : QSet<QString>());
    // The readiness that follows depends on this value: it is asked for only in a draft whose
    // records have arrived and are not empty.
    m_records = ref.watch(payrollRecordsProvider(m_key.period.id));
    // The box is watched only while it is shown.
    if (m_key.period.isDraft() && m_records.valueOrNull() && !m_records.valueOrNull()->isEmpty())
        m_readiness = ref.watch(payrollReadinessProvider(m_key));
    // Called after all the members are set, so one draw does not mix old and new values.
    render();
}

// Serves both the pull gesture and the retry button. Invalidating the records makes build() run
// again, because it watches them. The period list is not watched here; it is dropped so that its
// next reader gets fresh data.
void PeriodDetailScreen::refresh() {
    m_container.invalidate(payrollRecordsProvider(m_key.period.id));
    m_container.invalidate(payrollPeriodsProvider);
}

// The action buttons come first because they depend on status, rights and width and not on the
// records, so they are right even while the page is loading or has failed.
void PeriodDetailScreen::render() {
    renderActions();
    clearLayout(m_stateLayout);
    const QList<PayrollRecordModel> *records = m_records.valueOrNull();
    // Four cases follow from the value. No value and no error means loading, no value with an
    // error shows the retry view, an empty list shows the notice, and anything else shows the
    // content. A value wins over an error, so records at hand are still drawn.
    if (!records || records->isEmpty()) {
        m_content->hide();
        m_state->show();
        if (!records && !m_records.hasError()) {
            m_stateLayout->addWidget(payroll_ui::spinner(QStringLiteral("periodLoading")));
        } else if (!records) {
            m_stateLayout->addWidget(payroll_ui::icon(QStringLiteral("error_outline"), QStringLiteral(THEME_ERROR), 40, QStringLiteral("periodStateIcon")), 0,
                                     Qt::AlignHCenter);
            QLabel *title = label(QStringLiteral("Không thể tải chi tiết kỳ lương"), TextSize::subtitle, QStringLiteral(THEME_ON_SURFACE), true);
            title->setObjectName(QStringLiteral("periodStateText"));
            title->setAlignment(Qt::AlignCenter);
            m_stateLayout->addWidget(title);
            QLabel *hint = label(QStringLiteral("Vui lòng kiểm tra kết nối và thử lại."), TextSize::label, kGrey);
            hint->setAlignment(Qt::AlignCenter);
            m_stateLayout->addWidget(hint);
            QPushButton *retry = payroll_ui::flatButton(QStringLiteral("Thử lại"), QStringLiteral("periodRetry"), kNavy, QStringLiteral("white"));
            payroll_ui::leadIcon(retry, QStringLiteral("refresh"), QStringLiteral("white"));
            connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
            // Rows sit in widgets of their own: clearing the slot then takes them whole.
            auto *rowWidget = new QWidget;
            auto *row = new QHBoxLayout(rowWidget);
            row->addStretch(1);
            row->addWidget(retry);
            row->addStretch(1);
            m_stateLayout->addWidget(rowWidget);
        } else {
            auto *icon = new QLabel;
            icon->setObjectName(QStringLiteral("periodStateIcon"));
            icon->setProperty("iconName", QStringLiteral("group_off"));
            icon->setPixmap(MaterialIconView::pixmap(QStringLiteral("group_off"), QColor(kGrey), 40, 2.0));
            icon->setAlignment(Qt::AlignCenter);
            icon->setFixedSize(96, 96);
            // The radius is half of the fixed 96 px side, which makes the background a circle.
            icon->setStyleSheet(QStringLiteral("background: " THEME_ON_PRIMARY_SUBTLE "; border-radius: 48px;"));
            auto *rowWidget = new QWidget;
            auto *row = new QHBoxLayout(rowWidget);
            row->addStretch(1);
            row->addWidget(icon);
            row->addStretch(1);
            m_stateLayout->addWidget(rowWidget);
            QLabel *text = label(QStringLiteral("Không có dữ liệu nhân viên"), TextSize::bodyLarge, kGrey, true);
            text->setObjectName(QStringLiteral("periodStateText"));
            text->setAlignment(Qt::AlignCenter);
            m_stateLayout->addWidget(text);
        }
        // The slots of the content are left as they were; they are hidden and get cleared at the
        // next draw that has records.
        return;
    }
    m_state->hide();
    m_content->show();
    renderReadiness();

    // Cleared before the test, so a banner from an earlier draw does not stay when there is no
    // change to report.
    clearLayout(m_deltaSlot);
    if (m_key.period.hasDelta) {
        QWidget *delta = box(QStringLiteral("periodDelta"), QStringLiteral(THEME_SECONDARY_TINT), QStringLiteral(THEME_WARNING_LIGHT));
        auto *row = new QHBoxLayout(delta);
        row->setContentsMargins(14, 12, 14, 12);
        row->addWidget(payroll_ui::icon(QStringLiteral("warning_amber"), QStringLiteral(THEME_WARNING), 22, QStringLiteral("periodDeltaIcon")), 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->addWidget(label(QStringLiteral("Dữ liệu đã thay đổi"), TextSize::body, QStringLiteral(THEME_WARNING), true));
        QLabel *body = wrapped(label(QStringLiteral("Có sự thay đổi về ca làm/cấu hình: ") + fmtM(m_key.period.deltaAmount) +
                                         QStringLiteral(". Cập nhật để áp dụng thay đổi."),
                                     TextSize::label, QStringLiteral(THEME_PAYROLL_DELTA_TEXT)));
        body->setObjectName(QStringLiteral("periodDeltaText"));
        text->addWidget(body);
        row->addLayout(text, 1);
        QPushButton *update = payroll_ui::flatButton(QStringLiteral("Cập nhật"), QStringLiteral("periodDeltaUpdate"), QStringLiteral(THEME_PAYROLL_UPDATE),
                                                     QStringLiteral("white"));
        connect(update, &QPushButton::clicked, this, [this] { recalculate(); });
        row->addWidget(update);
        m_deltaSlot->addWidget(delta);
    }

    clearLayout(m_headerSlot);
    // The totals run over all records and not over the filtered ones, so a search or a chip does
    // not change the payroll sum in the header.
    qint64 net = 0;
    qint64 minutes = 0;
    for (const PayrollRecordModel &r : *records) {
        net += r.netPay;
        minutes += r.totalMinutes;
    }
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("periodHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#periodHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 " THEME_INK ", stop:1 " THEME_PAYROLL_BAND_END ");"
                                         " border-radius: 18px; }"));
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(18, 16, 18, 16);
    auto *left = new QVBoxLayout;
    left->addWidget(label(QStringLiteral("TỔNG QUỸ LƯƠNG"), TextSize::caption, QStringLiteral(THEME_ON_PRIMARY_MUTED), true));
    QLabel *total = new FitLabel(fmtM(net), 26, Qt::white, QFont::Bold);  // shrunk to fit
    total->setObjectName(QStringLiteral("headerNet"));
    left->addWidget(total);
    left->addStretch(1);
    hrow->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    struct Badge {
        QString text, icon, color, fill;
    };
    // Tested from the last stage back to the first. Any status that is none of these three,
    // "draft" included, gets the draft badge.
    const QString st = m_key.period.status;
    const Badge badge = st == QLatin1String("paid")             ? Badge{QStringLiteral("Đã trả"), QStringLiteral("check_circle"), QStringLiteral(THEME_PAYROLL_PAID_ON_DARK), QStringLiteral(THEME_SUCCESS_DARK)}
                        : st == QLatin1String("approved")       ? Badge{QStringLiteral("Đã duyệt"), QStringLiteral("verified"), QStringLiteral(THEME_PAYROLL_APPROVED_ON_DARK), QStringLiteral(THEME_PAYROLL_NOTE_BLUE)}
                        : st == QLatin1String("pending_review") ? Badge{QStringLiteral("Chờ duyệt"), QStringLiteral("hourglass_top"), QStringLiteral(THEME_PAYROLL_REVIEW_ON_DARK), QStringLiteral(THEME_PAYROLL_REVIEW_TEXT)}
                                                                : Badge{QStringLiteral("Nháp"), QStringLiteral("edit_note"), QStringLiteral(THEME_ALPHA(THEME_ON_PRIMARY, 178)), QStringLiteral(THEME_ALPHA(THEME_ON_PRIMARY, 61))};
    auto *pill = new QFrame;
    pill->setObjectName(QStringLiteral("statusBadge"));
    const QColor border(badge.color);
    pill->setStyleSheet(QStringLiteral("#statusBadge { background: %1; border: 1px solid %2; border-radius: 11px; }").arg(badge.fill, cssRgbaByte(border, 102)));
    auto *pillLine = new QHBoxLayout(pill);
    pillLine->setContentsMargins(10, 3, 10, 3);
    pillLine->setSpacing(4);
    pillLine->addWidget(payroll_ui::icon(badge.icon, badge.color, 14, QStringLiteral("statusBadgeIcon")));
    QLabel *pillText = label(badge.text, TextSize::small, badge.color, true);
    pillText->setObjectName(QStringLiteral("statusBadgeText"));
    pillLine->addWidget(pillText);
    auto *pillRow = new QHBoxLayout;
    pillRow->addStretch(1);
    pillRow->addWidget(pill);
    right->addLayout(pillRow);
    QLabel *work = label(period_detail::workLine(minutes), TextSize::body, QStringLiteral(THEME_SUCCESS_LIGHT), true);
    work->setObjectName(QStringLiteral("headerWork"));
    work->setAlignment(Qt::AlignRight);
    right->addWidget(work);
    QLabel *paid = label(period_detail::paidLine(*records), TextSize::small, QStringLiteral(THEME_ON_PRIMARY_SUBTLE));
    paid->setObjectName(QStringLiteral("headerPaid"));
    paid->setAlignment(Qt::AlignRight);
    right->addWidget(paid);
    QLabel *note = label(QStringLiteral("Bản nháp: Dữ liệu chốt tại thời điểm tạo/tính lại"), TextSize::caption, QStringLiteral(THEME_PAYROLL_ON_BAND_MUTED));
    // Appended to the sheet the label already has; replacing it would drop the style that label()
    // gave it.
    note->setStyleSheet(note->styleSheet() + QStringLiteral(" font-style: italic;"));
    note->setAlignment(Qt::AlignRight);
    right->addWidget(note);
    hrow->addLayout(right);
    m_headerSlot->addWidget(header);

    clearLayout(m_closeSlot);
    // A plain read is enough for the session, since build() watches it and a change leads back
    // here. The banner needs the owner, an approved period, and every record with a positive net
    // pay marked paid.
    if (period_detail::canClosePeriodPaid(payroll_workflow::isPayrollOwner(m_container.read(sessionProvider)), m_key.period, *records)) {
        QWidget *banner = box(QStringLiteral("periodCloseBanner"), QStringLiteral(THEME_SUCCESS_TINT), QStringLiteral(THEME_SUCCESS_LIGHT));
        auto *row = new QHBoxLayout(banner);
        row->setContentsMargins(12, 10, 12, 10);
        row->addWidget(payroll_ui::icon(QStringLiteral("check_circle"), kGreen, 20, QStringLiteral("periodCloseIcon")));
        row->addWidget(wrapped(label(QStringLiteral("Mọi nhân viên đã xác nhận nhận lương."), TextSize::body, QStringLiteral(THEME_SUCCESS_DARK), true)), 1);
        QPushButton *close = payroll_ui::flatButton(QStringLiteral("Chốt kỳ đã trả"), QStringLiteral("periodClosePaid"), QStringLiteral(THEME_SUCCESS),
                                                    QStringLiteral("white"));
        connect(close, &QPushButton::clicked, this, [this] { closePeriodPaid(); });
        row->addWidget(close);
        m_closeSlot->addWidget(banner);
    }
    // Last step of a full draw: the chips and the cards are rebuilt from the same records, with
    // the filters the user had set.
    renderFiltered();
}

// Draws one of four things in a draft: a spinner, a failure notice, a ready notice or the list of
// issues. In any other status the slot stays cleared. The three boxes share one object name and
// are told apart by their "tone" property.
void PeriodDetailScreen::renderReadiness() {
    clearLayout(m_readinessSlot);
    if (!m_key.period.isDraft()) return;
    if (m_readiness.isLoading()) {
        m_readinessSlot->addWidget(payroll_ui::spinner(QStringLiteral("readinessLoading")));
        return;
    }
    // Loading has been ruled out above, so a missing value here means that the check itself
    // failed. That is kept apart from a check that ran and found issues.
    const PayrollReadiness *r = m_readiness.valueOrNull();
    if (!r) {
        QWidget *failed = box(QStringLiteral("readinessBox"), QStringLiteral(THEME_ERROR_TINT), QStringLiteral(THEME_ERROR_BORDER));
        failed->setProperty("tone", QStringLiteral("failed"));
        auto *row = new QHBoxLayout(failed);
        row->setContentsMargins(14, 12, 14, 12);
        row->addWidget(payroll_ui::icon(QStringLiteral("error_outline"), QStringLiteral(THEME_ERROR), 20, QStringLiteral("readinessIcon")));
        row->addWidget(wrapped(label(QStringLiteral("Lỗi tải trạng thái kiểm tra. Vui lòng thử lại sau."), TextSize::body, QStringLiteral(THEME_ERROR), true)), 1);
        m_readinessSlot->addWidget(failed);
        return;
    }
    if (r->isReady()) {
        QWidget *ready = box(QStringLiteral("readinessBox"), QStringLiteral(THEME_SUCCESS_TINT), QStringLiteral(THEME_SUCCESS_LIGHT));
        ready->setProperty("tone", QStringLiteral("ready"));
        auto *row = new QHBoxLayout(ready);
        row->setContentsMargins(14, 12, 14, 12);
        row->addWidget(payroll_ui::icon(QStringLiteral("check_circle"), kGreen, 20, QStringLiteral("readinessIcon")));
        QLabel *text = label(QStringLiteral("Kỳ lương đã sẵn sàng gửi duyệt"), TextSize::body, QStringLiteral(THEME_SUCCESS_DARK), true);
        text->setObjectName(QStringLiteral("readinessTitle"));
        row->addWidget(text, 1);
        m_readinessSlot->addWidget(ready);
        return;
    }
    // Everything below handles a result that is not ready: the title gives the number of issues,
    // and the lines after it name them one by one.
    QWidget *issues = box(QStringLiteral("readinessBox"), QStringLiteral(THEME_ERROR_TINT), QStringLiteral(THEME_ERROR_BORDER));
    issues->setProperty("tone", QStringLiteral("issues"));
    auto *col = new QVBoxLayout(issues);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->addWidget(payroll_ui::icon(QStringLiteral("warning_amber"), QStringLiteral(THEME_ERROR), 20, QStringLiteral("readinessIcon")));
    QLabel *title = wrapped(label(QStringLiteral("Kỳ lương chưa sẵn sàng (còn ") + QString::number(r->issues.size()) + QStringLiteral(" vấn đề)"), TextSize::body,
                                  QStringLiteral(THEME_ERROR), true));
    title->setObjectName(QStringLiteral("readinessTitle"));
    head->addWidget(title, 1);
    QPushButton *again = payroll_ui::flatButton(QStringLiteral("Tính lại"), QStringLiteral("readinessRecalculate"), QStringLiteral(THEME_ERROR),
                                                QStringLiteral("white"));
    payroll_ui::leadIcon(again, QStringLiteral("refresh"), QStringLiteral("white"), 16);
    // Leads to the same confirmation dialog as the action in the page bar, so a tap here does not
    // start the calculation at once.
    connect(again, &QPushButton::clicked, this, [this] { recalculate(); });
    head->addWidget(again);
    col->addLayout(head);
    for (const QString &issue : r->issues) {
        QLabel *line = wrapped(label(QStringLiteral("• ") + issue, TextSize::label, QStringLiteral(THEME_ERROR_DARK)));
        line->setObjectName(QStringLiteral("readinessIssue"));
        col->addWidget(line);
    }
    QLabel *hint = wrapped(label(QStringLiteral("Vui lòng chốt ca, duyệt OT và cấu hình lương, sau đó bấm \"Tính lại\"."), TextSize::small, kGrey));
    hint->setStyleSheet(hint->styleSheet() + QStringLiteral(" font-style: italic;"));
    col->addWidget(hint);
    m_readinessSlot->addWidget(issues);
}

// The cheap part of drawing, run by a full draw, by typing, by a chip and by a change in the
// number of columns. Before the records arrive there is nothing to filter, and the method leaves
// the page as it is.
void PeriodDetailScreen::renderFiltered() {
    const QList<PayrollRecordModel> *records = m_records.valueOrNull();
    if (!records) return;
    clearLayout(m_chips);
    const auto addChip = [this](const QString &group, const QString &text, bool selected, const QString &tone) {
        auto *chip = new QPushButton(text);
        // The name is built from group and text, for example "statusChip_Đã trả". chip() and
        // roleChipTexts() find the chips through this pattern, so the two sides must change
        // together.
        chip->setObjectName(group + QStringLiteral("Chip_") + text);
        chip->setProperty("selected", selected);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px;"
                                                      " padding: 0 14px; min-height: 34px; font-weight: 700; " THEME_FONT(LABEL) " }")
                                           .arg(tone)
                                     : QStringLiteral("QPushButton { background: " THEME_PAYROLL_FILTER_FILL "; color: " THEME_PAYROLL_FILTER_TEXT "; border: none; border-radius: 16px;"
                                                      " padding: 0 14px; min-height: 34px; " THEME_FONT(LABEL) " }"));
        // The click rebuilds the very row the chip sits in. The old chips are hidden and deleted
        // later, so the one that was clicked lives until its handler is done. Group and text are
        // copied into the handler because the references end with addChip.
        connect(chip, &QPushButton::clicked, this, [this, group, text] {
            if (group == QLatin1String("status")) m_statusFilter = text;
            else m_roleFilter = text;
            renderFiltered();
        });
        m_chips->addWidget(chip);
    };
    for (const QString &c : kPaymentChips) addChip(QStringLiteral("status"), c, c == m_statusFilter, kNavy);
    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setStyleSheet(QStringLiteral("color: " THEME_PAYROLL_SEPARATOR ";"));
    m_chips->addWidget(separator);
    addChip(QStringLiteral("role"), period_detail::kAll, m_roleFilter == period_detail::kAll, kChipOrange);
    // The roles come from all records and not from the filtered ones, so the other roles can still
    // be picked while one is selected.
    for (const QString &c : period_detail::roleChips(*records)) addChip(QStringLiteral("role"), c, c == m_roleFilter, kChipOrange);
    m_chips->addStretch(1);

    clearLayout(m_grid);
    const QList<PayrollRecordModel> shown = period_detail::filtered(*records, m_query, m_roleFilter, m_statusFilter);
    // Covers the case where records exist but the filters hide them all; a period without any
    // records is handled in render() before this is reached.
    m_noMatch->setVisible(shown.isEmpty());
    // The usable width is the viewport less 32 px, held between 1 and 1200. The lower bound keeps
    // the value positive while the page has no real size yet.
    const int available = std::max(1, std::min(1200, m_scroll->viewport()->width() - 32));
    // Rounds the width up to whole steps of 600, so a card is at most 600 wide before spacing. 600
    // gives 1199 / 600 = 1 column, 601 gives 1200 / 600 = 2, and the upper bound of 1200 still
    // gives 2.
    m_columns = std::max(1, (available + 600 - 1) / 600);
    // Fills row by row: with 2 columns, the card at index 3 goes to row 1, column 1.
    for (qsizetype i = 0; i < shown.size(); ++i) m_grid->addWidget(staffCard(shown.at(i)), int(i / m_columns), int(i % m_columns));
}

// The card is one large button that opens the payslip. A pay button inside it takes its own
// clicks, so paying from the card does not open the payslip as well.
QWidget *PeriodDetailScreen::staffCard(const PayrollRecordModel &r) {
    auto *card = new QPushButton;
    card->setObjectName(QStringLiteral("staffCard"));
    // card() finds a member's card by this property, so it holds the name exactly as it is in the
    // record.
    card->setProperty("staffName", r.staffName);
    card->setProperty("recordId", r.id);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("QPushButton#staffCard { background: white; border: 1px solid " THEME_PAYROLL_PANEL_BORDER "; border-radius: 16px; text-align: left; }"
                                       " QPushButton#staffCard:pressed { background: " THEME_PRINTER_CARD_FILL "; }"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto *top = new QHBoxLayout;
    const QColor tone = period_detail::roleColor(r.role);
    // The avatar shows the first letter in upper case, with "?" for an empty name so that the
    // circle is not blank.
    QLabel *avatar = label(r.staffName.isEmpty() ? QStringLiteral("?") : r.staffName.left(1).toUpper(), TextSize::subtitle, tone.name(), true);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(40, 40);
    avatar->setStyleSheet(avatar->styleSheet() +
                          QStringLiteral(" background: %1; border-radius: 20px;").arg(cssRgbaByte(tone, 38)));
    top->addWidget(avatar);
    auto *who = new QVBoxLayout;
    who->setSpacing(1);
    QLabel *name = label(r.staffName, TextSize::bodyLarge, kNavy, true);
    name->setObjectName(QStringLiteral("cardName"));
    who->addWidget(name);
    QLabel *sub = label(roleOf(r) + QStringLiteral(" · ") + payslip::workDays(r.totalMinutes) + QStringLiteral(" công"), TextSize::small, kGrey);
    sub->setObjectName(QStringLiteral("cardRole"));
    who->addWidget(sub);
    top->addLayout(who, 1);
    auto *pay = new QVBoxLayout;
    pay->setSpacing(2);
    QLabel *caption = label(QStringLiteral("THỰC LĨNH"), TextSize::tiny, kGrey, true);
    caption->setAlignment(Qt::AlignRight);
    pay->addWidget(caption);
    QLabel *net = label(fmtM(r.netPay), TextSize::subtitle, kGreen, true);
    net->setObjectName(QStringLiteral("cardNet"));
    net->setAlignment(Qt::AlignRight);
    pay->addWidget(net);
    // The same three conditions that give the payslip its pay button: an approved period, the
    // right to pay and a record still pending.
    const bool mayPayHere = m_key.period.isApproved() && m_rights.pay && r.paymentStatus == QLatin1String("pending");
    // The corner shows one of three things: a badge when the money is paid or waits for the
    // member's confirmation, the pay button when paying is possible, or nothing, for instance for
    // a pending record in a draft.
    if (r.paymentStatus == QLatin1String("paid") || r.paymentStatus == QLatin1String("pending_staff_confirm")) {
        const bool paid = r.paymentStatus == QLatin1String("paid");
        QLabel *state = label(paid ? QStringLiteral("✅ Đã trả") : QStringLiteral("⏳ Chờ NV xác nhận"), TextSize::caption,
                              paid ? QStringLiteral(THEME_SUCCESS_DARK) : QStringLiteral(THEME_PAYROLL_AWAITING_TEXT), true);
        state->setObjectName(QStringLiteral("cardState"));
        state->setStyleSheet(state->styleSheet() + (paid ? QStringLiteral(" background: " THEME_POSITIVE_TINT "; border-radius: 9px; padding: 2px 8px;")
                                                         : QStringLiteral(" background: " THEME_CAUTION_TINT_AMBER "; border-radius: 9px; padding: 2px 8px;")));
        pay->addWidget(state, 0, Qt::AlignRight);
    } else if (mayPayHere) {
        QPushButton *payButton = payroll_ui::flatButton(QStringLiteral("Trả lương"), QStringLiteral("cardPay"), kGreen, QStringLiteral("white"));
        // A copy is needed because r refers to an entry of the filtered list in renderFiltered(),
        // which is gone before anyone can click.
        const PayrollRecordModel record = r;
        connect(payButton, &QPushButton::clicked, this, [this, record] { markPaid(record); });
        pay->addWidget(payButton, 0, Qt::AlignRight);
    }
    top->addLayout(pay);
    col->addLayout(top);
    auto *bottom = new QHBoxLayout;
    // Adds one tinted box to the bottom row; both boxes get the same stretch and so share the
    // width. The name serves as the style sheet id and, with "Value" added, as the name of the
    // amount, such as "cardIncomeValue".
    const auto figure = [&](const QString &name, const QString &caption, qint64 amount, const QString &color, const QString &fill) {
        auto *f = new QFrame;
        f->setObjectName(name);
        f->setAttribute(Qt::WA_StyledBackground);
        f->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 10px; }").arg(name, fill));
        auto *fc = new QVBoxLayout(f);
        fc->setContentsMargins(10, 6, 10, 6);
        fc->setSpacing(0);
        fc->addWidget(label(caption, TextSize::tiny, color, true));
        QLabel *value = label(fmtM(amount), TextSize::body, color, true);
        value->setObjectName(name + QStringLiteral("Value"));
        fc->addWidget(value);
        bottom->addWidget(f, 1);
    };
    // Sums the same five amounts that incomeLines() lists in the payslip, so a new kind of income
    // has to be added in both places. The net pay above is taken from the record and not worked
    // out from these two boxes.
    figure(QStringLiteral("cardIncome"), QStringLiteral("THU NHẬP"), r.regularPay + r.overtimePay + r.bonusManual + r.bonusRevenue + r.allowanceTotal,
           kGreen, QStringLiteral(THEME_POSITIVE_TINT_FAINT));
    // Matches the three amounts of deductionLines(). The sum is shown without a minus sign; the
    // caption and the red say that it is taken off.
    figure(QStringLiteral("cardDeduction"), QStringLiteral("KHẤU TRỪ"), r.deductionLate + r.deductionAbsent + r.deductionManual,
           QStringLiteral(THEME_DANGER), QStringLiteral(THEME_DANGER_TINT));
    col->addLayout(bottom);
    const PayrollRecordModel record = r;
    connect(card, &QPushButton::clicked, this, [this, record] { showPayslipSheet(record); });
    // Must follow the style sheet and the complete layout, from which the height is taken; 160 is
    // the least height.
    payroll_ui::fitCard(card, 160);
    return card;
}

// Puts the permitted actions into the page bar: single buttons on a wide page, one menu on a
// narrow one. It is called for every draw and every resize, so it first works out what should be
// shown and stops if that is already there.
void PeriodDetailScreen::renderActions() {
    const bool wide = width() >= kWideFrom;
    const PayrollPeriodModel &p = m_key.period;
    struct Action {
        QString text, icon;
        bool shown;
        QString fill;
    };
    const bool draft = p.status == QLatin1String("draft");
    // Both lists hold the same four actions under the same conditions. They differ in order and in
    // the colour of "Duyệt kỳ", which applies to the wide buttons, as the menu uses the texts
    // alone.
    const QList<Action> all =
        wide ? QList<Action>{{QStringLiteral("Báo cáo KPI"), QStringLiteral("bar_chart"), m_rights.report, QString()},
                             {QStringLiteral("Gửi duyệt"), QStringLiteral("send"), draft && m_rights.submit, QString()},
                             {QStringLiteral("Tính lại"), QStringLiteral("refresh"), draft && m_rights.submit, QString()},
                             {QStringLiteral("Duyệt kỳ"), QStringLiteral("check_circle"), p.status == QLatin1String("pending_review") && m_rights.approve,
                              QStringLiteral(THEME_PAYROLL_PAID_LIGHT)}}
             : QList<Action>{{QStringLiteral("Báo cáo KPI"), QStringLiteral("bar_chart"), m_rights.report, QString()},
                             {QStringLiteral("Gửi duyệt"), QStringLiteral("send"), draft && m_rights.submit, QString()},
                             {QStringLiteral("Duyệt kỳ"), QStringLiteral("check_circle"), p.status == QLatin1String("pending_review") && m_rights.approve, QString()},
                             {QStringLiteral("Tính lại"), QStringLiteral("refresh"), draft && m_rights.submit, QString()}};
    QStringList shown;
    for (const Action &a : all)
        if (a.shown) shown << a.text;
    // Describes the bar in one string, for example "1Báo cáo KPI|Gửi duyệt|Tính lại" for a wide
    // page. The leading digit is needed because the same texts can call for buttons at one width
    // and for a menu at another.
    const QString signature = QString::number(wide) + shown.join(QLatin1Char('|'));
    if (signature == m_shownActions) return;
    m_shownActions = signature;
    m_bar->clearTrailing();
    // The pointers are reset along with the widgets they named, so that the accessors do not
    // return buttons from the previous bar.
    m_options = nullptr;
    // The menu is a child of the screen and would otherwise pile up with each rebuild. Deleting it
    // later lets a menu whose action is still being handled finish first.
    if (m_menu) m_menu->deleteLater();
    m_menu = nullptr;
    m_buttons.clear();
    if (!wide) {
        // With no action permitted there is no menu button either, as it would open an empty menu.
        if (shown.isEmpty()) return;
        m_options = new QPushButton;
        setIconOnly(m_options, QStringLiteral("more_vert"), Palette::white, 24);
        m_options->setObjectName(QStringLiteral("periodOptions"));
        m_options->setToolTip(QStringLiteral("Tùy chọn"));
        m_options->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) ""
                                                " min-width: 36px; min-height: 36px; }"));
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("periodOptionsMenu"));
        for (const QString &text : shown) {
            QAction *item = m_menu->addAction(text);
            connect(item, &QAction::triggered, this, [this, text] { runAction(text); });
        }
        // The menu opens at the lower left corner of the button. popup() returns at once, and the
        // choice arrives through the triggered signal connected above.
        connect(m_options, &QPushButton::clicked, this, [this] {
            if (m_menu) m_menu->popup(m_options->mapToGlobal(QPoint(0, m_options->height())));
        });
        m_bar->addTrailing(m_options);
        return;
    }
    for (const Action &a : all) {
        if (!a.shown) continue;
        auto *b = new QPushButton(a.text);
        b->setObjectName(QStringLiteral("periodAction"));
        payroll_ui::leadIcon(b, a.icon, a.fill.isEmpty() ? QStringLiteral("white") : a.fill, 18);
        // The property keeps the bare action text as a key for actionButton() and actionTexts(),
        // whatever is done to the button's look.
        b->setProperty("action", a.text);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; " THEME_FONT_WEIGHTED(BODY, EMPHASIS) ""
                                        " min-height: 36px; padding: 0 8px; }")
                             .arg(a.fill.isEmpty() ? QStringLiteral("white") : a.fill));
        connect(b, &QPushButton::clicked, this, [this, text = a.text] { runAction(text); });
        m_bar->addTrailing(b);
        m_buttons << b;
    }
}

// Runs for each step of a drag, so it has to stay cheap: the bar rebuilds itself only when its
// signature changes, and the cards only when the number of columns does.
void PeriodDetailScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    renderActions();
    // The same formula as in renderFiltered(), which stores its result in m_columns. The two must
    // stay equal; if they differed, the cards would be rebuilt on every resize.
    const int available = std::max(1, std::min(1200, m_scroll->viewport()->width() - 32));
    if (std::max(1, (available + 600 - 1) / 600) != m_columns) renderFiltered();
}

// renderActions() fills either the menu or the button list and clears both beforehand, so the two
// loops do not report an action twice.
QStringList PeriodDetailScreen::actionTexts() const {
    QStringList out;
    if (m_menu)
        for (QAction *a : m_menu->actions()) out << a->text();
    for (QPushButton *b : m_buttons) out << b->property("action").toString();
    return out;
}

// Finds buttons of the wide bar only; on a narrow page the list is empty and the result is
// nullptr.
QPushButton *PeriodDetailScreen::actionButton(const QString &text) const {
    for (QPushButton *b : m_buttons)
        if (b->property("action").toString() == text) return b;
    return nullptr;
}

// The action's caption is its key, so these texts must equal those in renderActions(). A text that
// matches none of them does nothing.
void PeriodDetailScreen::runAction(const QString &text) {
    if (text == QStringLiteral("Báo cáo KPI")) openReport();
    else if (text == QStringLiteral("Gửi duyệt")) submitForReview();
    else if (text == QStringLiteral("Tính lại")) recalculate();
    else if (text == QStringLiteral("Duyệt kỳ")) approve();
}

QPushButton *PeriodDetailScreen::chip(const QString &group, const QString &text) const {
    // Chips of an earlier draw wait hidden for their deletion.
    for (QPushButton *b : findChildren<QPushButton *>(group + QStringLiteral("Chip_") + text))
        if (!b->isHidden()) return b;
    return nullptr;
}

// The row also holds the status chips, a separator and a stretch. The cast drops the separator and
// the stretch, whose widget is null, and the name prefix drops the status chips.
QStringList PeriodDetailScreen::roleChipTexts() const {
    QStringList out;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(m_chips->itemAt(i)->widget()))
            if (b->objectName().startsWith(QStringLiteral("roleChip_"))) out << b->text();
    return out;
}

// Reads the grid and not the child widgets, so cards from an earlier draw that still wait for
// deletion are left out. The order is that of the display, highest net pay first.
QList<QPushButton *> PeriodDetailScreen::cards() const {
    QList<QPushButton *> out;
    for (int i = 0; i < m_grid->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(m_grid->itemAt(i)->widget())) out << b;
    return out;
}

// Looks among the cards now shown, so a member hidden by a filter gives nullptr. If two members
// share a name, the first in display order is returned.
QPushButton *PeriodDetailScreen::card(const QString &staffName) const {
    for (QPushButton *c : cards())
        if (c->property("staffName").toString() == staffName) return c;
    return nullptr;
}

namespace {
// The count is checked because itemAt(0) returns null for an empty slot and must not be
// dereferenced.
QWidget *firstIn(QVBoxLayout *slot) { return slot->count() > 0 ? slot->itemAt(0)->widget() : nullptr; }
}  // namespace

QWidget *PeriodDetailScreen::readinessBox() const { return firstIn(m_readinessSlot); }
QWidget *PeriodDetailScreen::closeBanner() const { return firstIn(m_closeSlot); }
QWidget *PeriodDetailScreen::deltaBanner() const { return firstIn(m_deltaSlot); }
// isVisibleTo() asks whether the label would show if the content did, so the answer is right even
// while the window is not on screen, when isVisible() would be false.
QLabel *PeriodDetailScreen::emptyFilterText() const { return m_noMatch->isVisibleTo(m_content) ? m_noMatch : nullptr; }
QLabel *PeriodDetailScreen::stateText() const { return m_state->isVisibleTo(this) ? m_state->findChild<QLabel *>(QStringLiteral("periodStateText")) : nullptr; }
QPushButton *PeriodDetailScreen::retryButton() const { return m_state->findChild<QPushButton *>(QStringLiteral("periodRetry")); }
QLabel *PeriodDetailScreen::headerLabel(const QString &name) const { return m_content->findChild<QLabel *>(name); }

// ---------------------------------------------------------------------------------------------

void PeriodDetailScreen::openReport() {
    if (!m_rights.report) return;
    payroll_ui::pushPage(this, new PayrollReportScreen(m_container, m_key.period), QStringLiteral("/payroll_report"));
}

// Reached from the page bar, the change banner and the readiness box. After the user confirms, the
// records are generated anew from the period's dates, and the providers built on them are
// invalidated so that the page reloads.
void PeriodDetailScreen::recalculate() {
    detach(
        [](QPointer<PeriodDetailScreen> self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const QStringList paragraphs{QStringLiteral("Hành động này sẽ tính toán lại toàn bộ dữ liệu lương (dựa trên ca làm và cấu hình lương "
                                                        "MỚI NHẤT) cho những nhân viên đang hoạt động.\n\nDữ liệu những bản ghi chưa bị khóa sẽ bị "
                                                        "ghi đè. Bạn có chắc chắn muốn tiếp tục?")};
            const QStringList buttons{QStringLiteral("Hủy"), QStringLiteral("Tính lại")};
            const QString title = QStringLiteral("Tính lại kỳ lương?");
            const QString name = QStringLiteral("recalculateDialog");
            const int answer = co_await askDialog(self, title, paragraphs, buttons, name);
            // Goes on for button 1 alone; 0 is the cancel button and -1 a dismissed dialog. The
            // flag is read before anything is taken from the screen, which may have closed while
            // the dialog was up.
            if (answer != 1 || !*alive) co_return;
            if (!guard) co_return;
            ProviderContainer &c = self->m_container;
            const QString storeId = storeOf(c);
            if (storeId.isEmpty()) co_return;
            // The period and its key are copied into the coroutine, so the code after the request
            // does not have to read them from the screen.
            const PayrollPeriodModel period = self->m_key.period;
            const PeriodObject key = self->m_key;
            QWidget *anchor = self;
            QPointer<BottomSheetHost> spinner = holdSpinner(anchor);
            QString failure;
            try {
                const TinhLuongRepository repository(appServices(c).client(), storeId);
                co_await repository.autoGenerateRecordsForPeriod(period.fromDate, period.id, storeId, period.toDate);
            } catch (...) {
                // The error is turned into text here, and an empty text after the block stands for
                // success.
                failure = errorText(std::current_exception());
            }
            if (!*alive) co_return;
            // Closed before either message is shown, so the spinner does not cover the result.
            closeSpinner(spinner);
            if (!failure.isEmpty()) {
                if (!guard) co_return;
                SnackBar::show(self, QStringLiteral("❌ Lỗi tính lại: ") + failure, SnackBar::Kind::Error);
                co_return;
            }
            SnackBar::show(self, QStringLiteral("✅ Đã tính lại thành công!"));
            // All three depend on the calculation: the records themselves, the period list, and
            // the readiness check, which has to run again to show which issues are left.
            c.invalidate(payrollRecordsProvider(period.id));
            c.invalidate(payrollPeriodsProvider);
            c.invalidate(payrollReadinessProvider(key));
        }(this, m_alive),
        QStringLiteral("period recalculate"));
}

// Has three outcomes: a hint when the readiness is not known, a dialog listing the issues when
// there are some, and the change of status when there are none. The status is changed without a
// further question.
void PeriodDetailScreen::submitForReview() {
    const AsyncValue<PayrollReadiness> &known = m_container.read(payrollReadinessProvider(m_key));
    const PayrollReadiness *readiness = known.valueOrNull();
    // Both a check still loading and one that failed end here, so a period is not sent on without
    // a known result.
    if (!readiness) {
        SnackBar::show(this, QStringLiteral("Dữ liệu trạng thái đang tải hoặc có lỗi. Vui lòng thử lại sau."));
        return;
    }
    if (readiness->hasIssues()) {
        // The position of a paragraph decides its look further down: the opening sentence first,
        // then the issues, then the closing line. With two issues there are four paragraphs, so 1
        // and 2 are red and 3 is in italics.
        QStringList paragraphs{QStringLiteral("Kỳ lương chưa sẵn sàng do còn các vấn đề sau:")};
        for (const QString &issue : readiness->issues) paragraphs << QStringLiteral("• ") + issue;
        paragraphs << QStringLiteral("Vui lòng xử lý trước khi gửi duyệt.");
        detach(
            [](QPointer<PeriodDetailScreen> self, QStringList paragraphs) -> QCoro::Task<> {
                const QStringList buttons{QStringLiteral("Đóng")};
                const QString title = QStringLiteral("Không thể gửi duyệt");
                const QString name = QStringLiteral("notReadyDialog");
                const QString titleColor = QStringLiteral(THEME_ERROR);
                // The issues in red, the closing line in italics.
                const std::function<QString(qsizetype)> look = [last = paragraphs.size() - 1](qsizetype i) {
                    if (i == last) return QStringLiteral("font-style: italic;");
                    return i > 0 ? QStringLiteral("color: " THEME_ERROR ";") : QString();
                };
                co_await askDialog(self, title, paragraphs, buttons, name, titleColor, look);
            }(this, paragraphs),
            QStringLiteral("period not ready"));
        return;
    }
    // The client, the store and the period's id are read now and passed in as arguments, so the
    // request does not depend on members of the screen.
    detach(
        [](QPointer<PeriodDetailScreen> self, std::shared_ptr<bool> alive, SupabaseClient *db, QString storeId, QString periodId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            ProviderContainer &c = self->m_container;
            std::exception_ptr failure;
            try {
                const TinhLuongRepository repository(db, storeId);
                const QString status = QStringLiteral("pending_review");
                co_await repository.updatePeriodStatus(periodId, status);
            } catch (...) {
                failure = std::current_exception();
            }
            // Tested before self is used for a message, because the user can leave the page while
            // the request runs.
            if (!*alive) co_return;
            if (failure) {
                if (!guard) co_return;
                SnackBar::show(self, QStringLiteral("❌ ") + TinhLuongRepository::friendlyError(failure), SnackBar::Kind::Error);
                co_return;
            }
            c.invalidate(payrollPeriodsProvider);
            SnackBar::show(self, QStringLiteral("✅ Đã gửi duyệt kỳ lương"));
        }(this, m_alive, appServices(m_container).client(), storeOf(m_container), m_key.period.id),
        QStringLiteral("period submit"));
}

// Generates the records again before it changes the status, so the approved figures come from a
// fresh calculation. If that step throws, the status is left alone; if the status update throws,
// the records have already been rewritten.
void PeriodDetailScreen::approve() {
    const QString storeId = storeOf(m_container);
    if (storeId.isEmpty()) return;
    detach(
        [](QPointer<PeriodDetailScreen> self, std::shared_ptr<bool> alive, SupabaseClient *db, QString storeId,
           PayrollPeriodModel period) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            ProviderContainer &c = self->m_container;
            // Held across both requests, so the page cannot be used between the new calculation
            // and the change of status.
            QPointer<BottomSheetHost> spinner = holdSpinner(self);
            std::exception_ptr failure;
            try {
                const TinhLuongRepository repository(db, storeId);
                co_await repository.autoGenerateRecordsForPeriod(period.fromDate, period.id, storeId, period.toDate);
                const QString status = QStringLiteral("approved");
                co_await repository.updatePeriodStatus(period.id, status);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!*alive) co_return;
            closeSpinner(spinner);
            if (failure) {
                if (!guard) co_return;
                SnackBar::show(self, QStringLiteral("❌ Lỗi khi duyệt kỳ lương: ") + TinhLuongRepository::friendlyError(failure),
                               SnackBar::Kind::Error);
                co_return;
            }
            // The records are invalidated along with the period list because approving has
            // rewritten them too.
            c.invalidate(payrollPeriodsProvider);
            c.invalidate(payrollRecordsProvider(period.id));
            SnackBar::show(self, QStringLiteral("✅ Đã duyệt kỳ lương"));
        }(this, m_alive, appServices(m_container).client(), storeId, m_key.period),
        QStringLiteral("period approve"));
}

// The quick way to pay from a card, with the same method sheet and repository call as the payslip.
// The ids and the name are passed as copies, since the record belongs to the card's click handler
// and the card may be replaced meanwhile.
void PeriodDetailScreen::markPaid(const PayrollRecordModel &record) {
    detach(
        [](QPointer<PeriodDetailScreen> self, std::shared_ptr<bool> alive, SupabaseClient *db, QString storeId, QString recordId,
           QString staffName, QString periodId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const AwaitGuard dbLive(db);
            ProviderContainer &c = self->m_container;
            const QString method = co_await PaymentMethodSheet::ask(self, staffName);
            // An empty method means that the sheet was dismissed; nothing has been sent yet.
            if (method.isEmpty() || !*alive) co_return;
            std::exception_ptr failure;
            try {
                // The client was fetched before the method sheet opened, and the user may take any
                // length of time there, so it is checked right before use. Inside the try, a
                // failure of this check is reported like that of the request.
                dbLive.require();
                const TinhLuongRepository repository(db, storeId);
                co_await repository.markRecordPaid(recordId, method);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                if (!guard) co_return;
                if (*alive) SnackBar::show(self, QStringLiteral("❌ ") + TinhLuongRepository::friendlyError(failure), SnackBar::Kind::Error);
                co_return;
            }
            // Comes before the flag is tested: the payment is recorded even if the page was closed
            // meanwhile, and the cached data must go either way. It works through c, taken before
            // the first wait, and not through self.
            c.invalidate(payrollRecordsProvider(periodId));
            c.invalidate(payrollPeriodsProvider);
            if (*alive) SnackBar::show(self, QStringLiteral("✅ Đã trả lương cho ") + staffName);
        }(this, m_alive, appServices(m_container).client(), storeOf(m_container), record.id, record.staffName, m_key.period.id),
        QStringLiteral("period pay"));
}

// Final step of a period, offered by the banner that render() draws. It asks first, as the dialog
// tells the user that the period cannot be edited afterwards, then sets the status and leaves the
// page.
void PeriodDetailScreen::closePeriodPaid() {
    detach(
        [](QPointer<PeriodDetailScreen> self, std::shared_ptr<bool> alive, SupabaseClient *db, QString storeId, QString periodId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const AwaitGuard dbLive(db);
            ProviderContainer &c = self->m_container;
            const QStringList paragraphs{
                QStringLiteral("Mọi nhân viên đã xác nhận nhận đủ lương. Kỳ chuyển sang \"Đã trả\" và không sửa được nữa.")};
            const QStringList buttons{QStringLiteral("Huỷ"), QStringLiteral("Chốt kỳ")};
            const QString title = QStringLiteral("Chốt kỳ đã trả?");
            const QString name = QStringLiteral("closePaidDialog");
            const int answer = co_await askDialog(self, title, paragraphs, buttons, name);
            if (answer != 1 || !*alive) co_return;
            if (!guard) co_return;
            // Kept because the page closes right after the success message; shown on the window,
            // the message is not tied to a page that is going away.
            QWidget *window = self->window();
            std::exception_ptr failure;
            try {
                dbLive.require();
                const TinhLuongRepository repository(db, storeId);
                const QString status = QStringLiteral("paid");
                co_await repository.updatePeriodStatus(periodId, status);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // A failure leaves the page open with its banner, so the step can be tried again.
                if (!guard) co_return;
                if (*alive) SnackBar::show(self, QStringLiteral("❌ ") + TinhLuongRepository::friendlyError(failure), SnackBar::Kind::Error);
                co_return;
            }
            // Done whether or not the page still exists, since the status has changed by now. The
            // message and the closing below need the page and come after the test.
            c.invalidate(payrollPeriodsProvider);
            if (!*alive) co_return;
            SnackBar::show(window, QStringLiteral("✅ Đã chốt kỳ lương: Đã trả"));
            payroll_ui::closePage(self);
        }(this, m_alive, appServices(m_container).client(), storeOf(m_container), m_key.period.id),
        QStringLiteral("period close"));
}

// The callback holds the container and the period's id but not the screen, so a payment finished
// after the screen has closed can still invalidate the data. The sheet itself checks the status of
// period and record; from here it gets just the right to pay.
void PeriodDetailScreen::showPayslipSheet(const PayrollRecordModel &record) {
    ProviderContainer *c = &m_container;
    const QString periodId = m_key.period.id;
    StaffPayslipSheet::open(this, m_container, m_key.period, record, m_rights.pay, [c, periodId] {
        c->invalidate(payrollRecordsProvider(periodId));
        c->invalidate(payrollPeriodsProvider);
    });
}
