/*
 * Draws the payroll home page and carries its actions: a summary header, a dispute banner, a grid
 * of pay periods and the sheet that creates a new period. TinhLuongScreen::build watches three
 * providers (permissions, open dispute count, periods), copies their answers into members and
 * calls render, which updates the child widgets in place where it can. User actions change no
 * shown data directly: they invalidate providers, and the new values come back through build. The
 * child widgets know nothing of providers and report taps through callbacks given at construction,
 * except the sheet, which sends its own request. Dialogs and requests run as coroutines that check
 * their widget still exists before touching it again.
 */
#include "modules/tinhluong/screens/tinhluong_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUuid>
#include <QGridLayout>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/app_services.h"
#include "core/theme/app_theme.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "modules/tinhluong/screens/payroll_report_screen.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "modules/tinhluong/screens/period_detail_screen.h"
#include "modules/tinhluong/screens/staff_salary_config_screen.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/pull_to_refresh.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using payroll_ui::label;

namespace {

// These keys are looked up in the user's permission set twice: when the controls are drawn, and
// again in openCreate, openReport and openConfig when an action runs. Both uses must share the
// same key, or a visible button would do nothing.
const QString kCreate = QStringLiteral("tinhluong.approve_payroll");
const QString kReport = QStringLiteral("tinhluong.view_all");
const QString kConfig = QStringLiteral("tinhluong.manage_config");
using payroll_ui::kPrimary;

// Reads the session once at the moment of the call, with no subscription, so a later change of
// store does not reach a request already started. No session and a session without a store both
// give an empty string, which callers get instead of an error.
QString storeIdOf(ProviderContainer &container) {
    const std::optional<SessionData> &session = container.read(sessionProvider);
    return session ? session->storeId.value_or(QString()) : QString();
}

}  // namespace

// The month has no leading zero: 5 March 2025 gives "Tháng 3/2025". The day plays no part, so a
// period starting mid-month gets the same name as one starting on the 1st.
QString proposedPeriodName(const QDate &from) {
    return QStringLiteral("Tháng ") + QString::number(from.month()) + QLatin1Char('/') + QString::number(from.year());
}

// Leap years are covered by daysInMonth: 10 February 2024 gives 29 February 2024, while 10
// February 2025 gives the 28th.
QDate lastDayOfMonth(const QDate &d) { return QDate(d.year(), d.month(), d.daysInMonth()); }

// A draft and any value not listed here both read "Nháp". statusBadge tests the same strings and
// has the same fallback, so a new status must be added to both or its text and colours will
// disagree.
QString periodStatusLabel(const QString &status) {
    if (status == QLatin1String("pending_review")) return QStringLiteral("Chờ duyệt");
    if (status == QLatin1String("approved")) return QStringLiteral("Đã duyệt");
    if (status == QLatin1String("paid")) return QStringLiteral("Đã trả");
    return QStringLiteral("Nháp");
}

// Divides the width by one column plus its gap and rounds up, so columns shrink to fit instead of
// growing past that step. A width of exactly one step gives 1 column, and one pixel more gives 2.
// The lower bound of 1 covers a width of 0, where the division gives 0 and placeCards would then
// divide by zero.
int periodColumns(int width) {
    const int step = 600 + PeriodList::kSpacing;
    return std::max(1, (width + step - 1) / step);
}

namespace {

// The look of a status pill: an icon name, the colour shared by icon and text, and the fill behind
// them.
struct Badge {
    QString icon;
    QString fg;
    QString bg;
};

// Unknown statuses take the neutral draft look, in step with the "Nháp" text from
// periodStatusLabel.
Badge statusBadge(const QString &status) {
    if (status == QLatin1String("paid")) return {QStringLiteral("check_circle"), QStringLiteral(THEME_SUCCESS), QStringLiteral(THEME_SUCCESS_TINT)};
    if (status == QLatin1String("approved")) return {QStringLiteral("verified"), QStringLiteral(THEME_INFO), QStringLiteral(THEME_INFO_TINT)};
    if (status == QLatin1String("pending_review")) return {QStringLiteral("hourglass_top"), QStringLiteral(THEME_WARNING), QStringLiteral(THEME_SECONDARY_TINT)};
    return {QStringLiteral("edit_note"), QStringLiteral(THEME_PAYROLL_NEUTRAL_TEXT), QStringLiteral(THEME_PAYROLL_NEUTRAL_FILL)};
}

// The block has no parent until showState adds it to the list's column. Its layout must stay a
// QVBoxLayout, because the error and empty branches of showPeriods cast it to that type without a
// check.
QWidget *centredBlock(const QString &name) {
    auto *block = new QWidget;
    block->setObjectName(name);
    auto *col = new QVBoxLayout(block);
    col->setContentsMargins(16, 32, 16, 32);
    col->setSpacing(8);
    return block;
}

// Changes the given label and hands the same one back, so the call can wrap label() in a single
// expression. Nothing is copied and no ownership moves.
QLabel *centred(QLabel *l) {
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

HeroMetric::HeroMetric(const QString &icon, const QString &labelText, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("heroMetric"));
    setAttribute(Qt::WA_StyledBackground);
    // The rule selects by class and not by object name, so it still matches after CompactHeader
    // renames its two tiles. It also leaves the labels inside alone, though QLabel is a QFrame
    // too.
    setStyleSheet(QStringLiteral("HeroMetric { background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.10) "; border: 1px solid " THEME_ALPHA(THEME_ON_PRIMARY, 0.18) ";"
                                 " border-radius: 12px; }"));
    setMinimumWidth(120);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(payroll_ui::icon(icon, QStringLiteral(THEME_ON_PRIMARY_MUTED), 16, QStringLiteral("metricIcon")), 0, Qt::AlignVCenter);
    // The dash stands until the first setValue. CompactHeader::showPeriods puts the same dash back
    // while loading or after a failure, so an unknown figure is not mistaken for zero.
    m_value = label(QStringLiteral("—"), TextSize::headlineSmall, QStringLiteral("white"), true);
    m_value->setObjectName(QStringLiteral("metricValue"));
    top->addWidget(m_value);
    top->addStretch(1);
    col->addLayout(top);
    QLabel *caption = label(labelText, TextSize::small, QStringLiteral(THEME_ON_PRIMARY_MUTED));
    caption->setObjectName(QStringLiteral("metricLabel"));
    col->addWidget(caption);
}

void HeroMetric::setValue(const QString &value) { m_value->setText(value); }
QString HeroMetric::value() const { return m_value->text(); }

// An empty callback means the user may not take that action, and its button is left out. The set
// of buttons is fixed here for the life of the header, which is why TinhLuongScreen builds a new
// one when the permissions change.
CompactHeader::CompactHeader(std::function<void()> create, std::function<void()> report, std::function<void()> configure, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("payrollHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#payrollHeader { background: %1; border-radius: 16px; }").arg(kPrimary));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);

    m_titleBlock = new QWidget;
    auto *titles = new QVBoxLayout(m_titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(4);
    QLabel *caption = label(QStringLiteral("TỔNG QUAN LƯƠNG"), TextSize::caption, QStringLiteral(THEME_ON_PRIMARY_MUTED), true);
    caption->setObjectName(QStringLiteral("headerCaption"));
    titles->addWidget(caption);
    m_title = label(QString(), TextSize::titleLarge, QStringLiteral("white"), true);
    m_title->setObjectName(QStringLiteral("headerPeriod"));
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    m_figure = label(QString(), TextSize::label, QStringLiteral(THEME_ON_PRIMARY_MUTED));
    m_figure->setObjectName(QStringLiteral("headerFigure"));
    m_figure->setWordWrap(true);
    titles->addWidget(m_figure);

    m_metrics = new QWidget;
    auto *metrics = new QHBoxLayout(m_metrics);
    metrics->setContentsMargins(0, 0, 0, 0);
    metrics->setSpacing(10);
    m_periods = new HeroMetric(QStringLiteral("calendar_month"), QStringLiteral("Kỳ lương"));
    m_periods->setObjectName(QStringLiteral("metricPeriods"));
    m_paid = new HeroMetric(QStringLiteral("check_circle"), QStringLiteral("Đã trả"));
    m_paid->setObjectName(QStringLiteral("metricPaid"));
    metrics->addWidget(m_periods);
    metrics->addWidget(m_paid);

    m_top = new QGridLayout;
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setHorizontalSpacing(16);
    m_top->setVerticalSpacing(12);
    col->addLayout(m_top);
    // Both blocks must exist by now, since placeMetrics takes them out of the grid and puts them
    // back. The width is not yet the final one, and resizeEvent corrects the arrangement once the
    // header is laid out.
    placeMetrics();

    // This has to be worked out before the callbacks are moved into the buttons below. With no
    // action allowed the constructor ends here, so no divider is left hanging over an empty row.
    const bool any = create || report || configure;
    if (!any) return;
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.18) "; border: none;"));
    col->addWidget(divider);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    // Makes one button, or nothing for an empty action. The action is taken by value and moved
    // into the connection, so the button does not depend on the constructor's arguments once they
    // are gone.
    const auto add = [&](std::function<void()> action, const QString &icon, const QString &text, const QString &name, bool primary) {
        if (!action) return;
        auto *b = new QPushButton(text);
        b->setObjectName(name);
        payroll_ui::leadIcon(b, icon, QStringLiteral("white"), 20);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(48);
        b->setStyleSheet(primary ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                                  " " THEME_FONT_WEIGHTED(BODY, STRONG) " padding: 0 16px; }")
                                       .arg(AppTheme::secondary().name())
                                 : QStringLiteral("QPushButton { background: " THEME_ALPHA(THEME_ON_PRIMARY, 0.10) "; color: white;"
                                                  " border: 1px solid " THEME_ALPHA(THEME_ON_PRIMARY, 0.28) "; border-radius: 12px;"
                                                  " " THEME_FONT_WEIGHTED(BODY, EMPHASIS) " padding: 0 16px; }"));
        connect(b, &QPushButton::clicked, this, std::move(action));
        row->addWidget(b);
    };
    add(std::move(create), QStringLiteral("add"), QStringLiteral("Tạo kỳ lương"), QStringLiteral("headerCreate"), true);
    add(std::move(report), QStringLiteral("insights"), QStringLiteral("Xem báo cáo"), QStringLiteral("headerReport"), false);
    add(std::move(configure), QStringLiteral("tune"), QStringLiteral("Cấu hình lương"), QStringLiteral("headerConfig"), false);
    row->addStretch(1);
    col->addLayout(row);
}

// From 700 pixels the metrics stand to the right of the title, and at 699 they drop to a second
// row. m_side remembers the arrangement in place, so resizing within one range leaves the grid
// untouched. Taking a widget out of a layout neither hides nor deletes it, which lets the same two
// blocks be placed again.
void CompactHeader::placeMetrics() {
    const bool side = width() >= 700;
    if (m_side == side) return;
    m_side = side;
    m_top->removeWidget(m_titleBlock);
    m_top->removeWidget(m_metrics);
    m_top->addWidget(m_titleBlock, 0, 0);
    if (side) m_top->addWidget(m_metrics, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    else m_top->addWidget(m_metrics, 1, 0, Qt::AlignLeft);
    // Column 0 takes all the spare width, which pushes the metrics to the right edge when they are
    // in column 1.
    m_top->setColumnStretch(0, 1);
}

void CompactHeader::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    placeMetrics();
}

// The tests run in order of priority: loading wins over failure, and failure over an empty list. A
// reload therefore shows the loading text even though the caller still passes the last known
// periods. The headline uses the first period as it came, with no sorting here, so the caller's
// order decides which one is shown.
void CompactHeader::showPeriods(const QList<PayrollPeriodModel> &periods, bool loading, bool failed) {
    const QString muted = QStringLiteral("color: " THEME_ON_PRIMARY_MUTED "; " THEME_FONT(LABEL) " background: transparent;");
    // The style is set again with each text because the branch with an amount gives the same label
    // a large coloured font. Without it, a reload would show its hint in the size of the money
    // figure.
    const auto quiet = [&](const QString &title, const QString &figure) {
        m_title->setText(title);
        m_figure->setText(figure);
        m_figure->setStyleSheet(muted);
    };
    if (loading) quiet(QStringLiteral("Đang tải dữ liệu..."), QStringLiteral("Vui lòng chờ trong giây lát"));
    else if (failed) quiet(QStringLiteral("Chưa tải được tổng quan"), QStringLiteral("Làm mới để thử tải lại dữ liệu"));
    else if (periods.isEmpty()) quiet(QStringLiteral("Chưa có kỳ lương"), QStringLiteral("Tạo kỳ đầu tiên để bắt đầu quản lý lương"));
    else {
        m_title->setText(periods.first().name);
        m_figure->setText(shiftpay::money(periods.first().totalAmount));
        m_figure->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(DISPLAY_SMALL, HEAVY) " background: transparent;").arg(AppTheme::secondary().name()));
    }
    // Leaves before counting, since the list may be old or cleared at this point. An empty list
    // that did load goes on and shows "0" and "0/0".
    if (loading || failed) {
        m_periods->setValue(QStringLiteral("—"));
        m_paid->setValue(QStringLiteral("—"));
        return;
    }
    // Counts the periods whose status is exactly "paid": with five periods of which two are paid,
    // the tiles read "5" and "2/5".
    int paid = 0;
    for (const PayrollPeriodModel &p : periods)
        if (p.status == QLatin1String("paid")) ++paid;
    m_periods->setValue(QString::number(periods.size()));
    m_paid->setValue(QString::number(paid) + QLatin1Char('/') + QString::number(periods.size()));
}

// Gives null for a button left out by the constructor, so callers must check the result.
QPushButton *CompactHeader::button(const QString &name) const { return findChild<QPushButton *>(name); }

DisputeBanner::DisputeBanner(int count, std::function<void()> onTap, QWidget *parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("disputeBanner"));
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ERROR_TINT "; border: 1px solid " THEME_ERROR_BORDER "; border-radius: 12px; min-height: 46px; }"
                                 " QPushButton:pressed { background: " THEME_PAYROLL_DANGER_PRESSED "; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    row->addWidget(payroll_ui::icon(QStringLiteral("flag"), QStringLiteral(THEME_ERROR), 20, QStringLiteral("disputeFlag")));
    QLabel *text = label(QString(), TextSize::body, QStringLiteral(THEME_ERROR), true);
    text->setObjectName(QStringLiteral("disputeText"));
    row->addWidget(text, 1);
    row->addWidget(payroll_ui::icon(QStringLiteral("chevron_right"), QStringLiteral(THEME_ERROR), 24, QStringLiteral("disputeChevron")));
    // The labels lie over the button and would be the widget under the pointer. Making them
    // transparent to the mouse sends presses to the button itself. This must come after the last
    // label is added, because it reaches just the children that exist now.
    for (QLabel *l : findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCount(count);
    connect(this, &QPushButton::clicked, this, std::move(onTap));
}

// Finds the label by object name and uses it without a null check, as message() does. The
// constructor must therefore add the label before its own call here, and the name has to stay the
// same in all three places.
void DisputeBanner::setCount(int count) {
    findChild<QLabel *>(QStringLiteral("disputeText"))->setText(QString::number(count) + QStringLiteral(" khiếu nại cần giải quyết"));
}

QString DisputeBanner::message() const { return findChild<QLabel *>(QStringLiteral("disputeText"))->text(); }

SectionTitle::SectionTitle(const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sectionTitle"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(2);
    col->addWidget(label(title, TextSize::title, QStringLiteral(THEME_ON_SURFACE), true));
    col->addWidget(label(subtitle, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
}

// ---------------------------------------------------------------------------------------------

PeriodList::PeriodList(bool mayCreate, std::function<void(const PayrollPeriodModel &)> open, std::function<void()> retry, QWidget *parent)
    : QWidget(parent), m_mayCreate(mayCreate), m_open(std::move(open)), m_retry(std::move(retry)) {
    // The column holds the card grid first, and showState appends a state block after it. One of
    // the two is empty at a time: showing a block clears the cards, and showing cards clears the
    // block.
    setObjectName(QStringLiteral("periodList"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_grid = new QGridLayout;
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(kSpacing);
    m_grid->setVerticalSpacing(kSpacing);
    m_column->addLayout(m_grid);
}

// Collects the labels named "stateText" from the current block. The result is empty while cards
// are shown, since there is no block then.
QStringList PeriodList::stateTexts() const {
    QStringList out;
    if (!m_state) return out;
    for (QLabel *l : m_state->findChildren<QLabel *>(QStringLiteral("stateText"))) out << l->text();
    return out;
}

QPushButton *PeriodList::retryButton() const { return m_state ? m_state->findChild<QPushButton *>(QStringLiteral("periodRetry")) : nullptr; }

// Clears whatever is shown, then takes over the given block; null just clears. Deletion is
// deferred because this can run from within a click on one of these very widgets, such as the
// retry button. They are hidden first, since they live on until the event loop runs and would
// otherwise be seen beside their replacements.
void PeriodList::showState(QWidget *block) {
    for (QPushButton *card : m_cards) {
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    if (m_state) {
        m_state->hide();
        m_state->deleteLater();
    }
    m_state = block;
    if (block) m_column->addWidget(block);
}

// Chooses between spinner, error, empty text and cards. A value wins over an error if both are
// present. m_shown records that a list, even an empty one, was the last thing shown; it is what
// lets a reload keep the old view, and an error resets it so that the next load shows the spinner.
void PeriodList::showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods) {
    const QList<PayrollPeriodModel> *list = periods.valueOrNull();
    if (!list && !periods.hasError()) {
        if (m_shown) return;  // a reload: the cards stay until the new list comes
        QWidget *block = centredBlock(QStringLiteral("periodLoading"));
        block->layout()->addWidget(payroll_ui::spinner(QStringLiteral("periodSpinner")));
        showState(block);
        return;
    }
    if (!list) {
        m_shown = false;
        QWidget *block = centredBlock(QStringLiteral("periodError"));
        auto *col = static_cast<QVBoxLayout *>(block->layout());
        col->addWidget(payroll_ui::icon(QStringLiteral("error_outline"), QStringLiteral(THEME_ERROR), 48, QStringLiteral("periodErrorIcon")), 0, Qt::AlignHCenter);
        QLabel *title = centred(label(QStringLiteral("Không thể tải dữ liệu kỳ lương"), TextSize::subtitle, QStringLiteral(THEME_ON_SURFACE), true));
        title->setObjectName(QStringLiteral("stateText"));
        col->addWidget(title);
        QLabel *hint = centred(label(QStringLiteral("Vui lòng kiểm tra lại kết nối và thử lại."), TextSize::label, QStringLiteral(THEME_TEXT_MUTED)));
        hint->setObjectName(QStringLiteral("stateText"));
        col->addWidget(hint);
        QPushButton *retry = payroll_ui::flatButton(QStringLiteral("Thử lại"), QStringLiteral("periodRetry"), AppTheme::primary().name(),
                                                    QStringLiteral("white"));
        payroll_ui::leadIcon(retry, QStringLiteral("refresh"), QStringLiteral("white"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_retry) m_retry();
        });
        col->addWidget(retry, 0, Qt::AlignHCenter);
        showState(block);
        return;
    }
    m_shown = true;
    if (list->isEmpty()) {
        QWidget *block = centredBlock(QStringLiteral("periodEmpty"));
        auto *col = static_cast<QVBoxLayout *>(block->layout());
        auto *circle = new QFrame;
        circle->setObjectName(QStringLiteral("periodEmptyCircle"));
        circle->setFixedSize(76, 76);
        circle->setStyleSheet(QStringLiteral("#periodEmptyCircle { background: " THEME_PAYROLL_SETTINGS_FILL "; border-radius: 38px; }"));
        auto *inCircle = new QVBoxLayout(circle);
        inCircle->setContentsMargins(0, 0, 0, 0);
        inCircle->addWidget(payroll_ui::icon(QStringLiteral("receipt_long"), QStringLiteral(THEME_TEXT_MUTED), 36, QStringLiteral("periodEmptyIcon")), 0,
                            Qt::AlignCenter);
        col->addWidget(circle, 0, Qt::AlignHCenter);
        QLabel *title = centred(label(QStringLiteral("Chưa có kỳ lương nào"), TextSize::subtitle, QStringLiteral(THEME_ON_SURFACE), true));
        title->setObjectName(QStringLiteral("stateText"));
        col->addWidget(title);
        // The hint about creating a period appears just for users who may do so. m_mayCreate is
        // set at construction, so it stays right because the screen replaces the whole list when
        // permissions change.
        QLabel *hint = centred(label(m_mayCreate ? QStringLiteral("Nhấn \"Tạo kỳ\" để bắt đầu tính lương") : QStringLiteral("Đang chờ tạo kỳ lương mới"),
                                     TextSize::label, QStringLiteral(THEME_TEXT_MUTED)));
        hint->setObjectName(QStringLiteral("stateText"));
        col->addWidget(hint);
        showState(block);
        return;
    }
    // The old cards and any state block must go before the loop, because the loop appends to
    // m_cards and placeCards lays out all it finds there.
    showState(nullptr);
    for (const PayrollPeriodModel &p : *list) {
        auto *card = new QPushButton;
        card->setObjectName(QStringLiteral("period_") + p.id);
        card->setProperty("periodName", p.name);
        card->setCursor(Qt::PointingHandCursor);
        // The style below sets its minimum and maximum to two pixels less, because style sheet
        // heights measure the content inside the border. One pixel of border above and one below
        // bring the card back to kCardHeight.
        card->setFixedHeight(kCardHeight);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The theme's button height would win over a fixed height: the card says its own.
        card->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 16px; text-align: left;"
                                           " min-height: %1px; max-height: %1px; }"
                                           " QPushButton:pressed { background: " THEME_FILL_WARM "; }")
                                .arg(kCardHeight - 2));
        auto *col = new QVBoxLayout(card);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(6);
        auto *first = new QHBoxLayout;
        first->setSpacing(8);
        auto *name = new ElidedLabel;
        name->setObjectName(QStringLiteral("periodName"));
        name->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " background: transparent;"));
        name->setFullText(p.name);
        first->addWidget(name, 1);
        const Badge b = statusBadge(p.status);
        auto *badge = new QFrame;
        badge->setObjectName(QStringLiteral("periodBadge"));
        badge->setStyleSheet(QStringLiteral("#periodBadge { background: %1; border-radius: 10px; }").arg(b.bg));
        auto *inBadge = new QHBoxLayout(badge);
        inBadge->setContentsMargins(10, 3, 10, 3);
        inBadge->setSpacing(4);
        inBadge->addWidget(payroll_ui::icon(b.icon, b.fg, 14, QStringLiteral("periodStatusIcon")), 0, Qt::AlignVCenter);
        QLabel *status = label(periodStatusLabel(p.status), TextSize::small, b.fg, true);
        status->setObjectName(QStringLiteral("periodStatus"));
        inBadge->addWidget(status);
        first->addWidget(badge, 0, Qt::AlignTop);
        col->addLayout(first);
        QLabel *dates = label(p.fromDate + QStringLiteral(" → ") + p.toDate, TextSize::label, QStringLiteral(THEME_TEXT_MUTED));
        dates->setObjectName(QStringLiteral("periodDates"));
        col->addWidget(dates);
        col->addStretch(1);
        auto *bottom = new QHBoxLayout;
        auto *money = new QVBoxLayout;
        money->setSpacing(2);
        money->addWidget(label(QStringLiteral("Tổng lương"), TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
        QLabel *total = label(shiftpay::money(p.totalAmount), TextSize::headlineSmall, QStringLiteral(THEME_SUCCESS), true);
        total->setObjectName(QStringLiteral("periodTotal"));
        money->addWidget(total);
        bottom->addLayout(money, 1);
        // The wording turns on the exact value "draft", and any other status reads as view
        // details. It is just a caption: the tap does the same for both.
        QLabel *go = label(p.status == QLatin1String("draft") ? QStringLiteral("Chỉnh sửa") : QStringLiteral("Xem chi tiết"), TextSize::label,
                           AppTheme::primary().name(), true);
        go->setObjectName(QStringLiteral("periodAction"));
        bottom->addWidget(go, 0, Qt::AlignBottom);
        bottom->addSpacing(4);
        bottom->addWidget(payroll_ui::icon(QStringLiteral("arrow_forward"), AppTheme::primary().name(), 16, QStringLiteral("periodActionArrow")), 0,
                          Qt::AlignBottom);
        col->addLayout(bottom);
        // As on the dispute banner, the labels let the mouse through so that a tap anywhere on the
        // card counts as a click. It has to follow the last addWidget for this card.
        for (QLabel *l : card->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The period is captured by value. The list it came from belongs to the caller and can be
        // replaced by a reload while the card is still on screen.
        connect(card, &QPushButton::clicked, this, [this, p] {
            if (m_open) m_open(p);
        });
        m_cards << card;
    }
    // Forces placeCards to act. If the new list needs the same number of columns as the old one,
    // the comparison there would find no change and the new cards would stay out of the grid.
    m_columns = 0;
    placeCards();
}

// Fills the grid row by row: with 2 columns, card 3 goes to row 1, column 1 and card 4 to row 2,
// column 0, counting from zero. A single card gets the full width whatever the window size.
// Nothing moves while the column count stays the same, which keeps resizing cheap.
void PeriodList::placeCards() {
    const int columns = m_cards.size() == 1 ? 1 : periodColumns(width());
    if (columns != m_columns) {
        m_columns = columns;
        for (QPushButton *card : m_cards) m_grid->removeWidget(card);
        // A QGridLayout does not give up columns it once had. Going from 3 columns to 2 would
        // leave the third with its stretch and a blank strip on the right, so all are reset before
        // the ones in use get theirs.
        for (int i = 0; i < m_grid->columnCount(); ++i) m_grid->setColumnStretch(i, 0);
        for (int i = 0; i < m_cards.size(); ++i) m_grid->addWidget(m_cards[i], i / columns, i % columns);
        for (int i = 0; i < columns; ++i) m_grid->setColumnStretch(i, 1);
    }
}

void PeriodList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCards();
}

// ---------------------------------------------------------------------------------------------

DateTile::DateTile(const QString &labelText, QDate date, std::function<void(QDate)> onChanged, QWidget *parent)
    : QPushButton(parent), m_label(labelText), m_onChanged(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(62);
    setStyleSheet(QStringLiteral("QPushButton { background: " THEME_FILL_WARM "; border: 1px solid " THEME_BORDER "; border-radius: 12px; text-align: left; }"
                                 " QPushButton:pressed { background: " THEME_PAYROLL_SOFT_PRESSED "; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(2);
    col->addWidget(label(labelText, TextSize::small, QStringLiteral(THEME_TEXT_MUTED)));
    m_text = label(QString(), TextSize::bodyLarge, QStringLiteral(THEME_ON_SURFACE), true);
    m_text->setObjectName(QStringLiteral("dateText"));
    col->addWidget(m_text);
    for (QLabel *l : findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setDate(date);
    connect(this, &QPushButton::clicked, this, [this] {
        // The coroutine is a lambda without captures, and what it needs is passed as parameters.
        // Parameters are copied into the coroutine's frame and survive the wait, while captures
        // would die with the temporary lambda object at the end of this statement.
        [](QPointer<DateTile> self, QString title, QDate initial) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const auto anchor = QPointer<QWidget>(self.data());
            const auto first = QDate(2024, 1, 1);
            const auto last = QDate(2030, 1, 1);
            const std::optional<QDate> picked = co_await pickDateDialog(anchor, title, first,
                                                                        last, initial);
            // Ends when no date was picked, or when the tile went away while the dialog was open.
            // The guard has to be tested before self is used again.
            if (!picked || !guard) co_return;
            // The tile takes the date before the callback runs, so a callback that reads the tile
            // sees the new value. The callback may be empty, as it is for the end date.
            self->setDate(*picked);
            if (self->m_onChanged) self->m_onChanged(*picked);
        }(this, m_label, m_date);
    });
}

// Sets the date and its text together so they cannot drift apart. It does not call m_onChanged:
// that happens for a pick by the user, not for the initial date or one set from code.
void DateTile::setDate(QDate date) {
    m_date = date;
    m_text->setText(date.toString(QStringLiteral("dd/MM/yyyy")));
}

// The period id is made with the sheet and not with the request, so repeated submits from one
// sheet send the same id, while a newly opened sheet gets another. The created callback is kept as
// a member and copied into each request.
CreatePeriodSheet::CreatePeriodSheet(ProviderContainer &container, std::function<void()> created, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_created(std::move(created)),
      m_periodId(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    setObjectName(QStringLiteral("createPeriodSheet"));
    QVBoxLayout *col = column();
    col->addWidget(label(QStringLiteral("Tạo kỳ lương mới"), TextSize::titleLarge, QStringLiteral(THEME_ON_SURFACE), true));
    m_name = new LabeledTextField(QStringLiteral("Tên kỳ lương"), QString(), QString(), LabeledTextField::Tone::Light);
    m_name->setObjectName(QStringLiteral("periodNameField"));
    col->addWidget(m_name);
    // The default range is the current calendar month. Opened on 14 February 2025, the sheet
    // starts with 01/02/2025, 28/02/2025 and the name "Tháng 2/2025".
    const QDate today = Clock::nowLocal().date();
    const QDate first(today.year(), today.month(), 1);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(12);
    // A new start names the period after its month, whatever was typed; a new end renames nothing.
    m_fromTile = new DateTile(QStringLiteral("Từ ngày"), first, [this](QDate d) { m_name->setText(proposedPeriodName(d)); });
    m_fromTile->setObjectName(QStringLiteral("periodFrom"));
    m_toTile = new DateTile(QStringLiteral("Đến ngày"), lastDayOfMonth(today), {});
    m_toTile->setObjectName(QStringLiteral("periodTo"));
    dates->addWidget(m_fromTile, 1);
    dates->addWidget(m_toTile, 1);
    col->addLayout(dates);
    m_create = new PrimaryButton(QStringLiteral("Tạo kỳ lương"), AppTheme::secondary());
    m_create->setObjectName(QStringLiteral("createPeriodButton"));
    col->addWidget(m_create);
    connect(m_create, &QAbstractButton::clicked, this, [this] { submit(); });
    // Needed because building the start tile does not fire its callback, so nothing has filled in
    // the name yet.
    m_name->setText(proposedPeriodName(first));
}

// Builds the sheet and hands it to the host over the anchor. The returned pointer is for callers
// that want to reach the sheet while it is open and can be ignored.
CreatePeriodSheet *CreatePeriodSheet::open(QWidget *anchor, ProviderContainer &container, std::function<void()> created) {
    auto *sheet = new CreatePeriodSheet(container, std::move(created));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

// Checks the name, locks the sheet, then sends the request from a coroutine. The name, dates and
// store id are read before the wait, so later changes to the fields do not affect a request under
// way. The anchor is the window and not the sheet, because the success message is shown after the
// sheet has closed.
void CreatePeriodSheet::submit() {
    if (m_busy) return;
    QPointer<QWidget> anchor = window();
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SnackBar::show(anchor, QStringLiteral("Vui lòng nhập tên kỳ lương"));
        return;
    }
    // Set before the coroutine starts, so a second click during the request returns at the top of
    // submit. An empty name returns earlier and leaves the sheet unlocked.
    m_busy = true;
    m_create->setLoading(true);
    if (BottomSheetHost *h = host()) h->setHeld(true);
    // The callback and strings travel as parameters by value, so they outlive the sheet if it goes
    // away during the wait. The client is a plain pointer and has to live until the request ends.
    [](QPointer<CreatePeriodSheet> self, QPointer<QWidget> anchor, SupabaseClient *db, QString storeId, QString from, QString name,
       QString to, QString periodId, std::function<void()> created) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        // Lives in the coroutine's frame, so it stays valid across the wait without the sheet
        // having to own it.
        const TinhLuongRepository repository(db, storeId);
        const TinhLuongRepository::PeriodCreation result = co_await repository.createPeriodWithResult(from, name, to, periodId);
        // Covers a sheet that was deleted and one that still exists but is no longer shown. The
        // guard comes first, since stillShown may not be called through a dead pointer, and
        // nothing in this branch touches self.
        if (!guard || !self->stillShown()) {
            // The row stands; the list still learns of it.
            if (result.period && created) created();
            co_return;
        }
        // The lock is undone before looking at the result, so success and failure both leave the
        // button, the flag and the host released.
        self->m_busy = false;
        self->m_create->setLoading(false);
        if (BottomSheetHost *h = self->host()) h->setHeld(false);
        if (!result.period) {
            // The sheet stays open with its input; a retry keeps the same period id.
            if (anchor)
                SnackBar::show(anchor,
                               QStringLiteral("❌ Không thể tạo kỳ lương: ") + (result.error.isEmpty() ? QStringLiteral("Lỗi máy chủ") : result.error),
                               SnackBar::Kind::Error);
            co_return;
        }
        // The list is told first, then the sheet closes, and the message comes last on the window.
        // After closeSheet nothing uses self, so it does not matter when the sheet is deleted. The
        // message takes the name from the returned period and not from the text field.
        if (created) created();
        self->closeSheet();
        if (anchor) SnackBar::show(anchor, QStringLiteral("✅ Đã tạo kỳ lương \"") + result.period->name + QStringLiteral("\" thành công!"));
    }(this, anchor, appServices(m_container).client(), storeIdOf(m_container), from().toString(QStringLiteral("yyyy-MM-dd")), name,
      to().toString(QStringLiteral("yyyy-MM-dd")), m_periodId, m_created);
}

// ---------------------------------------------------------------------------------------------

TinhLuongScreen::TinhLuongScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("TinhLuongScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#TinhLuongScreen { background: " THEME_SURFACE "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_bar = new payroll_ui::PageBar(QStringLiteral("Lương"), QString(), false);
    m_refresh = payroll_ui::refreshButton(QStringLiteral("payrollRefresh"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    // The refresh button sits beside the title; the actions follow on the right.
    if (auto *row = qobject_cast<QHBoxLayout *>(m_bar->layout())) row->insertWidget(row->count() - 1, m_refresh);
    outer->addWidget(m_bar);

    const payroll_ui::ScrollBody page = payroll_ui::scrollBody(outer, QStringLiteral("payrollHome"), QStringLiteral(THEME_SURFACE), [this] { refresh(); });
    m_scroll = page.scroll;
    m_top = page.column;

    // Comes last because build ends in render, which works on m_bar and m_top; both must be set
    // before the view can run it.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here, where ProviderView is a complete type, as a std::unique_ptr needs that in order to
// delete what it holds.
TinhLuongScreen::~TinhLuongScreen() = default;

// Runs again when a watched provider changes, and is the one place that copies provider values
// into the members the rest of the screen reads.
void TinhLuongScreen::build(Ref &ref) {
    const AsyncValue<QSet<QString>> &perms = ref.watch(userActionPermsProvider);
    // Permissions that are loading or have failed count as none, so actions stay hidden until the
    // set is known.
    m_perms = perms.valueOrNull() ? *perms.valueOrNull() : QSet<QString>();
    // A count that failed and is not being reloaded becomes 0, which takes the banner away.
    const AsyncValue<int> &disputes = ref.watch(openDisputesCountProvider);
    // A reload keeps the count it had until the new one arrives, so the banner does not blink.
    if (disputes.valueOrNull()) m_disputes = *disputes.valueOrNull();
    else if (!disputes.isLoading()) m_disputes = 0;
    m_periods = ref.watch(payrollPeriodsProvider);
    const QList<PayrollPeriodModel> *list = m_periods.valueOrNull();
    // m_known keeps the last list through a reload and is emptied on failure, so an old list is
    // not kept past an error. m_latest is stricter: it is set just while a list is present, so a
    // report opened during a load gets no period.
    if (list) m_known = *list;
    else if (m_periods.hasError()) m_known.clear();
    m_latest = list && !list->isEmpty() ? std::optional<PayrollPeriodModel>(list->first()) : std::nullopt;
    render();
}

// Builds the header, title and list when the set of allowed actions changes, and otherwise updates
// the existing widgets. This keeps the cards in place across ordinary data updates.
void TinhLuongScreen::render() {
    const bool mayCreate = m_perms.contains(kCreate);
    const bool mayReport = m_perms.contains(kReport);
    const bool mayConfig = m_perms.contains(kConfig);
    // One digit per permission makes the comparison a single string test: create and configure
    // without report gives "101". The order of the digits does not matter as long as it stays
    // fixed.
    const QString actions = QString::number(mayCreate) + QString::number(mayReport) + QString::number(mayConfig);
    if (actions != m_shownActions || !m_header) {
        m_shownActions = actions;
        // The top bar depends on permissions as well as width. Forgetting the last width makes
        // renderActions rebuild it at the end of this pass, even though the window has not changed
        // size.
        m_shownWide.reset();
        clearLayout(m_top);
        // The banner sat in the layout just cleared. The pointer has to be dropped, or the code
        // below would update a widget that is gone; a new banner is made there if disputes remain.
        m_banner = nullptr;
        m_header = new CompactHeader(mayCreate ? std::function<void()>([this] { openCreate(); }) : nullptr,
                                     mayReport ? std::function<void()>([this] { openReport(); }) : nullptr,
                                     mayConfig ? std::function<void()>([this] { openConfig(); }) : nullptr);
        m_top->addWidget(m_header);
        m_top->addWidget(new SectionTitle(QStringLiteral("Các kỳ lương"), QStringLiteral("Theo dõi trạng thái, tổng chi và tiến độ thanh toán")));
        m_list = new PeriodList(
            mayCreate,
            [this](const PayrollPeriodModel &p) {
                auto *page = new PeriodDetailScreen(m_container, p);
                // The list learns what changed on the page once it closes.
                ProviderContainer *container = &m_container;
                // The screen is the context object, so the connection ends with it and a page that
                // outlives the screen triggers nothing. The lambda itself uses just the container.
                connect(page, &QObject::destroyed, this, [container] { container->invalidate(payrollPeriodsProvider); });
                payroll_ui::pushPage(this, page, QStringLiteral("/payroll_period"));
            },
            [this] { refresh(); });
        m_top->addWidget(m_list);
        m_top->addStretch(1);
    }
    // The banner stays the same widget while there are disputes: drawn anew on every answer it
    // would, for a moment, not be laid out yet, and a tap then lands on what is behind it.
    if (m_disputes <= 0 && m_banner) {
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    } else if (m_disputes > 0 && m_banner) {
        m_banner->setCount(m_disputes);
    } else if (m_disputes > 0) {
        // The count is read from m_disputes when the tap happens. A number captured here would go
        // stale, because the banner is kept while setCount changes its text.
        m_banner = new DisputeBanner(m_disputes, [this] {
            SnackBar::show(this, QStringLiteral("⚠️ Có ") + QString::number(m_disputes) + QStringLiteral(" khiếu nại. Mở phiếu lương để trả lời."),
                           SnackBar::Kind::Error);
        });
        // Index 1 puts the banner between the header at 0 and the section title.
        m_top->insertWidget(1, m_banner);
    }
    // The header gets the remembered list plus flags and decides what to say, while the list gets
    // the raw async value, since it has its own rule for keeping cards during a reload.
    m_header->showPeriods(m_known, m_periods.isLoading(), m_periods.hasError());
    m_list->showPeriods(m_periods);
    renderActions();
}

// Fills the bar in one of two forms: separate icon buttons from kWideFrom upwards, or one button
// with a menu below that. It runs on each resize and each render, and returns at once unless the
// form changes or render has reset m_shownWide.
void TinhLuongScreen::renderActions() {
    const bool wide = width() >= kWideFrom;
    if (m_shownWide == wide) return;
    m_shownWide = wide;
    m_bar->clearTrailing();
    m_options = nullptr;
    // The menu is a child of the screen and not of the bar, so clearing the bar does not remove
    // it. Deferred deletion lets a menu that is still handling a click finish.
    if (m_menu) m_menu->deleteLater();
    m_menu = nullptr;
    m_actionButtons.clear();
    struct Action {
        QString value;
        QString text;
        QString key;
        QString icon;
    };
    // One table feeds both forms, so they offer the same actions in the same order. The first
    // field must match a string tested in runAction, and the key decides whether the action is
    // offered.
    const QList<Action> all{{QStringLiteral("create"), QStringLiteral("Tạo kỳ"), kCreate, QStringLiteral("add")},
                            {QStringLiteral("report"), QStringLiteral("Báo cáo"), kReport, QStringLiteral("bar_chart")},
                            {QStringLiteral("config"), QStringLiteral("Cấu hình"), kConfig, QStringLiteral("tune")}};
    QList<Action> allowed;
    for (const Action &a : all)
        if (m_perms.contains(a.key)) allowed << a;
    const QString style = QStringLiteral("QPushButton { color: white; background: transparent; border: none; " THEME_FONT(TITLE_LARGE) ""
                                         " min-width: 36px; min-height: 36px; }");
    if (!wide) {
        // With nothing allowed there is no menu button at all, so the user does not open an empty
        // menu.
        if (allowed.isEmpty()) return;
        m_options = new QPushButton;
        setIconOnly(m_options, QStringLiteral("more_vert"), Palette::white, 24);
        m_options->setObjectName(QStringLiteral("payrollOptions"));
        m_options->setToolTip(QStringLiteral("Tùy chọn"));
        m_options->setStyleSheet(style);
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("payrollOptionsMenu"));
        for (const Action &a : allowed) {
            QAction *item = m_menu->addAction(a.text);
            item->setData(a.value);
            // The value is copied into the lambda because the loop's list is local and gone by the
            // time an item is chosen.
            connect(item, &QAction::triggered, this, [this, value = a.value] { runAction(value); });
        }
        connect(m_options, &QPushButton::clicked, this, [this] {
            // The point (0, height) in the button's own coordinates is its lower left corner, so
            // the menu opens directly beneath it. popup returns at once and the choice arrives
            // later through triggered.
            if (m_menu) m_menu->popup(m_options->mapToGlobal(QPoint(0, m_options->height())));
        });
        m_bar->addTrailing(m_options);
        return;
    }
    for (const Action &a : allowed) {
        auto *b = new QPushButton;
        setIconOnly(b, a.icon, Palette::white, 24);
        b->setProperty("iconName", a.icon);
        b->setObjectName(QStringLiteral("payrollAction_") + a.value);
        b->setToolTip(a.text);
        b->setStyleSheet(style);
        connect(b, &QPushButton::clicked, this, [this, value = a.value] { runAction(value); });
        m_bar->addTrailing(b);
        m_actionButtons << b;
    }
}

void TinhLuongScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    renderActions();
}

// Shared by the menu items and the wide buttons. A value that matches none of the three does
// nothing.
void TinhLuongScreen::runAction(const QString &value) {
    if (value == QLatin1String("create")) openCreate();
    else if (value == QLatin1String("report")) openReport();
    else if (value == QLatin1String("config")) openConfig();
}

// The bar button, the pull gesture and the list's retry all end up here. Both values are reloaded
// together so that the banner and the periods stay in step; permissions are left as they are.
void TinhLuongScreen::refresh() {
    m_container.invalidate(payrollPeriodsProvider);
    m_container.invalidate(openDisputesCountProvider);
}

// The permission is tested again at the moment of the action, whichever control led here. The
// callback captures the container and not the screen, because the sheet can call it after a long
// request; the container must therefore outlive that request.
void TinhLuongScreen::openCreate() {
    if (!m_perms.contains(kCreate)) return;
    ProviderContainer *container = &m_container;
    CreatePeriodSheet::open(this, m_container, [container] { container->invalidate(payrollPeriodsProvider); });
}

// Passes m_latest as the period to start from. It can be empty when there are no periods or none
// have loaded, and the report opens all the same.
void TinhLuongScreen::openReport() {
    if (!m_perms.contains(kReport)) return;
    payroll_ui::pushPage(this, new PayrollReportScreen(m_container, m_latest), QStringLiteral("/payroll_report"));
}

void TinhLuongScreen::openConfig() {
    if (!m_perms.contains(kConfig)) return;
    payroll_ui::pushPage(this, new StaffSalaryConfigScreen(m_container), QStringLiteral("/staff_salary_config"));
}
