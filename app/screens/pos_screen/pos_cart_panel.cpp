/*
 * Shows the point of sale cart and turns taps into calls on the cart's notifier. CartPanel watches
 * the cart and the kitchen module through a ProviderView, and rebuild writes the whole state into
 * the widgets. Handlers don't change the widgets to match; they change the cart, and the new state
 * comes back through rebuild, which also passes it on to CustomerPickerRow. The kitchen buttons
 * watch their providers themselves. Customer lookup and clearing the cart are coroutines, which
 * must check their AwaitGuard after each wait before touching the widget again.
 */
#include "screens/pos_screen/pos_cart_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_view.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/phone_mask.h"
#include "core/utils/server_time.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "platform/haptics.h"
#include "screens/pos_screen/pos_sheets.h"
#include "screens/pos_screen/pos_style.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/permission_guard.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {
const QString kOffTip = QStringLiteral("Cần bật module Bếp trong Modules trước");

using pos_style::wholeOf;
// Goes through the shared helper instead of multiplying here, so a row shows the amount by the
// same rule as other users of that helper.
Decimal lineTotal(const CartLine &l) { return pos_style::shownLineAmount(l.quantity, l.unitPrice); }

using pos_style::label;

void redSnack(QWidget *anchor, const QString &text, std::chrono::milliseconds d = 4s) {
    SnackBar::show(anchor, text, SnackBar::Kind::Error, d);
}


// A tap that either runs the action or, with the module off, explains why it cannot.
void kitchenTap(QWidget *button, bool moduleOn, bool allowed, const std::function<void()> &onTap) {
    // The module is tested first, so the explanation appears even when the action isn't allowed
    // either. The tooltip opens 24 pixels above the button's top left corner and stays 4 seconds,
    // as long as the snack bar.
    if (!moduleOn) {
        QToolTip::showText(button->mapToGlobal(QPoint(0, -24)), kOffTip, button, QRect(), 4000);
        SnackBar::show(button, kOffTip, SnackBar::Kind::Normal, 4s);
        return;
    }
    // A tap that isn't allowed is dropped without a message. The test of onTap avoids calling an
    // empty std::function, which would throw.
    if (allowed && onTap) onTap();
}

}  // namespace

// --- kitchen buttons ---------------------------------------------------------------------------

PosKitchenSendBtn::PosKitchenSendBtn(ProviderContainer &container, std::function<void()> onTap, QWidget *parent)
    : QPushButton(parent) {
    setObjectName(QStringLiteral("posKitchenSendBtn"));
    setFixedHeight(38);
    // Shared by the click handler and the view's builder, both of which keep it alive. It starts
    // with three false values, so until the first build a tap is treated as one with the module
    // off.
    auto state = std::make_shared<std::tuple<bool, bool, bool>>();  // module on, all sent, sending
    connect(this, &QPushButton::clicked, this, [this, state, onTap] {
        const auto [on, all, sending] = *state;
        // The button is never disabled here, so taps always arrive; having nothing left to send,
        // or a sending under way, is turned into "not allowed".
        kitchenTap(this, on, !all && !sending, onTap);
    });
    m_view = std::make_unique<ProviderView>(
        [this, state](Ref &ref) {
            const bool on = ref.watch(posKitchenModuleActiveProvider);
            const CartState &cart = ref.watch(cartProvider);
            const bool sending = ref.watch(posKitchenSendingProvider);
            const bool all = poskitchen::allSent(cart);
            const qint64 unsent = poskitchen::unsentQuantity(cart);
            *state = {on, all, sending};
            // With 3 unsent the label ends in "(3)". A count below 1 leaves the brackets out.
            setText(all ? QStringLiteral("🔥 Đã gửi hết")
                        : QStringLiteral("🔥 Bếp") + (unsent >= 1 ? QStringLiteral(" (") + QString::number(unsent) + QStringLiteral(")") : QString()));
            // Sending isn't part of this: while it runs the button keeps its full look although
            // taps are ignored.
            m_dimmed = !on || all;
            // Dimmed or full, the background and border change over 200 ms.
            fadeToStyleSheet(this, m_dimmed ? QStringLiteral("QPushButton{background:" THEME_ALPHA(THEME_SECONDARY, 0.12) ";color:" THEME_ALPHA(THEME_ON_PRIMARY, 0.35) ";"
                                                    "border:1px solid " THEME_ALPHA(THEME_SECONDARY, 0.2) ";border-radius:19px;padding:0 12px;font-weight:700;}")
                                   : QStringLiteral("QPushButton{background:" THEME_ALPHA(THEME_SECONDARY, 0.9) ";color:white;border:1px solid " THEME_SECONDARY ";"
                                                    "border-radius:19px;padding:0 12px;font-weight:700;}"),
                             kLookChange);
        },
        container);
}

// Defaulted here, where ProviderView is a complete type, as destroying the object behind m_view
// requires.
PosKitchenSendBtn::~PosKitchenSendBtn() = default;

PanelKitchenSendBtn::PanelKitchenSendBtn(ProviderContainer &container, std::function<void()> onTap, QWidget *parent)
    : QPushButton(parent) {
    setObjectName(QStringLiteral("panelKitchenSendBtn"));
    setFixedHeight(46);
    // Passes true for allowed because the builder below already disables the button in the cases
    // where a tap must not send. Only the module being off still has to be handled at the tap.
    connect(this, &QPushButton::clicked, this, [this, onTap] { kitchenTap(this, m_moduleOn, true, onTap); });
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            m_moduleOn = ref.watch(posKitchenModuleActiveProvider);
            const CartState &cart = ref.watch(cartProvider);
            const bool sending = ref.watch(posKitchenSendingProvider);
            const bool all = poskitchen::allSent(cart);
            // Stricter than the small button: a cart that is being processed blocks sending too.
            const bool enabled = m_moduleOn && !all && !cart.isProcessing && !sending;
            // Sending is asked first, so the progress text wins even if everything already counts
            // as sent.
            setText(sending ? QStringLiteral("🔥 Đang gửi bếp…")
                    : all   ? QStringLiteral("🔥 Đã gửi bếp hết")
                            : QStringLiteral("🔥 Gửi bếp (") + QString::number(poskitchen::unsentQuantity(cart)) + QStringLiteral(" món)"));
            // Kept clickable with the module off, so the tap can say why nothing happens.
            setEnabled(enabled || !m_moduleOn);
            // The look follows enabled and not the clickable state, so with the module off the
            // button is pale but still answers.
            setStyleSheet(enabled ? QStringLiteral("QPushButton{color:" THEME_SECONDARY ";border:1.5px solid " THEME_SECONDARY ";border-radius:12px;"
                                                   "font-weight:700;background:white;}")
                                  : QStringLiteral("QPushButton{color:" THEME_ALPHA(THEME_SECONDARY, 0.5) ";border:1.5px solid " THEME_ALPHA(THEME_SECONDARY, 0.3) ";"
                                                   "border-radius:12px;font-weight:700;background:white;}"));
        },
        container);
}

PanelKitchenSendBtn::~PanelKitchenSendBtn() = default;

PosKitchenSendHint::PosKitchenSendHint(ProviderContainer &container, QWidget *parent) : QLabel(parent) {
    setObjectName(QStringLiteral("posKitchenSendHint"));
    setText(QStringLiteral("🔥 Bếp sẵn sàng"));
    setFixedHeight(26);
    setStyleSheet(QStringLiteral("background:" THEME_SECONDARY_TINT ";color:" THEME_SECONDARY ";border-radius:11px;padding:0 10px;font-weight:700;" THEME_FONT(SMALL)));
    // Depends on the module alone; what is in the cart makes no difference.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { setVisible(ref.watch(posKitchenModuleActiveProvider)); },
                                            container);
}

PosKitchenSendHint::~PosKitchenSendHint() = default;

// --- customer picker ---------------------------------------------------------------------------

CustomerPickerRow::CustomerPickerRow(ProviderContainer &container, QWidget *parent)
    : QFrame(parent), m_container(container) {
    setObjectName(QStringLiteral("customerPickerRow"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    // The search row and the customer card share one place in the layout. setCart shows one and
    // hides the other.
    m_searchRow = new QWidget(this);
    auto *h = new QHBoxLayout(m_searchRow);
    h->setContentsMargins(0, 0, 0, 0);
    m_phone = new QLineEdit(m_searchRow);
    m_phone->setObjectName(QStringLiteral("customerPhone"));
    m_phone->setPlaceholderText(QStringLiteral("SĐT khách hàng (tích điểm)..."));
    m_phone->addAction(MaterialIconView::icon(QStringLiteral("person_search"), Palette::textMutedInventory, 20), QLineEdit::LeadingPosition);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setFixedHeight(42);
    m_phone->setStyleSheet(QStringLiteral("QLineEdit{border:1px solid " THEME_COUNTER_FIELD_BORDER ";border-radius:12px;padding:0 10px;background:" THEME_FIELD_FILL_WARM ";}"));
    h->addWidget(m_phone, 1);
    m_search = new QPushButton(m_searchRow);
    m_search->setObjectName(QStringLiteral("customerSearch"));
    m_search->setToolTip(QStringLiteral("Tìm"));
    m_search->setFixedSize(42, 42);
    m_search->setIconSize(QSize(20, 20));
    // Sets the search icon and the idle state through the same path as after a lookup. It needs
    // m_search to exist already.
    showBusy(false);
    m_search->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_PRIMARY ";color:white;border-radius:12px;" THEME_FONT_WEIGHTED(SMALL, STRONG) "padding:0;min-height:0;}"));
    h->addWidget(m_search);
    stack->addWidget(m_searchRow);
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("customerCard"));
    m_card->setStyleSheet(QStringLiteral("#customerCard{background:" THEME_SUCCESS_TINT ";border-radius:12px;}"));
    auto *ch = new QHBoxLayout(m_card);
    ch->addWidget(label(QStringLiteral("⭐"), QStringLiteral(THEME_FONT(TITLE_LARGE)), m_card));
    auto *texts = new QVBoxLayout;
    m_name = label(QString(), QStringLiteral("font-weight:700;color:" THEME_SUCCESS_DARK ";"), m_card);
    m_name->setObjectName(QStringLiteral("customerName"));
    texts->addWidget(m_name);
    auto *sub = new QHBoxLayout;
    m_points = label(QString(), QStringLiteral("color:" THEME_SUCCESS ";" THEME_FONT(SMALL)), m_card);
    m_wallet = label(QString(), QStringLiteral("background:" THEME_WALLET_CHIP_FILL ";color:" THEME_SUCCESS_DARK ";border-radius:8px;padding:1px 6px;" THEME_FONT(CAPTION)), m_card);
    sub->addWidget(m_points);
    sub->addWidget(m_wallet);
    sub->addStretch();
    texts->addLayout(sub);
    ch->addLayout(texts, 1);
    m_clear = new QToolButton(m_card);
    m_clear->setObjectName(QStringLiteral("customerClear"));
    m_clear->setText(QStringLiteral("✕"));
    ch->addWidget(m_clear);
    stack->addWidget(m_card);
    // Hidden until setCart receives a cart with a customer.
    m_card->hide();
    connect(m_search, &QPushButton::clicked, this, [this] {
        // The button and the Enter key both lead to lookup, and each tests m_busy, so a second
        // search can't start while one is waiting for the server.
        if (!m_busy) detach(lookup(), QStringLiteral("pos_screen"));
    });
    connect(m_phone, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) detach(lookup(), QStringLiteral("pos_screen"));
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Only the cart and the typed number are cleared here. The card gives way to the search
        // row when the changed cart comes back through setCart.
        m_container.notifier(cartProvider).clearCustomer();
        m_phone->clear();
    });
}

CustomerPickerRow::~CustomerPickerRow() = default;

// Asks for the card's own hidden flag. isVisible would also be false whenever a parent isn't on
// screen.
bool CustomerPickerRow::showsCard() const { return !m_card->isHidden(); }

// The leading :: selects the free function; without it this method would call itself without end.
QString CustomerPickerRow::maskedPhone(const QString &phone) { return ::maskedPhone(phone); }

// Called by CartPanel::rebuild with each new cart. The customer id alone decides which half shows,
// so a customer without a name still gets the card.
void CustomerPickerRow::setCart(const CartState &cart) {
    const bool has = cart.customerId.has_value();
    m_searchRow->setVisible(!has);
    m_card->setVisible(has);
    // The old texts stay in the hidden card and are overwritten before it is shown again.
    if (!has) return;
    m_name->setText(cart.customerName.value_or(QString()));
    m_points->setText(QString::number(wholeOf(cart.loyaltyPtsAvailable)) + QStringLiteral(" điểm"));
    // One balance above zero is enough for the chip, which shows the sum: 50000 real and 20000
    // bonus give 70000.
    const bool wallet = cart.walletRealAvailable > 0 || cart.walletBonusAvailable > 0;
    m_wallet->setVisible(wallet);
    m_wallet->setText(QStringLiteral("Ví: ") + fmtVnd(cart.walletRealAvailable + cart.walletBonusAvailable));
}

namespace {

// A wallet balance in whole đồng, rounded down.
Decimal wholeNumber(const QJsonValue &v) {
    // A number of 1250.9 becomes 1250. Null, a missing field, a number sent as text, or one that
    // Decimal can't hold counts as 0.
    return v.isDouble() ? Decimal::fromDouble(std::floor(v.toDouble())).value_or(Decimal()) : Decimal();
}

}  // namespace

// Looks the typed number up among the store's customers and puts the match into the cart, which is
// what brings up the card. Not finding anyone gives a neutral message and leaves the cart alone; a
// failure is logged and shown as an error.
QCoro::Task<> CustomerPickerRow::lookup() {
    const QString phone = m_phone->text().trimmed();
    // Fewer than 9 characters end the search silently, before the button turns busy.
    if (phone.size() < 9) co_return;
    // Tells after the wait whether this widget still exists. The phone and the container pointer
    // are held in locals, so the later code doesn't read them through this.
    const AwaitGuard guard(this);
    ProviderContainer *c = &m_container;
    showBusy(true);
    const std::optional<SessionData> session = c->read(sessionProvider);
    // The query is bound to a store, so without one there is nothing to ask. The button is already
    // busy here and has to be set back before leaving.
    if (!session || !session->storeId) {
        showBusy(false);
        co_return;
    }
    // Carries an exception of any type out of the try block, so that logging, the message and the
    // return to idle follow in one line of steps.
    std::exception_ptr failure;
    try {
        SupabaseClient *client = appServices(*c).client();
        if (!client) throw AppException(QStringLiteral("Chưa kết nối máy chủ"));
        // The phone is a filter value: the query builder quotes it, nothing is normalised.
        PostgrestQuery query = client->from(QStringLiteral("customers"));
        // The match must have exactly this number, belong to the session's store and not be marked
        // deleted. maybeSingle makes no match an ordinary answer instead of an error.
        query.select(QStringLiteral("id, name, loyalty_pts, real_balance, bonus_balance, bonus_cap_pct, bonus_expires_at"))
            .eq(QStringLiteral("store_id"), *session->storeId)
            .eq(QStringLiteral("phone"), phone)
            .eq(QStringLiteral("is_deleted"), false)
            .maybeSingle();
        const PostgrestResponse answer = co_await query.execute();
        if (guard) {
            // Anything but a JSON object means that no customer matched.
            if (!answer.data.isObject()) {
                SnackBar::show(this, QStringLiteral("Không tìm thấy khách hàng"), SnackBar::Kind::Normal, 4s);
            } else {
                const QJsonObject row = answer.data.toObject();
                const QJsonValue name = row.value(QStringLiteral("name"));
                const QJsonValue cap = row.value(QStringLiteral("bonus_cap_pct"));
                const QJsonValue expires = row.value(QStringLiteral("bonus_expires_at"));
                std::optional<QDateTime> expiry;
                // The expiry stays unset when the column is null, and is otherwise read by the
                // parser for server times.
                if (expires.isString()) expiry = parseServerTime(expires.toString());
                // Points keep their fraction in the cart; only the text in setCart is cut to a
                // whole number.
                const Decimal points = Decimal::fromJson(row.value(QStringLiteral("loyalty_pts"))).value_or(Decimal());
                // The bonus balance goes before the real one, and both are Decimals, so swapping
                // them would still compile. A customer without a name is shown by the phone
                // number. The cap loses its fraction, 12.7 becoming 12, and is 15 if the server
                // sent no number.
                c->notifier(cartProvider)
                    .setCustomer(row.value(QStringLiteral("id")).toString(), name.isString() ? name.toString() : phone,
                                 cap.isDouble() ? qint64(std::trunc(cap.toDouble())) : 15, expiry, points,
                                 wholeNumber(row.value(QStringLiteral("bonus_balance"))),
                                 wholeNumber(row.value(QStringLiteral("real_balance"))));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The typed phone reaches the cloud log only masked.
        QString error = errorText(failure);
        // The number can appear inside the error text, for example as part of a request, so it is
        // replaced there before the text is used. It has at least 9 characters at this point, so
        // the search text can't be empty.
        error.replace(phone, maskedPhone(phone));
        AppLogger::error(QStringLiteral("pos_screen"),
                         QStringLiteral("Tra cứu khách hàng thất bại: ") + error + QStringLiteral(" (SĐT ") + maskedPhone(phone) +
                             QLatin1Char(')'),
                         error);
        // The log entry is written even if the widget is gone by now; only the message needs it as
        // an anchor.
        if (guard)
            SnackBar::show(this, QStringLiteral("Tra cứu khách hàng thất bại. Hãy chụp lại báo chủ app."),
                           SnackBar::Kind::Error, 4s);
    }
    // Reached after a match, no match and a failure alike, so the search can be used again in each
    // case.
    if (guard) showBusy(false);
}

// m_busy is what the click and Enter handlers test, so it has to change together with the spinner.
void CustomerPickerRow::showBusy(bool busy) {
    m_busy = busy;
    if (!busy) m_search->setIcon(MaterialIconView::icon(QStringLiteral("search"), Qt::white, 20));
    ButtonSpinner::setBusy(m_search, busy);
}

// --- the panel ---------------------------------------------------------------------------------

CartPanel::CartPanel(ProviderContainer &container, bool docked, KitchenConfirm onOpenKitchenConfirm, QWidget *parent)
    : QFrame(parent), m_container(container), m_docked(docked), m_onOpenKitchenConfirm(std::move(onOpenKitchenConfirm)) {
    setObjectName(docked ? QStringLiteral("cartPanelDocked") : QStringLiteral("cartPanelSheet"));
    auto *v = new QVBoxLayout(this);
    // As a sheet the panel needs more room at the top, because paintEvent draws a handle there
    // from y 10 to 14.
    v->setContentsMargins(14, docked ? 14 : 26, 14, 12);
    v->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_title = label(QStringLiteral("Giỏ hàng"), QStringLiteral(THEME_FONT_WEIGHTED(TITLE_LARGE, HEAVY) "color:" THEME_PRIMARY ";"), this);
    m_title->setObjectName(QStringLiteral("cartTitle"));
    header->addWidget(m_title);
    m_count = label(QString(), QStringLiteral("background:" THEME_SECONDARY_TINT ";color:" THEME_SECONDARY ";border-radius:10px;padding:2px 8px;font-weight:700;"), this);
    m_count->setObjectName(QStringLiteral("cartCount"));
    header->addWidget(m_count);
    header->addStretch();
    m_clearAll = new QPushButton(QStringLiteral("Xóa hết"));
    m_clearAll->setObjectName(QStringLiteral("cartClearAll"));
    m_clearAll->setFlat(true);
    m_clearAll->setStyleSheet(QStringLiteral("QPushButton{color:" THEME_ERROR_BRIGHT ";font-weight:700;border:none;padding:4px 8px;background:transparent;min-height:0;}"));
    // The button goes into the layout only inside its guard, which is told to answer with the
    // given text when the permission is missing.
    m_clearGuard = new PermissionGuard(QStringLiteral("pos.cancel_bill"), m_clearAll, PermissionBehavior::blockWithToast,
                                       QStringLiteral("Bạn không có quyền huỷ đơn hàng"), container, this);
    header->addWidget(m_clearGuard);
    v->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:" THEME_READ_ONLY_FILL ";"));
    v->addWidget(divider);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cartLines"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The rows have to fit the width of the view, which is why rebuild lets their left part
    // shrink.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linesBox = new QWidget;
    m_lines = new QVBoxLayout(m_linesBox);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(6);
    scroll->setWidget(m_linesBox);
    // Only the list of lines takes spare height and scrolls; the note, the customer and the footer
    // stay in view.
    v->addWidget(scroll, 1);
    m_kitchenCancel = new QPushButton(this);
    m_kitchenCancel->setObjectName(QStringLiteral("cartKitchenCancel"));
    m_kitchenCancel->setFixedHeight(40);
    v->addWidget(m_kitchenCancel);
    m_noteRow = new QFrame(this);
    m_noteRow->setObjectName(QStringLiteral("orderNoteRow"));
    m_noteRow->setCursor(Qt::PointingHandCursor);
    auto *nh = new QHBoxLayout(m_noteRow);
    nh->setContentsMargins(10, 6, 6, 6);
    m_noteText = label(QString(), QString(), m_noteRow);
    m_noteText->setObjectName(QStringLiteral("orderNoteText"));
    nh->addWidget(m_noteText, 1);
    m_noteClear = new QToolButton(m_noteRow);
    m_noteClear->setObjectName(QStringLiteral("orderNoteClear"));
    m_noteClear->setText(QStringLiteral("✕"));
    nh->addWidget(m_noteClear);
    // The filter sits on the row and on its text, so a release on either opens the note. The clear
    // button isn't filtered and keeps its own click.
    m_noteRow->installEventFilter(this);
    m_noteText->installEventFilter(this);
    v->addWidget(m_noteRow);
    m_customer = new CustomerPickerRow(container, this);
    v->addWidget(m_customer);
    auto *footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("cartFooter"));
    auto *fv = new QVBoxLayout(footer);
    fv->setContentsMargins(0, 8, 0, 0);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(label(QStringLiteral("Tổng cộng"), QStringLiteral(THEME_FONT(BODY_LARGE) "color:" THEME_COUNTER_TOTAL_LABEL ";"), footer));
    totalRow->addStretch();
    m_total = label(QString(), QStringLiteral(THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY) "color:" THEME_PRIMARY ";"), footer);
    m_total->setObjectName(QStringLiteral("cartTotal"));
    totalRow->addWidget(m_total);
    fv->addLayout(totalRow);
    // The kitchen button exists only if the caller gave a callback, so other code has to test
    // m_kitchenSend. The cart is read at the moment of the tap, so the callback gets its present
    // state.
    if (m_onOpenKitchenConfirm) {
        m_kitchenSend = new PanelKitchenSendBtn(container, [this] { m_onOpenKitchenConfirm(m_container.read(cartProvider)); }, footer);
        fv->addWidget(m_kitchenSend);
    }
    m_checkout = new PrimaryButton(QStringLiteral("Thanh toán"), Palette::primary, footer);
    m_checkout->setObjectName(QStringLiteral("cartCheckout"));
    m_checkout->setFixedHeight(52);
    fv->addWidget(m_checkout);
    v->addWidget(footer);

    connect(m_clearAll, &QPushButton::clicked, this, [this] { detach(clearAll(), QStringLiteral("pos_screen")); });
    connect(m_kitchenCancel, &QPushButton::clicked, this, [this] {
        // The lambda captures nothing and takes what it needs as parameters, because a coroutine
        // copies its parameters into its own frame. Captures would live in the lambda object,
        // which is gone at the end of this statement while the coroutine may still be waiting.
        detach([](QPointer<CartPanel> self, ProviderContainer *c) -> QCoro::Task<> {
            co_await cancelPosKitchenTickets(self, *c);
        }(QPointer<CartPanel>(this), &m_container),
               QStringLiteral("pos_screen"));
    });
    // No value means no note. An empty string would still count as one in rebuild.
    connect(m_noteClear, &QToolButton::clicked, this, [this] { m_container.notifier(cartProvider).setOrderNote(std::nullopt); });
    connect(m_checkout, &QAbstractButton::clicked, this, [this] {
        detach(openPosCheckout(this, m_container), QStringLiteral("checkout"));
    });
    // Made last, because its builder calls rebuild, which touches nearly all the widgets created
    // above.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const CartState &cart = ref.watch(cartProvider);
            const bool kitchenOn = ref.watch(posKitchenModuleActiveProvider);
            rebuild(cart, kitchenOn);
        },
        container);
}

CartPanel::~CartPanel() = default;

void CartPanel::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    if (m_docked) p.drawRect(rect());
    else {
        QPainterPath path;
        // The shape reaches 28 pixels below the widget, so the lower round corners fall outside
        // and the panel has round corners only at the top.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 28), 28, 28);
        p.drawPath(path);
        p.setBrush(Palette::fieldBorderSearch);
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
    }
}

bool CartPanel::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == m_noteRow || watched == m_noteText) && event->type() == QEvent::MouseButtonRelease) {
        // Opens the editor with the note as it is now, not as it was at the last rebuild.
        // Returning true ends the handling of the release here.
        openOrderNoteSheet(this, &m_container.notifier(cartProvider), m_container.read(cartProvider).orderNote);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QWidget *CartPanel::lineRow(const QString &lineId) const {
    // Rows removed by rebuild remain children of the box until their deferred deletion runs.
    // Without the "gone" test, an old row with the same line id could be found in place of the new
    // one.
    for (QWidget *w : m_linesBox->findChildren<QWidget *>(QStringLiteral("cartLineRow")))
        if (w->property("lineId").toString() == lineId && !w->property("gone").toBool()) return w;
    return nullptr;
}

namespace {

template <class T>
T *inRow(QWidget *row, const QString &name) {
    return row ? row->findChild<T *>(name) : nullptr;
}

}  // namespace

// Null for an unknown line and also for a line already sent to the kitchen, whose row has no plus
// or minus button.
QPushButton *CartPanel::linePlus(const QString &id) const { return inRow<QPushButton>(lineRow(id), QStringLiteral("linePlus")); }
QPushButton *CartPanel::lineMinus(const QString &id) const { return inRow<QPushButton>(lineRow(id), QStringLiteral("lineMinus")); }
QPushButton *CartPanel::lineNoteChip(const QString &id) const {
    return inRow<QPushButton>(lineRow(id), QStringLiteral("lineNoteChip"));
}

QStringList CartPanel::lineTexts() const {
    QStringList out;
    for (QWidget *w : m_linesBox->findChildren<QWidget *>(QStringLiteral("cartLineRow")))
        if (!w->property("gone").toBool()) out << w->property("summary").toString();
    return out;
}

// Writes the complete cart state into the panel. The line rows are thrown away and made anew each
// time, so no pointer to a row or its buttons may be kept across a change of the cart; lineRow
// finds them again by id.
void CartPanel::rebuild(const CartState &cart, bool kitchenOn) {
    m_title->setText(cart.takeawayNo ? QStringLiteral("Mang đi ") + QString::number(*cart.takeawayNo) : QStringLiteral("Giỏ hàng"));
    m_count->setText(QString::number(cart.itemCount()) + QStringLiteral(" món"));
    // takeAt hands over the layout item, which has to be deleted here, but not the widget in it.
    // The stretch at the end of the list has no widget, hence the test.
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->setProperty("gone", true);
            w->hide();
            // Deferred, because the change may come from a click on a button in this very row,
            // whose handler could still be running.
            w->deleteLater();
        }
        delete item;
    }
    for (const CartLine &l : cart.lines) {
        const bool sent = cart.isLineSent(l.lineId);
        auto *row = new QFrame(m_linesBox);
        row->setObjectName(QStringLiteral("cartLineRow"));
        row->setProperty("lineId", l.lineId);
        // A line of two with a note reads "name x2 [note]", followed by the sent mark if it has
        // gone to the kitchen. lineTexts returns these strings.
        row->setProperty("summary", l.name + QStringLiteral(" x") + QString::number(wholeOf(l.quantity)) +
                                        (l.note ? QStringLiteral(" [") + *l.note + QLatin1Char(']') : QString()) +
                                        (sent ? QStringLiteral(" (đã gửi bếp)") : QString()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        auto *left = new QVBoxLayout;
        auto *nameRow = new QHBoxLayout;
        if (sent) {
            auto *badge = label(QStringLiteral("đã gửi bếp"), QStringLiteral("background:" THEME_SENT_TO_KITCHEN_TINT ";color:" THEME_SECONDARY ";border-radius:6px;"
                                                                             "padding:1px 5px;" THEME_FONT_WEIGHTED(TINY, STRONG)), row);
            badge->setObjectName(QStringLiteral("lineSentBadge"));
            nameRow->addWidget(badge);
        }
        auto *name = label(l.name, QStringLiteral("font-weight:700;" THEME_FONT(BODY)), row);
        name->setObjectName(QStringLiteral("lineName"));
        nameRow->addWidget(name, 1);
        left->addLayout(nameRow);
        auto *sub = new QHBoxLayout;
        sub->addWidget(label(fmtVnd(l.unitPrice), QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";" THEME_FONT(SMALL)), row));
        auto *chip = new QPushButton(row);
        chip->setObjectName(QStringLiteral("lineNoteChip"));
        if (l.note && !l.note->isEmpty()) {
            const QString oneLine = QString(*l.note).replace(QLatin1Char('\n'), QLatin1Char(' '));
            chip->setText(chip->fontMetrics().elidedText(QStringLiteral("📝 ") + oneLine, Qt::ElideRight, 80));
            chip->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_SECONDARY_TINT ";color:" THEME_SECONDARY ";border-radius:9px;padding:0 6px;" THEME_FONT(CAPTION) "min-height:0;}"));
        } else {
            chip->setText(QStringLiteral("+ Ghi chú"));
            chip->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_QUIET_FILL ";color:" THEME_TEXT_MUTED_COUNTER ";border-radius:9px;padding:0 6px;" THEME_FONT(CAPTION) "min-height:0;}"));
        }
        chip->setMaximumWidth(96);
        chip->setFixedHeight(22);
        // The click handlers run long after this loop, so they hold their own copy of the line and
        // not a reference into the cart.
        const CartLine copy = l;
        connect(chip, &QPushButton::clicked, this, [this, copy] {
            openItemNoteSheet(this, &m_container.notifier(cartProvider), copy);
        });
        sub->addWidget(chip);
        sub->addStretch();
        left->addLayout(sub);
        auto *leftBox = new QWidget(row);
        // Ignoring the preferred width lets a long product name give way. Otherwise it would push
        // the quantity, buttons and amount out of the view.
        leftBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        leftBox->setLayout(left);
        left->setContentsMargins(0, 0, 0, 0);
        h->addWidget(leftBox, 1);
        auto *qty = label(QString::number(wholeOf(l.quantity)), QStringLiteral("font-weight:800;" THEME_FONT(BODY_LARGE) "min-width:22px;"), row);
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setAlignment(Qt::AlignCenter);
        // A line already sent shows only its quantity; it can't be raised or lowered from here.
        if (!sent) {
            // At a quantity of 1 or less the minus turns into a red bin. Only the look changes,
            // and the click makes the same decreaseQty call.
            const bool bin = l.quantity <= Decimal(1);
            auto *minus = new QPushButton(row);
            minus->setObjectName(QStringLiteral("lineMinus"));
            minus->setProperty("bin", bin);
            minus->setFixedSize(34, 34);
            const QColor c = bin ? Palette::errorBright : Palette::cartLineMinus;
            minus->setStyleSheet(QStringLiteral("QPushButton{background:%1;border-radius:10px;}").arg(cssRgba(c, 0.12)));
            setIconOnly(minus, bin ? QStringLiteral("delete_outline") : QStringLiteral("remove"), c, 18);
            const QString id = l.lineId;
            connect(minus, &QPushButton::clicked, this, [this, id] {
                Haptics::selectionClick();
                m_container.notifier(cartProvider).decreaseQty(id);
            });
            h->addWidget(minus);
            h->addWidget(qty);
            auto *plus = new QPushButton(QStringLiteral("+"), row);
            plus->setObjectName(QStringLiteral("linePlus"));
            plus->setFixedSize(34, 34);
            plus->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_ALPHA(THEME_PRIMARY, 0.12) ";color:" THEME_PRIMARY ";border-radius:10px;" THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) "}"));
            // Adding goes through increase, which looks at the product first. Taking away needs no
            // such check and calls the notifier directly.
            connect(plus, &QPushButton::clicked, this, [this, copy] {
                Haptics::selectionClick();
                increase(copy);
            });
            h->addWidget(plus);
        } else {
            h->addWidget(qty);
        }
        auto *amount = label(fmtVnd(lineTotal(l)), QStringLiteral("font-weight:700;"), row);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(amount);
        m_lines->addWidget(row);
    }
    // Pushes the rows to the top when they don't fill the view. The next rebuild removes it
    // together with them.
    m_lines->addStretch();
    // Kitchen cancel.
    m_kitchenCancel->setVisible(kitchenOn && !cart.lines.isEmpty());
    // Without a kitchen session there is nothing to cancel: the button stays in place but is
    // disabled and says so.
    if (cart.kitchenSessionIds.isEmpty()) {
        m_kitchenCancel->setText(QStringLiteral("⊘ Huỷ phiếu bếp (chưa gửi bếp)"));
        m_kitchenCancel->setEnabled(false);
        m_kitchenCancel->setStyleSheet(QStringLiteral("QPushButton{color:" THEME_ALPHA(THEME_ERROR_BRIGHT, 0.5) ";border:1px solid #CCC;border-radius:10px;background:white;}"));
    } else {
        // Counts pieces, not lines, and only sent ones: lines of 2 and 3 sent and 1 unsent give 5.
        // Each quantity is made whole before it is added.
        qint64 n = 0;
        for (const CartLine &l : cart.lines)
            if (cart.isLineSent(l.lineId)) n += wholeOf(l.quantity);
        m_kitchenCancel->setText(QStringLiteral("⊘ Huỷ phiếu bếp (") + QString::number(n) + QStringLiteral(" món đã gửi)"));
        m_kitchenCancel->setEnabled(true);
        m_kitchenCancel->setStyleSheet(QStringLiteral("QPushButton{color:" THEME_ERROR_BRIGHT ";border:1.5px solid " THEME_ERROR_BRIGHT ";border-radius:10px;background:white;font-weight:700;}"));
    }
    // Order note.
    if (cart.orderNote) {
        m_noteRow->setStyleSheet(QStringLiteral("#orderNoteRow{background:" THEME_SECONDARY_TINT ";border-radius:10px;}"));
        // The row shows the note on one line; the cart keeps its line breaks for the editor.
        const QString oneLine = QString(*cart.orderNote).replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_noteText->setText(QStringLiteral("🗒 ") + oneLine);
        m_noteText->setStyleSheet(QStringLiteral("color:" THEME_SECONDARY ";"));
        m_noteClear->show();
    } else {
        m_noteRow->setStyleSheet(QStringLiteral("#orderNoteRow{background:" THEME_ORDER_NOTE_FILL ";border-radius:10px;}"));
        m_noteText->setText(QStringLiteral("💬 Thêm ghi chú đơn hàng"));
        m_noteText->setStyleSheet(QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";"));
        m_noteClear->hide();
    }
    m_customer->setCart(cart);
    // Comes from the cart itself and isn't added up from the amounts shown in the rows.
    m_total->setText(fmtVnd(cart.subtotal()));
    if (m_kitchenSend) m_kitchenSend->setVisible(!cart.lines.isEmpty());
    // Disabled while the cart is being processed, so a second tap can't open another checkout.
    m_checkout->setEnabled(!cart.isProcessing);
}

// Adds one to the line unless its product is known to be paused or out of stock. If the product
// list isn't available, or no longer has this product, nothing can be checked and the quantity
// goes up.
void CartPanel::increase(const CartLine &line) {
    const AsyncValue<QList<ProductModel>> &products = m_container.read(posProductsProvider);
    if (const QList<ProductModel> *list = products.valueOrNull()) {
        for (const ProductModel &p : *list) {
            if (p.id != line.productId) continue;
            if (!p.isAvailable) {
                redSnack(this, p.name + QStringLiteral(" đang tạm ngưng bán"));
                return;
            }
            // Stock counts only for products with a minimum above zero: stock 0 with a minimum of
            // 5 is refused, stock 0 with a minimum of 0 goes through.
            if (p.stockQty <= Decimal() && p.minStock > Decimal()) {
                redSnack(this, p.name + QStringLiteral(" đã hết hàng"));
                return;
            }
            break;
        }
    }
    m_container.notifier(cartProvider).increaseQty(line.lineId);
}

// Empties the cart, first cancelling the tickets already in the kitchen, and closes the sheet if
// the panel is in one.
QCoro::Task<> CartPanel::clearAll() {
    const AwaitGuard guard(this);
    ProviderContainer *c = &m_container;
    // Copied before the wait, because afterwards the panel may no longer exist to be asked.
    const bool docked = m_docked;
    // The cancelling comes first, while the cart still holds its kitchen sessions. If it answers
    // false the cart stays as it was, so lines the kitchen still has don't vanish from the
    // counter.
    if (!c->read(cartProvider).kitchenSessionIds.isEmpty()) {
        const bool ok = co_await cancelPosKitchenTickets(this, *c);
        if (!ok) co_return;
    }
    // Goes through the container pointer, so the cart is emptied even if the panel was closed
    // during the wait.
    c->notifier(cartProvider).clearCart();
    // A docked panel is part of the screen and stays. The guard has to be tested before this is
    // used to find the host.
    if (!docked && guard)
        if (BottomSheetHost *h = BottomSheetHost::of(this)) h->dismiss();
}
