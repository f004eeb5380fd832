/*
 * Takes a counter sale from the payment form to the printed receipt, and settles an earlier sale
 * whose outcome was left open. openPosCheckout is the way in: it waits for kitchen sends to be
 * settled, offers recovery of a pending sale, and only then opens CheckoutSheet. The sheet and its
 * helpers share the cart in cartProvider; user choices are written there and come back through a
 * listener that redraws the form. After booking, the saved sale record is acknowledged once the
 * result has been seen, which is what lets recovery find an interrupted sale. Coroutines can
 * outlive their widgets, so they check a guard after waiting before they touch one.
 */
#include "modules/pos/screens/checkout_sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/module_config.h"
#include "core/providers/app_providers.h"
#include "core/repositories/app_settings_repository.h"
#include "modules/pos/repository/pos_repository.h"
#include "core/services/http_client.h"
#include "core/services/staff_service.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/store_auth_service.h"
#include "core/services/payment_refusals.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/canonical_json.h"
#include "core/utils/money_formatter.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/bill_printer/print_outputs.h"
#include "modules/bill_printer/station_printer_dispatcher.h"
#include "modules/pos/screens/checkout_print_plan.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/manager_pin_input_dialog.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/payment_method_tile.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

namespace {

const QString kTimeoutText = QStringLiteral("Kết nối mạng chậm hoặc không ổn định. Vui lòng kiểm tra và thử lại!");

// key is the value stored in the cart as paymentMethod and compared in the code; label is only
// what the tile shows.
struct Method {
    QString key;
    QString label;
};
// The order here is the order of the tiles. The wallet entry must stay: the constructor places the
// row of other tiles when it meets that entry, and rebuild uses the wallet tile without a null
// check.
const QList<Method> &methods() {
    static const QList<Method> list{{QStringLiteral("cash"), QStringLiteral("Tiền mặt")},
                                    {QStringLiteral("transfer"), QStringLiteral("Chuyển khoản")},
                                    {QStringLiteral("card"), QStringLiteral("Thẻ")},
                                    {QStringLiteral("wallet"), QStringLiteral("Thanh toán bằng Ví")}};
    return list;
}

QString vnd(Decimal amount) { return fmtVnd(amount); }

// Rethrows the stored exception to find its type. HTTP timeouts are told apart by a phrase in
// their message, so rewording that message in the client would turn them into ordinary errors
// here.
bool isTimeout(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const SaleTimeoutError &) {
        return true;
    } catch (const HttpClientException &e) {
        return e.message().contains(QStringLiteral("Hết thời gian"));
    } catch (...) {
        return false;
    }
}

// Bounds a read that the sale can do without: when the limit passes, withTimeout gives an empty
// optional and the fallback is used. There is no catch here, so an exception from the task still
// reaches the caller.
template <class T>
QCoro::Task<T> limited(QCoro::Task<T> task, std::chrono::milliseconds limit, T fallback) {
    const std::optional<T> value = co_await withTimeout(std::move(task), limit);
    co_return value.value_or(fallback);
}

// Navigator windows with an open checkout or recovery: one at a time per window.
QSet<const QWidget *> &checkoutWindows() {
    // Shared by every call in the process. The pointers are compared and not dereferenced, so an
    // entry does no harm if its window is destroyed before it is removed.
    static QSet<const QWidget *> windows;
    return windows;
}

// No session means no rights. The owner flag is enough by itself; otherwise the role is brought to
// its canonical form first, so the comparison needs just two spellings.
bool hasManagerRights(const std::optional<SessionData> &session) {
    if (!session) return false;
    if (session->isOwner) return true;
    const QString role = StaffService::canonicalRole(session->role);
    return role == QStringLiteral("owner") || role == QStringLiteral("manager");
}

}  // namespace

const Provider<bool> billPrinterModuleActiveProvider{
    QStringLiteral("billPrinterModuleActiveProvider"), [](Ref &ref) {
        const AsyncValue<QList<ModuleConfig>> &modules = ref.watch(allModulesProvider);
        const QList<ModuleConfig> *list = modules.valueOrNull();
        // Without a module list the answer is false, which keeps the reprint button hidden; the
        // watch above makes the provider run again when the list changes.
        if (!list) return false;
        for (const ModuleConfig &m : *list)
            if (m.id == QStringLiteral("bill_printer") && m.isActive) return true;
        return false;
    }};

// ---- The sheet ------------------------------------------------------------------------------

CheckoutSheet::CheckoutSheet(ProviderContainer &container, QWidget *parent)
    : SheetPanel(parent), m_container(container) {
    setObjectName(QStringLiteral("CheckoutSheet"));
    // Starts from the method already in the cart, so the form and the cart agree before the first
    // tap.
    m_method = m_container.read(cartProvider).paymentMethod;
    // Page 0 is the form and page 1 the success view. showSuccessView switches by index, so the
    // two addWidget calls on this stack must keep their order.
    m_pages = new QStackedWidget(this);
    column()->addWidget(m_pages);

    m_form = new QWidget;
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Thanh toán"));
    title->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, STRONG)));
    auto *close = new QPushButton;
    close->setObjectName(QStringLiteral("checkoutClose"));
    close->setFlat(true);
    setIconOnly(close, QStringLiteral("close"), Palette::white, 22);
    // m_busy covers a sale started from this sheet and isProcessing one the cart itself reports.
    // Closing with false tells the host's waiter that no sale was completed here; newOrder closes
    // with true.
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_busy && !m_container.read(cartProvider).isProcessing) closeSheet(false);
    });
    header->addWidget(title, 1);
    header->addWidget(close);
    form->addLayout(header);

    m_summary = new QVBoxLayout;
    m_summary->setSpacing(4);
    form->addLayout(m_summary);

    auto *methodsTitle = new QLabel(QStringLiteral("Phương thức"));
    methodsTitle->setStyleSheet(QStringLiteral("font-weight: 700;"));
    form->addWidget(methodsTitle);
    auto *row = new QHBoxLayout;
    for (const Method &m : methods()) {
        auto *tile = new PaymentMethodTile(m.key, m.label, Palette::checkoutIndigo, {}, m.key == QStringLiteral("wallet") ? 52 : 64);
        m_tiles.insert(m.key, tile);
        connect(tile, &QPushButton::clicked, this, [this, key = m.key] { selectMethod(key); });
        // The wallet tile gets a line of its own below the others. Reaching it is also what adds
        // the shared row to the form.
        if (m.key == QStringLiteral("wallet")) form->addLayout(row), form->addWidget(tile);
        else row->addWidget(tile);
    }
    m_walletPreview = new QLabel;
    m_walletPreview->setWordWrap(true);
    form->addWidget(m_walletPreview);

    m_loyalty = new QWidget;
    auto *loyalty = new QVBoxLayout(m_loyalty);
    loyalty->setContentsMargins(0, 0, 0, 0);
    auto *loyaltyTitle = new QLabel(QStringLiteral("Điểm thưởng"));
    loyaltyTitle->setStyleSheet(QStringLiteral("font-weight: 700;"));
    auto *loyaltyCard = new QFrame;
    loyaltyCard->setObjectName(QStringLiteral("loyaltyCard"));
    loyaltyCard->setStyleSheet(QStringLiteral("QFrame#loyaltyCard { background: " THEME_GAIN_TINT "; border-radius: 10px; }"));
    auto *cardRow = new QHBoxLayout(loyaltyCard);
    cardRow->setContentsMargins(10, 10, 10, 10);
    m_loyaltyText = new QLabel(loyaltyCard);
    m_loyaltyText->setWordWrap(true);
    m_loyaltyText->setStyleSheet(QStringLiteral("background: transparent;"));
    m_pointsSwitch = new ToggleSwitch(loyaltyCard, Palette::gain);
    m_pointsSwitch->setObjectName(QStringLiteral("pointsSwitch"));
    connect(m_pointsSwitch, &ToggleSwitch::clicked, this, [this](bool on) { setPointsSwitch(on); });
    cardRow->addWidget(m_loyaltyText, 1);
    cardRow->addWidget(m_pointsSwitch, 0, Qt::AlignVCenter);
    loyalty->addWidget(loyaltyTitle);
    loyalty->addWidget(loyaltyCard);
    form->addWidget(m_loyalty);

    auto *voucherTitle = new QLabel(QStringLiteral("Khuyến mãi / Voucher"));
    voucherTitle->setStyleSheet(QStringLiteral("font-weight: 700;"));
    form->addWidget(voucherTitle);
    auto *voucherRow = new QHBoxLayout;
    m_voucherText = new QLabel;
    m_voucherText->setWordWrap(true);
    m_voucherButton = new QPushButton;
    // One button serves both directions: with a coupon in the cart it removes it, otherwise it
    // opens the picker. The choice is read from the cart at the click, and rebuild keeps the label
    // in step.
    connect(m_voucherButton, &QPushButton::clicked, this, [this] {
        if (m_container.read(cartProvider).appliedCoupon) m_container.notifier(cartProvider).removeCoupon();
        else detach(selectVoucher(), QStringLiteral("POS Voucher"));
    });
    voucherRow->addWidget(m_voucherText, 1);
    // The guard wraps the button itself, so removing a coupon needs the same discount right as
    // choosing one.
    voucherRow->addWidget(new PermissionGuard(QStringLiteral("pos.apply_discount"), m_voucherButton,
                                              PermissionBehavior::blockWithToast, kNoDiscountRightText, m_container));
    auto *voucherCard = new QFrame;
    voucherCard->setStyleSheet(QStringLiteral("QFrame { background: " THEME_HOT_TINT "; border-radius: 10px; }"));
    voucherCard->setLayout(voucherRow);
    form->addWidget(voucherCard);

    m_totals = new QLabel;
    // rebuild fills this label with an HTML table, so the format is set outright instead of being
    // guessed from the text.
    m_totals->setTextFormat(Qt::RichText);
    m_totals->setStyleSheet(QStringLiteral("background: " THEME_SLATE_FILL_LIGHT "; border-radius: 10px; padding: 10px;"));
    form->addWidget(m_totals);

    m_confirm = new PrimaryButton(QString(), Palette::checkoutIndigo);
    m_confirm->setObjectName(QStringLiteral("checkoutConfirm"));
    m_confirm->setMinimumHeight(56);
    // A click handler cannot wait for a coroutine, so the sale is started detached, under a name
    // for its errors.
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { detach(doCheckout(), QStringLiteral("POS Checkout")); });
    form->addWidget(m_confirm);
    m_pages->addWidget(m_form);

    auto *success = new QWidget;
    auto *sv = new QVBoxLayout(success);
    sv->setSpacing(12);
    auto *check = new QLabel(QStringLiteral("✓"));
    check->setAlignment(Qt::AlignCenter);
    check->setFixedSize(88, 88);
    check->setStyleSheet(QStringLiteral("background: " THEME_POSITIVE_BRIGHT "; color: white; border-radius: 44px; " THEME_FONT(HERO_LARGE)));
    sv->addWidget(check, 0, Qt::AlignHCenter);
    auto *done = new QLabel(QStringLiteral("Thanh toán thành công!"));
    done->setAlignment(Qt::AlignCenter);
    done->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, STRONG)));
    sv->addWidget(done);
    m_successOrder = new QLabel;
    m_successOrder->setAlignment(Qt::AlignCenter);
    sv->addWidget(m_successOrder);
    m_reprint = new QPushButton(QStringLiteral("In hoá đơn"));
    m_reprint->setMinimumHeight(48);
    connect(m_reprint, &QPushButton::clicked, this, [this] { detach(reprint(), QStringLiteral("POS Reprint")); });
    sv->addWidget(m_reprint);
    m_newOrder = new QPushButton(QStringLiteral("Đơn mới"));
    m_newOrder->setMinimumHeight(48);
    connect(m_newOrder, &QPushButton::clicked, this, [this] { detach(newOrder(), QStringLiteral("POS New order")); });
    sv->addWidget(m_newOrder);
    m_pages->addWidget(success);

    // Coupon, points and method changes are written to the cart and reach the form through this
    // listener. The direct rebuild below draws the first state, and the rate is then fetched in
    // the background while the form is already usable.
    m_cartWatch = m_container.listen(cartProvider, [this](const CartState &, const CartState &) { rebuild(); });
    rebuild();
    detach(loadRedeemRate(), QStringLiteral("POS Rate"));
}

CheckoutSheet::~CheckoutSheet() = default;

// Gives null for a key that has no tile.
QPushButton *CheckoutSheet::methodTile(const QString &method) const { return m_tiles.value(method); }

// Applies to the wallet alone, so other methods are not blocked by a low balance. The current time
// is an input because the bonus carries an expiry, so the answer is worked out afresh at each
// rebuild instead of being kept.
bool CheckoutSheet::isWalletInsufficient(const CartState &cart) const {
    if (m_method != QStringLiteral("wallet")) return false;
    return !WalletSplit::of(cart.total(), cart.walletBonusCapPct, cart.walletBonusAvailable, cart.walletBonusExpiresAt,
                            cart.walletRealAvailable, Clock::now())
                .enough();
}

// Redraws the whole form from the cart and m_method, so callers change state first and then call
// this. After success it returns at once: a late cart change must not touch the hidden form or the
// hold on the host, which showSuccessView has released.
void CheckoutSheet::rebuild() {
    if (m_success) return;
    const CartState &cart = m_container.read(cartProvider);
    clearLayout(m_summary, ClearedWidgets::deletedNow);
    for (const CartLine &l : cart.lines) {
        auto *line = new QLabel(QStringLiteral("%1× %2").arg(l.quantity.units() / Decimal::kScale).arg(l.name) +
                                QStringLiteral("  —  ") + vnd(l.amount()));
        m_summary->addWidget(line);
    }
    // Either balance is enough to offer the wallet, so a customer with a bonus and no real money
    // still sees the tile.
    const bool hasWallet = cart.walletRealAvailable > 0 || cart.walletBonusAvailable > 0;
    for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it) {
        // If the method is still "wallet" but both balances are zero, no tile is marked. m_method
        // is left as it is, and isWalletInsufficient goes on judging by it.
        const bool selected = it.key() == m_method && (it.key() != QStringLiteral("wallet") || hasWallet);
        it.value()->setChosen(selected ? it.key() : QString());
    }
    PaymentMethodTile *walletTile = m_tiles.value(QStringLiteral("wallet"));
    walletTile->setVisible(hasWallet);
    walletTile->setLabel(QStringLiteral("Thanh toán bằng Ví\nVí: ") + vnd(cart.walletRealAvailable) +
                        QStringLiteral(" thật + ") + vnd(cart.walletBonusAvailable) + QStringLiteral(" bonus"));

    const bool walletSelected = m_method == QStringLiteral("wallet") && hasWallet;
    m_walletPreview->setVisible(walletSelected);
    if (walletSelected) {
        // Takes the same inputs as isWalletInsufficient. Change both together, or the preview
        // could say the balance is enough while the confirm button says it is not.
        const WalletSplit split = WalletSplit::of(cart.total(), cart.walletBonusCapPct, cart.walletBonusAvailable,
                                                  cart.walletBonusExpiresAt, cart.walletRealAvailable, Clock::now());
        QStringList rows{QStringLiteral("🎁 Bonus dùng (≤%1%): - %2").arg(cart.walletBonusCapPct).arg(vnd(split.bonusUsed))};
        if (split.realUsed > 0) rows << QStringLiteral("💵 Ví thật dùng: - ") + vnd(split.realUsed);
        if (split.enough()) rows << QStringLiteral("✅ Số dư ví đủ thanh toán toàn bộ đơn");
        else rows << QStringLiteral("⚠️ Cần thêm tiền mặt: ") + vnd(split.remaining);
        m_walletPreview->setText(rows.join(QLatin1Char('\n')));
        m_walletPreview->setStyleSheet(split.enough() ? QStringLiteral("background: " THEME_POSITIVE_TINT "; border-radius: 10px; padding: 10px;")
                                                      : QStringLiteral("background: " THEME_HOT_TINT_STRONG "; border-radius: 10px; padding: 10px;"));
    }

    const bool showLoyalty = cart.customerId && cart.loyaltyPtsAvailable > Decimal() && m_method != QStringLiteral("wallet");
    m_loyalty->setVisible(showLoyalty);
    if (showLoyalty) {
        // Decimal keeps its value multiplied by kScale, so dividing the units gives whole points:
        // 37.5 points are shown as 37. This affects the text only; the switch passes the exact
        // balance on.
        const qint64 available = cart.loyaltyPtsAvailable.units() / Decimal::kScale;
        const qint64 used = cart.loyaltyPtsUsed.units() / Decimal::kScale;
        QString second = used > 0 ? QStringLiteral("Đang dùng %1 điểm (-%2)").arg(used).arg(vnd(cart.pointsValue()))
                                  : QStringLiteral("Có thể dùng tối đa %1 điểm").arg(available);
        m_loyaltyText->setText(QStringLiteral("★ %1 • %2 điểm\n%3").arg(cart.customerName.value_or(QString())).arg(available).arg(second));
        // The switch follows the cart, not the tap. If the cart ends up with no points in use, the
        // switch goes back to off.
        m_pointsSwitch->setChecked(used > 0);
        // Points cannot be turned into money until the store's rate is known, so the switch stays
        // disabled until loadRedeemRate succeeds.
        m_pointsSwitch->setEnabled(m_rateLoaded);
    }

    if (const std::optional<CouponModel> &c = cart.appliedCoupon) {
        // The coupon's value has two readings: 10 is ten percent for a percent coupon, and an
        // amount of money otherwise.
        const QString terms = c->isPercent()
                                  ? QStringLiteral("Giảm %1% (Tối đa %2)")
                                        .arg(c->value.units() / Decimal::kScale)
                                        .arg(vnd(c->maxDiscountAmount.value_or(Decimal()).roundedTo(0)))
                                  : QStringLiteral("Giảm ") + vnd(c->value.roundedTo(0));
        m_voucherText->setText(QStringLiteral("Mã: ") + c->code + QLatin1Char('\n') + terms);
        m_voucherButton->setText(QStringLiteral("Gỡ mã"));
        m_voucherButton->setStyleSheet(QStringLiteral("color: " THEME_DANGER ";"));
    } else {
        m_voucherText->setText(QStringLiteral("Chưa áp dụng voucher\nChọn mã giảm giá từ cửa hàng"));
        m_voucherButton->setText(QStringLiteral("Chọn mã"));
        m_voucherButton->setStyleSheet(QString());
    }

    QString totals = QStringLiteral("<table width='100%'><tr><td style='color:" THEME_SLATE_TEXT "'>Tạm tính</td><td align='right'><b>%1</b></td></tr>")
                         .arg(vnd(cart.subtotal()));
    // Deduction rows appear only when there is something to deduct, and the amounts are negated so
    // that they read as subtractions from the subtotal.
    if (cart.discount > 0)
        totals += QStringLiteral("<tr><td style='color:" THEME_SLATE_TEXT "'>Giảm giá</td><td align='right' style='color:" THEME_POSITIVE "'><b>%1</b></td></tr>")
                      .arg(vnd(-cart.discount));
    if (cart.loyaltyPtsUsed > Decimal())
        totals += QStringLiteral("<tr><td style='color:" THEME_SLATE_TEXT "'>Dùng điểm</td><td align='right' style='color:" THEME_POSITIVE "'><b>%1</b></td></tr>")
                      .arg(vnd(-cart.pointsValue()));
    totals += QStringLiteral("<tr><td colspan='2'><hr/></td></tr><tr><td><b>TỔNG CỘNG</b></td>"
                             "<td align='right' style='" THEME_FONT(HEADLINE_SMALL) "'><b>%1</b></td></tr></table>")
                  .arg(vnd(cart.total()));
    m_totals->setText(totals);

    // Either flag locks the form: m_busy is already set while doCheckout reads the shop settings,
    // before the cart has begun its own processing.
    const bool processing = cart.isProcessing || m_busy;
    const bool insufficient = isWalletInsufficient(cart);
    m_confirm->setLoading(processing);
    m_confirm->setEnabled(!processing && !insufficient);
    m_confirm->setText(insufficient ? QStringLiteral("⚠️ Ví không đủ — cần thêm tiền mặt")
                                    : QStringLiteral("Xác nhận • ") + vnd(cart.total()));
    // Makes the form and its children ignore the mouse, including the close button and the tiles.
    // Keyboard input is not covered by this attribute, so the handlers check m_busy for
    // themselves.
    m_form->setAttribute(Qt::WA_TransparentForMouseEvents, processing);
    // The host is null during the constructor's first rebuild, because the sheet is put into its
    // host afterwards. Holding it keeps the sheet from being dismissed in the middle of a sale.
    if (BottomSheetHost *h = host()) h->setHeld(processing);
}

void CheckoutSheet::selectMethod(const QString &method) {
    if (m_busy || m_success) return;
    // Set before the cart is told, so that a rebuild triggered by the cart change already sees the
    // new method.
    m_method = method;
    m_container.notifier(cartProvider).setPaymentMethod(method);
    rebuild();
}

// All or nothing: on asks the cart to use the whole available balance, off asks for zero. Before
// the rate is known the cart is left alone and rebuild puts the switch back.
void CheckoutSheet::setPointsSwitch(bool on) {
    if (!m_rateLoaded) {
        rebuild();
        return;
    }
    const CartState &cart = m_container.read(cartProvider);
    m_container.notifier(cartProvider).setLoyaltyPtsUsed(on ? cart.loyaltyPtsAvailable : Decimal());
}

// Fetches how much a loyalty point is worth in this store. Success enables the points switch; on
// failure the points in use are set to zero and the switch stays disabled, so a sale is not
// discounted at an unconfirmed rate.
QCoro::Task<> CheckoutSheet::loadRedeemRate() {
    AppServices *root = &appServices(m_container);
    AwaitGuard alive(this, root);
    try {
        auto preferences = root->preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        // Without a chosen store there is no rate to read. This leaves quietly, with the switch
        // still disabled.
        if (!alive || !info.storeId || info.storeId->isEmpty()) co_return;
        SupabaseClient *client = root->client();
        if (!client) throw StateError(QStringLiteral("Chưa kết nối máy chủ"));
        // Adds the client to the guard, since it too may go away while the read is running.
        alive.watch(client);
        PostgrestQuery q = client->from(QStringLiteral("app_settings"));
        q.select(QStringLiteral("value"))
            .eq(QStringLiteral("store_id"), *info.storeId)
            .eq(QStringLiteral("key"), QStringLiteral("loyalty_redeem_rate"))
            .limit(1)
            .maybeSingle();
        QCoro::Task<PostgrestResponse> read = q.execute();
        const std::optional<PostgrestResponse> r = co_await withTimeout(std::move(read), kRateLimit);
        // Turns a slow read into an exception, so it ends in the same catch as a failed one.
        if (!r) throw SaleTimeoutError(QStringLiteral("loyalty_redeem_rate"));
        // Used when the store has no such setting: maybeSingle then yields no object and the block
        // below is skipped.
        Decimal rate(1000);
        if (r->data.isObject()) {
            const QJsonValue value = r->data.toObject().value(QStringLiteral("value"));
            // The setting may be stored as a JSON string or as a number, so "500" and 500 both
            // give 500. A string that is not a number throws and ends in the catch.
            const std::optional<Decimal> parsed = Decimal::parse(value.isString() ? value.toString()
                                                                                  : QString::number(value.toDouble()));
            if (!parsed) throw AppException(QStringLiteral("loyalty_redeem_rate"));
            rate = *parsed;
        }
        if (!alive || !stillShown()) co_return;
        m_container.notifier(cartProvider).setLoyaltyRedeemRate(rate);
        // Must come before the rebuild, which reads it to enable the switch. The redraw caused by
        // setLoyaltyRedeemRate still ran with it false.
        m_rateLoaded = true;
        rebuild();
    } catch (...) {
        // Both checks are needed: the sheet object may still exist after it has been closed, and a
        // closed sheet must not change the cart's points.
        if (!alive || !stillShown()) co_return;
        m_container.notifier(cartProvider).setLoyaltyPtsUsed(Decimal());
    }
}

// Opens the picker at once with a spinner and fills it when the coupons arrive, so a slow network
// still gives an immediate answer to the tap.
QCoro::Task<> CheckoutSheet::selectVoucher() {
    const AwaitGuard alive(this);
    std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
    auto *panel = new SheetPanel;
    panel->setObjectName(QStringLiteral("VoucherPicker"));
    auto *loading = new ClockSpinner(28, Palette::primary, nullptr, 3);
    panel->column()->addWidget(loading, 0, Qt::AlignHCenter);
    BottomSheetHost *host = BottomSheetHost::open(this, panel);
    // The user can close the picker while it loads, which may destroy the host. The panel is
    // filled only if the host still exists and is open.
    QPointer<BottomSheetHost> guard = host;
    const QList<CouponModel> coupons = co_await repository->getCoupons();
    if (!alive || !guard || !guard->isOpen()) co_return;
    // Deleting a widget also takes it out of its layout, so the list starts where the spinner was.
    delete loading;
    const QDateTime now = Clock::now();
    QList<CouponModel> offered;
    // A coupon without an end date does not expire. One that ends exactly now is still offered,
    // because only an end before now excludes it.
    for (const CouponModel &c : coupons)
        if (c.isActive && (!c.endDate || !(*c.endDate < now))) offered << c;
    if (offered.isEmpty()) {
        panel->column()->addWidget(new QLabel(QStringLiteral("Không có voucher khả dụng lúc này")));
        // The host measured the panel when it held just the spinner, so it has to be laid out
        // again after the content changes.
        guard->relayout();
        co_return;
    }
    auto *heading = new QLabel(QStringLiteral("Chọn Voucher giảm giá"));
    heading->setStyleSheet(QStringLiteral("font-weight: 700; " THEME_FONT(SUBTITLE)));
    panel->column()->addWidget(heading);
    const Decimal subtotal = m_container.read(cartProvider).subtotal();
    for (const CouponModel &c : offered) {
        // Coupons below their minimum stay in the list, disabled and with the terms in the danger
        // colour, so the cashier can see what is missing. With a subtotal of 80000 and a minimum
        // of 100000 the button is off.
        const bool eligible = subtotal >= c.minOrderAmount;
        auto *row = new QHBoxLayout;
        const QString subtitle =
            (c.isPercent() ? QStringLiteral("Giảm %1%").arg(c.value.units() / Decimal::kScale)
                           : QStringLiteral("Giảm ") + vnd(c.value.roundedTo(0))) +
            QStringLiteral(" (Đơn tối thiểu ") + vnd(c.minOrderAmount.roundedTo(0)) + QLatin1Char(')');
        // The label is rich text, so the code and the terms are escaped; a code containing "<"
        // would otherwise be read as markup.
        auto *text = new QLabel(QStringLiteral("🏷 <b>%1</b><br/><span style='color:%2'>%3</span>")
                                    .arg(c.code.toHtmlEscaped(), eligible ? QStringLiteral(THEME_SLATE_TEXT) : QStringLiteral(THEME_DANGER),
                                         subtitle.toHtmlEscaped()));
        auto *apply = new QPushButton(QStringLiteral("Áp dụng"));
        apply->setObjectName(QStringLiteral("apply_") + c.code);
        apply->setEnabled(eligible);
        // The coupon is captured by value because the list is gone once this coroutine ends. Using
        // the panel as context drops the handler together with it.
        connect(apply, &QPushButton::clicked, panel, [this, c, panel] {
            m_container.notifier(cartProvider).applyCoupon(c);
            panel->closeSheet();
        });
        row->addWidget(text, 1);
        row->addWidget(apply);
        panel->column()->addLayout(row);
    }
    guard->relayout();
}

// Combines two sources: item lines come from the cart snapshot taken before the sale, and amounts
// from the booked result, so the receipt states what was recorded even if it differs from the
// form.
BillData CheckoutSheet::receiptOf(const CartState &snapshot, const PosSaleResult &r, const QString &shopName,
                                  const QString &address, const QString &phone, const QString &payment) const {
    BillData bill;
    bill.shopName = shopName;
    // An empty setting leaves the field unset instead of storing an empty string in it.
    if (!address.isEmpty()) bill.shopAddress = address;
    if (!phone.isEmpty()) bill.shopPhone = phone;
    bill.orderNumber = r.orderNumber;
    bill.createdAt = Clock::nowLocal();
    // The empty field is the line's note, which the customer receipt leaves out; the kitchen copy
    // in autoPrint carries it.
    for (const CartLine &l : snapshot.lines)
        bill.items << BillItem{l.name, l.quantity, l.unitPrice, std::nullopt, l.stationCode};
    bill.subtotal = r.subtotal;
    bill.discount = r.discount;
    bill.total = r.total;
    bill.paymentMethod = payment;
    // The receipt's loyalty line says "Cộng N điểm thưởng": the points this sale earned.
    if (r.loyaltyPtsEarned > 0) bill.earnedPoints = int(r.loyaltyPtsEarned);
    bill.billType = BillType::receipt;
    const std::optional<SessionData> &session = m_container.read(sessionProvider);
    if (session) bill.staffName = session->displayName;
    return bill;
}

// Books the sale and then does everything that depends on it. Failures up to and including the
// booking unlock the form and are shown; later ones are only logged, because the payment already
// stands and must not look as if it had failed.
QCoro::Task<> CheckoutSheet::doCheckout() {
    if (m_busy) co_return;
    // Set before the first wait, so a second tap returns at once. It stays true after a success,
    // which keeps this sheet from booking again.
    m_busy = true;
    rebuild();
    Haptics::mediumImpact();
    const AwaitGuard alive(this);
    // The sheet may be destroyed during the waits below. The later steps reach the container
    // through this local pointer instead of through the sheet.
    ProviderContainer *container = &m_container;
    // A copy, because the live cart may change during the sale, while the receipt, the kitchen
    // lines and the payment label must describe what was sold.
    const CartState snapshot = m_container.read(cartProvider);
    std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
    auto settings = std::make_shared<AppSettingsRepository>(appServices(m_container));
    PosSaleResult result;
    QString shopName, phone, address;
    try {
        // The three reads are started before the first one is awaited. QCoro tasks begin running
        // when they are created, so they overlap, and the wait before the sale stays near one
        // kSettingsLimit instead of three.
        QCoro::Task<QString> nameRead = limited(settings->getOrDefault(QStringLiteral("shop_name"), QStringLiteral("Melvora")),
                                                kSettingsLimit, QStringLiteral("Melvora"));
        QCoro::Task<QString> phoneRead = limited(settings->shopPhone(), kSettingsLimit, QString());
        QCoro::Task<QString> addressRead = limited(settings->shopAddress(), kSettingsLimit, QString());
        shopName = co_await std::move(nameRead);
        phone = co_await std::move(phoneRead);
        address = co_await std::move(addressRead);
        result = co_await container->notifier(cartProvider).checkout(repository);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive || !stillShown()) co_return;
        // Cleared before the rebuild, or the form would be redrawn as still processing and remain
        // locked.
        m_busy = false;
        rebuild();
        SnackBar::show(this, isTimeout(error) ? kTimeoutText : QStringLiteral("Lỗi: ") + errorText(error),
                       SnackBar::Kind::Error, std::chrono::seconds(5));
        co_return;
    }
    try {
        QString payment = snapshot.paymentMethod;
        // The wallet key alone would not tell the customer how the amount was split, so the
        // receipt names the real and bonus parts, taken from the booked result.
        if (payment == QStringLiteral("wallet"))
            payment = QStringLiteral("Ví (%1đ thật + %2đ bonus)")
                          .arg(result.walletRealUsed.toString(), result.walletBonusUsed.toString());
        // Acknowledging depends on the result being on screen. If the sheet has gone, the saved
        // record is kept and the next checkout offers recovery.
        if (alive && stillShown()) {
            const PosSaleResult acknowledged = result;
            // Runs in a later turn of the event loop, so the success view does not wait for the
            // acknowledgement.
            Clock::singleShot(std::chrono::milliseconds(0), [repository, acknowledged] {
                // The repository and the result are passed as parameters, not captured: the
                // coroutine keeps its parameters in its frame, while the lambda object and its
                // captures are gone after the call returns.
                detach([](std::shared_ptr<PosRepository> repo, PosSaleResult r) -> QCoro::Task<> {
                    try {
                        co_await repo->acknowledgeSale(r);
                    } catch (...) {
                        // A warning is enough, since newOrder acknowledges again and keeps the
                        // sheet open until that succeeds.
                        AppLogger::warning(QStringLiteral("checkout"), QStringLiteral("Chưa gỡ được bản ghi chờ đối soát: ") +
                                                                            errorText(std::current_exception()));
                    }
                }(repository, acknowledged),
                       QStringLiteral("POS Ack"));
            });
            // Set before the view changes, so that cart updates stop redrawing the form from here
            // on.
            m_success = true;
            m_result = result;
            m_orderNumber = result.orderNumber;
            m_lastBill = receiptOf(snapshot, result, shopName, address, phone, payment);
            showSuccessView();
            Haptics::heavyImpact();
            // Has its own catch so that a printing error is logged as one. The success view is
            // already up, and the steps after the print still run.
            try {
                co_await autoPrint(result, snapshot, shopName);
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[POS AutoPrint] Tự động in bill phân trạm lỗi: ") +
                                          errorText(std::current_exception());
            }
        }
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[POS Checkout] Tác vụ phụ thất bại nhưng giao dịch chính đã thành công: ") +
                                  errorText(std::current_exception());
    }
    // Captures nothing and works on the container pointer, so it can run after the sheet has
    // closed. The local figures are invalidated first; the broadcast needs a client and is skipped
    // without one.
    const auto refreshAndAnnounce = [](ProviderContainer *c) -> QCoro::Task<> {
        try {
            c->invalidate(todayStatsProvider);
            c->invalidate(financeRecordsProvider);
            c->invalidate(financeStatsProvider);
            c->invalidate(todayFinanceStatsProvider);
            SupabaseClient *client = appServices(*c).client();
            if (!client) co_return;
            const AwaitGuard alive(client);
            RealtimeChannelPtr channel = client->channel(QStringLiteral("store_broadcast"));
            channel->subscribe();
            // A failed send is caught here, so that the channel opened above is still removed
            // afterwards.
            try {
                const QString event = QStringLiteral("checkout_completed");
                auto payload = QJsonObject{};
                co_await channel->sendBroadcast(event, std::move(payload));
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[POS Invalidation] error: ") + errorText(std::current_exception());
            }
            // The client may have gone away during the send, and its channel must then not be
            // removed through it.
            if (alive) co_await client->removeChannel(channel);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[POS Invalidation] error: ") + errorText(std::current_exception());
        }
    };
    co_await refreshAndAnnounce(container);
}

// Carries out the plan from planCheckoutPrint: first the receipt, then the lines the kitchen has
// not had. Arguments are taken by value because the coroutine is suspended while printing and the
// caller's data might change.
QCoro::Task<> CheckoutSheet::autoPrint(PosSaleResult result, CartState snapshot, QString shopName) {
    const AwaitGuard alive(this);
    ProviderContainer *container = &m_container;  // the sheet may close while the receipt prints
    // One copy serves both the plan and the kitchen print, so a settings change during the receipt
    // does not alter the second half.
    const StationPrintersState state = m_container.read(printerSettingsProvider);
    const bool ownerActive = m_container.notifier(printerSettingsProvider).hasLivePrintServerOwner();
    QList<BillItem> unsent;
    // Lines already marked as sent are left out to avoid cooking them twice: of three lines with
    // two sent, one is printed.
    for (const CartLine &l : snapshot.lines)
        if (!snapshot.isLineSent(l.lineId))
            unsent << BillItem{l.name, l.quantity, l.unitPrice, l.note, l.stationCode};
    const CheckoutPrintPlan plan = planCheckoutPrint(state, ownerActive, result.isReplay, m_lastBill.has_value(),
                                                     !unsent.isEmpty());
    if (plan.logLocalFallback)
        AppLogger::info(QStringLiteral("printer"), QStringLiteral("[Checkout Print] Local fallback: central routing enabled "
                                                                  "but Print Server Owner is missing or stale."));
    if (plan.receipt) {
        // Noted before the printing starts, so a tap on the reprint button while the receipt is
        // still coming out asks first.
        m_lastPrint = Clock::nowLocal();
        // Copied because the member goes with the sheet, which may close during the waits below.
        const BillData bill = *m_lastBill;
        auto preferences = appServices(m_container).preferencesPtr();
        const StoreInfo info = co_await StoreAuthService::getStoreInfo(std::move(preferences));
        if (!info.storeId) throw StateError(QStringLiteral("Chưa chọn quán"));
        const PrintDispatchResult printed =
            co_await container->notifier(printerSettingsProvider).printCheckoutReceipt(bill, result.orderId, *info.storeId);
        const std::optional<StationPrintResult> cashier = printed.value(QStringLiteral("cashier"));
        // A success or a skipped receipt needs no notice. These two mean the customer has no
        // paper, so they are logged whether or not the sheet is still open.
        if (cashier && (cashier->status == StationPrintStatus::notConfigured || cashier->status == StationPrintStatus::failed)) {
            const QString status = cashier->status == StationPrintStatus::failed ? QStringLiteral("failed")
                                                                                 : QStringLiteral("notConfigured");
            AppLogger::warning(QStringLiteral("printer"), QStringLiteral("[Checkout Print] Không in bill %1: %2 %3")
                                                              .arg(result.orderNumber, status, cashier->message.value_or(QString())));
            if (alive && stillShown()) {
                // Either notice sits above the success view's buttons, which stay in reach.
                SnackBar *bar = nullptr;
                if (cashier->status == StationPrintStatus::failed) {
                    // 86400 seconds is a full day, so in practice the failure notice stays until
                    // it is closed. The one for a device with no printer set up goes after 4
                    // seconds, as there is nothing to retry.
                    bar = SnackBar::show(this, QStringLiteral("In hóa đơn thất bại. Kiểm tra máy in rồi bấm \"In hoá đơn\"."),
                                         SnackBar::Kind::Error, std::chrono::seconds(86400));
                    bar->addAction(QStringLiteral("Đóng"), {});
                } else {
                    bar = SnackBar::show(this, QStringLiteral("Máy này chưa cài máy in hoá đơn nên không in bill."),
                                         SnackBar::Kind::Normal, std::chrono::seconds(4));
                }
                if (bar) bar->keepClearOf({m_reprint, m_newOrder});
            }
        }
    }
    // Reached after a failed receipt as well, since the kitchen copy does not depend on the
    // cashier's printer.
    if (!plan.kitchen) co_return;
    BillData kitchen;
    kitchen.shopName = shopName;
    kitchen.orderNumber = result.orderNumber;
    kitchen.createdAt = Clock::nowLocal();
    kitchen.items = unsent;
    kitchen.subtotal = result.subtotal;
    kitchen.total = result.total;
    kitchen.billType = BillType::receipt;
    PrintBillOptions options;
    // This option, not the bill type, makes it a kitchen print; the type set above is the same as
    // on the customer's receipt.
    options.onlyKitchen = true;
    const std::shared_ptr<PrintOutputs> outputs = container->read(printOutputsProvider);
    if (outputs) co_await StationPrinterDispatcher::printBill(outputs, kitchen, state, options);
}

// Undoes by hand what the last rebuild locked, the mouse and the host, because rebuild does
// nothing once m_success is set. The reprint button needs both a stored bill and an active printer
// module.
void CheckoutSheet::showSuccessView() {
    m_successOrder->setText(m_orderNumber && !m_orderNumber->isEmpty() ? QStringLiteral("Đơn ") + *m_orderNumber : QString());
    m_successOrder->setVisible(m_orderNumber && !m_orderNumber->isEmpty());
    m_reprint->setVisible(m_lastBill && m_container.read(billPrinterModuleActiveProvider));
    m_form->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_pages->setCurrentIndex(1);
    if (BottomSheetHost *h = host()) {
        h->setHeld(false);
        h->relayout();
    }
}

// Prints through the dispatcher directly instead of through the checkout receipt path, which turns
// away an order it has already printed. A second copy within kReprintQuestionWindow of the last
// print needs a confirmation.
QCoro::Task<> CheckoutSheet::reprint() {
    if (!m_lastBill) co_return;
    const AwaitGuard alive(this);
    if (m_lastPrint && m_lastPrint->msecsTo(Clock::nowLocal()) < kReprintQuestionWindow.count()) {
        auto *ask = new DialogPanel(QStringLiteral("Bill vừa được in"));
        ask->setObjectName(QStringLiteral("ReprintQuestion"));
        ask->addParagraph(QStringLiteral("Hóa đơn này vừa in cách đây vài giây. In thêm một bản nữa?"));
        QPushButton *no = ask->addAction(QStringLiteral("Không"));
        QPushButton *yes = ask->addAction(QStringLiteral("In thêm"), DialogPanel::ActionStyle::Filled);
        BottomSheetHost::Options o;
        o.placement = BottomSheetHost::Placement::Center;
        BottomSheetHost *h = BottomSheetHost::open(this, ask, o);
        connect(no, &QPushButton::clicked, h, [h] { h->finish(false); });
        connect(yes, &QPushButton::clicked, h, [h] { h->finish(true); });
        const QVariant answer = co_await h->result();
        // Dismissing the question gives an empty value, which counts as no.
        if (!answer.toBool() || !alive || !stillShown()) co_return;
    }
    // Moved forward before printing, so another quick tap brings the question up again.
    m_lastPrint = Clock::nowLocal();
    AppLogger::logUserAction(QStringLiteral("Manual POS receipt reprint"),
                             QJsonObject{{QStringLiteral("order_id"), m_result ? QJsonValue(m_result->orderId) : QJsonValue()},
                                         {QStringLiteral("order_number"), m_orderNumber.value_or(QString())}},
                             QStringLiteral("printer"));
    // The notice is tied to the window and not to the sheet, so it can still appear if the sheet
    // is closed during the print.
    QPointer<QWidget> anchor = window();
    const std::shared_ptr<PrintOutputs> outputs = m_container.read(printOutputsProvider);
    PrintBillOptions options;
    options.onlyReceipt = true;
    // Everything the print needs is passed by value, so it does not touch the sheet after this
    // point.
    detach([](std::shared_ptr<PrintOutputs> out, BillData bill, StationPrintersState state, PrintBillOptions o,
              QPointer<QWidget> at) -> QCoro::Task<> {
        std::optional<StationPrintResult> cashier;
        if (out) {
            const PrintDispatchResult r = co_await StationPrinterDispatcher::printBill(out, bill, state, o);
            cashier = r.value(QStringLiteral("cashier"));
        } else {
            // Missing outputs are reported like a missing printer, so both lead to the same notice
            // below.
            cashier = StationPrintResult{QStringLiteral("cashier"), StationPrintStatus::notConfigured, std::nullopt};
        }
        if (at && cashier && cashier->status == StationPrintStatus::notConfigured)
            SnackBar::show(at, QStringLiteral("Máy này chưa được cài máy in hóa đơn nên chưa in. Vào In Hoá Đơn → Máy In & "
                                              "Luật In để chọn máy in."),
                           SnackBar::Kind::Normal, std::chrono::seconds(6));
    }(outputs, *m_lastBill, m_container.read(printerSettingsProvider), options, anchor),
           QStringLiteral("POS Reprint"));
}

// Leaves the sheet only after the sale has been acknowledged; on an error the success page stays
// and the button can be pressed again. doCheckout also acknowledges in the background, so the
// repository may get the same sale twice.
QCoro::Task<> CheckoutSheet::newOrder() {
    const AwaitGuard alive(this);
    if (m_result) {
        try {
            std::shared_ptr<PosRepository> repository = m_container.read(posRepositoryProvider);
            co_await repository->acknowledgeSale(*m_result);
        } catch (...) {
            if (alive && stillShown()) SnackBar::show(this, errorText(std::current_exception()), SnackBar::Kind::Error);
            co_return;
        }
    }
    if (alive && stillShown()) closeSheet(true);
}

// ---- Recovery -------------------------------------------------------------------------------

PosRecoveryDialog::PosRecoveryDialog(ProviderContainer &container, std::shared_ptr<PosRepository> repository,
                                     std::function<void()> onAcknowledged, QWidget *parent)
    : DialogPanel(QStringLiteral("Đối soát thanh toán"), parent),
      m_container(container),
      m_repository(std::move(repository)),
      m_onAcknowledged(std::move(onAcknowledged)) {
    // Reconciliation starts as soon as the dialog is built. Both buttons stay hidden until run has
    // an outcome, so the dialog cannot be answered while the server is still being asked.
    setObjectName(QStringLiteral("PosRecoveryDialog"));
    m_text = addParagraph(QStringLiteral("Đang đối soát với server. Không thanh toán lại trên thiết bị khác."));
    m_release = addAction(QStringLiteral("Gỡ khóa lỗi (cần quản lý)"));
    m_release->setVisible(false);
    m_understood = addAction(QStringLiteral("Đã hiểu"), ActionStyle::Filled);
    m_understood->setVisible(false);
    connect(m_understood, &QPushButton::clicked, this, [this] { detach(acknowledge(), QStringLiteral("POS Recovery")); });
    connect(m_release, &QPushButton::clicked, this, [this] { detach(releaseDamaged(), QStringLiteral("POS Recovery")); });
    detach(run(), QStringLiteral("POS Recovery"));
}

PosRecoveryDialog::~PosRecoveryDialog() = default;

// Asks the repository to finish or look up the saved sale. Success stores m_result for
// acknowledge, a damaged record offers the release button, and other errors show only their text
// and leave the record for a later try.
QCoro::Task<> PosRecoveryDialog::run() {
    const AwaitGuard alive(this);
    std::shared_ptr<PosRepository> repository = m_repository;
    try {
        const PosSaleResult r = co_await repository->recoverSale();
        if (!alive) co_return;
        m_result = r;
        m_text->setText(QStringLiteral("Đã thanh toán: ") + r.orderNumber + QLatin1Char('\n') +
                        QString::fromUtf8(CanonicalJson::write(JsonValue(r.total.toDouble()))) + QStringLiteral("đ\n") +
                        QStringLiteral("Không tự in lại. Có thể mở bill trong lịch sử để in thủ công."));
    } catch (const DamagedSaleRecordError &e) {
        if (!alive) co_return;
        m_text->setText(e.toString());
        // Kept because releaseDamagedSale is given the text of the record it is to release.
        m_damagedText = e.recordText();
        m_release->setVisible(true);
    } catch (...) {
        if (!alive) co_return;
        m_text->setText(errorText(std::current_exception()));
    }
    m_running = false;
    // Shown after success and failure alike. The dialog is opened without Escape or backdrop
    // closing, so without this button the user could not leave it after an ordinary error.
    m_understood->setVisible(true);
    if (BottomSheetHost *h = BottomSheetHost::of(this)) h->relayout();
}

// With no result there is nothing to confirm: the dialog closes with false and the saved sale
// remains. With one, the record is acknowledged first and the dialog closes only if that works.
QCoro::Task<> PosRecoveryDialog::acknowledge() {
    if (m_acknowledging) co_return;
    BottomSheetHost *h = BottomSheetHost::of(this);
    if (!m_result) {
        if (h) h->finish(false);
        co_return;
    }
    const AwaitGuard alive(this);
    // Together with the disabled button this stops a second acknowledgement while the first is
    // running; both are reset on failure so the user can retry.
    m_acknowledging = true;
    m_understood->setEnabled(false);
    std::shared_ptr<PosRepository> repository = m_repository;
    const PosSaleResult result = *m_result;
    try {
        co_await repository->acknowledgeSale(result);
    } catch (...) {
        if (!alive) co_return;
        m_acknowledging = false;
        m_understood->setEnabled(true);
        SnackBar::show(this, errorText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (!alive) co_return;
    // Runs after the acknowledgement has succeeded, because it clears the cart. If the request
    // fails, the cart stays as it was.
    if (m_onAcknowledged) m_onAcknowledged();
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(true);
}

// Removes a damaged record that blocks checkout. Staff without manager rights need a manager's PIN
// first, and cancelling that dialog changes nothing.
QCoro::Task<> PosRecoveryDialog::releaseDamaged() {
    const AwaitGuard alive(this);
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!hasManagerRights(session)) {
        const QString store = session ? session->storeId.value_or(QString()) : QString();
        const ManagerPinInputDialog::Verifier verify =
            ManagerPinInputDialog::defaultVerifier(appServices(m_container).userAuth());
        auto window2 = window();
        const std::optional<QJsonObject> approval = co_await ManagerPinInputDialog::ask(std::move(window2), store, verify);
        if (!approval || !alive) co_return;
    }
    std::shared_ptr<PosRepository> repository = m_repository;
    const QString text = m_damagedText;
    try {
        co_await repository->releaseDamagedSale(text);
    } catch (...) {
        if (alive) SnackBar::show(this, errorText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (!alive) co_return;
    SnackBar::show(window(), QStringLiteral("Đã gỡ khóa thanh toán lỗi"));
    // Closes with false and without m_onAcknowledged: no sale was confirmed, so the cart on screen
    // is kept.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(false);
}

namespace {

// Describes the saved sale for the question dialog. An expected_total of 85000 paid by "cash"
// reads "Đơn cũ: 85000đ · cash". Missing or wrongly typed fields keep their "?", and unreadable
// text is swallowed, so a damaged record can still be brought to recovery.
QString intentSummary(const std::optional<QString> &text) {
    QString total = QStringLiteral("?");
    QString method = QStringLiteral("?");
    if (text) {
        try {
            const JsonObject intent = CanonicalJson::read(*text).toObject().value(QStringLiteral("intent")).toObject();
            const JsonValue t = intent.value(QStringLiteral("expected_total"));
            if (t.type() == JsonValue::Type::Real || t.type() == JsonValue::Type::Integer)
                total = QString::fromUtf8(CanonicalJson::write(t));
            const JsonValue m = intent.value(QStringLiteral("payment_method"));
            if (m.type() == JsonValue::Type::String) method = m.toString();
        } catch (...) {
        }
    }
    return QStringLiteral("Đơn cũ: ") + total + QStringLiteral("đ · ") + method;
}

}  // namespace

// Tells the caller whether checkout must stop here. False lets a new sale go on; true covers a
// finished recovery, a postponed one and an error, since in the last two an unsettled sale may
// still exist and a new one could charge the customer twice.
QCoro::Task<bool> recoverPendingPosSale(QWidget *anchor, ProviderContainer &container) {
    QPointer<QWidget> shown = anchor;
    ProviderContainer *c = &container;
    try {
        std::shared_ptr<PosRepository> repository = c->read(posRepositoryProvider);
        const std::optional<QString> text = co_await repository->pendingSaleText();
        if (!text) {
            // Nothing is pending, so the provider is made to read again in case it still reports a
            // sale.
            if (shown) c->invalidate(pendingPosSaleProvider);
            co_return false;
        }
        if (!shown) co_return false;
        auto *ask = new DialogPanel(QStringLiteral("Thanh toán chưa đối soát"));
        ask->setObjectName(QStringLiteral("PosRecoveryQuestion"));
        ask->addParagraph(intentSummary(text) + QStringLiteral(
                                                    "\nTiếp tục đúng giao dịch đã lưu. Nếu server đã thu tiền, chỉ lấy lại "
                                                    "kết quả; không thu lần hai. Sau khi xác nhận thành công sẽ xóa giỏ đang "
                                                    "hiển thị để tránh bán lại đơn cũ."));
        QPushButton *later = ask->addAction(QStringLiteral("Để sau"));
        QPushButton *go = ask->addAction(QStringLiteral("Đối soát / tiếp tục đơn cũ"), DialogPanel::ActionStyle::Filled);
        BottomSheetHost::Options o;
        o.placement = BottomSheetHost::Placement::Center;
        BottomSheetHost *question = BottomSheetHost::open(anchor, ask, o);
        QObject::connect(later, &QPushButton::clicked, question, [question] { question->finish(false); });
        QObject::connect(go, &QPushButton::clicked, question, [question] { question->finish(true); });
        const QVariant answer = co_await question->result();
        // Postponing, or dismissing the question, still counts as handled, so the checkout sheet
        // does not open over the unsettled sale.
        if (!answer.toBool() || !shown) co_return true;
        // The cart on screen may hold the same items as the recovered sale, so it is cleared once
        // that sale is acknowledged, and the day's orders and figures are read again.
        auto *dialog = new PosRecoveryDialog(*c, repository, [c] {
            c->notifier(cartProvider).clearCart();
            c->invalidate(todayOrdersProvider);
            c->invalidate(posTodayStatsProvider);
        });
        BottomSheetHost::Options d;
        d.placement = BottomSheetHost::Placement::Center;
        // Backdrop and Escape are both off, so the reconciliation is not dismissed by accident
        // while it runs.
        d.dismissOnBackdrop = false;
        d.dismissOnEscape = false;
        BottomSheetHost *host = BottomSheetHost::open(anchor, dialog, d);
        co_await host->result();
        if (shown) c->invalidate(pendingPosSaleProvider);
        co_return true;
    } catch (...) {
        if (shown) SnackBar::show(shown, errorText(std::current_exception()), SnackBar::Kind::Error);
        co_return true;
    }
}

// Runs the checks in a fixed order: no kitchen send in progress, no sale being processed, no
// doubtful send, no other checkout in this window, no pending sale. The sheet opens after these,
// and only with a cart that is not empty.
QCoro::Task<> openPosCheckout(QWidget *anchor, ProviderContainer &container) {
    QPointer<QWidget> shown = anchor;
    ProviderContainer *c = &container;
    if (c->read(posKitchenSendingProvider)) {
        SnackBar::show(anchor, QStringLiteral("Đang gửi bếp — đợi gửi xong rồi thanh toán."), SnackBar::Kind::Error,
                       std::chrono::seconds(4));
        co_return;
    }
    if (c->read(cartProvider).isProcessing) co_return;
    // A kitchen send left in doubt is settled first: the sale must carry what the kitchen has.
    if (c->read(posKitchenDoubtProvider) && !(co_await poskitchen::settleDoubtfulSend(c))) {
        if (shown)
            SnackBar::show(anchor, QStringLiteral("Chưa kiểm tra được lần gửi bếp trước. Kiểm tra mạng rồi thử lại."),
                           SnackBar::Kind::Error, std::chrono::seconds(8));
        co_return;
    }
    // Settling the kitchen send may have taken a while, and the anchor is used directly from here
    // on.
    if (!shown) co_return;
    const QWidget *navigator = anchor->window();
    if (checkoutWindows().contains(navigator)) co_return;
    // There is no wait between the lookup and this insert, so two quick taps cannot both get
    // through. The entry covers recovery as well as the sheet.
    checkoutWindows().insert(navigator);
    // The exception is held back so that the window is freed and the pending sale is read again
    // before it goes on to the caller. Without that, one failure would block checkout in this
    // window until restart.
    std::exception_ptr error;
    try {
        const bool handled = co_await recoverPendingPosSale(anchor, *c);
        if (!handled && shown && !c->read(cartProvider).isEmpty()) {
            auto *sheet = new CheckoutSheet(*c);
            // Escape closes it as back does; the sheet holds its host while the sale runs.
            BottomSheetHost::Options o;
            o.dismissOnBackdrop = false;
            BottomSheetHost *host = BottomSheetHost::open(anchor, sheet, o);
            // Waits for the sheet to close, which keeps the window marked for as long as it is
            // open.
            co_await host->result();
        }
    } catch (...) {
        error = std::current_exception();
    }
    checkoutWindows().remove(navigator);
    if (shown) c->invalidate(pendingPosSaleProvider);
    if (error) std::rethrow_exception(error);
}
