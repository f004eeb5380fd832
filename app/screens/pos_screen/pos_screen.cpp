/*
 * Assembles the selling screen: top bar, search, category chips and product grid on one side, and
 * the cart either docked beside them or reduced to a floating bar. Shared state lives in the
 * provider container; its views and listener lead to refreshProducts, refreshTopBar and
 * refreshCart, which rewrite the widgets from it. User actions change the cart provider, and the
 * screen follows through the listener. Longer work runs in detached coroutines that test a guard
 * or a QPointer after waiting, before they touch the screen again. The refresh methods use widgets
 * without testing them, so the constructor creates the widgets before it subscribes.
 */
#include "screens/pos_screen/pos_screen.h"

#include <cmath>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_view.h"
#include "core/repositories/core_product_repository.h"
#include "core/services/qt_http_client.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/payment_refusals.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "core/utils/money_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/pos/providers/pos_kept_cart.h"
#include "modules/pos/providers/pos_kitchen_send.h"
#include "modules/pos/providers/pos_providers.h"
#include "modules/pos/quick_add_product_sheet.h"
#include "modules/pos/screens/checkout_sheet.h"
#include "modules/qr_order/widgets/qr_staff_queue.h"
#include "platform/haptics.h"
#include "screens/pos_screen/pos_cart_panel.h"
#include "screens/pos_screen/pos_product_card.h"
#include "screens/pos_screen/pos_sheets.h"
#include "screens/pos_screen/pos_style.h"
#include "shared/widgets/entry_motion.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/press_shrink_button.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/cart_animation_helper.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/responsive.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;

namespace {
using pos_style::wholeOf;



// A tap anywhere on the cart bar outside its buttons opens the cart.
class TapFrame : public QFrame {
public:
    // May be left empty, in which case a tap does nothing.
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    // Acts on release, so a press can still be taken back by moving off the bar before letting go.
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }
};


// The quick-add sheet's save: the product goes into the catalogue (the catalogue's rules refuse a
// member without manager rights; the sheet then shows the failure).
QCoro::Task<> saveQuickAdd(ProviderContainer *c, QPointer<QuickAddProductSheet> sheet, QuickAddValues values) {
    // Holds the exception so that the outcome is dealt with after the try block, with the log
    // entry and the message in one place.
    std::exception_ptr failure;
    try {
        std::shared_ptr<CoreProductRepository> repo = c->read(productRepositoryProvider);
        // An empty category is stored as none, not as an empty string.
        const std::optional<QString> category =
            values.category.isEmpty() ? std::nullopt : std::optional<QString>(values.category);
        const QString unit = values.unit.isEmpty() ? QStringLiteral("phần") : values.unit;
        co_await repo->create(values.name, category, unit, values.sellPrice, values.costPrice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::error(QStringLiteral("pos_screen"), QStringLiteral("Thêm món vào thực đơn thất bại: ") + errorText(failure),
                         errorText(failure));
        // The sheet may have been closed while the save was running. The failure is logged in
        // either case, but shown only on a sheet that is still there.
        if (sheet && sheet->stillShown())
            SnackBar::show(sheet, QStringLiteral("Thêm món thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error, 4s);
        co_return;
    }
    if (sheet && sheet->stillShown()) {
        // Fetched before the sheet is closed, so that the success message hangs on the window and
        // not on a widget that is going away.
        QWidget *anchor = sheet->window();
        sheet->closeSheet();
        SnackBar::show(anchor, QStringLiteral("✅ Đã thêm \"") + values.name + QStringLiteral("\" vào thực đơn"),
                       SnackBar::Kind::Normal, 4s);
    }
}

// Takes its own copies of the lines and notes, which must last as long as the send. If the screen
// has already gone when this starts, nothing is sent.
QCoro::Task<> sendFromSheet(QPointer<PosScreen> screen, QList<CartLine> lines, QHash<QString, QString> notes,
                            std::optional<QString> general) {
    if (screen) co_await screen->sendCartToKitchen(lines, notes, general);
}

}  // namespace

// Builds the widgets first, then the provider views, then the animations and the clock, and lays
// everything out at the end. The callbacks given to views, timer and animations capture `this` and
// use the widgets directly, so a widget they need has to be created above them.
PosScreen::PosScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("posScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::counterBackground);
    setPalette(pal);
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_left = new QWidget(this);
    // The product side takes whatever width is left; its rows shrink (the top bar turns compact).
    m_left->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *col = new QVBoxLayout(m_left);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(buildTopBar());
    col->addWidget(new QrLockedBanner(m_container, m_left));
    // Stays hidden until the rights view below finds a loaded set of rights that lacks the
    // checkout right.
    m_noCheckout = new QLabel(kNoCheckoutRightText, m_left);
    m_noCheckout->setObjectName(QStringLiteral("posNoCheckout"));
    m_noCheckout->setWordWrap(true);
    m_noCheckout->setAlignment(Qt::AlignCenter);
    m_noCheckout->setStyleSheet(QStringLiteral("background: " THEME_DANGER_TINT_SOFT "; color: " THEME_ERROR "; font-weight: 600; padding: 10px 16px;"));
    m_noCheckout->hide();
    col->addWidget(m_noCheckout);
    col->addWidget(buildSearch());
    // Holds three pages, for loading, error and content; refreshProducts picks the one to show.
    m_area = new QStackedWidget(m_left);
    m_loading = new QWidget(m_area);
    auto *loadingColumn = new QVBoxLayout(m_loading);
    auto *spinner = new ClockSpinner(36, Palette::ink, m_loading);
    spinner->setObjectName(QStringLiteral("posProductsSpinner"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_error = new QLabel(QStringLiteral("Tải danh sách món thất bại. Hãy chụp lại báo chủ app."), m_area);
    m_error->setObjectName(QStringLiteral("posProductsError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_content = new QWidget(m_area);
    auto *cv = new QVBoxLayout(m_content);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    m_categoryScroll = new QScrollArea(m_content);
    m_categoryScroll->setFrameShape(QFrame::NoFrame);
    m_categoryScroll->setFixedHeight(50);
    m_categoryScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_categoryScroll->setWidgetResizable(true);
    m_categoryRow = new QWidget;
    m_categoryLayout = new QHBoxLayout(m_categoryRow);
    m_categoryLayout->setContentsMargins(12, 4, 12, 4);
    m_categoryLayout->setSpacing(8);
    m_categoryScroll->setWidget(m_categoryRow);
    cv->addWidget(m_categoryScroll);
    // refreshProducts gets back to this stack through the grid's parent widget, so the grid has to
    // remain a direct page of it.
    auto *gridStack = new QStackedWidget(m_content);
    m_grid = new PosProductGrid(gridStack);
    m_grid->setHttp(std::make_shared<QtHttpClient>());
    gridStack->addWidget(m_grid);
    m_empty = new QWidget(gridStack);
    m_empty->setObjectName(QStringLiteral("posEmptyProducts"));
    auto *ev = new QVBoxLayout(m_empty);
    ev->addStretch();
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setStyleSheet(QStringLiteral(THEME_FONT(HERO_LARGE) "color:" THEME_DISCOUNT_GREY ";"));
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    ev->addWidget(m_emptyIcon);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("posEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyTitle->setWordWrap(true);
    m_emptyTitle->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(TITLE, STRONG) "color:" THEME_PRIMARY ";"));
    ev->addWidget(m_emptyTitle);
    m_emptySubtitle = new QLabel(m_empty);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setWordWrap(true);
    m_emptySubtitle->setStyleSheet(QStringLiteral("color:" THEME_TEXT_MUTED_COUNTER ";"));
    ev->addWidget(m_emptySubtitle);
    m_emptyAdd = new QPushButton(m_empty);
    m_emptyAdd->setObjectName(QStringLiteral("posEmptyAdd"));
    m_emptyAdd->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_PRIMARY ";color:white;border-radius:12px;padding:10px 18px;font-weight:700;}"));
    ev->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    ev->addStretch();
    gridStack->addWidget(m_empty);
    cv->addWidget(gridStack, 1);
    m_strip = new QWidget(m_content);
    // Keeps the grid clear of the floating cart bar and is shown together with it. The bar is 60
    // high and sits 58 above the bottom edge, which takes 118 of these 130 pixels.
    m_strip->setFixedHeight(130);
    cv->addWidget(m_strip);
    m_area->addWidget(m_loading);
    m_area->addWidget(m_error);
    m_area->addWidget(m_content);
    col->addWidget(m_area, 1);
    root->addWidget(m_left, 1);
    m_divider = new QFrame(this);
    m_divider->setFixedWidth(1);
    m_divider->setStyleSheet(QStringLiteral("background:" THEME_COUNTER_DIVIDER ";"));
    root->addWidget(m_divider);
    m_docked = new CartPanel(container, true, [this](const CartState &cart) {
        detach(openKitchenConfirm(cart), QStringLiteral("pos_screen"));
    }, this);
    m_docked->setFixedWidth(kCartPanelWidth);
    root->addWidget(m_docked);

    // The floating cart bar of the phone layout.
    auto *bar = new TapFrame(m_left);
    // The bar is a child of the left side but in no layout, so placeCartBar has to position it.
    bar->onTap = [this] { openCart(); };
    m_cartBar = bar;
    m_cartBar->setObjectName(QStringLiteral("posCartBar"));
    m_cartBar->setStyleSheet(QStringLiteral("#posCartBar{background:" THEME_PRIMARY ";border-radius:18px;}"));
    m_cartBar->setFixedHeight(60);
    auto *bh = new QHBoxLayout(m_cartBar);
    bh->setContentsMargins(10, 8, 10, 8);
    m_barCount = new QLabel(m_cartBar);
    m_barCount->setObjectName(QStringLiteral("cartBarCount"));
    m_barCount->setStyleSheet(QStringLiteral("background:" THEME_SECONDARY ";color:white;border-radius:12px;padding:4px 10px;font-weight:700;"));
    bh->addWidget(m_barCount);
    m_barText = new QLabel(m_cartBar);
    m_barText->setObjectName(QStringLiteral("cartBarText"));
    m_barText->setStyleSheet(QStringLiteral("color:white;font-weight:600;"));
    // Lets the label shrink below the width of its text; placeCartBar then shortens the text to
    // fit.
    m_barText->setMinimumWidth(10);
    bh->addWidget(m_barText, 1);
    m_barKitchen = new PosKitchenSendBtn(container, [this] {
        // Reads the cart at the moment of the press, so lines added since the bar was built are
        // included.
        detach(openKitchenConfirm(m_container.read(cartProvider)), QStringLiteral("pos_screen"));
    }, m_cartBar);
    bh->addWidget(m_barKitchen);
    m_barTotal = new QPushButton(m_cartBar);
    m_barTotal->setObjectName(QStringLiteral("cartBarTotal"));
    m_barTotal->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_SECONDARY ";color:white;border-radius:14px;padding:6px 12px;font-weight:800;}"));
    bh->addWidget(m_barTotal);
    connect(m_barTotal, &QPushButton::clicked, this, [this] { detach(openPosCheckout(this, m_container), QStringLiteral("checkout")); });
    m_cartBar->hide();

    connect(m_grid, &PosProductGrid::cardTapped, this, [this](const ProductModel &p, QPointF at) { addToCart(p, at); });
    // The product under the finger is not used: a long press on any card opens the same sheet.
    connect(m_grid, &PosProductGrid::cardLongPressed, this, [this](const ProductModel &) {
        Haptics::mediumImpact();
        openAddItems();
    });
    connect(m_grid, &PosProductGrid::cardMinus, this, [this](const ProductModel &p) {
        // A false result means the quantity was not lowered; the message explains that the kitchen
        // already has the dish and points to cancelling the ticket in the cart.
        if (!m_container.notifier(cartProvider).decreaseQtyByProductId(p.id))
            SnackBar::show(this, QStringLiteral("Món này đã gửi bếp — muốn bớt hãy mở giỏ, bấm \"Huỷ phiếu bếp\"."),
                           SnackBar::Kind::Error, 4s);
    });
    connect(m_grid, &PosProductGrid::scrolled, this, &PosScreen::onScroll);
    // Passes the search text on as the new product's name, so a search without a hit can be turned
    // into a product directly.
    connect(m_emptyAdd, &QPushButton::clicked, this, [this] { openQuickAddProduct(m_searchQuery); });

    m_productsView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<ProductModel>> &v = ref.watch(posProductsProvider);
            // Kept apart from m_productsLoaded, since a state can carry an error and a list
            // together. refreshProducts shows the error page only when there is no list.
            m_productsFailed = v.hasError();
            if (v.hasError())
                AppLogger::error(QStringLiteral("pos_screen"), QStringLiteral("Tải danh sách món thất bại: ") + v.errorText(),
                                 v.errorText());
            if (const QList<ProductModel> *list = v.valueOrNull()) {
                m_products = *list;
                // The keys run parallel to m_products and are read by the same index, so both have
                // to be replaced together.
                m_productKeys.clear();
                m_productKeys.reserve(size_t(m_products.size()));
                // Search keys are worked out once per loaded list, which spares each keystroke in
                // the search from deriving them again for the whole catalogue.
                for (const ProductModel &p : m_products)
                    m_productKeys.push_back({searchKey(p.name), p.sku ? std::optional(searchKey(*p.sku)) : std::nullopt});
                m_productsLoaded = true;
            } else {
                m_productsLoaded = false;
            }
            refreshProducts();
        },
        container);
    // The results of these watches are ignored on purpose: they subscribe the view, and
    // refreshTopBar reads the current values itself.
    m_topView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            ref.watch(sessionProvider);
            ref.watch(activeQrRequestsProvider);
            ref.watch(qrPipelineErrorProvider);
            ref.watch(pendingPosSaleProvider);
            refreshTopBar();
        },
        container);
    m_rightsView = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QSet<QString>> &rights = ref.watch(userActionPermsProvider);
            // Null while no rights have been loaded. The refusal therefore applies only to a known
            // set without the right, not to one still on its way.
            const QSet<QString> *known = rights.valueOrNull();
            m_checkoutRefused = known && !known->contains(QStringLiteral("pos.checkout"));
            m_noCheckout->setVisible(m_checkoutRefused);
        },
        container);
    // Receives later changes of the cart; the first display comes from applyLayout below, which
    // reads the cart itself.
    m_cartWatch = container.listen(cartProvider, [this](const CartState &, const CartState &next) { refreshCart(next); });
    // The animation runs linearly because cartBumpScale does the shaping. Its value only stands
    // for time: 0.4 means 100 ms of the 250.
    m_bump = std::make_unique<ClockAnimation>(250ms, QEasingCurve::Linear, [this] {
        m_cartButton->setGrowth(cartBumpScale(std::chrono::milliseconds(std::lround(m_bump->value() * 250))));
    });
    // Moves the search block's height limit from m_searchFrom to m_searchTo. Opening from 0 to 90,
    // the limit is 45 halfway through.
    m_searchSlide = std::make_unique<ClockAnimation>(kSearchSlide, QEasingCurve::Linear, [this] {
        m_searchBlock->setMaximumHeight(int(std::lround(m_searchFrom + (m_searchTo - m_searchFrom) * m_searchSlide->value())));
        // The steps below belong to the end of the slide. Hiding earlier would cut the closing
        // movement short.
        if (m_searchSlide->isRunning()) return;
        m_searchBlock->setVisible(m_searchShown);
        // Without lifting the limit the block would stay capped at the height the slide ended on.
        m_searchBlock->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    // The clock shows minutes, so with a tick every 15 seconds it is behind by roughly that much
    // at most. The call after it fills the label before the first tick.
    m_clockTimer = Clock::periodic(15s, [this] { tickClock(); });
    tickClock();
    if (QInputMethod *im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this,
                [this, im] { setKeyboardInset(int(im->keyboardRectangle().height())); });
    // Has to come after the widgets above, since it refreshes the cart and the top bar as well as
    // the layout.
    applyLayout();
    // A take-away the kitchen is making and nobody paid for outlives a restart of the till.
    m_container.read(posKeptCartWriterProvider);
    // The lambda captures nothing and gets its values as parameters. Captures live in the lambda
    // object, which is gone once this statement ends, while parameters are copied into the
    // coroutine's frame and survive the wait.
    detach([](QPointer<PosScreen> self, ProviderContainer *c) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        const std::optional<QString> label = co_await poskept::restore(c);
        if (!guard) co_return;
        // No label means there was nothing to announce, and the screen opens without a message.
        if (label && self)
            SnackBar::show(self, QStringLiteral("Đã mở lại đơn ") + *label + QStringLiteral(" đã gửi bếp, chưa thanh toán."),
                           SnackBar::Kind::Normal, 6s);
    }(QPointer<PosScreen>(this), &m_container),
           QStringLiteral("pos_screen"));
}

PosScreen::~PosScreen() {
    // The periodic callback captures the plain `this` pointer, so it must not run once the screen
    // is gone.
    if (m_clockTimer) m_clockTimer->cancel();
}

void PosScreen::setKeyboardInset(int bottomInset) {
    // The keyboard closing over the focused search lets go of it: the phone layout may then fold
    // the search away again.
    if (m_keyboardInset > 0 && bottomInset == 0 && m_search->hasFocus()) m_search->clearFocus();
    // Stored after the test above, which needs the previous value: 300 followed by 0 is a keyboard
    // closing, 0 followed by 0 is not.
    m_keyboardInset = bottomInset;
}

// Creates the bar and its buttons with their fixed looks. Texts, colours and visibility that
// depend on session, cart or width are filled in later by refreshTopBar and refreshCart.
QWidget *PosScreen::buildTopBar() {
    m_topBar = new QFrame(m_left);
    m_topBar->setObjectName(QStringLiteral("posTopBar"));
    // A fixed height: a cart change never moves the grid below (no card repaints for it).
    m_topBar->setFixedHeight(62);
    // The selector names the bar itself, so the gradient is not inherited by the labels and
    // buttons inside it.
    m_topBar->setStyleSheet(QStringLiteral("#posTopBar{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 " THEME_PRIMARY ",stop:1 " THEME_COUNTER_BAND_END ");}"));
    auto *h = new QHBoxLayout(m_topBar);
    h->setContentsMargins(14, 10, 10, 10);
    h->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(QStringLiteral("Bán hàng"), m_topBar);
    m_title->setStyleSheet(QStringLiteral("color:white;" THEME_FONT_WEIGHTED(HEADING, HEAVY)));
    titles->addWidget(m_title);
    m_clock = new QLabel(m_topBar);
    m_clock->setObjectName(QStringLiteral("posClock"));
    m_clock->setStyleSheet(QStringLiteral("color:" THEME_ALPHA(THEME_ON_PRIMARY, 0.7) ";" THEME_FONT(SMALL)));
    titles->addWidget(m_clock);
    h->addLayout(titles);
    h->addStretch();
    m_pending = new QPushButton(m_topBar);
    m_pending->setObjectName(QStringLiteral("posPendingSale"));
    m_pending->setToolTip(QStringLiteral("Đối soát thanh toán bị gián đoạn"));
    {
        // The restore icon with a small dot badge at its top right.
        QPixmap icon = MaterialIconView::pixmap(QStringLiteral("restore"), Palette::highlightAmber, 24);
        QPainter badge(&icon);
        badge.setRenderHint(QPainter::Antialiasing);
        badge.setPen(Qt::NoPen);
        badge.setBrush(Palette::destructive);
        badge.drawEllipse(QRectF(17, 1, 6, 6));
        // Painting has to be finished before the pixmap is copied into an icon.
        badge.end();
        m_pending->setIcon(QIcon(icon));
        m_pending->setIconSize(QSize(24, 24));
    }
    m_pending->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;padding:4px;}"));
    // Uses the same capture-free coroutine as the constructor, for the same reason. The message
    // appears only when the recovery found nothing waiting.
    connect(m_pending, &QPushButton::clicked, this, [this] {
        detach([](QPointer<PosScreen> self, ProviderContainer *c) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const bool found = co_await recoverPendingPosSale(self, *c);
            if (!guard) co_return;
            if (!found && self)
                SnackBar::show(self, QStringLiteral("Không có thanh toán đang chờ đối soát"), SnackBar::Kind::Normal, 4s);
        }(QPointer<PosScreen>(this), &m_container),
               QStringLiteral("checkout"));
    });
    h->addWidget(m_pending);
    m_qrChip = new QPushButton(m_topBar);
    m_qrChip->setObjectName(QStringLiteral("posQrChip"));
    connect(m_qrChip, &QPushButton::clicked, this, [this] {
        detach([](QPointer<PosScreen> self, ProviderContainer *c) -> QCoro::Task<> {
            auto *queue = new QrCounterQueueSheet(*c);
            BottomSheetHost *host = BottomSheetHost::open(self, queue);
            // Created before the wait, so that it can tell afterwards whether the screen was
            // destroyed while the queue sheet was open.
            const AwaitGuard guard(self);
            const QVariant picked = co_await host->result();
            // Closing the queue without choosing gives a value that holds no request, and then no
            // review sheet follows.
            if (!guard || !picked.canConvert<QrRequestModel>()) co_return;
            BottomSheetHost::open(self, new QrOrderReviewSheet(*c, picked.value<QrRequestModel>()));
        }(QPointer<PosScreen>(this), &m_container),
               QStringLiteral("pos_screen"));
    });
    h->addWidget(m_qrChip);
    m_quickAdd = new QPushButton(QStringLiteral("+"), m_topBar);
    m_quickAdd->setObjectName(QStringLiteral("posQuickAdd"));
    m_quickAdd->setToolTip(QStringLiteral("Thêm món vào thực đơn"));
    m_quickAdd->setFixedSize(38, 38);
    m_quickAdd->setStyleSheet(QStringLiteral("QPushButton{color:white;" THEME_FONT(HEADLINE) "border-radius:19px;background:" THEME_ALPHA(THEME_ON_PRIMARY, 0.12) ";min-height:0;}"));
    connect(m_quickAdd, &QPushButton::clicked, this, [this] { openQuickAddProduct(); });
    h->addWidget(m_quickAdd);
    // Not shrunk by a press; it grows with the bump.
    m_cartButton = new PressShrinkButton(QString(), 1.0, std::chrono::milliseconds(100), m_topBar);
    m_cartButton->setObjectName(QStringLiteral("posCartButton"));
    m_cartButton->setToolTip(QStringLiteral("Giỏ hàng"));
    // A 38 px pill with room round it to grow by 8 %.
    m_cartButton->setFixedHeight(38 + 2 * kCartBumpRoom.height());
    // A tap on an empty cart is ignored instead of opening an empty panel.
    connect(m_cartButton, &QPushButton::clicked, this, [this] {
        if (!m_container.read(cartProvider).isEmpty()) openCart();
    });
    h->addWidget(m_cartButton);
    m_clearCart = new QPushButton(QStringLiteral("🧹"), m_topBar);
    m_clearCart->setObjectName(QStringLiteral("posClearCart"));
    m_clearCart->setToolTip(QStringLiteral("Xoá giỏ hàng"));
    m_clearCart->setFixedSize(38, 38);
    m_clearCart->setStyleSheet(QStringLiteral("QPushButton{color:white;" THEME_FONT(TITLE) "border-radius:19px;background:" THEME_ALPHA(THEME_ON_PRIMARY, 0.12) ";min-height:0;}"));
    connect(m_clearCart, &QPushButton::clicked, this, [this] { confirmClearCart(); });
    h->addWidget(m_clearCart);
    return m_topBar;
}

// Builds the block that easeSearchBlock slides away as a whole: the search field, the recent
// orders button and the kitchen hint.
QWidget *PosScreen::buildSearch() {
    m_searchBlock = new QWidget(m_left);
    m_searchBlock->setObjectName(QStringLiteral("posSearchBlock"));
    auto *v = new QVBoxLayout(m_searchBlock);
    v->setContentsMargins(12, 10, 12, 4);
    v->setSpacing(6);
    auto *fieldRow = new QHBoxLayout;
    m_search = new QLineEdit(m_searchBlock);
    m_search->setObjectName(QStringLiteral("posSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm món, mã SKU..."));
    // In front of the text, typed or not.
    m_search->addAction(MaterialIconView::icon(QStringLiteral("search"), Palette::textMutedInventory, 20), QLineEdit::LeadingPosition);
    m_search->setFixedHeight(42);
    m_search->setStyleSheet(QStringLiteral("QLineEdit{background:white;border:1px solid " THEME_COUNTER_DIVIDER ";border-radius:14px;padding:0 12px;" THEME_FONT(BODY) "}"));
    fieldRow->addWidget(m_search, 1);
    m_searchClear = new QToolButton(m_searchBlock);
    m_searchClear->setObjectName(QStringLiteral("posSearchClear"));
    m_searchClear->setText(QStringLiteral("✕"));
    m_searchClear->hide();
    fieldRow->addWidget(m_searchClear);
    v->addLayout(fieldRow);
    auto *row = new QHBoxLayout;
    m_recent = new QPushButton(QStringLiteral("🕘 Đơn gần đây"), m_searchBlock);
    m_recent->setObjectName(QStringLiteral("posRecentOrders"));
    m_recent->setFixedHeight(32);
    m_recent->setStyleSheet(QStringLiteral("QPushButton{background:white;border:1px solid " THEME_COUNTER_DIVIDER ";border-radius:12px;padding:0 10px;"
                                           "color:" THEME_PRIMARY ";font-weight:600;min-height:0;}"));
    row->addWidget(m_recent);
    row->addStretch();
    row->addWidget(new PosKitchenSendHint(m_container, m_searchBlock));
    v->addLayout(row);
    // Typing and the clear button both arrive here, since clearing the field also changes its
    // text. The query is stored first because refreshProducts filters by the member, not by an
    // argument.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_searchQuery = t;
        m_searchClear->setVisible(!t.isEmpty());
        refreshProducts();
    });
    connect(m_searchClear, &QToolButton::clicked, this, [this] { m_search->clear(); });
    connect(m_recent, &QPushButton::clicked, this, [this] { openRecentOrders(); });
    return m_searchBlock;
}

// The same limit of 500 is written out in refreshTopBar and refreshCart, so a change has to be
// made in all three places.
bool PosScreen::isTopBarCompact() const { return m_topBar->width() < 500; }

// Without a session the answer is no. Otherwise the owner flag is enough by itself, whatever the
// role says.
bool PosScreen::hasManagerRights() const {
    const std::optional<SessionData> &s = m_container.read(sessionProvider);
    if (!s) return false;
    // The role is brought to its canonical form first, because the comparison below is for exact
    // text.
    const QString role = StaffService::canonicalRole(s->role);
    return s->isOwner || role == QStringLiteral("owner") || role == QStringLiteral("manager");
}

// Hours and minutes are padded to two digits, while day and month are written without leading
// zeros.
void PosScreen::tickClock() {
    const QDateTime now = Clock::nowLocal();
    m_clock->setText(now.toString(QStringLiteral("HH:mm")) + QStringLiteral("  ·  ") +
                     QStringLiteral("%1/%2/%3").arg(now.date().day()).arg(now.date().month()).arg(now.date().year()));
}

void PosScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// Chooses between docked cart and floating bar and brings the search block to a settled state. It
// runs on each resize, so it has to give the same result when repeated.
void PosScreen::applyLayout() {
    // The window's width, as every screen's layout reads it: the shell's sidebar takes part of it.
    const bool tablet = Responsive::isTablet(this);
    m_tablet = tablet;
    m_docked->setVisible(tablet);
    m_divider->setVisible(tablet);
    // The docked layout does not fold the search away, and onScroll does nothing there, so a fold
    // left over from the narrow layout is undone here.
    if (tablet) m_searchHidden = false;
    // A slide cut off here does not reach its final step, so the two lines below do that step's
    // work. The test is for a layout pass before the animation exists.
    if (m_searchSlide) m_searchSlide->stop();
    m_searchBlock->setMaximumHeight(QWIDGETSIZE_MAX);
    // A search field in use stays visible even when scrolling has marked the block as hidden.
    m_searchBlock->setVisible(!m_searchHidden || m_search->hasFocus());
    // Both refreshes are needed on a mere change of size: short or long texts and the place of the
    // cart bar depend on the width.
    refreshCart(m_container.read(cartProvider));
    refreshTopBar();
}

// Rewrites the whole bar from the providers' current values and keeps nothing between calls, so it
// can be called at any time after the widgets exist.
void PosScreen::refreshTopBar() {
    const bool compact = m_topBar->width() < 500;
    const std::optional<SessionData> &s = m_container.read(sessionProvider);
    m_quickAdd->setVisible(s && hasManagerRights());
    const AsyncValue<bool> &pending = m_container.read(pendingPosSaleProvider);
    // Shown only for a loaded value that is true; while it is loading, or after a failure without
    // a value, the button stays hidden.
    m_pending->setVisible(pending.valueOrNull() && *pending.valueOrNull());
    // Also set in refreshCart, because the view that calls this method does not watch the cart.
    m_pending->setEnabled(!m_container.read(cartProvider).isProcessing);
    const QList<QrRequestModel> &requests = m_container.read(activeQrRequestsProvider);
    const std::optional<QrFetchResult> &qrError = m_container.read(qrPipelineErrorProvider);
    // An error keeps the chip visible even with no requests, so that a broken connection does not
    // look like a quiet hour.
    m_qrChip->setVisible(!requests.isEmpty() || qrError.has_value());
    bool submitted = false;
    for (const QrRequestModel &r : requests)
        if (r.status == QStringLiteral("submitted")) submitted = true;
    // An error outranks waiting requests, and one submitted request is enough to change the colour
    // for the whole chip.
    const QString colour = qrError ? QStringLiteral(THEME_PAYROLL_NEUTRAL_TEXT) : submitted ? QStringLiteral(THEME_WARNING_BRIGHT) : QStringLiteral(THEME_ASSISTANT_BLUE);
    m_qrChip->setIcon(MaterialIconView::icon(qrError ? QStringLiteral("wifi_off") : QStringLiteral("bolt"), Qt::white, 16));
    m_qrChip->setText((compact ? QStringLiteral("QR (") : QStringLiteral("Đơn QR (")) +
                      QString::number(requests.size()) + QLatin1Char(')'));
    m_qrChip->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border-radius:14px;padding:4px 10px;font-weight:700;}").arg(colour));
    m_title->setStyleSheet(QStringLiteral("color:white;") + fontCss(compact ? TextSize::subtitle : TextSize::heading, 800));
}

// Brings everything that depends on the cart up to date: the cart button, the quantities on the
// cards and the floating bar. It takes the state as an argument so that the listener can pass the
// new one directly.
void PosScreen::refreshCart(const CartState &cart) {
    const bool compact = m_topBar->width() < 500;
    const qint64 count = cart.itemCount();
    const bool has = !cart.isEmpty();
    // Three dishes read "🛒 3 món", or "🛒 3" in the compact bar; with a count of zero the icon
    // stands alone.
    m_cartButton->setText(QStringLiteral("🛒") + (count > 0 ? QStringLiteral(" ") + QString::number(count) +
                                                                 (compact ? QString() : QStringLiteral(" món"))
                                                           : QString()));
    // The extra room is added on both sides because the style below takes it off again as a
    // margin. The visible pill is thus at least 60 or 92 wide and can grow into the margin.
    m_cartButton->setMinimumWidth((compact ? 60 : 92) + 2 * kCartBumpRoom.width());
    m_cartButton->setStyleSheet((has ? QStringLiteral("QPushButton{background:" THEME_SECONDARY ";color:white;border-radius:19px;font-weight:800;padding:0 12px;margin:%1px %2px;min-height:0;}")
                                     : QStringLiteral("QPushButton{background:" THEME_ALPHA(THEME_ON_PRIMARY, 0.14) ";color:white;border-radius:19px;padding:0 12px;margin:%1px %2px;min-height:0;}"))
                                    .arg(kCartBumpRoom.height())
                                    .arg(kCartBumpRoom.width()));
    m_clearCart->setVisible(has);
    m_pending->setEnabled(!cart.isProcessing);
    // Each card hears only its own quantity, so only a card whose quantity changed repaints.
    QHash<QString, qint64> quantities;
    // Several lines can hold the same product, so they are added up: one line of 2 and another of
    // 1 show as x3 on the card.
    for (const CartLine &l : cart.lines) quantities[l.productId] += wholeOf(l.quantity);
    m_grid->setQuantities(quantities);
    const bool bar = !m_tablet && has;
    m_strip->setVisible(bar);
    // Asked relative to the parent, so the answer does not depend on whether the window itself is
    // on screen. It has to be read before the next line changes it, or the entry motion would not
    // start.
    const bool barWasShown = m_cartBar->isVisibleTo(m_cartBar->parentWidget());
    m_cartBar->setVisible(bar);
    // Coming into view it slides up by its own height (300 ms, ease-out cubic) and fades in over 250 ms.
    if (bar && !barWasShown)
        playEntry(m_cartBar, EntryMotion{.duration = 300ms, .rise = 1.0, .curve = QEasingCurve(QEasingCurve::OutCubic), .fadeFor = 250ms});
    if (bar) {
        m_barCount->setText(QString::number(count) + QStringLiteral(" món"));
        // On a screen narrower than 400 the text gives way to the count, the kitchen button and
        // the total.
        const bool wide = Responsive::screenWidth(this) >= 400;
        m_barText->setVisible(wide);
        m_barText->setText(cart.lines.size() == 1 ? cart.lines.first().name
                                                  : QString::number(cart.lines.size()) + QStringLiteral(" loại món"));
        m_barTotal->setText(fmtVnd(cart.total()));
        // Comes after the texts are set, because it shortens the bar's text to the width
        // available.
        placeCartBar();
        // The bar overlaps the widgets of the left side's layout and has to lie above them.
        m_cartBar->raise();
    }
}

// Leaves 12 pixels on either side: on a left side 400 wide the bar is 376 wide. The width is kept
// from going negative while the side is still very narrow.
void PosScreen::placeCartBar() {
    const int w = m_left->width() - 24;
    m_cartBar->setGeometry(12, m_left->height() - 58 - m_cartBar->height(), std::max(0, w), m_cartBar->height());
    // Shortens whatever text the label holds at the moment, so refreshCart has to write the full
    // text first each time.
    if (m_barText->isVisible())
        m_barText->setText(m_barText->fontMetrics().elidedText(m_barText->text(), Qt::ElideRight, std::max(10, m_barText->width())));
}

// Lists the categories in the order in which the products first mention them, after the chip for
// everything, and then restyles the chips for the current choice.
void PosScreen::refreshCategories() {
    QStringList names{kAll};
    for (const ProductModel &p : m_products)
        if (p.category && !p.category->isEmpty() && !names.mid(1).contains(*p.category)) names << *p.category;
    QStringList current;
    for (QPushButton *c : m_chips) current << c->text();
    // Chips are rebuilt only when the names differ. This also protects a click: its handler ends
    // up here through refreshProducts, and as choosing a category does not alter the names, the
    // chip that is still emitting is not deleted.
    if (current != names) {
        // Deleting the buttons takes them out of the layout; the loop below then clears what
        // remains, such as the stretch at the end.
        qDeleteAll(m_chips);
        m_chips.clear();
        while (QLayoutItem *item = m_categoryLayout->takeAt(0)) delete item;
        for (const QString &n : names) {
            auto *chip = new QPushButton(n, m_categoryRow);
            chip->setObjectName(QStringLiteral("posCategoryChip"));
            chip->setFixedHeight(36);
            // The name is captured by copy, since the list it comes from is local to this method.
            connect(chip, &QPushButton::clicked, this, [this, n] {
                m_selectedCategory = n;
                // Choosing a category also unfolds a search block that scrolling had hidden.
                m_searchHidden = false;
                easeSearchBlock(true);
                refreshProducts();
            });
            m_categoryLayout->addWidget(chip);
            m_chips << chip;
        }
        m_categoryLayout->addStretch();
    }
    // Runs for kept and for new chips alike, because the choice can change while the names stay
    // the same.
    for (QPushButton *c : m_chips) {
        const bool selected = c->text() == m_selectedCategory;
        // A change of the chosen category eases over 180 ms.
        fadeToStyleSheet(c, selected ? QStringLiteral("QPushButton{background:qlineargradient(x1:0,y1:0,x2:1,y2:0,stop:0 " THEME_PRIMARY ",stop:1 " THEME_COUNTER_BAND_END ");"
                                                   "color:white;font-weight:700;border-radius:18px;padding:0 14px;min-height:0;}")
                                  : QStringLiteral("QPushButton{background:white;color:" THEME_PRIMARY ";border:1px solid " THEME_COUNTER_DIVIDER ";border-radius:18px;padding:0 14px;min-height:0;}"),
                         kCategoryLookChange);
        c->setProperty("selected", selected);
    }
}

// Gives null when no chip carries the text.
QPushButton *PosScreen::categoryChip(const QString &text) const {
    for (QPushButton *c : m_chips)
        if (c->text() == text) return c;
    return nullptr;
}

QStringList PosScreen::categoryChips() const {
    QStringList out;
    for (QPushButton *c : m_chips) out << c->text();
    return out;
}

// Picks the page to show, filters the catalogue by search text and category, and hands the result
// to the grid. It runs again for each new product list, each edit of the search and each choice of
// category.
void PosScreen::refreshProducts() {
    // A failed reload that still carries the earlier list falls through and keeps the products on
    // screen.
    if (m_productsFailed && !m_productsLoaded) {
        m_area->setCurrentWidget(m_error);
        return;
    }
    if (!m_productsLoaded) {
        m_area->setCurrentWidget(m_loading);
        return;
    }
    m_area->setCurrentWidget(m_content);
    refreshCategories();
    // Matching ignores blanks around the query, while the messages below show it as typed.
    const QString trimmed = m_searchQuery.trimmed();
    QList<ProductModel> shown;
    const SearchQuery query(trimmed);
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        const ProductModel &p = m_products[i];
        const SearchKeys &keys = m_productKeys[size_t(i)];
        // A match in either name or SKU is enough; a product without an SKU can be found by its
        // name only.
        if (!query.matches(keys.name) && !(keys.sku && query.matches(*keys.sku))) continue;
        // A product without a category compares as an empty string and so appears only under the
        // chip for everything.
        if (m_selectedCategory != kAll && p.category.value_or(QString()) != m_selectedCategory) continue;
        shown << p;
    }
    auto *stack = static_cast<QStackedWidget *>(m_grid->parentWidget());
    // Group headers make sense only while several categories are on show; a single chosen category
    // is laid out flat.
    const bool grouped = m_selectedCategory == kAll || m_selectedCategory == QStringLiteral("Tat ca");
    if (shown.isEmpty()) {
        const bool searching = !m_searchQuery.isEmpty();
        const bool manager = hasManagerRights();
        m_emptyIcon->setText(searching ? QStringLiteral("🔎⃠") : QStringLiteral("📦"));
        m_emptyTitle->setText(searching ? QStringLiteral("Không tìm thấy \"") + m_searchQuery + QLatin1Char('"')
                                        : QStringLiteral("Chưa có sản phẩm nào"));
        // Only someone with manager rights is offered the way to add a product; others are told
        // whom to ask.
        m_emptySubtitle->setText(manager ? (searching ? QStringLiteral("Thêm sản phẩm mới với tên này?")
                                                      : QStringLiteral("Bấm nút bên dưới để thêm sản phẩm đầu tiên"))
                                         : QStringLiteral("Nhờ Chủ quán hoặc Quản lý thêm món vào thực đơn."));
        m_emptyAdd->setVisible(manager);
        m_emptyAdd->setText(searching ? QStringLiteral("+ Thêm \"") + m_searchQuery + QLatin1Char('"')
                                      : QStringLiteral("+ Thêm sản phẩm mới"));
        stack->setCurrentWidget(m_empty);
        // The grid is emptied although the other page covers it, so that it does not keep cards of
        // the previous result.
        m_grid->setProducts({}, grouped);
    } else {
        stack->setCurrentWidget(m_grid);
        m_grid->setProducts(shown, grouped);
    }
    refreshCart(m_container.read(cartProvider));
}

// Folds the search away on the way down and brings it back on the way up, in the narrow layout
// only.
void PosScreen::onScroll(int delta, int position) {
    if (m_tablet) return;
    // The two limits differ so that small movements do not flip the block. Moving down by 5 at
    // position 60 hides it, moving up by 3 changes nothing, moving up by 7 or reaching the top
    // shows it again.
    if (delta > 0 && position > 48 && !m_searchHidden) m_searchHidden = true;
    else if ((delta < -6 || position <= 0) && m_searchHidden) m_searchHidden = false;
    else return;
    // The flag records what scrolling asked for, but a focused search field keeps the block open
    // for now.
    easeSearchBlock(!m_searchHidden || m_search->hasFocus());
}

// Slides the block open or shut. A call during a running slide starts a new one from the height
// reached so far, so a change of direction does not jump.
void PosScreen::easeSearchBlock(bool shown) {
    const bool showing = m_searchBlock->isVisibleTo(m_searchBlock->parentWidget());
    const int to = shown ? m_searchBlock->sizeHint().height() : 0;
    // With the screen not on display there is nothing to animate, so the final state is set at
    // once.
    if (!isVisible()) {
        m_searchSlide->stop();
        m_searchBlock->setMaximumHeight(QWIDGETSIZE_MAX);
        m_searchBlock->setVisible(shown);
        return;
    }
    // While a slide is running the block counts as visible even when it is closing, so the visible
    // state alone does not show that there is nothing to do.
    if (showing == shown && !m_searchSlide->isRunning()) return;
    // The change of height takes 180 ms, from the height it has now.
    m_searchFrom = showing ? m_searchBlock->height() : 0;
    m_searchTo = to;
    // Read by the last step of the slide, which hides the block if this is false.
    m_searchShown = shown;
    // Limited before it is made visible, so an opening block does not flash at full height. A
    // closing one has to stay visible until the slide is over.
    m_searchBlock->setMaximumHeight(m_searchFrom);
    m_searchBlock->setVisible(true);
    m_searchSlide->animate(0.0, 1.0);
}

int PosScreen::searchBlockHeight() const {
    return m_searchBlock->isVisibleTo(m_searchBlock->parentWidget()) ? m_searchBlock->height() : 0;
}

// Gives the target in window coordinates, the same system addToCart uses for the start. If the
// button is not on display, a point near the top right corner stands in: 50 from the right edge
// and 40 down.
QPointF PosScreen::cartOffset() const {
    if (m_cartButton && m_cartButton->isVisible() && m_cartButton->width() > 0)
        return QPointF(m_cartButton->mapTo(window(), m_cartButton->rect().center()));
    return QPointF(window()->width() - 50, 40);
}

double PosScreen::cartBumpScale(std::chrono::milliseconds since) {
    // Up to 1.08 over 150 ms (ease-out), back to 1 over 100 ms.
    const double ms = double(since.count());
    // Times outside the bump give normal size, which also covers the animation's two ends.
    if (ms <= 0 || ms >= 250) return 1.0;
    // Halfway up, at 75 ms, the curve stands at 0.875 and the scale at 1.07. On the way back, at
    // 200 ms, it is 1.08 - 0.08 * 0.5 = 1.04.
    if (ms < 150) return 1.0 + 0.08 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(ms / 150.0);
    return 1.08 - 0.08 * ((ms - 150.0) / 100.0);
}

double PosScreen::cartButtonScale() const { return m_cartButton->growth(); }

// Starts from zero on each call, so dishes landing in quick succession restart the bump instead of
// adding up.
void PosScreen::bumpCart() {
    ++m_cartBump;
    m_bump->animate(0.0, 1.0);
    Haptics::lightImpact();
}

// Tests the checkout right first, then pause, then stock, and returns at the first refusal with
// the cart untouched. The reason shown is therefore that of the first test that failed.
void PosScreen::addToCart(const ProductModel &product, QPointF globalPosition) {
    if (m_checkoutRefused) {
        Haptics::heavyImpact();
        SnackBar::show(this, kNoCheckoutRightText, SnackBar::Kind::Error, 2s);
        return;
    }
    const PosProductState state = PosProductState::of(product);
    if (state.paused) {
        Haptics::heavyImpact();
        SnackBar::show(this, product.name + QStringLiteral(" đang tạm ngưng bán"), SnackBar::Kind::Error, 2s);
        return;
    }
    if (state.outOfStock) {
        Haptics::heavyImpact();
        SnackBar::show(this, QStringLiteral("⊘ ") + product.name + QStringLiteral(" đã hết hàng"), SnackBar::Kind::Error, 2s);
        return;
    }
    Haptics::selectionClick();
    QPointer<PosScreen> self(this);
    // The tap arrives in global coordinates; the flight is drawn in those of the window.
    const QPointF start = window()->mapFromGlobal(globalPosition);
    // The bump waits for the flight to end, by which time the screen may be gone.
    CartAnimationHelper::runFlyAnimation(this, start, cartOffset(), Palette::secondary, [self] {
        if (self) self->bumpCart();
    });
    // The cart changes at once and does not wait for the animation, so a fast series of taps is
    // counted in full.
    m_container.notifier(cartProvider).addProduct(product, Decimal(1));
}

// Taking the focus off the search lets an on-screen keyboard close before the sheet opens. This
// panel is created anew on each opening and, unlike the docked one, gets no kitchen callback.
void PosScreen::openCart() {
    m_search->clearFocus();
    auto *panel = new CartPanel(m_container, false, {});
    // In a window 800 high the panel is between 400 and 600 high.
    panel->setMinimumHeight(int(window()->height() * 0.5));
    panel->setMaximumHeight(int(window()->height() * 0.75));
    BottomSheetHost::open(this, panel);
}

void PosScreen::openRecentOrders() {
    m_search->clearFocus();
    Haptics::selectionClick();
    BottomSheetHost::open(this, new RecentOrdersSheet(m_container));
}

void PosScreen::openAddItems() { BottomSheetHost::open(this, new PosAddItemsSheet(m_container)); }

// Opens the sheet with the categories already in use on offer, next to the sheet's fixed ones.
void PosScreen::openQuickAddProduct(const QString &initialName) {
    m_search->clearFocus();
    const AsyncValue<QList<ProductModel>> &v = m_container.read(posProductsProvider);
    QStringList custom;
    if (const QList<ProductModel> *list = v.valueOrNull())
        for (const ProductModel &p : *list) {
            const QString c = p.category.value_or(QString()).trimmed();
            // Skips blank names, names the sheet has already and repeats, so each remaining
            // category is offered once. The comparison is made after trimming.
            if (c.isEmpty() || QuickAddProductSheet::kFixedCategories.contains(c) || custom.contains(c)) continue;
            custom << c;
        }
    ProviderContainer *c = &m_container;
    // The save callback needs the sheet, but the sheet exists only once the callback has been
    // passed in. The shared holder bridges this: it starts empty, is filled by the return value
    // and is read when the user saves. It holds a QPointer, so it does not keep the sheet alive.
    auto holder = std::make_shared<QPointer<QuickAddProductSheet>>();
    *holder = showQuickAddProductSheet(this, &appServices(m_container).preferences(), initialName, custom,
                                       [c, holder](QuickAddValues values) { return saveQuickAdd(c, *holder, values); });
}

// Offers the lines the kitchen does not have yet for confirmation. The cart is passed by value
// because the method can wait, and the caller's copy may be gone by then.
QCoro::Task<> PosScreen::openKitchenConfirm(CartState cart) {
    QPointer<PosScreen> self(this);
    const AwaitGuard guard(this);
    ProviderContainer *c = &m_container;
    // A second press during a running send is ignored.
    if (c->read(posKitchenSendingProvider)) co_return;
    // A send left in doubt is settled before anything new is offered.
    if (c->read(posKitchenDoubtProvider)) {
        c->set(posKitchenSendingProvider, true);
        const bool settled = co_await poskitchen::settleDoubtfulSend(c);
        // Reset before the guard is tested, so the flag does not stay set when the screen was
        // closed during the wait. The container is reached through its own pointer for this
        // reason.
        c->set(posKitchenSendingProvider, false);
        if (!guard) co_return;
        if (!settled) {
            poskitchen::SendOutcome o;
            o.status = poskitchen::SendOutcome::Status::StillInDoubt;
            SnackBar::show(this, o.message(), SnackBar::Kind::Error, 8s);
            co_return;
        }
        // The cart may have changed while the earlier send was being settled, so the copy passed
        // in is replaced.
        cart = c->read(cartProvider);
    }
    QList<CartLine> unsent;
    for (const CartLine &l : cart.lines)
        if (!cart.isLineSent(l.lineId)) unsent << l;
    // With everything already sent there is nothing to confirm, and no sheet opens.
    if (unsent.isEmpty()) co_return;
    CartState shown;
    shown.lines = unsent;
    // Sends exactly the lines the sheet displays: they are copied here, so dishes added to the
    // cart later are not sent unseen.
    auto *sheet = new KitchenConfirmSheet(shown, [self, unsent](std::optional<QString> general, QHash<QString, QString> notes) {
        return sendFromSheet(self, unsent, notes, general);
    });
    BottomSheetHost::Options o;
    // A touch beside the sheet must not throw away notes that are being typed.
    o.dismissOnBackdrop = false;
    BottomSheetHost::open(this, sheet, o);
}

// Runs one send and reports how it went. The sending flag in the container, shared with
// openKitchenConfirm, keeps two sends from overlapping.
QCoro::Task<> PosScreen::sendCartToKitchen(QList<CartLine> lines, QHash<QString, QString> lineNotes,
                                           std::optional<QString> generalNote) {
    ProviderContainer *c = &m_container;
    // Tested again although openKitchenConfirm has done so, because another send may have begun
    // while the sheet was open. No wait lies between this test and setting the flag, so two calls
    // cannot both pass on the same thread.
    if (lines.isEmpty() || c->read(posKitchenSendingProvider)) co_return;
    const AwaitGuard guard(this);
    c->set(posKitchenSendingProvider, true);
    // Stored instead of being left to escape from the try, so that the flag is reset first; it is
    // thrown on to the caller afterwards.
    std::exception_ptr failure;
    poskitchen::SendOutcome outcome;
    try {
        outcome = co_await poskitchen::sendCartToKitchen(c, lines, lineNotes, generalNote);
    } catch (...) {
        failure = std::current_exception();
    }
    c->set(posKitchenSendingProvider, false);
    if (failure) std::rethrow_exception(failure);
    // From here on the screen is used, so the method ends if it was destroyed during the send. The
    // flag has been reset by then.
    if (!guard) co_return;
    if (outcome.status == poskitchen::SendOutcome::Status::Sent) {
        SnackBar::Appearance a;
        a.background = Palette::secondary;
        SnackBar::show(this, QStringLiteral("🔥 ") + outcome.message(), a, 2s);
    } else if (outcome.status == poskitchen::SendOutcome::Status::NoStore) {
        SnackBar::show(this, outcome.message(), SnackBar::Kind::Error, 4s);
    } else {
        // The remaining outcomes stay on display for 8 seconds, twice as long as a missing store.
        SnackBar::show(this, outcome.message(), SnackBar::Kind::Error, 8s);
    }
}

// Takes one of two ways: a cart with kitchen tickets goes through their cancellation, any other
// through a simple question.
void PosScreen::confirmClearCart() {
    ProviderContainer *c = &m_container;
    if (!c->read(cartProvider).kitchenSessionIds.isEmpty()) {
        detach([](QPointer<PosScreen> self, ProviderContainer *c) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const bool ok = co_await cancelPosKitchenTickets(self, *c);
            if (!guard) co_return;
            // The cart is emptied only after the tickets were cancelled. If that fails or is
            // declined, the lines stay, so the kitchen is not left cooking for an empty cart.
            if (ok && self) c->notifier(cartProvider).clearCart();
        }(QPointer<PosScreen>(this), c),
               QStringLiteral("pos_screen"));
        return;
    }
    auto *dialog = new DialogPanel(QStringLiteral("Xóa giỏ hàng?"));
    dialog->setObjectName(QStringLiteral("clearCartDialog"));
    dialog->addParagraph(QStringLiteral("Tất cả món trong giỏ sẽ bị xóa."));
    QPushButton *keep = dialog->addAction(QStringLiteral("Huỷ"));
    QPushButton *clear = dialog->addAction(QStringLiteral("Xóa"));
    clear->setObjectName(QStringLiteral("clearCartConfirm"));
    clear->setStyleSheet(QStringLiteral("QPushButton{color:" THEME_ERROR_DARK ";font-weight:700;}"));
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, o);
    // Both handlers close the dialog through this pointer, which turns null if the host has
    // already gone. The host is also the context of the connections, so they end with it.
    QPointer<BottomSheetHost> h(host);
    connect(keep, &QPushButton::clicked, host, [h] {
        if (h) h->dismiss();
    });
    connect(clear, &QPushButton::clicked, host, [h, c] {
        c->notifier(cartProvider).clearCart();
        if (h) h->dismiss();
    });
}
