#pragma once

#include <QHash>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"
#include "modules/pos/models/cart_state.h"
#include "core/models/product_model.h"
#include "core/providers/container/provider_container.h"
#include "core/utils/string_utils.h"
#include "shared/widgets/press_shrink_button.h"

class CartPanel;
class ClockAnimation;
class PosKitchenSendBtn;
class PosProductGrid;
class ProviderView;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

// The counter's selling screen (tab 1): products on the left, the cart docked on the right from
// 600 px of width; below that the cart opens in a sheet from a floating cart bar.
class PosScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCartPanelWidth = 320;
    static constexpr std::chrono::milliseconds kCategoryLookChange{180};
    static inline const QString kAll = QStringLiteral("Tất cả");

    explicit PosScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~PosScreen() override;

    bool isTabletLayout() const { return m_tablet; }
    bool isTopBarCompact() const;
    PosProductGrid *productGrid() const { return m_grid; }
    CartPanel *dockedCart() const { return m_docked; }
    QLineEdit *searchField() const { return m_search; }
    // The on-screen keyboard's height, as the window reports it; 0 once it has closed.
    void setKeyboardInset(int bottomInset);
    QToolButton *searchClear() const { return m_searchClear; }
    QPushButton *categoryChip(const QString &text) const;
    QStringList categoryChips() const;
    QString selectedCategory() const { return m_selectedCategory; }
    QPushButton *cartButton() const { return m_cartButton; }
    QPushButton *clearCartButton() const { return m_clearCart; }
    QPushButton *quickAddButton() const { return m_quickAdd; }
    QPushButton *recentOrdersButton() const { return m_recent; }
    QPushButton *pendingSaleButton() const { return m_pending; }
    QLabel *clockLabel() const { return m_clock; }
    QFrame *cartBar() const { return m_cartBar; }
    QLabel *cartBarCount() const { return m_barCount; }
    QLabel *cartBarText() const { return m_barText; }
    QPushButton *cartBarTotal() const { return m_barTotal; }
    PosKitchenSendBtn *cartBarKitchen() const { return m_barKitchen; }
    QWidget *emptyView() const { return m_empty; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *productError() const { return m_error; }
    // The notice shown to a member without the payment right.
    QLabel *noCheckoutNotice() const { return m_noCheckout; }
    bool searchHidden() const { return m_searchHidden; }
    // The search block's height as laid out now (0 while hidden), and how long a change takes.
    int searchBlockHeight() const;
    static constexpr std::chrono::milliseconds kSearchSlide{180};
    int cartBump() const { return m_cartBump; }
    // The cart button's size now against its resting size, and the bump's course: 1 at its
    // start, 1.08 at 150 ms, 1 again from 250 ms.
    double cartButtonScale() const;
    static double cartBumpScale(std::chrono::milliseconds since);
    // The room round the cart button's pill for it to grow into.
    static constexpr QSize kCartBumpRoom{5, 2};
    // The centre of the cart button in window coordinates, or (window width − 50, 40).
    QPointF cartOffset() const;

    void addToCart(const ProductModel &product, QPointF globalPosition);
    void openCart();
    void openRecentOrders();
    void openQuickAddProduct(const QString &initialName = {});
    void openAddItems();
    QCoro::Task<> openKitchenConfirm(CartState cart);
    QCoro::Task<> sendCartToKitchen(QList<CartLine> lines, QHash<QString, QString> lineNotes,
                                    std::optional<QString> generalNote);
    void confirmClearCart();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildSearch();
    void applyLayout();
    void refreshProducts();
    void refreshCart(const CartState &cart);
    void refreshCategories();
    void refreshTopBar();
    void placeCartBar();
    void onScroll(int delta, int position);
    void easeSearchBlock(bool shown);
    bool hasManagerRights() const;
    void tickClock();
    void bumpCart();

    ProviderContainer &m_container;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::unique_ptr<ProviderView> m_productsView;
    std::unique_ptr<ProviderView> m_topView;
    std::unique_ptr<ProviderView> m_rightsView;
    // Known to lack the payment right: the sale would be refused, so no cart is started.
    bool m_checkoutRefused = false;
    QLabel *m_noCheckout;
    ProviderSubscription m_cartWatch;
    QString m_searchQuery;
    QString m_selectedCategory = kAll;
    bool m_searchHidden = false;
    int m_keyboardInset = 0;  // the on-screen keyboard's height at its last change
    int m_cartBump = 0;
    bool m_tablet = true;
    QList<ProductModel> m_products;
    // Each product's name and code folded once per list, for the keystrokes in between.
    struct SearchKeys {
        SearchKey name;
        std::optional<SearchKey> sku;
    };
    std::vector<SearchKeys> m_productKeys;
    bool m_productsLoaded = false;
    bool m_productsFailed = false;

    QWidget *m_left;
    QWidget *m_topBar;
    QLabel *m_title;
    QLabel *m_clock;
    ClockTimerPtr m_clockTimer;
    QPushButton *m_pending;
    QPushButton *m_qrChip;
    QPushButton *m_quickAdd;
    PressShrinkButton *m_cartButton;
    std::unique_ptr<ClockAnimation> m_bump;
    std::unique_ptr<ClockAnimation> m_searchSlide;  // the search block's change of height
    int m_searchFrom = 0;
    int m_searchTo = 0;
    bool m_searchShown = true;
    QPushButton *m_clearCart;
    QWidget *m_searchBlock;
    QLineEdit *m_search;
    QToolButton *m_searchClear;
    QPushButton *m_recent;
    QScrollArea *m_categoryScroll;
    QWidget *m_categoryRow;
    QHBoxLayout *m_categoryLayout;
    QList<QPushButton *> m_chips;
    QStackedWidget *m_area;
    QWidget *m_loading;
    QLabel *m_error;
    QWidget *m_content;
    PosProductGrid *m_grid;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyTitle;
    QLabel *m_emptySubtitle;
    QPushButton *m_emptyAdd;
    QWidget *m_strip;
    QFrame *m_divider;
    CartPanel *m_docked;
    QFrame *m_cartBar;
    QLabel *m_barCount;
    QLabel *m_barText;
    PosKitchenSendBtn *m_barKitchen;
    QPushButton *m_barTotal;
};
