/*
 * Loads the paid bills of one period into memory, searches them there and prints one again on
 * request. A new period or refresh count runs load(), which replaces the list; typing and the
 * button for more rows only change how much of it render() shows. render() rebuilds the rows from
 * the current state, so a change to what is shown needs a render() after it. reprint() takes one
 * bill through permission, confirmation, printing and a closing message. After a wait both
 * coroutines check that the section still lives before they touch it.
 */
#include "screens/bill_lookup_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <functional>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "modules/bill_printer/services/bill_reprint_service.h"
#include "modules/pos/screens/order_detail_dialog.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/text_styles.h"
#include "core/theme/palette.h"

using namespace std::chrono_literals;

namespace {

const QString kLoadError = QStringLiteral("Chưa tải được danh sách bill. Kéo xuống để tải lại.");
constexpr auto kSnackFor = 5s;

// A row that reacts to a press and release inside it, as a tap.
class TapRow : public QFrame {
public:
    // May stay empty; the release handler tests it before the call.
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    // Only a left-button release still inside the row counts, so dragging off the row before
    // letting go cancels the tap.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
        QFrame::mouseReleaseEvent(event);
    }
};

// The year is left out: 7 March 2024 at 14:05 reads "14:05 · 07/03".
QString timeText(const QDateTime &at) { return at.toString(QStringLiteral("HH:mm · dd/MM")); }

// The row and the reprint question both take their text from here, so a bill without a description
// has the same name in both.
QString descriptionOf(const BillHistoryEntry &entry) {
    return entry.description.isEmpty() ? QStringLiteral("Bill") : entry.description;
}

}  // namespace

// Creates the fixed widgets before the first load, because load() runs at once up to its first
// wait and its render() uses the labels, the search field and the rows layout. The weak token from
// lifetime() tells later whether the raw container pointer may still be used.
BillLookupSection::BillLookupSection(ProviderContainer &container, qint64 from, qint64 to, int refresh, QWidget *parent)
    : QFrame(parent), m_container(&container), m_containerAlive(container.lifetime()), m_from(from), m_to(to),
      m_refresh(refresh) {
    setObjectName(QStringLiteral("mvBillLookupSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *icon = new QLabel(this);
    setIconPixmap(icon, QStringLiteral("receipt_long"), AppTheme::primary(), 22);
    auto *title = new QLabel(QStringLiteral("Tra cứu & in lại bill"), this);
    title->setObjectName(QStringLiteral("mvBillLookupTitle"));
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " color: " THEME_PRIMARY ";"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("mvBillLookupCount"));
    m_count->setStyleSheet(QStringLiteral("color: " THEME_BILL_LOOKUP_MUTED ";"));
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_count);
    column->addLayout(header);

    m_warning = new QLabel(QStringLiteral("Chỉ hiện 20000 bill mới nhất của kỳ — chọn kỳ ngắn hơn để tìm bill cũ hơn."), this);
    m_warning->setObjectName(QStringLiteral("mvBillLookupWarning"));
    m_warning->setWordWrap(true);
    m_warning->setStyleSheet(QStringLiteral("color: " THEME_ERROR ";"));
    column->addWidget(m_warning);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("mvBillLookupSearch"));
    m_search->setPlaceholderText(QStringLiteral("Số đơn, tên bàn, số tiền"));
    m_search->setClearButtonEnabled(true);
    // A new search goes back to the first step of rows and works on the bills already loaded,
    // without another request.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_shown = kRowsPerStep;
        render();
    });
    column->addWidget(m_search);

    m_spinner = new ClockSpinner(32, Palette::primary, this, 3);
    m_spinner->setObjectName(QStringLiteral("mvBillLookupSpinner"));
    column->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_errorLabel = new QLabel(kLoadError, this);
    m_errorLabel->setObjectName(QStringLiteral("mvBillLookupError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: " THEME_ERROR ";"));
    column->addWidget(m_errorLabel);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("mvBillLookupEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignHCenter);
    m_empty->setStyleSheet(QStringLiteral("color: " THEME_BILL_LOOKUP_MUTED "; padding: 16px;"));
    column->addWidget(m_empty);

    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("mvBillLookupRows"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    column->addWidget(m_rows);

    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("mvBillLookupMore"));
    m_more->setProperty("variant", QStringLiteral("text"));
    // m_shown may grow past the number of matches; render() cuts it down.
    connect(m_more, &QPushButton::clicked, this, [this] {
        m_shown += kRowsPerStep;
        render();
    });
    column->addWidget(m_more, 0, Qt::AlignHCenter);
    column->addStretch(1);

    detach(load(), QStringLiteral("bill lookup"));
}

BillLookupSection::~BillLookupSection() = default;

void BillLookupSection::setPeriod(qint64 from, qint64 to, int refresh) {
    // Equal values return here, so a repeated call neither loads again nor folds up rows the user
    // has opened. A changed counter alone, say 3 to 4 for the same period, is enough to reload.
    if (from == m_from && to == m_to && refresh == m_refresh) return;
    m_from = from;
    m_to = to;
    m_refresh = refresh;
    detach(load(), QStringLiteral("bill lookup"));
}

QCoro::Task<> BillLookupSection::load() {
    // Numbers this load so that a late answer can be told from a current one. If load 5 is still
    // waiting when setPeriod() starts load 6, the answer to 5 finds m_generation at 6 and is
    // dropped.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    m_shown = kRowsPerStep;
    render();
    const AwaitGuard guard(this);
    // m_container is a raw pointer, so it must not be read once the container has gone.
    if (m_containerAlive.expired()) co_return;
    const std::shared_ptr<BillHistoryRepository> history = m_container->read(billHistoryRepositoryProvider);
    // Stays empty only when the request threw. A period without bills gives an empty list instead,
    // which render() shows as "no bills" and not as an error.
    std::optional<QList<BillHistoryEntry>> bills;
    QString failure;
    try {
        bills = co_await history->listBills(m_from, m_to);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // The guard comes first: m_generation is a member and may be read only while the section
    // lives. An overtaken load leaves the loading flag alone, since it now belongs to the newer
    // one.
    if (!guard || generation != m_generation) co_return;
    m_loading = false;
    if (bills) {
        m_bills = std::move(*bills);
        // Makes the cached search result stale even when the search text has not changed.
        ++m_billsVersion;
    } else {
        AppLogger::error(QStringLiteral("bill_lookup"), QStringLiteral("Tải danh sách bill lỗi: ") + failure);
        m_error = kLoadError;
    }
    render();
}

// Searches again only when the loaded list or the search text differs from what the cache was
// built with, so "show more" and spinner redraws reuse the result. The returned reference points
// into the cache and holds until the next rebuild.
const QList<BillHistoryEntry> &BillLookupSection::filtered() {
    const QString query = m_search->text();
    if (!m_filter || m_filter->version != m_billsVersion || m_filter->query != query)
        m_filter = FilterCache{m_billsVersion, query, filterBills(m_bills, query)};
    return m_filter->result;
}

void BillLookupSection::render() {
    // Three states exclude each other: loading shows the spinner, a failed load the error label,
    // and otherwise the list. After a failure m_bills still holds the earlier bills, but this flag
    // keeps them hidden.
    const bool showList = !m_loading && !m_error;
    const QList<BillHistoryEntry> &matches = filtered();
    m_count->setVisible(showList);
    m_count->setText(QString::number(matches.size()) + QStringLiteral(" bill"));
    // Looks at the loaded bills and not at the matches, because the limit applies to what was
    // loaded, however few the search finds.
    m_warning->setVisible(showList && m_bills.size() >= BillHistoryRepository::kMaxBills);
    m_spinner->setVisible(m_loading);
    m_errorLabel->setVisible(!m_loading && m_error.has_value());

    // Later: the row's own button may be the one whose click is being handled.
    clearLayout(m_rowsLayout);
    const bool none = showList && matches.isEmpty();
    m_empty->setVisible(none);
    if (none) {
        // An empty period takes precedence over the search text, so "no match" appears only when
        // there were bills to search.
        m_empty->setText(m_bills.isEmpty() ? QStringLiteral("Chưa có bill nào trong kỳ này.")
                                           : QStringLiteral("Không có bill khớp \"") + m_search->text().trimmed() +
                                                 QStringLiteral("\"."));
    }
    // With 75 matches and steps of 30, the first draw shows 30 and offers 45 more, the next shows
    // 60 and offers 15. Then m_shown is 90, all 75 are shown and the button hides.
    const int shown = showList ? int(qMin<qsizetype>(m_shown, matches.size())) : 0;
    for (int i = 0; i < shown; ++i) m_rowsLayout->addWidget(rowOf(matches.at(i)));
    m_rows->setVisible(shown > 0);
    const qsizetype rest = showList ? matches.size() - shown : 0;
    m_more->setVisible(rest > 0);
    m_more->setText(QStringLiteral("Xem thêm (") + QString::number(rest) + QLatin1Char(')'));
}

// Builds one row with the section's current printing state. Its handlers copy the entry, because
// the reference points into the search cache, which a new search or load replaces.
QWidget *BillLookupSection::rowOf(const BillHistoryEntry &entry) {
    auto *row = new TapRow(m_rows);
    row->setObjectName(QStringLiteral("mvBillRow"));
    row->setProperty("billId", entry.id);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("#mvBillRow { background: white; border: 1px solid " THEME_BORDER "; border-radius: 10px; }"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(10);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *description = new ElidedLabel(row);
    description->setObjectName(QStringLiteral("mvBillRowDescription"));
    description->setFullText(descriptionOf(entry));
    description->setToolTip(description->fullText());
    description->setMinimumWidth(40);
    description->setStyleSheet(QStringLiteral("font-weight: 600; color: " THEME_ON_SURFACE ";"));
    auto *time = new QLabel(timeText(entry.recordedTime), row);
    time->setObjectName(QStringLiteral("mvBillRowTime"));
    time->setStyleSheet(QStringLiteral("color: " THEME_BILL_LOOKUP_MUTED "; " THEME_FONT(SMALL)));
    text->addWidget(description);
    text->addWidget(time);
    line->addLayout(text, 1);
    auto *amount = new QLabel(fmtVnd(entry.amount), row);
    amount->setObjectName(QStringLiteral("mvBillRowAmount"));
    amount->setStyleSheet(QStringLiteral("font-weight: 700; color: " THEME_PRIMARY ";"));
    line->addWidget(amount);
    // The choice is made when the row is built, so a change to m_printing becomes visible only
    // through render().
    if (m_printing.contains(entry.id)) {
        auto *busy = new ClockSpinner(20, Palette::primary, row, 2);
        busy->setObjectName(QStringLiteral("mvBillRowBusy"));
        line->addWidget(busy);
    } else {
        auto *print = new QToolButton(row);
        print->setObjectName(QStringLiteral("mvBillRowPrint"));
        print->setToolTip(QStringLiteral("In lại"));
        setButtonIcon(print, QStringLiteral("print"), AppTheme::primary(), 20);
        print->setIconSize(QSize(20, 20));
        print->setAutoRaise(true);
        print->setCursor(Qt::PointingHandCursor);
        // The button takes its own clicks, so printing does not also open the order's detail.
        connect(print, &QToolButton::clicked, this, [this, entry] { detach(reprint(entry), QStringLiteral("bill reprint")); });
        line->addWidget(print);
    }
    row->onTap = [this, entry] {
        // Without an order number the checkout reference serves as the title too.
        detach(showOrderDetailDialog(this, entry.orderNumber().value_or(entry.checkoutRef), entry.checkoutRef),
               QStringLiteral("order detail"));
    };
    return row;
}

// Two sets track a bill here. m_reprinting holds it from the first press and blocks a second run
// while permission or confirmation is pending; m_printing holds it only after the user confirmed
// and turns the button into a spinner. The entry is taken by value because it must outlast the
// waits.
QCoro::Task<> BillLookupSection::reprint(BillHistoryEntry entry) {
    if (m_reprinting.contains(entry.id)) co_return;
    m_reprinting.insert(entry.id);
    QPointer<BillLookupSection> self(this);
    const AwaitGuard guard(this);
    const QString id = entry.id;
    const std::weak_ptr<void> alive = m_containerAlive;
    ProviderContainer *container = m_container;
    // Releases the bill so it can be printed again. Before the confirmation no spinner was drawn,
    // so false skips the redraw.
    const auto finish = [self, id](bool spinnerShown) {
        if (!self) return;
        self->m_reprinting.remove(id);
        if (spinnerShown) {
            self->m_printing.remove(id);
            self->render();
        }
    };
    const auto snack = [self](const QString &text, SnackBar::Kind kind) {
        if (self) SnackBar::show(self, text, kind, kSnackFor);
    };

    // Permissions are fetched at each press, before the dialog opens, so the answer is not one
    // kept from when the row was drawn.
    const QSet<QString> perms = co_await currentActionPermissions(container, alive);
    if (!guard || alive.expired()) co_return;
    if (!perms.contains(QStringLiteral("pos.view_history"))) {
        snack(QStringLiteral("Bạn không có quyền in lại bill"), SnackBar::Kind::Error);
        finish(false);
        co_return;
    }

    auto *panel = new DialogPanel(QStringLiteral("In lại bill?"));
    panel->setObjectName(QStringLiteral("mvReprintDialog"));
    QLabel *question = panel->addParagraph(QString());
    // Plain text is set before the bill's description goes in, so characters such as "<" in it are
    // shown and not read as markup.
    question->setTextFormat(Qt::PlainText);
    question->setText(descriptionOf(entry) + QStringLiteral(" · ") + fmtVnd(entry.amount) +
                      QStringLiteral("\n\nBill in ra có dòng \"BẢN IN LẠI\" và được ghi lại ai in, lúc nào."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *confirm = panel->addAction(QStringLiteral("In lại"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(this, panel, options);
    // Both buttons only finish the host with an answer; the coroutine waiting on result() does the
    // rest.
    connect(cancel, &QPushButton::clicked, host, [host] { host->finish(false); });
    connect(confirm, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    if (!guard || alive.expired()) co_return;
    // An invalid QVariant also converts to false, so an answer without a value counts as a cancel.
    if (!answer.toBool()) {
        finish(false);
        co_return;
    }

    m_printing.insert(id);
    render();
    // The container was checked after the last wait and nothing has suspended since, so it may be
    // read here. The shared pointer keeps the service alive while it prints.
    const std::shared_ptr<BillReprintService> service = container->read(billReprintServiceProvider);
    std::optional<ReprintOutcome> outcome;
    QString failure;
    try {
        outcome = co_await service->reprint(entry);
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    // Only the section matters from here on, as the container is not used again.
    if (!guard) co_return;
    // No outcome means that reprint() threw. Trouble the service reports itself arrives as an
    // outcome and gets its own message below.
    if (!outcome) {
        AppLogger::error(QStringLiteral("bill_lookup"), QStringLiteral("In lại bill lỗi: ") + failure);
        snack(QStringLiteral("Không đọc được chi tiết bill này. Kéo xuống để tải lại rồi thử lại."), SnackBar::Kind::Error);
    } else if (*outcome == ReprintOutcome::printed) {
        snack(QStringLiteral("Đã in lại bill"), SnackBar::Kind::Normal);
    } else if (*outcome == ReprintOutcome::notConfigured) {
        snack(QStringLiteral("Máy này chưa được cài máy in hóa đơn nên chưa in. Vào In Hoá Đơn → Máy In & Luật In để chọn máy in."),
              SnackBar::Kind::Error);
    } else {
        snack(QStringLiteral("In lại thất bại. Kiểm tra máy in rồi thử lại."), SnackBar::Kind::Error);
    }
    finish(true);
}
