#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/loyalty/repository/loyalty_models.h"

class ClockAnimation;
class QScrollArea;

class DiscountManagementScreen;
class LoyaltyRepository;
class ProviderContainer;
class ProviderView;
class QFrame;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// One customer of the list: tier, place badge, points and spending; a tap opens the detail.
class LoyaltyCustomerCard : public QPushButton {
    Q_OBJECT
public:
    LoyaltyCustomerCard(LoyaltyCustomerModel customer, QWidget *parent = nullptr);
    const LoyaltyCustomerModel &customer() const { return m_customer; }
    // 1-based place in the list as shown; 1 to 3 carry a badge.
    void setPlace(int place);
    QLabel *badge() const { return m_badge; }
    QLabel *avatar() const { return m_avatar; }
    QLabel *tierChip() const { return m_tier; }

private:
    LoyaltyCustomerModel m_customer;
    QLabel *m_avatar;
    QLabel *m_badge;
    QLabel *m_tier;
};

// The customers-and-loyalty module: the store's figures, five tabs (customers, wallets, rewards,
// top-up packages, vouchers), the customer search, one floating add button that follows the tab,
// and, wider than 700 px, a summary panel. It checks no right of its own: the back end holds
// every write to the token's store and to managers and the loyalty module.
class LoyaltyScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoyaltyScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~LoyaltyScreen() override;

    static constexpr int kPanelFrom = 701;
    static constexpr int kPanelWidth = 280;

    QTabBar *tabBar() const { return m_tabs; }
    int tabIndex() const { return m_tabIndex; }
    void selectTab(int index);
    QLineEdit *searchField() const { return m_search; }
    // The row holding the search field, which grows in on the customers tab and shrinks away elsewhere.
    QWidget *searchBox() const { return m_searchBox; }
    // The search row's size change or the add buttons' cross-fade is running.
    bool isAnimating() const;
    QPushButton *giftButton() const { return m_gift; }
    // The floating button of the tab shown, or nullptr on the voucher tab.
    QPushButton *addButton() const;
    QWidget *statsSpinner() const { return m_statsSpinner; }
    QList<QLabel *> statValues() const { return m_statValues; }
    QFrame *rightPanel() const { return m_panel; }
    QList<QLabel *> panelValues() const { return m_panelValues; }
    // The cards built so far: those of the first matches, more as the list is scrolled down.
    QList<LoyaltyCustomerCard *> customerCards() const { return m_customerCards; }
    // Cards built at a time.
    static constexpr int kCardsAtOnce = 20;
    // The cards shown now, in order.
    QList<LoyaltyCustomerCard *> shownCustomerCards() const;
    QLabel *customerMessage() const { return m_customerMessage; }
    QPushButton *topUpButton() const { return m_topUpAny; }
    QLabel *walletTotals() const { return m_walletTotals; }
    QList<QPushButton *> walletRowButtons() const { return m_walletButtons; }
    QStringList walletNames() const { return m_walletNames; }
    QStringList rewardTexts() const { return m_rewardTexts; }
    QStringList packageTexts() const { return m_packageTexts; }
    QList<QPushButton *> packageEditButtons() const { return m_packageEdits; }
    QList<QPushButton *> packageDeleteButtons() const { return m_packageDeletes; }
    QPushButton *loadDefaultsButton() const { return m_loadDefaults; }
    DiscountManagementScreen *voucherScreen() const { return m_vouchers; }
    QWidget *page(int index) const;

    void openAddCustomer();
    void openAddReward();
    void openCustomerDetail(const LoyaltyCustomerModel &customer);
    void pickCustomerForTopUp();
    QCoro::Task<> openTopUp(LoyaltyCustomerModel customer);
    void openEditPackage(std::optional<TopupPackageModel> package);
    void confirmDeletePackage(const TopupPackageModel &package);
    QCoro::Task<> seedDefaultPackages();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QFrame *buildPanel();
    QWidget *scrollPage(QVBoxLayout *&rows);
    void applyStats(const std::optional<LoyaltyStats> &stats, bool loading);
    void showCustomers(const QList<LoyaltyCustomerModel> &customers);
    void applySearch();
    void buildCustomerCards(bool entering);
    void appendCustomerCards(bool entering);
    void showWallets(const QList<LoyaltyCustomerModel> &customers);
    void showRewards(const QList<LoyaltyRewardModel> &rewards);
    void showPackages(const QList<TopupPackageModel> &packages);
    void showListMessage(QVBoxLayout *rows, const QString &text);
    void clearRows(QVBoxLayout *rows);
    void placeAddButton();
    void followTab(int previous);
    void stepSearchSize();
    void stepFabFade();
    void openEditCustomer(const LoyaltyCustomerModel &customer);
    void confirmDeleteCustomer(const LoyaltyCustomerModel &customer, QWidget *editSheet);

    ProviderContainer &m_container;
    std::shared_ptr<LoyaltyRepository> m_repository;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<ProviderView> m_statsView, m_customersView, m_rewardsView, m_packagesView;
    int m_tabIndex = 0;
    LoyaltyStats m_lastStats;
    // What the lists show now: a read that brings the same rows leaves them (and a finger on them) alone.
    std::optional<QList<LoyaltyCustomerModel>> m_customers;
    std::optional<QList<LoyaltyRewardModel>> m_rewards;
    std::optional<QList<TopupPackageModel>> m_packages;

    QTabBar *m_tabs;
    QLineEdit *m_search;
    QWidget *m_searchBox;
    std::unique_ptr<ClockAnimation> m_searchSize;  // 0 gone .. 1 full height
    std::unique_ptr<ClockAnimation> m_fabFade;     // 0 the old tab's button .. 1 the new one's
    QPushButton *m_fabLeaving = nullptr;
    QPushButton *m_gift;
    QWidget *m_statsSpinner;
    QWidget *m_statsRow;
    QList<QLabel *> m_statValues;
    QFrame *m_panel;
    QList<QLabel *> m_panelValues;
    QStackedWidget *m_stack;
    QVBoxLayout *m_customerRows;
    QLabel *m_customerMessage;
    QList<LoyaltyCustomerCard *> m_customerCards;
    QStringList m_customerNames;   // lower case, in the list's order
    QList<int> m_customerMatches;  // the indexes the search keeps
    QScrollArea *m_customerScroll = nullptr;
    QVBoxLayout *m_walletRows;
    QFrame *m_walletTotalsCard = nullptr;
    QLabel *m_walletTotals;
    QPushButton *m_topUpAny;
    QList<QPushButton *> m_walletButtons;
    QStringList m_walletNames;
    QVBoxLayout *m_rewardRows;
    QStringList m_rewardTexts;
    QVBoxLayout *m_packageRows;
    QStringList m_packageTexts;
    QList<QPushButton *> m_packageEdits;
    QList<QPushButton *> m_packageDeletes;
    QPushButton *m_loadDefaults = nullptr;
    DiscountManagementScreen *m_vouchers;
    QPushButton *m_fabCustomer;
    QPushButton *m_fabReward;
    QPushButton *m_fabPackage;
};
