/*
 * Draws the cash book: a header with profit figures, fund and type choices, a list of records by
 * day and a side panel for wide windows. State flows one way: taps change a provider, build()
 * copies the watched values into members, and the three render methods draw from those members.
 * Cards report gestures through signals, and the screen decides what they mean. Adding, deleting,
 * exporting and picking a range are detached coroutines that hold an AwaitGuard and test it before
 * touching the screen after an await. A saved entry or a delete attempt ends in invalidateBook(),
 * which makes the figures load again.
 */
#include "modules/finance/screens/finance_screen.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/fund_ledger_csv.h"
#include "core/utils/await_guard.h"
#include "core/utils/task_settle.h"
#include "core/providers/app_providers.h"
#include "core/providers/finance_providers.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/finance_repository.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/chain_compare.h"
#include "core/utils/money_formatter.h"
#include "modules/finance/screens/add_transaction_sheet.h"
#include "modules/finance/screens/finance_style.h"
#include "modules/finance/screens/finance_texts.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "platform/file_share/file_share.h"
#include "platform/haptics.h"
#include "core/utils/stagger.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/fade_switch.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/press_shrink_button.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/sheet_panel.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/material_icon_view.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

// Compared when the button is released, not by a timer, so holding longer than 500 ms does nothing
// until the finger lifts.
constexpr qint64 kLongPressMs = 500;
// Distance to the left in widget pixels. The bound is included: a pull of 80 asks for deletion,
// one of 79 does not.
constexpr int kSwipeToDelete = 80;

// Without a parent the label belongs to nobody until a layout or widget takes it, so callers must
// add it to one.
QLabel *text(const QString &t, const QString &style, QWidget *parent = nullptr) {
    auto *l = new QLabel(t, parent);
    l->setStyleSheet(style);
    return l;
}

// Adds a plus for zero and above. A loss is returned just as the formatter writes it, so no sign
// is put in front here.
QString signedProfit(Decimal profit, bool shortForm) {
    const QString amount = shortForm ? fmtMoney(profit) : fmtVnd(profit);
    return profit >= Decimal() ? QStringLiteral("+") + amount : amount;
}

// Held down it shrinks to 0.93 over 100 ms; its action runs on release.
QPushButton *actionButton(const QString &label, const QString &fill, const QString &name) {
    auto *b = new PressShrinkButton(label, 0.93, std::chrono::milliseconds(100));
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700; " THEME_FONT(BODY) ""
                                    " border: none; border-radius: 12px; min-height: 44px; max-height: 44px; }").arg(fill));
    return b;
}

// A fund tab from plain (0) to picked (1).
QString fundTabStyle(double t) {
    const QColor primary(QStringLiteral(THEME_PRIMARY));
    const QColor ground = mixColours(QColor(Qt::white), primary, t);
    const QColor ink = mixColours(Palette::onSurface, QColor(Qt::white), t);
    const QColor border = mixColours(Palette::border, primary, t);
    // Colours blend over the whole range of t, but border width and font weight cannot blend and
    // flip at the halfway point: at 0.4 the border is 1px and the text plain, at 0.5 it is 2px and
    // bold.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: %3px solid %4; border-radius: 12px; min-height: 38px; %5}")
        .arg(ground.name(), ink.name(), t >= 0.5 ? QStringLiteral("2") : QStringLiteral("1"), border.name(),
             t >= 0.5 ? QStringLiteral("font-weight: 700; ") : QString());
}

// A type chip in its colour from plain (0) to picked (1).
QString filterChipStyle(const QColor &colour, double t) {
    const QColor ground = mixColours(Palette::financeGround, colour, t);
    const QColor ink = mixColours(Palette::textMuted, QColor(Qt::white), t);
    const QColor border = mixColours(Palette::border, colour, t);
    // The border keeps one pixel at every t, unlike the fund tab; the weight still flips at 0.5.
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; padding: 2px 10px;"
                          " min-height: 28px; max-height: 28px; %4}")
        .arg(ground.name(), ink.name(), border.name(), t >= 0.5 ? QStringLiteral("font-weight: 700; ") : QString());
}

// The looks of picked tabs and chips ease over 150 ms.
constexpr std::chrono::milliseconds kPickFade(150);

// The date-range picker: two calendars between the first and the last selectable day.
class RangePickerPanel : public DialogPanel {
public:
    // Cancel dismisses the host, and the confirm button finishes it with a list of two dates,
    // start first. runCustomRange() reads them by position, so their order is part of the
    // contract.
    RangePickerPanel(QDate first, QDate last, QDate start, QDate end) : DialogPanel(QStringLiteral("Chọn khoảng ngày")) {
        setObjectName(QStringLiteral("financeRangePicker"));
        auto *row = new QHBoxLayout;
        m_start = calendar(first, last, start, QStringLiteral("rangeStart"));
        m_end = calendar(first, last, std::min(end, last), QStringLiteral("rangeEnd"));
        auto *a = new QVBoxLayout;
        a->addWidget(text(QStringLiteral("Từ ngày"), QStringLiteral("font-weight: 600;")));
        a->addWidget(m_start);
        auto *b = new QVBoxLayout;
        b->addWidget(text(QStringLiteral("Đến ngày"), QStringLiteral("font-weight: 600;")));
        b->addWidget(m_end);
        row->addLayout(a);
        row->addLayout(b);
        body()->addLayout(row);
        // Moving the start past the end drags the end along: with 3 to 7 May shown, picking 10 May
        // as start gives 10 to 10 May. Moving the end before the start is not corrected here but
        // on confirmation.
        QObject::connect(m_start, &QCalendarWidget::selectionChanged, this, [this] {
            if (m_end->selectedDate() < m_start->selectedDate()) m_end->setSelectedDate(m_start->selectedDate());
        });
        QPushButton *cancel = addAction(QStringLiteral("Hủy"));
        cancel->setObjectName(QStringLiteral("rangeCancel"));
        QPushButton *ok = addAction(QStringLiteral("Chọn"), ActionStyle::Filled);
        ok->setObjectName(QStringLiteral("rangeOk"));
        QObject::connect(cancel, &QPushButton::clicked, this, [this] {
            if (BottomSheetHost *h = BottomSheetHost::of(this)) h->dismiss();
        });
        QObject::connect(ok, &QPushButton::clicked, this, [this] {
            // The max keeps the range from running backwards. Start 10 May with end 5 May is
            // returned as 10 May to 10 May.
            if (BottomSheetHost *h = BottomSheetHost::of(this))
                h->finish(QVariantList{m_start->selectedDate(), std::max(m_start->selectedDate(), m_end->selectedDate())});
        });
    }

private:
    static QCalendarWidget *calendar(QDate first, QDate last, QDate selected, const QString &name) {
        auto *c = new QCalendarWidget;
        c->setObjectName(name);
        c->setDateRange(first, last);
        // Brings a period that lies outside the selectable days to the nearest bound, so a start
        // in 2019 opens on the first allowed day. std::clamp requires that first is not after
        // last.
        c->setSelectedDate(std::clamp(selected, first, last));
        c->setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
        c->setFirstDayOfWeek(Qt::Monday);
        c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        c->setMinimumSize(260, 200);
        styleCalendarTitle(c);
        return c;
    }
    // Both calendars are created before selectionChanged is connected, so the handler that reads
    // them cannot run while one is still unset.
    QCalendarWidget *m_start;
    QCalendarWidget *m_end;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Card

TransactionCard::TransactionCard(FinanceRecordModel record, const QDateTime &nowLocal, QWidget *parent)
    : QFrame(parent), m_record(std::move(record)) {
    // The record id makes the name unique, and the style sheet below selects by that name. This
    // keeps the border on the card itself instead of on the labels inside it. The id must
    // therefore be made of characters that a style sheet selector accepts.
    setObjectName(QStringLiteral("txn_") + m_record.id);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 12px; }").arg(objectName()));
    const bool income = m_record.isIncome();
    const QString color = income ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_ERROR);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    auto *tile = text(income ? QStringLiteral("↓") : QStringLiteral("↑"),
                      QStringLiteral("background: %1; color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " border-radius: 8px;").arg(color));
    tile->setFixedSize(36, 36);
    tile->setAlignment(Qt::AlignCenter);
    row->addWidget(tile);
    auto *mid = new QVBoxLayout;
    mid->setSpacing(2);
    // A record without a description gets a general title by type. A description that is present
    // but empty is used as it is, because value_or looks only at whether a value is there.
    const QString title = m_record.description.value_or(income ? QStringLiteral("Thu tiền") : QStringLiteral("Chi tiền"));
    m_title = text(QString(), QStringLiteral(THEME_FONT_WEIGHTED(BODY, EMPHASIS) " color: " THEME_ON_SURFACE ";"));
    m_title->setObjectName(QStringLiteral("txnTitle"));
    // The title is cut once at a fixed 420 pixels and does not follow later resizes of the card.
    // The tooltip keeps the whole text for titles that were shortened.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, 420));
    m_title->setToolTip(title);
    mid->addWidget(m_title);
    auto *sub = new QHBoxLayout;
    sub->setSpacing(6);
    // For a manual record m_autoTag is not created here, so code that uses it has to test for null
    // first, as the release handler does.
    if (m_record.isAuto) {
        m_autoTag = text(QStringLiteral("ⓘ Tự động"), QStringLiteral("background: " THEME_ON_PRIMARY_SUBTLE "; color: %1; " THEME_FONT(CAPTION) ""
                                                                     " border-radius: 6px; padding: 1px 6px;").arg(QStringLiteral(THEME_PRIMARY)));
        m_autoTag->setObjectName(QStringLiteral("autoTag"));
        m_autoTag->setCursor(Qt::PointingHandCursor);
        m_autoTag->installEventFilter(this);
        sub->addWidget(m_autoTag);
    }
    const QDateTime local = m_record.recordedAt.toLocalTime();
    // The time comes from the record in local time, while the day label is worked out against the
    // nowLocal passed in. The label is fixed at construction and does not change when midnight
    // passes.
    m_subtitle = text(local.toString(QStringLiteral("HH:mm")) + QStringLiteral("  •  ") + financeDayLabel(m_record.recordedAt, nowLocal),
                      QStringLiteral(THEME_FONT(SMALL) " color: " THEME_TEXT_MUTED ";"));
    m_subtitle->setObjectName(QStringLiteral("txnSubtitle"));
    sub->addWidget(m_subtitle);
    sub->addStretch(1);
    mid->addLayout(sub);
    row->addLayout(mid, 1);
    // The sign shown comes from the record type, so a sign stored with the amount is removed
    // first. An expense stored as -50000 would otherwise be given a second minus in front of the
    // formatted number.
    Decimal magnitude = m_record.amount < Decimal() ? -m_record.amount : m_record.amount;
    m_amount = text((income ? QStringLiteral("+") : QStringLiteral("-")) + fmtVnd(magnitude),
                    QStringLiteral(THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " color: %1;").arg(color));
    m_amount->setObjectName(QStringLiteral("txnAmount"));
    row->addWidget(m_amount);
}

void TransactionCard::mousePressEvent(QMouseEvent *event) {
    // Other buttons go to the base handler. A left press is not passed on, because the base would
    // ignore the event and hand it to the parent; keeping it means the moves and the release come
    // to this card.
    if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
    // A set m_pressAt marks a press in progress. The move and release handlers rely on it and do
    // nothing of their own without it.
    m_pressAt = event->position().toPoint();
    m_pressMs = Clock::nowMs();
    m_swipe = 0;
}

void TransactionCard::mouseMoveEvent(QMouseEvent *event) {
    // Automatic records cannot be deleted by hand, so they do not follow the pull either.
    if (!m_pressAt || m_record.isAuto) return;
    // Capped at zero, so a drag to the right leaves the card at rest and just a pull to the left
    // uncovers the delete ground.
    m_swipe = std::min(0, event->position().toPoint().x() - m_pressAt->x());
    update();
}

// Sorts the finished gesture into delete, tag tap, plain tap or nothing. The tests run from the
// most specific to the least, so their order matters.
void TransactionCard::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const int dx = at.x() - m_pressAt->x();
    const qint64 held = Clock::nowMs() - m_pressMs;
    // The gesture is closed before any signal goes out. The distance and the hold time are already
    // in locals, and a receiver that opens a dialog finds the card back at rest.
    m_pressAt.reset();
    m_swipe = 0;
    update();
    // Two gestures ask for deletion: a pull of at least 80 to the left, however long it took, or a
    // hold of 500 ms that moved less than 10. With dx = 4, 600 ms deletes and 499 ms is a tap. On
    // an automatic record a long hold falls through and counts as a tap.
    if (!m_record.isAuto && (dx <= -kSwipeToDelete || (std::abs(dx) < 10 && held >= kLongPressMs))) {
        emit deleteRequested();
        return;
    }
    // A drag that was neither long enough to delete nor short enough for a tap ends with no
    // action, such as 40 to the left or 90 to the right.
    if (std::abs(dx) >= 10) return;
    // geometry() is given in the coordinates of the tag's parent, so the release point is mapped
    // there before the test. The tag is checked ahead of the plain tap, since it lies inside the
    // card and would otherwise never get its own signal.
    if (m_autoTag && m_autoTag->geometry().contains(m_autoTag->parentWidget()->mapFrom(this, at))) {
        emit autoTagTapped();
        return;
    }
    emit tapped();
}

void TransactionCard::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (m_swipe >= 0) return;
    // The delete ground showing under the card while it is pulled to the left.
    QPainter p(this);
    // m_swipe is negative here, so adding it moves the left edge inward. On a card 400 wide with a
    // swipe of -60 the ground starts at 340 and is 60 wide.
    const QRect ground(width() + m_swipe, 0, -m_swipe, height());
    p.fillRect(ground, Palette::errorTint);
    p.setPen(Palette::error);
    p.drawText(ground, Qt::AlignCenter, QStringLiteral("🗑"));
}

// ---------------------------------------------------------------------------------------------
// Screen

FinanceScreen::FinanceScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("financeScreen"));
    // A subclass of QWidget does not paint the background from its style sheet by itself; this
    // attribute makes it do so.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#financeScreen { background: " THEME_SURFACE "; }"));
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *main = new QWidget;
    auto *col = new QVBoxLayout(main);
    col->setContentsMargins(16, 12, 16, 0);
    col->setSpacing(10);

    m_header = new QFrame;
    m_header->setObjectName(QStringLiteral("financeHeader"));
    m_header->setStyleSheet(QStringLiteral("#financeHeader { background: %1; border-radius: 16px; }").arg(QStringLiteral(THEME_PRIMARY)));
    auto *h = new QVBoxLayout(m_header);
    h->setContentsMargins(16, 14, 16, 14);
    h->addWidget(text(QStringLiteral("Thu Chi"), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY))));
    h->addWidget(text(QStringLiteral("Sổ thu chi theo quỹ"), QStringLiteral("color: " THEME_ON_PRIMARY_MUTED "; " THEME_FONT(SMALL))));
    // The figures and the two add buttons share this widget, so renderHeader() can swap them for
    // the skeleton with one call each. Hiding it hides the buttons too.
    m_figures = new QWidget;
    auto *f = new QVBoxLayout(m_figures);
    f->setContentsMargins(0, 8, 0, 0);
    auto *profitRow = new QHBoxLayout;
    auto *profitCol = new QVBoxLayout;
    profitCol->addWidget(text(QStringLiteral("LỢI NHUẬN"), QStringLiteral("color: " THEME_ON_PRIMARY_MUTED "; " THEME_FONT_WEIGHTED(CAPTION, STRONG))));
    m_profit = text(QString(), QString());
    m_profit->setObjectName(QStringLiteral("profitValue"));
    profitCol->addWidget(m_profit);
    m_margin = text(QString(), QStringLiteral("color: " THEME_ON_PRIMARY_SUBTLE "; " THEME_FONT(SMALL)));
    m_margin->setObjectName(QStringLiteral("marginText"));
    profitCol->addWidget(m_margin);
    profitRow->addLayout(profitCol, 1);
    m_growth = text(QString(), QString());
    m_growth->setObjectName(QStringLiteral("growthBadge"));
    profitRow->addWidget(m_growth, 0, Qt::AlignTop);
    f->addLayout(profitRow);
    auto *tiles = new QHBoxLayout;
    // value is a reference to the member pointer, so the call both builds the tile and stores its
    // label for renderHeader() to fill. The frame is named and selected by that name to keep its
    // background off the labels inside.
    auto tile = [&](const QString &label, const QString &icon, const QString &color, QLabel *&value, const QString &name) {
        auto *box = new QFrame;
        box->setObjectName(name + QStringLiteral("Tile"));
        box->setStyleSheet(QStringLiteral("#%1 { background: " THEME_ALPHA(THEME_WHITE, 0.10) "; border-radius: 12px; }").arg(box->objectName()));
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(12, 8, 12, 8);
        v->addWidget(text(icon + QStringLiteral(" ") + label, QStringLiteral("color: %1; " THEME_FONT(SMALL)).arg(color)));
        value = text(QString(), QStringLiteral("color: white; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG)));
        value->setObjectName(name);
        v->addWidget(value);
        tiles->addWidget(box, 1);
    };
    tile(QStringLiteral("Tổng thu"), QStringLiteral("📈"), QStringLiteral(THEME_SUCCESS_LIGHT), m_incomeTotal, QStringLiteral("incomeTotal"));
    tile(QStringLiteral("Tổng chi"), QStringLiteral("📉"), QStringLiteral(THEME_ERROR_BORDER), m_expenseTotal, QStringLiteral("expenseTotal"));
    f->addLayout(tiles);
    auto *actions = new QHBoxLayout;
    m_addIncome = actionButton(QStringLiteral("+ Ghi thu"), QStringLiteral(THEME_SUCCESS), QStringLiteral("addIncome"));
    m_addExpense = actionButton(QStringLiteral("\u2212 Ghi chi"), QStringLiteral(THEME_ERROR), QStringLiteral("addExpense"));
    // The same sheet serves both buttons, and the string passed on is the type it opens with.
    connect(m_addIncome, &QPushButton::clicked, this, [this] { Haptics::lightImpact(); openAddSheet(QStringLiteral("income")); });
    connect(m_addExpense, &QPushButton::clicked, this, [this] { Haptics::lightImpact(); openAddSheet(QStringLiteral("expense")); });
    actions->addWidget(m_addIncome, 1);
    actions->addWidget(m_addExpense, 1);
    f->addLayout(actions);
    h->addWidget(m_figures);
    // Until the first figures arrive; later loads keep the last ones showing.
    m_headerSkeleton = new QWidget;
    m_headerSkeleton->setObjectName(QStringLiteral("financeHeaderSkeleton"));
    m_headerSkeleton->setFixedHeight(130);
    auto *skeleton = new QVBoxLayout(m_headerSkeleton);
    skeleton->addWidget(new ClockSpinner(24, QColor(Qt::white), nullptr, 3), 0, Qt::AlignCenter);
    h->addWidget(m_headerSkeleton);
    col->addWidget(m_header);

    auto *funds = new QHBoxLayout;
    const QList<QPair<QString, QString>> fundList{{QStringLiteral("all"), QStringLiteral("Tất cả")},
                                                 {QStringLiteral("cash"), QStringLiteral("Tiền mặt")},
                                                 {QStringLiteral("bank"), QStringLiteral("Tiền gửi")}};
    for (const auto &[key, label] : fundList) {
        auto *b = new QPushButton(label);
        b->setObjectName(QStringLiteral("fundTab_") + key);
        // The key is kept as a property because fundTab() and renderHeader() find out from it
        // which fund a button stands for.
        b->setProperty("fund", key);
        b->setCursor(Qt::PointingHandCursor);
        // key comes from a structured binding, so it is captured through an initialiser. That also
        // gives the handler its own copy, which outlives the local list.
        connect(b, &QPushButton::clicked, this, [this, key = key] {
            Haptics::selectionClick();
            // The click writes to the notifier and leaves the buttons alone. Their look follows
            // when the watched provider leads to build(), so the tabs show the provider's state
            // and not the last click.
            FundNotifier &n = m_container.notifier(selectedFundProvider);
            if (key == QLatin1String("cash")) n.setCash();
            else if (key == QLatin1String("bank")) n.setBank();
            else n.setAll();
        });
        funds->addWidget(b, 1);
        m_fundTabs << b;
        // The fade finds its value by the position of its tab, so m_fundTabs and m_fundFades must
        // keep the same length and order. "all" starts as picked and the others as plain.
        m_fundFades << std::make_shared<FadeSwitch>(key == QLatin1String("all"), kPickFade, [b, this] {
            const qsizetype i = m_fundTabs.indexOf(b);
            if (i >= 0) b->setStyleSheet(fundTabStyle(m_fundFades.at(i)->value()));
        });
    }
    col->addLayout(funds);

    m_periodButton = new QPushButton;
    m_periodButton->setObjectName(QStringLiteral("periodBar"));
    m_periodButton->setCursor(Qt::PointingHandCursor);
    m_periodButton->setStyleSheet(QStringLiteral("QPushButton#periodBar { background: white; border: 1px solid " THEME_BORDER ";"
                                                 " border-radius: 12px; min-height: 40px; text-align: left; }"));
    auto *pr = new QHBoxLayout(m_periodButton);
    pr->setContentsMargins(12, 6, 8, 6);
    pr->addWidget(text(QStringLiteral("📅"), QString()));
    m_periodText = text(QString(), QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT(LABEL)));
    m_periodText->setObjectName(QStringLiteral("periodText"));
    // The label lies on top of the button, so without this a press on the text would be aimed at
    // the label and not directly at the button.
    m_periodText->setAttribute(Qt::WA_TransparentForMouseEvents);
    pr->addWidget(m_periodText, 1);
    auto *change = text(QStringLiteral("📅 Đổi ngày"), QStringLiteral("background: %1; color: white; " THEME_FONT(SMALL) ""
                                                                     " border-radius: 10px; padding: 3px 8px;").arg(QStringLiteral(THEME_PRIMARY)));
    change->setAttribute(Qt::WA_TransparentForMouseEvents);
    pr->addWidget(change);
    connect(m_periodButton, &QPushButton::clicked, this, [this] { showPeriodSheet(); });
    col->addWidget(m_periodButton);

    auto *filters = new QHBoxLayout;
    filters->addWidget(text(QStringLiteral("Giao dịch"), QStringLiteral(THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " color: " THEME_ON_SURFACE ";")), 1);
    const QList<QPair<QString, QString>> chipList{{QStringLiteral("all"), QStringLiteral("Tất cả")},
                                                 {QStringLiteral("income"), QStringLiteral("↓ Thu")},
                                                 {QStringLiteral("expense"), QStringLiteral("↑ Chi")}};
    for (const auto &[key, label] : chipList) {
        auto *b = new QPushButton(label);
        b->setObjectName(QStringLiteral("filter_") + key);
        // Works like the fund property: filterChip() and renderHeader() identify the chip by it.
        b->setProperty("filter", key);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, key = key] {
            Haptics::selectionClick();
            // The notifier has no key for "all". Showing all means having no filter, which
            // renderHeader() reads as an empty m_filter.
            FinanceFilterNotifier &n = m_container.notifier(financeFilterProvider);
            if (key == QLatin1String("income")) n.showIncome();
            else if (key == QLatin1String("expense")) n.showExpense();
            else n.showAll();
        });
        filters->addWidget(b);
        m_chips << b;
        const QColor colour(key == QLatin1String("income") ? QStringLiteral(THEME_SUCCESS) : key == QLatin1String("expense") ? QStringLiteral(THEME_ERROR) : QStringLiteral(THEME_PRIMARY));
        // Needs m_chips and m_chipFades in step, in the same way as the fund tabs. The colour is
        // captured because each type fades to its own.
        m_chipFades << std::make_shared<FadeSwitch>(key == QLatin1String("all"), kPickFade, [b, colour, this] {
            const qsizetype i = m_chips.indexOf(b);
            if (i >= 0) b->setStyleSheet(filterChipStyle(colour, m_chipFades.at(i)->value()));
        });
    }
    m_export = new QPushButton(QStringLiteral("↓ CSV"));
    m_export->setObjectName(QStringLiteral("exportCsv"));
    m_export->setToolTip(QStringLiteral("Xuất tệp CSV cho kế toán"));
    m_export->setCursor(Qt::PointingHandCursor);
    m_export->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid " THEME_BORDER "; border-radius: 10px;"
                                           " min-height: 32px; max-height: 32px; min-width: 56px; max-width: 64px; padding: 0 6px;"
                                           " " THEME_FONT_WEIGHTED(SMALL, EMPHASIS) " color: " THEME_PRIMARY "; }"));
    // A child of the button but in no layout, so renderHeader() has to place it by hand.
    m_exportSpinner = new ClockSpinner(16, Palette::primary, m_export, 2);
    m_exportSpinner->hide();
    connect(m_export, &QPushButton::clicked, this, [this] {
        // A second click while an export runs is dropped. This holds because runExport() sets
        // m_exporting before its first await.
        if (!m_exporting) detach(runExport(), QStringLiteral("Finance export"));
    });
    filters->addWidget(m_export);
    col->addLayout(filters);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("financeList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *listBody = new QWidget;
    listBody->setObjectName(QStringLiteral("financeListBody"));
    listBody->setStyleSheet(QStringLiteral("#financeListBody { background: " THEME_SURFACE "; }"));
    auto *listCol = new QVBoxLayout(listBody);
    listCol->setContentsMargins(0, 0, 0, 100);
    // Serves both the empty list and the error text. It sits beside the rows, not among them, so
    // clearing the rows leaves it in place and renderList() must hide it itself.
    m_listMessage = text(QString(), QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(BODY) " padding: 40px 0;"));
    m_listMessage->setObjectName(QStringLiteral("listMessage"));
    m_listMessage->setAlignment(Qt::AlignCenter);
    m_listMessage->setWordWrap(true);
    listCol->addWidget(m_listMessage);
    m_listSpinner = new QWidget;
    m_listSpinner->setObjectName(QStringLiteral("listSpinner"));
    auto *spinBox = new QVBoxLayout(m_listSpinner);
    spinBox->setContentsMargins(0, 40, 0, 40);
    spinBox->addWidget(new ClockSpinner(32, Palette::primary), 0, Qt::AlignHCenter);
    m_listSpinner->hide();
    listCol->addWidget(m_listSpinner);
    // Holds day headers and cards, and nothing else. cards() and dayHeaders() walk it, and
    // clearLayout() empties it without touching the message or the spinner above.
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    listCol->addLayout(m_list);
    listCol->addStretch(1);
    m_scroll->setWidget(listBody);
    col->addWidget(m_scroll, 1);
    outer->addWidget(main, 1);

    m_side = new QWidget;
    m_side->setObjectName(QStringLiteral("financeSidePanel"));
    m_side->setFixedWidth(300);
    auto *side = new QVBoxLayout(m_side);
    side->setContentsMargins(0, 12, 16, 12);
    // Like the tile helper it fills in a member through a reference, here the layout that
    // renderSide() empties and refills. The title and rule stay outside that layout and so survive
    // each redraw.
    auto card = [&](const QString &title, QVBoxLayout *&rows, const QString &name) {
        auto *c = new QFrame;
        c->setObjectName(name);
        c->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 14px; }").arg(name));
        auto *v = new QVBoxLayout(c);
        v->addWidget(text(title, QStringLiteral(THEME_FONT_WEIGHTED(BODY, STRONG) " color: " THEME_ON_SURFACE ";")));
        auto *rule = new QFrame;
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER ";"));
        v->addWidget(rule);
        rows = new QVBoxLayout;
        v->addLayout(rows);
        side->addWidget(c);
    };
    card(QStringLiteral("📆 Hôm nay"), m_todayRows, QStringLiteral("sideToday"));
    card(QStringLiteral("🧾 Giao dịch gần đây"), m_recentRows, QStringLiteral("sideRecent"));
    side->addStretch(1);
    outer->addWidget(m_side);
    // Starts hidden, since the window width is not known yet; resizeEvent() shows it once there is
    // room.
    m_side->setVisible(false);

    // Created after all the widgets, because build() writes to them and would meet unset pointers
    // if it ran earlier.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);

    // The cash book always opens on today, whatever period another screen left behind.
    QTimer::singleShot(0, this, [this] {
        const DateRange today = DateRange::today();
        const DateRange &current = m_container.read(periodProvider);
        // The notifier is called just for a real difference, which avoids a needless reload. From
        // and to alone are compared, so a period that covers today under another label keeps that
        // label.
        if (current.from != today.from || current.to != today.to) m_container.notifier(periodProvider).setToday();
    });
}

FinanceScreen::~FinanceScreen() = default;

// Returns null for a key that no tab carries, so callers must test the result.
QPushButton *FinanceScreen::fundTab(const QString &fund) const {
    for (QPushButton *b : m_fundTabs)
        if (b->property("fund").toString() == fund) return b;
    return nullptr;
}

QPushButton *FinanceScreen::filterChip(const QString &key) const {
    for (QPushButton *b : m_chips)
        if (b->property("filter").toString() == key) return b;
    return nullptr;
}

// Gives the cards in the order shown. The cast yields null for day headers, which leaves them out.
QList<TransactionCard *> FinanceScreen::cards() const {
    QList<TransactionCard *> out;
    for (int i = 0; i < m_list->count(); ++i)
        if (auto *c = qobject_cast<TransactionCard *>(m_list->itemAt(i)->widget())) out << c;
    return out;
}

QList<QLabel *> FinanceScreen::dayHeaders() const {
    QList<QLabel *> out;
    // Rows are told apart by object name, because a day header is a plain QWidget with no type of
    // its own.
    for (int i = 0; i < m_list->count(); ++i)
        if (QWidget *w = m_list->itemAt(i)->widget(); w && w->objectName() == QLatin1String("dayHeader"))
            out << w->findChild<QLabel *>(QStringLiteral("dayHeaderText"));
    return out;
}

void FinanceScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Strictly greater: at exactly the limit the panel stays hidden. The panel is filled by
    // renderSide() even while hidden, so it is up to date when it appears.
    m_side->setVisible(width() > kSidePanelAbove);
}

// Watching a provider here ties the screen to it, so a change in any of the six leads to a new
// run. All the values are copied first, because the render methods read the members and must not
// mix old and new ones.
void FinanceScreen::build(Ref &ref) {
    m_period = ref.watch(periodProvider);
    m_fund = ref.watch(selectedFundProvider);
    m_filter = ref.watch(financeFilterProvider);
    m_records = ref.watch(filteredRecordsProvider);
    m_stats = ref.watch(financeStatsProvider);
    m_today = ref.watch(todayFinanceStatsProvider);
    renderHeader();
    // Runs on every rebuild, even if just the header's data changed. renderList() therefore
    // compares with what is already on screen and returns early when nothing differs.
    renderList();
    renderSide();
}

void FinanceScreen::renderHeader() {
    // Until the first figures arrive; later loads keep the last ones showing, and the buttons under
    // them stay where a finger expects them.
    if (m_stats.valueOrNull()) m_lastStats = *m_stats.valueOrNull();
    else if (m_stats.hasError()) m_lastStats.reset();
    const FinanceStats *stats = m_lastStats ? &*m_lastStats : nullptr;
    m_figures->setVisible(stats != nullptr);
    // On an error both the figures and the skeleton are hidden, so the header keeps just its two
    // title lines and does not spin for a load that has ended.
    m_headerSkeleton->setVisible(stats == nullptr && !m_stats.hasError());
    if (stats) {
        const bool up = stats->profit >= Decimal();
        m_profit->setText(signedProfit(stats->profit, false));
        m_profit->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(DISPLAY_SMALL, HEAVY)).arg(up ? QStringLiteral(THEME_SUCCESS_LIGHT) : QStringLiteral(THEME_ERROR_BORDER)));
        m_margin->setText(QStringLiteral("Biên lợi nhuận: ") + financeMarginText(*stats));
        // Growth is measured against the income of the previous period, so with none there is no
        // base to compare with and the badge is hidden.
        m_growth->setVisible(stats->previousIncome > Decimal());
        if (stats->previousIncome > Decimal()) {
            const double growth = stats->growth();
            const bool rising = growth >= 0;
            // The arrow carries the direction, so the sign is taken off the number. A growth of -5
            // gives the down arrow and the text for 5; zero counts as rising.
            m_growth->setText((rising ? QStringLiteral("↑ ") : QStringLiteral("↓ ")) + chain_compare::fmtPct(std::abs(growth)));
            m_growth->setStyleSheet(QStringLiteral("background: " THEME_ALPHA(THEME_WHITE, 0.12) "; color: %1; font-weight: 700;"
                                                   " border-radius: 10px; padding: 3px 8px;").arg(rising ? QStringLiteral(THEME_SUCCESS_LIGHT) : QStringLiteral(THEME_ERROR_BORDER)));
        }
        m_incomeTotal->setText(fmtMoney(stats->totalIncome));
        m_expenseTotal->setText(fmtMoney(stats->totalExpense));
    }
    // Each look is drawn now from where its fade stands; a change goes on easing on its ticks.
    for (qsizetype i = 0; i < m_fundTabs.size(); ++i) {
        // set() comes before the style is built, so that value() already belongs to the new target
        // state.
        m_fundFades.at(i)->set(m_fundTabs.at(i)->property("fund").toString() == m_fund);
        m_fundTabs.at(i)->setStyleSheet(fundTabStyle(m_fundFades.at(i)->value()));
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        const QString key = m_chips.at(i)->property("filter").toString();
        const QColor colour(key == QLatin1String("income") ? QStringLiteral(THEME_SUCCESS) : key == QLatin1String("expense") ? QStringLiteral(THEME_ERROR) : QStringLiteral(THEME_PRIMARY));
        // "all" is picked when there is no filter at all. For the other chips an empty optional
        // compares unequal to any key, so none of them is picked then.
        m_chipFades.at(i)->set(key == QLatin1String("all") ? !m_filter : m_filter == key);
        m_chips.at(i)->setStyleSheet(filterChipStyle(colour, m_chipFades.at(i)->value()));
    }
    m_periodText->setText(financePeriodBar(m_period));
    m_export->setEnabled(!m_exporting);
    // The text is cleared so that it does not show behind the spinner. The minimum width in the
    // button's style keeps it from shrinking while empty.
    m_export->setText(m_exporting ? QString() : QStringLiteral("↓ CSV"));
    // Centres the spinner again on each render, because the button's size may have changed since
    // the last one. A 64 by 32 button with a 16 pixel spinner puts it at 24, 8.
    m_exportSpinner->move((m_export->width() - m_exportSpinner->width()) / 2, (m_export->height() - m_exportSpinner->height()) / 2);
    m_exportSpinner->setVisible(m_exporting);
}

void FinanceScreen::renderList() {
    // Names which list is on screen by period, fund and type filter. It tells a reload of the same
    // list apart from a switch to another one; without a filter nothing is appended.
    const QString key = m_period.from.toString(Qt::ISODate) + m_period.to.toString(Qt::ISODate) + m_fund +
                        m_filter.value_or(QString());
    const QList<FinanceRecordModel> *records = m_records.valueOrNull();
    // Hidden on every path first, so just the branch that really waits has to show it again.
    m_listSpinner->hide();
    // An error is tested before any value, so it replaces the list even if older records are still
    // at hand. Clearing m_shown makes sure the next good answer is drawn in full, though it may
    // equal the list from before.
    if (m_records.hasError()) {
        clearLayout(m_list, ClearedWidgets::deletedLater);
        m_shown.clear();
        m_listMessage->setText(QStringLiteral("Lỗi: ") + errorText(m_records.error()));
        m_listMessage->show();
        return;
    }
    if (!records) {
        // A refresh after an invalidation keeps the old list; a new period or fund shows the spinner.
        if (key == m_shownKey && !m_shown.isEmpty()) return;
        // There is nothing fitting to keep here: either the list belongs to another choice, or no
        // rows were shown before. An empty m_shown also marks that the rows are gone.
        clearLayout(m_list, ClearedWidgets::deletedLater);
        m_shown.clear();
        m_listMessage->hide();
        m_listSpinner->show();
        return;
    }
    // The count matters for empty lists. After an error or a wait m_shown is empty, so an empty
    // answer under the same key would look unchanged, and returning here would leave the error
    // text or a blank area instead of the empty message.
    if (*records == m_shown && key == m_shownKey && m_list->count() > 0) return;
    // Rows come in when a list is first shown; the same list read again lets only new rows come in.
    if (key != m_shownKey) m_entries.clear();
    // Key and records are stored together, after the comparisons above have used the old pair. The
    // next call measures against exactly what is drawn now.
    m_shownKey = key;
    m_shown = *records;
    // Deletion is deferred because a rebuild can be set off from a card's own signal, and that
    // card must survive until its handler has returned.
    clearLayout(m_list, ClearedWidgets::deletedLater);
    if (records->isEmpty()) {
        m_listMessage->setText(QStringLiteral("🧾\nChưa có giao dịch nào\nNhấn nút bên dưới để ghi thu/chi"));
        m_listMessage->show();
        return;
    }
    m_listMessage->hide();
    // Read once for all rows, so every label is worked out against the same moment even if
    // midnight passes during the loop.
    const QDateTime now = Clock::nowLocal();
    QString lastDay;
    int row = 0;
    for (const FinanceRecordModel &r : *records) {
        const QDateTime local = r.recordedAt.toLocalTime();
        // Grouping goes by the local day. A record at 23:30 UTC on 1 May belongs to 2 May at
        // UTC+7, where it was 06:30.
        const QString day = local.toString(QStringLiteral("yyyy-MM-dd"));
        // A header is added whenever the day differs from the row before, so records must arrive
        // ordered by time; otherwise a day would get several headers. lastDay starts empty, which
        // gives the first record its header.
        if (day != lastDay) {
            lastDay = day;
            auto *header = new QWidget;
            header->setObjectName(QStringLiteral("dayHeader"));
            auto *hr = new QHBoxLayout(header);
            hr->setContentsMargins(2, 8, 2, 0);
            QLabel *t = text(financeDateHeader(r.recordedAt, now), QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT_WEIGHTED(SMALL, STRONG)));
            t->setObjectName(QStringLiteral("dayHeaderText"));
            hr->addWidget(t);
            auto *rule = new QFrame;
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: " THEME_BORDER ";"));
            hr->addWidget(rule, 1);
            m_list->addWidget(header);
            // Headers count as rows in the stagger. With two cards on the first day the rows are
            // header 0, cards 1 and 2, next header 3, next card 4.
            ++row;
        }
        auto *card = new TransactionCard(r, now);
        // Each handler keeps its own copy of the record. r refers into the provider's list, which
        // may be replaced while the card is still on screen.
        connect(card, &TransactionCard::tapped, this, [this, r] { onCardTapped(r); });
        connect(card, &TransactionCard::autoTagTapped, this, [this, r] { showAutoNote(r); });
        connect(card, &TransactionCard::deleteRequested, this, [this, r] { confirmDelete(r); });
        m_list->addWidget(card);
        // The record id is the key by which an entry is known, not the widget, since cards are
        // built anew on every redraw. That is how a reload can animate new rows and leave known
        // ones still.
        m_entries.enter(card, r.id, EntryMotion{.duration = std::chrono::milliseconds(200), .delay = staggerDelay(row, 25), .rise = 0.04});
        ++row;
    }
}

void FinanceScreen::renderSide() {
    // The side panel has no check for unchanged data: both blocks are emptied and rebuilt on every
    // call.
    clearLayout(m_todayRows, ClearedWidgets::deletedLater);
    auto statRow = [this](const QString &label, const QString &value, const QString &color) {
        auto *row = new QHBoxLayout;
        row->addWidget(text(QStringLiteral("●"), QStringLiteral("color: %1; " THEME_FONT(TINY)).arg(color)));
        row->addWidget(text(label, QStringLiteral("color: " THEME_TEXT_LABEL "; " THEME_FONT(LABEL))), 1);
        QLabel *v = text(value, QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(LABEL, STRONG)).arg(color));
        // The label is part of the object name, so changing a label text also changes the name
        // under which the value can be found.
        v->setObjectName(QStringLiteral("sideStat_") + label);
        row->addWidget(v);
        m_todayRows->addLayout(row);
    };
    // A value is tested before an error, the other way round from renderList(), so older figures
    // stay in view when a reload fails but still carries them. These figures come from their own
    // provider and do not follow the chosen period.
    if (const FinanceStats *t = m_today.valueOrNull()) {
        statRow(QStringLiteral("Thu"), fmtMoney(t->totalIncome), QStringLiteral(THEME_SUCCESS));
        statRow(QStringLiteral("Chi"), fmtMoney(t->totalExpense), QStringLiteral(THEME_ERROR));
        // Break-even counts as a gain here, as in signedProfit(), so sign and colour agree: zero
        // gets a plus and the success colour.
        const bool up = t->profit >= Decimal();
        statRow(QStringLiteral("Lãi ròng"), signedProfit(t->profit, true), up ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_ERROR));
        // A margin of exactly zero gets no row, so the block has three or four lines.
        if (t->margin() != 0) statRow(QStringLiteral("Biên LN"), financeMarginText(*t), QStringLiteral(THEME_PRIMARY));
    } else if (m_today.hasError()) {
        m_todayRows->addWidget(text(QStringLiteral("Lỗi"), QStringLiteral("color: " THEME_TEXT_MUTED ";")));
    } else {
        auto *loading = new QWidget;
        loading->setFixedHeight(60);
        auto *box = new QVBoxLayout(loading);
        box->addWidget(new ClockSpinner(24, Palette::primary, nullptr, 3), 0, Qt::AlignCenter);
        m_todayRows->addWidget(loading);
    }
    clearLayout(m_recentRows, ClearedWidgets::deletedLater);
    // Reads the same filtered records as the main list, so this block follows the chosen period,
    // fund and type as well.
    const QList<FinanceRecordModel> *records = m_records.valueOrNull();
    if (!records) {
        if (m_records.hasError()) m_recentRows->addWidget(text(QStringLiteral("Lỗi"), QStringLiteral("color: " THEME_TEXT_MUTED ";")));
        else m_recentRows->addWidget(new ClockSpinner(24, Palette::primary, nullptr, 3), 0, Qt::AlignHCenter);
        return;
    }
    if (records->isEmpty()) {
        QLabel *none = text(QStringLiteral("Chưa có giao dịch"), QStringLiteral("color: " THEME_TEXT_MUTED ";"));
        none->setObjectName(QStringLiteral("sideRecentEmpty"));
        m_recentRows->addWidget(none);
        return;
    }
    // Takes up to five from the head of the list, which are the latest ones as long as the list
    // starts with the newest. The type is spelled out for std::min because 5 is an int and size()
    // a qsizetype.
    for (int i = 0; i < std::min<qsizetype>(5, records->size()); ++i) {
        const FinanceRecordModel &r = records->at(i);
        const bool income = r.isIncome();
        const QString color = income ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_ERROR);
        auto *row = new QHBoxLayout;
        row->addWidget(text(income ? QStringLiteral("↓") : QStringLiteral("↑"), QStringLiteral("color: %1; font-weight: 700;").arg(color)));
        auto *mid = new QVBoxLayout;
        QLabel *d = text(QString(), QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT(SMALL)));
        // Cut at a fixed 150 pixels to fit the narrow panel. No tooltip is set here, unlike on the
        // card.
        d->setText(d->fontMetrics().elidedText(r.description.value_or(income ? QStringLiteral("Thu") : QStringLiteral("Chi")),
                                               Qt::ElideRight, 150));
        mid->addWidget(d);
        mid->addWidget(text(r.recordedAt.toLocalTime().toString(QStringLiteral("HH:mm")), QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION))));
        row->addLayout(mid, 1);
        row->addWidget(text((income ? QStringLiteral("+") : QStringLiteral("-")) + fmtMoney(r.amount),
                            QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SMALL, STRONG)).arg(color)));
        m_recentRows->addLayout(row);
    }
}

void FinanceScreen::onCardTapped(const FinanceRecordModel &record) {
    // Only a sale's record has an order to show; any other reference (a stock receipt, a top-up,
    // a voucher) is no order, and its automatic record says where it came from instead.
    const std::optional<QString> number = extractOrderNumber(record.description);
    // A sale reference is enough by itself. A number found in the description counts just when
    // there is no other reference, so a stock receipt whose text happens to hold a number does not
    // open an order.
    if (record.saleReferenceId || (number && !record.referenceId)) {
        detach(showOrderDetailDialog(this, number ? *number : *record.saleReferenceId, record.saleReferenceId),
               QStringLiteral("Finance order detail"));
        return;
    }
    // A manual record without an order reaches this point and does nothing on a tap.
    if (record.isAuto) showAutoNote(record);
}

void FinanceScreen::showAutoNote(const FinanceRecordModel &record) {
    // Removes a message still showing, so repeated taps replace the note instead of piling up.
    if (SnackBar *current = SnackBar::current(this)) current->deleteLater();
    SnackBar::Appearance look{AppTheme::primary(), QString()};
    SnackBar::show(this,
                   QStringLiteral("ⓘ Tự động từ: ") + record.description.value_or(QStringLiteral("giao dịch")) +
                       QStringLiteral(". Không thể xóa thủ công."),
                   look, std::chrono::milliseconds(3000));
}

// The three go together: leaving one out would keep the list, the header or today's block at the
// numbers from before the change.
void FinanceScreen::invalidateBook() {
    m_container.invalidate(financeRecordsProvider);
    m_container.invalidate(financeStatsProvider);
    m_container.invalidate(todayFinanceStatsProvider);
}

void FinanceScreen::openAddSheet(const QString &type) {
    Haptics::selectionClick();
    // A slot cannot await, so the coroutine is detached; the label names it for whoever handles a
    // failure.
    detach(runAddSheet(type), QStringLiteral("Finance add sheet"));
}

// The type is taken by value because the coroutine goes on after openAddSheet() has returned, when
// a reference to the caller's string could be dangling.
QCoro::Task<> FinanceScreen::runAddSheet(QString type) {
    const AwaitGuard guard(this);
    auto *sheet = new AddTransactionSheet(m_container, type);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    const QVariant result = co_await host->result();
    // The screen may have been destroyed while the sheet was open. Past this point members are
    // used, so the test has to come first.
    if (!guard) co_return;
    // An invalid result converts to false, so a sheet closed without saving causes no reload.
    if (result.toBool()) invalidateBook();
}

void FinanceScreen::confirmDelete(const FinanceRecordModel &record) { detach(runDelete(record), QStringLiteral("Finance delete")); }

// Asks for a reason, deletes on the server, logs, tells the user and reloads. The record is a
// by-value copy, since the card that supplied it may be gone before the dialog is answered.
QCoro::Task<> FinanceScreen::runDelete(FinanceRecordModel record) {
    const AwaitGuard guard(this);
    auto *panel = new DialogPanel(QStringLiteral("Xoá giao dịch?"));
    panel->setObjectName(QStringLiteral("financeDeleteDialog"));
    QLabel *body = panel->addParagraph(record.description.value_or(QStringLiteral("Giao dịch này")) +
                                       QStringLiteral(" sẽ bị xoá khỏi Thu Chi. Máy chủ lưu lại người xoá và lý do. "
                                                      "Chỉ Chủ quán hoặc Quản lý được xoá."));
    body->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED ";"));
    panel->body()->addWidget(text(QStringLiteral("Lý do xoá *"), QStringLiteral(THEME_FONT_WEIGHTED(SMALL, EMPHASIS))));
    auto *reason = new QLineEdit;
    reason->setObjectName(QStringLiteral("deleteReason"));
    reason->setPlaceholderText(QStringLiteral("VD: nhập nhầm số tiền"));
    reason->setMaxLength(300);
    panel->body()->addWidget(reason);
    QLabel *counter = text(QStringLiteral("0/300"), QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(CAPTION)));
    counter->setObjectName(QStringLiteral("deleteReasonCounter"));
    counter->setAlignment(Qt::AlignRight);
    panel->body()->addWidget(counter);
    // The label is the context object, so the connection ends with it. The count includes spaces
    // at the ends, which the check on confirmation trims off.
    QObject::connect(reason, &QLineEdit::textChanged, counter,
                     [counter](const QString &t) { counter->setText(QStringLiteral("%1/300").arg(t.size())); });
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    QPushButton *ok = panel->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
    ok->setObjectName(QStringLiteral("deleteConfirm"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                     " padding: 6px 16px; min-height: 36px; }").arg(QStringLiteral(THEME_ERROR)));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    // The host is the context object for both buttons, so the handlers cannot run after it is
    // gone.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, host, [host, reason] {
        const QString trimmed = reason->text().trimmed();
        // Returning without finish() keeps the dialog open with the text intact. The length is
        // taken after trimming: "  ab " counts as 2 and is refused, "abc" passes.
        if (trimmed.size() < 3) {
            SnackBar::show(host, QStringLiteral("Nhập lý do xoá (ít nhất 3 ký tự)"));
            return;
        }
        host->finish(trimmed);
    });
    reason->setFocus();
    const QVariant chosen = co_await host->result();
    // Stops when the screen is gone or when the dialog ended without a reason. Nothing has been
    // sent to the server up to here.
    if (!guard || !chosen.isValid()) co_return;
    const QString why = chosen.toString();
    // The shared pointer keeps the repository alive during the await, even if the container lets
    // go of it meanwhile.
    const std::shared_ptr<FinanceRepository> repository = m_container.read(financeRepositoryProvider);
    try {
        // True means the record had been deleted before. That counts as success: the user sees the
        // same message, and just the log tells the two apart.
        const bool already = co_await repository->deleteRecord(record.id, why);
        AppLogger::ActionFields fields;
        fields.total = record.amount;
        fields.reason = why;
        fields.result = already ? QStringLiteral("đã xoá trước đó") : QStringLiteral("ok");
        // A missing description is logged as JSON null, which keeps it distinct from an empty one.
        fields.extra = QJsonObject{{QStringLiteral("record_id"), record.id},
                                   {QStringLiteral("type"), record.type},
                                   {QStringLiteral("description"), record.description ? QJsonValue(*record.description) : QJsonValue()}};
        fields.critical = true;
        // Logged without testing the guard, because the deletion has happened whether or not the
        // screen is still there. Just the message after it needs a living screen.
        AppLogger::action(QStringLiteral("finance_record_delete"), QStringLiteral("Xoá phiếu thu chi"), fields);
        if (guard) SnackBar::show(this, QStringLiteral("Đã xoá giao dịch"));
    } catch (const FinanceDeleteException &e) {
        if (guard) SnackBar::show(this, e.message());
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("finance"), QStringLiteral("Xoá phiếu thu chi lỗi: ") + err, err, std::nullopt);
        if (guard)
            SnackBar::show(this, QStringLiteral("Chưa rõ đã xoá hay chưa (lỗi mạng). Tải lại rồi thử lại — bấm lại không xoá nhầm phiếu khác."));
    }
    // Reloads after failures too, since the deletion may have gone through; the fresh list then
    // shows whether the record still exists.
    if (guard) invalidateBook();
}

void FinanceScreen::showPeriodSheet() {
    // A copy taken as the sheet opens. It decides which row is ticked and is handed on to the
    // custom range dialog.
    const DateRange current = m_period;
    auto *sheet = new SheetPanel;
    sheet->setObjectName(QStringLiteral("periodSheet"));
    QVBoxLayout *col = sheet->column();
    auto *top = new QHBoxLayout;
    top->addWidget(text(QStringLiteral("Chọn thời gian báo cáo"), QStringLiteral(THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " color: " THEME_ON_SURFACE ";")), 1);
    auto *close = new QPushButton(QStringLiteral("✕"));
    close->setObjectName(QStringLiteral("periodSheetClose"));
    close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; min-height: 32px; }"));
    setIconOnly(close, QStringLiteral("close"), Palette::onSurface, 22);
    top->addWidget(close);
    col->addLayout(top);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    connect(close, &QPushButton::clicked, host, [host] { host->dismiss(); });
    const QList<QPair<QString, QString>> rows{{QStringLiteral("today"), QStringLiteral("Hôm nay")},
                                             {QStringLiteral("yesterday"), QStringLiteral("Hôm qua")},
                                             {QStringLiteral("7days"), QStringLiteral("7 ngày qua")},
                                             {QStringLiteral("week"), QStringLiteral("Tuần này")},
                                             {QStringLiteral("month"), QStringLiteral("Tháng này")},
                                             {QStringLiteral("last_month"), QStringLiteral("Tháng trước")},
                                             {QStringLiteral("custom"), QStringLiteral("📅 Chọn ngày tùy chỉnh...")}};
    for (const auto &[key, label] : rows) {
        // The current period is recognised by its label text, so these texts must match the labels
        // the period notifier sets. If one differs, its row is simply not ticked.
        const bool selected = current.label == label;
        auto *b = new QPushButton((key == QLatin1String("custom") ? QString() : QStringLiteral("🕒  ")) + label +
                                  (selected ? QStringLiteral("   ✓") : QString()));
        b->setObjectName(QStringLiteral("period_") + key);
        b->setProperty("selected", selected);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(selected ? QStringLiteral("QPushButton { background: " THEME_INFO_TINT "; color: %1; font-weight: 700; text-align: left;"
                                                   " border: none; border-radius: 10px; padding: 8px 12px; min-height: 36px; }").arg(QStringLiteral(THEME_PRIMARY))
                                  : QStringLiteral("QPushButton { background: white; color: " THEME_ON_SURFACE "; text-align: left; border: none;"
                                                   " border-radius: 10px; padding: 8px 12px; min-height: 36px; }"));
        connect(b, &QPushButton::clicked, this, [this, host, key = key, current] {
            // The sheet is dismissed first, so the range dialog opened by the last row does not
            // come up on top of it.
            host->dismiss();
            PeriodNotifier &n = m_container.notifier(periodProvider);
            if (key == QLatin1String("today")) n.setToday();
            else if (key == QLatin1String("yesterday")) n.setYesterday();
            else if (key == QLatin1String("7days")) n.setLast7Days();
            else if (key == QLatin1String("week")) n.setThisWeek();
            else if (key == QLatin1String("month")) n.setThisMonth();
            else if (key == QLatin1String("last_month")) n.setLastMonth();
            else detach(runCustomRange(current), QStringLiteral("Finance custom range"));
        });
        col->addWidget(b);
    }
}

QCoro::Task<> FinanceScreen::runCustomRange(DateRange current) {
    const AwaitGuard guard(this);
    // Tomorrow is the last day that can be picked, counted from the app's clock in local time.
    const QDate tomorrow = Clock::nowLocal().date().addDays(1);
    // The end of a period is exclusive, so a second is taken off to reach its last day. An end of
    // 8 May 00:00 becomes 7 May 23:59:59, and the calendar opens on 7 May.
    auto *panel = new RangePickerPanel(QDate(2020, 1, 1), tomorrow, current.from.toLocalTime().date(),
                                       current.to.addSecs(-1).toLocalTime().date());
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    // Two calendars of at least 260 need 520 side by side, which leaves 80 for spacing and
    // margins.
    options.dialogWidth = 600;
    BottomSheetHost *host = BottomSheetHost::open(this, panel, options);
    const QVariant chosen = co_await host->result();
    if (!guard || !chosen.isValid()) co_return;
    const QVariantList days = chosen.toList();
    // The panel has already put the dates in order. value() gives an empty variant for a missing
    // index, where at() would assert.
    m_container.notifier(periodProvider).setCustom(days.value(0).toDate(), days.value(1).toDate());
}

QCoro::Task<> FinanceScreen::runExport() {
    const AwaitGuard guard(this);
    // Set before the first await, so a second click already finds the export running. The render
    // that follows disables the button and shows the spinner.
    m_exporting = true;
    renderHeader();
    // Period and fund are read once, so a change made by the user during the reads cannot mix two
    // choices in one file. The type filter is not read: the file holds income and expense
    // whichever chip is picked.
    const DateRange period = m_container.read(periodProvider);
    const QString fund = m_container.read(selectedFundProvider);
    const std::shared_ptr<FinanceRepository> repository = m_container.read(financeRepositoryProvider);
    try {
        // Both reads at once; the first failure is the export's.
        auto opening = std::make_shared<std::optional<Decimal>>();
        // The results live in shared holders, so the reading tasks and this coroutine both keep
        // them alive.
        auto monthRows = std::make_shared<std::optional<QList<FinanceRecordModel>>>();
        auto failure = std::make_shared<std::exception_ptr>();
        // A QCoro task starts running when it is created, so both reads are under way before the
        // first await. Awaiting each one right at its call would run them one after the other.
        QCoro::Task<> openingRead = settleInto(repository->openingBalance(period.from, fund), opening, failure);
        QCoro::Task<> recordsRead = settleInto(repository->fetchAllRecords(period.to, period.from), monthRows, failure);
        // Both are awaited before the failure is looked at, so neither read is still running when
        // the exception leaves the block.
        co_await std::move(openingRead);
        co_await std::move(recordsRead);
        if (*failure) std::rethrow_exception(*failure);
        // The double dereference is valid just after the failure check, because a read that failed
        // leaves its optional empty.
        const QList<FinanceRecordModel> &records = **monthRows;
        const QSet<QString> funds = ledgerFunds(fund);
        // The records were fetched for the period without naming a fund, so it takes this test to
        // tell whether the chosen fund has any. A period with entries in the other fund alone
        // counts as empty.
        const bool any = std::any_of(records.begin(), records.end(), [&](const FinanceRecordModel &r) { return funds.contains(r.fundType); });
        if (!any) {
            if (guard) SnackBar::show(this, QStringLiteral("Không có dữ liệu để xuất file!"), SnackBar::Kind::Error);
        } else {
            // One moment serves both the file's content and its name, so the two cannot disagree.
            const QDateTime now = Clock::nowLocal();
            const QString csv = buildFundLedgerCsv(now, fund, period.label, records, **opening);
            const SharedFile file{csv.toUtf8(), fundLedgerFileName(fund, now), QStringLiteral("text/csv"),
                                  QStringLiteral("Sổ chi tiết quỹ ") + ledgerFundLabel(fund)};
            // Sharing needs the screen as its parent, so the finished file is dropped if the
            // screen has closed meanwhile.
            if (guard) FileShare::share(this, file);
        }
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("finance_screen"), QStringLiteral("Lỗi xuất file báo cáo quỹ: ") + err, err, std::nullopt);
        if (guard) SnackBar::show(this, QStringLiteral("Xuất file thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
    }
    // The flag is a member, so it may not be touched once the screen is gone.
    if (!guard) co_return;
    // Reached after success, an empty period and a failure alike, because none of them leaves the
    // coroutine early. An early return added above would leave the button disabled.
    m_exporting = false;
    renderHeader();
}
