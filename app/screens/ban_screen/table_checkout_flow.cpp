/*
 * Takes an open table from the payment button to a settled bill. _openCheckout checks the right,
 * reconciles the lines and shows the checkout sheet; the sheet's result goes to _checkout, which
 * settles, starts the receipt and shows the success dialog. The receipt is shared by that dialog's
 * status bar and by the reminder left on the window, so it can outlast the sheet. The member
 * coroutines keep the flow alive with shared_from_this(), so it must be owned by a shared_ptr, and
 * they look again at the sheet's widget after waiting because it may have closed.
 */
#include "screens/ban_screen/table_checkout_flow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "modules/bill_printer/providers/printer_settings_provider.h"
#include "modules/bill_printer/table_kitchen_copy.h"
#include "modules/bill_printer/table_receipt.h"
#include "modules/pos/providers/pos_providers.h"
#include "platform/sound/sound_player.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/ban_style.h"
#include "screens/ban_screen/table_checkout_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;
using namespace ban_style;
using ban_widgets::button;
using ban_widgets::label;

namespace {


// The selector by object name keeps the white rounded background on this frame and off the widgets
// inside it. The frame has no parent yet; the dialogs below hand it to BottomSheetHost::open.
QFrame *card(const QString &name) {
    auto *f = new QFrame;
    f->setObjectName(name);
    f->setStyleSheet(QStringLiteral("#%1 { background:white; border-radius:20px; }").arg(name));
    return f;
}

// amountStyle is appended to the label's own style, where a later declaration wins: the old total
// asks for weight 500 and gets it over the 700 set here. Pass bare declarations, without a
// selector. The layout has no owner until the caller adds it to another.
QHBoxLayout *amountRow(const QString &caption, const QString &amount, const QString &amountStyle) {
    auto *r = new QHBoxLayout;
    r->addWidget(label(caption, TextSize::body, faded(Palette::ink, 0.75), 600));
    r->addStretch();
    QLabel *a = label(amount, TextSize::body, Palette::ink, 700);
    a->setStyleSheet(a->styleSheet() + amountStyle);
    r->addWidget(a);
    return r;
}

QFrame *rule() {
    auto *d = new QFrame;
    d->setFrameShape(QFrame::HLine);
    d->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_BORDER ";"));
    return d;
}

}  // namespace

// receipt must not be null, since its watchdog is used at once. The bar's share of the receipt
// keeps that watchdog alive as long as the bar, and the connection ends with the bar because this
// is its context.
BillPrintStatusBar::BillPrintStatusBar(std::shared_ptr<TableReceipt> receipt, std::function<void()> reprint, QWidget *parent)
    : QWidget(parent), m_receipt(std::move(receipt)), m_reprint(std::move(reprint)) {
    setObjectName(QStringLiteral("billPrintStatusBar"));
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    connect(&m_receipt->watchdog(), &BillPrintWatchdog::statusChanged, this, [this] { redraw(); });
    redraw();
}

QString BillPrintStatusBar::text() const { return m_text ? m_text->text() : QString(); }

// Rebuilds the whole content from the watchdog's current state instead of editing it. Each branch
// points m_text at its new label. Only the last branch makes a reprint button, so the pointer is
// cleared first and reprintButton() returns null in the other states.
void BillPrintStatusBar::redraw() {
    clearLayout(layout());
    m_reprintButton = nullptr;
    const BillPrintWatchdog &w = m_receipt->watchdog();
    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignCenter);
    if (w.status() == BillPrintStatus::pending) {
        auto *spinner = new ClockSpinner(16, faded(Palette::ink, 0.6), nullptr, 2);
        spinner->setObjectName(QStringLiteral("billPrintSpinner"));
        row->addWidget(spinner);
        m_text = label(QStringLiteral("Đang in bill…"), TextSize::body, faded(Palette::ink, 0.75), 600);
        row->addWidget(m_text);
    } else if (w.status() == BillPrintStatus::printed) {
        row->addWidget(new MaterialIconView(QStringLiteral("check_circle"), Palette::positiveBright, 18));
        m_text = label(QStringLiteral("Bill đã gửi máy in"), TextSize::body, Palette::positiveDark, 700);
        row->addWidget(m_text);
    } else if (w.notConfigured()) {
        // Tested before the overdue branch, so a device with no receipt printer gets a grey note
        // without a reprint button rather than the red warning.
        row->addWidget(new MaterialIconView(QStringLiteral("info_outline"), faded(Palette::ink, 0.5), 18));
        m_text = label(QStringLiteral("Máy này chưa cài máy in hoá đơn nên không in bill."), TextSize::label, faded(Palette::ink, 0.6));
        m_text->setWordWrap(true);
        row->addWidget(m_text, 1);
    } else {
        auto *box = new QFrame;
        box->setObjectName(QStringLiteral("billOverdueBox"));
        box->setStyleSheet(QStringLiteral("#billOverdueBox { background:" THEME_DANGER_TINT "; border:1px solid " THEME_DANGER_BORDER "; border-radius:12px; }"));
        auto *c = new QVBoxLayout(box);
        m_text = label(QStringLiteral("Bill CHƯA in. Kiểm tra máy in bill."), TextSize::body, Palette::alert, 800);
        m_text->setAlignment(Qt::AlignCenter);
        c->addWidget(m_text);
        m_reprintButton = button(QStringLiteral("IN LẠI BILL"), Qt::white, Palette::alert, 40, Palette::alert);
        m_reprintButton->setIcon(MaterialIconView::icon(QStringLiteral("print"), Palette::alert, 18));
        m_reprintButton->setObjectName(QStringLiteral("reprintBillButton"));
        connect(m_reprintButton, &QPushButton::clicked, this, [this] {
            if (m_reprint) m_reprint();
        });
        c->addWidget(m_reprintButton);
        layout()->addWidget(box);
        return;
    }
    // The constructor installs a QVBoxLayout and nothing here replaces it, which makes the cast
    // valid; QLayout itself has no addLayout.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

// The widget pointer becomes a QPointer in m_sheet and turns null when the sheet is destroyed,
// which is what shown() tests. Both callbacks given to m_checkout capture only such a pointer, not
// the flow, so they neither prolong its life nor reach into it.
TableCheckoutFlow::TableCheckoutFlow(ProviderContainer &container, Sheet sheet)
    : m_container(&container),
      m_sheet{sheet.widget, sheet.sessionId, sheet.tableName, sheet.zone, sheet.settled, sheet.close, sheet.reloadLines} {
    m_checkout = TableCheckout::onDevice(appServices(container), container.read(banRepositoryProvider));
    QPointer<QWidget> anchor = m_sheet.widget;
    m_checkout->setStillShown([anchor] { return !anchor.isNull(); });
    m_checkout->setQuoteConfirm([anchor](AuthoritativeQuote quote, Decimal oldPayable) -> QCoro::Task<bool> {
        // With the sheet gone, the new quote counts as declined. The lambda captures nothing, so
        // the coroutine it starts does not depend on a closure that is already destroyed.
        if (!anchor) return []() -> QCoro::Task<bool> { co_return false; }();
        return _showAuthoritativeQuoteDialog(anchor, quote, oldPayable);
    });
}

// Defaulted here because the header only forward-declares SoundPlayer, and unique_ptr needs the
// complete type to delete it.
TableCheckoutFlow::~TableCheckoutFlow() = default;

QCoro::Task<bool> TableCheckoutFlow::mayTakePayment() {
    std::shared_ptr<TableCheckoutFlow> self = shared_from_this();
    // The settlement refuses a member without the right, a cashier too: ask before the sheet opens.
    auto alive = m_container->lifetime();
    const QSet<QString> perms = co_await currentActionPermissions(m_container, std::move(alive));
    co_return perms.contains(QStringLiteral("pos.checkout"));
}

// Runs one payment attempt from the right check to the end of _checkout. m_openingCheckout stays
// set throughout, so a second tap during the sheet, the settlement or the success dialog returns
// at once. An exception from a step is kept in failure, so the flag is cleared before the error is
// reported and the cashier can try again.
QCoro::Task<> TableCheckoutFlow::_openCheckout(QList<BanSessionItemModel> lines, Decimal total) {
    std::shared_ptr<TableCheckoutFlow> self = shared_from_this();
    if (m_openingCheckout) co_return;
    m_openingCheckout = true;
    std::exception_ptr failure;
    const AwaitGuard guard(this);
    try {
        const bool allowed = co_await mayTakePayment();
        if (!allowed) {
            if (!guard) co_return;
            if (shown()) SnackBar::show(m_sheet.widget, kNoRight, SnackBar::Kind::Error);
        } else if (shown()) {
            AppLogger::ActionFields f;
            if (!guard) co_return;
            f.table = m_sheet.tableName;
            f.sessionId = m_sheet.sessionId;
            f.lines = int(lines.size());
            f.total = total;
            AppLogger::action(QStringLiteral("open_checkout"), QStringLiteral("Mở thanh toán"), f);
            auto repository = m_container->read(banRepositoryProvider);
            const QString reason = QStringLiteral("mở thanh toán");
            const QList<BanSessionItemModel> reconciled = co_await reconcileSessionItems(
                std::move(repository), m_sheet.sessionId, lines, reason);
            if (shown()) {
                // The passed total belongs to the passed lines. When the reconciled lines differ,
                // both are replaced together so the sheet opens with a total that matches what it
                // lists, and the orange notice says why. When they are equal, the caller's total
                // stands.
                if (reconciled != lines) {
                    lines = reconciled;
                    total = ban_floor::linesTotal(lines);
                    SnackBar::Appearance orange;
                    orange.background = Palette::accent;
                    if (!guard) co_return;
                    SnackBar::show(m_sheet.widget, TableCheckout::kLinesChanged, orange, SnackBar::kDefaultDuration);
                }
                if (!guard) co_return;
                const int windowWidth = m_sheet.widget->window()->width();
                const bool wide = windowWidth > TableCheckoutSheet::kWideScreen;
                auto *sheet = new TableCheckoutSheet(*m_container, total, lines, m_sheet.tableName, m_sheet.zone, wide);
                // A sheet from the window's foot, as tall as it needs up to the whole height.
                BottomSheetHost::Options o;
                o.sheetMaxWidth = TableCheckoutSheet::widthFor(windowWidth);
                BottomSheetHost *host = BottomSheetHost::open(m_sheet.widget, sheet, o);
                const QVariant result = co_await host->result();
                // An invalid result carries no payment details, so nothing is settled and the flow
                // simply becomes available again.
                if (result.isValid() && shown()) {
                    const CheckoutIntent intent = CheckoutIntent::fromSheetResult(result.value<QJsonObject>(), total);
                    co_await _checkout(intent, lines);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard) co_return;
    m_openingCheckout = false;
    if (failure) {
        AppLogger::error(QStringLiteral("checkout"),
                         QStringLiteral("Thanh toán bàn ") + m_sheet.tableName + QStringLiteral(" thất bại; session=") +
                             m_sheet.sessionId,
                         errorText(failure));
        if (shown()) SnackBar::show(m_sheet.widget, TableCheckout::kFailure, SnackBar::Kind::Error, 6s);
    }
}

// Settles the bill, then does what follows a payment. container and rootAlive are locals, so after
// the settlement the container's lifetime can be tested and the container used without going
// through the flow.
QCoro::Task<> TableCheckoutFlow::_checkout(CheckoutIntent intent, QList<BanSessionItemModel> lines) {
    std::shared_ptr<TableCheckoutFlow> self = shared_from_this();
    ProviderContainer *container = m_container;
    std::weak_ptr<void> rootAlive = container->lifetime();
    // Read before the settlement: the receipt follows the print profile the cashier paid under.
    const StationPrintersState printState = container->read(printerSettingsProvider);
    const AwaitGuard guard(this);
    const CheckoutOutcome out = co_await m_checkout->checkout(m_sheet.sessionId, m_sheet.tableName, intent, lines);
    if (rootAlive.expired()) co_return;
    switch (out.status) {
    case CheckoutOutcome::Status::Busy:
    case CheckoutOutcome::Status::Quiet:
        co_return;
    case CheckoutOutcome::Status::LinesChanged: {
        if (!guard) co_return;
        // The lines are reloaded so that the next attempt starts from current ones; the payment is
        // not retried here.
        if (m_sheet.reloadLines) m_sheet.reloadLines();
        if (shown()) {
            SnackBar::Appearance orange;
            orange.background = Palette::accent;
            SnackBar::show(m_sheet.widget, out.message, orange, SnackBar::kDefaultDuration);
        }
        co_return;
    }
    case CheckoutOutcome::Status::Failed:
        // This code means the session has been settled already, so the list of active sessions is
        // stale. It is refreshed ahead of the guard because that needs only the container and is
        // due even when the sheet has closed.
        if (out.code == QStringLiteral("SESSION_ALREADY_SETTLED")) container->invalidate(activeSessionsProvider);
        if (!guard) co_return;
        if (shown()) SnackBar::show(m_sheet.widget, out.message, SnackBar::Kind::Error, 6s);
        co_return;
    case CheckoutOutcome::Status::Settled:
        break;
    }

    // Paid: from here a failure is logged only, never shown as a failed payment.
    std::shared_ptr<TableReceipt> receipt;
    // This block serves the receipt alone. If it throws, receipt stays null and the code below
    // still confirms the payment: showSuccessDialog leaves out the status bar and
    // remindAfterDialog returns at once.
    try {
        AppServices *root = &appServices(*container);
        auto preferences = root->preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        const QString fallbackName = QStringLiteral("MELVORA POS");
        const ShopIdentity shop = co_await readShopIdentity(container, fallbackName);
        if (rootAlive.expired()) co_return;
        TableReceiptInput input;
        input.storeId = info.storeId.value_or(QString());
        if (!guard) co_return;
        input.tableName = m_sheet.tableName;
        input.sessionId = m_sheet.sessionId;
        input.lines = lines;
        input.settlement = out.details;
        input.paymentMethod = intent.paymentMethod;
        // Cuts the surcharge to a whole multiple of kScale: units of 3 × kScale + r become 3 ×
        // kScale. The remainder takes the sign of the dividend in C++, so a negative value would
        // be cut towards zero as well.
        input.surcharge = Decimal::fromUnits(intent.surcharge.units() - intent.surcharge.units() % Decimal::kScale);
        const std::optional<SessionData> session = container->read(sessionProvider);
        if (session) input.signedInName = session->displayName;
        input.shopName = shop.name;
        input.shopAddress = shop.address;
        input.shopPhone = shop.phone;
        const bool ownerActive = container->notifier(printerSettingsProvider).hasLivePrintServerOwner();
        // printState is the snapshot from before the settlement, while ownerActive is read now.
        // Moving the snapshot down here would let a profile change during the payment alter this
        // receipt.
        receipt = TableReceipt::start(printState, ownerActive, input, TableReceipt::devicePrinters(container));
    } catch (...) {
        AppLogger::error(QStringLiteral("checkout"), QStringLiteral("In bill sau thanh toán lỗi"), errorText(std::current_exception()));
    }
    if (!shown()) co_return;
    if (!guard) co_return;
    // The sheet is told first, so it can hold on to the billed lines before the providers below
    // are refreshed.
    if (m_sheet.settled) m_sheet.settled(lines);
    container->invalidate(activeSessionsProvider);
    container->invalidate(todayStatsProvider);
    container->invalidate(financeRecordsProvider);
    container->invalidate(financeStatsProvider);
    container->invalidate(todayFinanceStatsProvider);
    // The flow owns the player, so it lives on until the flow ends or a later payment replaces it.
    // A null player means a silent payment, not an error.
    m_sound = SoundPlayers::create();
    if (m_sound) m_sound->play(kPaymentSound, 1.0);
    QPointer<QWidget> anchor = m_sheet.widget;
    // The reminder has to outlast the sheet, which is closed right after it, so it is anchored to
    // the window. The pointer is used only while anchor exists, since a living child implies a
    // living window.
    QWidget *window = anchor->window();
    co_await showSuccessDialog(anchor, m_sheet.tableName, out.details.total, receipt);
    if (anchor) remindAfterDialog(window, receipt);
    if (!guard) co_return;
    if (shown() && m_sheet.close) m_sheet.close();
}

// Sets the old payable against the quote's amounts and returns true for the confirm button alone.
// A tap on the backdrop does not close the panel, and a dialog that ends without an answer gives
// an invalid QVariant, which counts as a refusal.
QCoro::Task<bool> TableCheckoutFlow::_showAuthoritativeQuoteDialog(QWidget *anchor, AuthoritativeQuote quote, Decimal oldPayable) {
    QFrame *panel = card(QStringLiteral("quoteDialog"));
    auto *c = new QVBoxLayout(panel);
    c->setContentsMargins(22, 20, 22, 18);
    c->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->addWidget(label(QStringLiteral("ⓘ"), TextSize::headline, Palette::accent, 800));
    QLabel *heading = label(QStringLiteral("Báo giá hóa đơn thay đổi"), TextSize::titleLarge, Palette::ink, 800);
    heading->setObjectName(QStringLiteral("quoteTitle"));
    title->addWidget(heading, 1);
    c->addLayout(title);
    QLabel *intro = label(QStringLiteral("Số tiền giảm giá hoặc chiết khấu trên hệ thống đã được cập nhật lại theo dữ liệu mới nhất từ máy chủ:"),
                          TextSize::body, faded(Palette::ink, 0.8));
    intro->setWordWrap(true);
    c->addWidget(intro);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("quoteBox"));
    box->setStyleSheet(QStringLiteral("#quoteBox { background:" THEME_NEUTRAL_FILL_LIGHT "; border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:12px; }"));
    auto *rows = new QVBoxLayout(box);
    rows->addLayout(amountRow(QStringLiteral("Tổng tiền dự kiến cũ:"), fmtVnd(oldPayable),
                              QStringLiteral("color:" THEME_NEUTRAL_HINT "; text-decoration:line-through; font-weight:500;")));
    rows->addLayout(amountRow(QStringLiteral("Tạm tính mới:"), fmtVnd(quote.subtotal), QString()));
    rows->addWidget(rule());
    // Discount and surcharge get a row only above zero: a quote with a surcharge of 5000 and no
    // discount shows the surcharge with a plus sign and no discount row.
    if (quote.discount > 0)
        rows->addLayout(amountRow(QStringLiteral("Giảm giá mới:"), QStringLiteral("-") + fmtVnd(quote.discount),
                                  QStringLiteral("color:" THEME_POSITIVE "; font-weight:800;")));
    if (quote.surcharge > 0)
        rows->addLayout(amountRow(QStringLiteral("Phụ phí mới:"), QStringLiteral("+") + fmtVnd(quote.surcharge), QString()));
    rows->addWidget(rule());
    rows->addLayout(amountRow(QStringLiteral("Tổng thanh toán mới:"), fmtVnd(quote.total),
                              QStringLiteral("color:" THEME_DANGER "; font-weight:900; " THEME_FONT(TITLE_LARGE))));
    c->addWidget(box);
    QLabel *ask = label(QStringLiteral("Bạn có muốn xác nhận và tiếp tục thanh toán theo số tiền mới không?"), TextSize::body, Palette::ink, 600);
    ask->setWordWrap(true);
    c->addWidget(ask);
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    QPushButton *no = button(QStringLiteral("Hủy bỏ"), Qt::transparent, faded(Palette::ink, 0.75), 42);
    no->setObjectName(QStringLiteral("quoteDecline"));
    // In a button's text a single & would mark a keyboard mnemonic; the doubled one is displayed
    // as one &.
    QPushButton *yes = button(QStringLiteral("Xác nhận && Thanh toán"), Palette::accent, Qt::white, 42);
    yes->setObjectName(QStringLiteral("quoteConfirm"));
    actions->addWidget(no);
    actions->addWidget(yes);
    c->addLayout(actions);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dismissOnBackdrop = false;
    o.dialogWidth = 440;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, o);
    QObject::connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
    QObject::connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
    const QVariant answer = co_await host->result();
    co_return answer.isValid() && answer.toBool();
}

// Returns once the host reports a result, whatever its value, so the caller can then place the
// reminder and close the sheet. receipt may be null.
QCoro::Task<> TableCheckoutFlow::showSuccessDialog(QWidget *anchor, QString tableName, Decimal total,
                                                   std::shared_ptr<TableReceipt> receipt) {
    QFrame *panel = card(QStringLiteral("checkoutSuccessDialog"));
    auto *c = new QVBoxLayout(panel);
    c->setContentsMargins(24, 24, 24, 20);
    c->setSpacing(12);
    QLabel *badge = label(QStringLiteral("✔"), 34, Qt::white, 900);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(72, 72);
    badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background:" THEME_POSITIVE_BRIGHT "; border-radius:36px;"));
    c->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel *title = label(QStringLiteral("Thanh toán thành công!"), TextSize::headline, Palette::ink, 900);
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);
    QLabel *chip = label(QStringLiteral("Bàn: ") + (tableName.isEmpty() ? QStringLiteral("Bàn") : tableName), TextSize::label, Palette::ink, 700);
    chip->setStyleSheet(chip->styleSheet() + QStringLiteral("background:" THEME_QUIET_RULE "; border-radius:12px; padding:4px 12px;"));
    c->addWidget(chip, 0, Qt::AlignHCenter);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("successTotalBox"));
    box->setStyleSheet(QStringLiteral("#successTotalBox { background:" THEME_POSITIVE_TINT_FAINT "; border:1px solid " THEME_POSITIVE_LIGHT "; border-radius:14px; }"));
    auto *b = new QVBoxLayout(box);
    QLabel *caption = label(QStringLiteral("Tổng thanh toán"), TextSize::label, Palette::positiveDark, 700);
    caption->setAlignment(Qt::AlignCenter);
    b->addWidget(caption);
    QLabel *amount = label(fmtVnd(total), TextSize::display, Palette::positiveDark, 900);
    amount->setObjectName(QStringLiteral("successTotal"));
    amount->setAlignment(Qt::AlignCenter);
    b->addWidget(amount);
    c->addWidget(box);
    if (receipt) {
        // The callback holds the receipt weakly and does nothing once it is gone; the bar has its
        // own share, so the lock succeeds while the bar exists. detach starts the reprint without
        // making the dialog wait for it.
        std::weak_ptr<TableReceipt> weak = receipt;
        c->addWidget(new BillPrintStatusBar(receipt, [weak] {
            if (std::shared_ptr<TableReceipt> r = weak.lock()) detach(r->reprintBill(), QStringLiteral("reprint_bill"));
        }));
    }
    QPushButton *done = button(QStringLiteral("ĐÓNG"), Palette::accent, Qt::white, 48);
    done->setObjectName(QStringLiteral("successClose"));
    c->addWidget(done);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dismissOnBackdrop = false;
    o.dialogWidth = 400;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, o);
    QObject::connect(done, &QPushButton::clicked, host, [host] { host->finish(true); });
    co_await host->result();
}

// Decides by the status at the moment the dialog closes: overdue shows the reminder now, pending
// waits for a change, and a printed bill needs none. A receipt that could not be started is null
// and returns first.
void TableCheckoutFlow::remindAfterDialog(QWidget *anchor, std::shared_ptr<TableReceipt> receipt) {
    if (!receipt || !anchor) return;
    BillPrintWatchdog &w = receipt->watchdog();
    if (w.status() == BillPrintStatus::overdue) {
        showReprintSnack(anchor, receipt);
        return;
    }
    if (w.status() != BillPrintStatus::pending) return;
    QPointer<QWidget> at = anchor;
    // The listener holds the receipt until its status leaves pending.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&w, &BillPrintWatchdog::statusChanged, &w, [at, receipt, connection](BillPrintStatus s) {
        if (s == BillPrintStatus::pending) return;
        // The first status other than pending ends the wait: pending then overdue shows one
        // reminder, and a later overdue does not add another through this handler. Disconnecting
        // also drops the handler's share of the receipt, which would otherwise keep itself alive
        // through its own watchdog.
        QObject::disconnect(*connection);
        if (s == BillPrintStatus::overdue && at) showReprintSnack(at, receipt);
    });
}

// A device without a receipt printer gets no reminder, since a reprint there would have nowhere to
// go.
void TableCheckoutFlow::showReprintSnack(QWidget *anchor, std::shared_ptr<TableReceipt> receipt) {
    if (!receipt || receipt->watchdog().notConfigured()) return;
    SnackBar::Appearance red;
    red.kind = SnackBar::Kind::Error;
    SnackBar *bar = SnackBar::show(anchor, receipt->reminderText(), red, 10s);
    if (!bar) return;
    // The action keeps the receipt alive for as long as the bar offers a reprint, since the dialog
    // and the flow may be gone by then.
    bar->addAction(QStringLiteral("IN LẠI BILL"), [receipt] { detach(receipt->reprintBill(), QStringLiteral("reprint_bill")); });
    bar->addCloseButton();
}
