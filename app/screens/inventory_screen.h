#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/services/http_client.h"
#include "core/services/session_data.h"
#include "shared/widgets/clock_animation.h"

class ProviderContainer;
class Ref;
class ProviderView;
class QLabel;
class QLineEdit;
class QListView;
class TileTween;
class QMenu;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolButton;
class QFrame;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class FeatureToggleCard;

// Product pictures of the stock list, loaded once per address as rows ask for them; an address
// that gives no picture is not asked again.
class StockPictures : public QObject {
    Q_OBJECT
public:
    explicit StockPictures(HttpClientPtr http, QObject *parent = nullptr) : QObject(parent), m_http(std::move(http)) {}
    // The picture when loaded; otherwise starts loading it (once) and answers none.
    std::optional<QPixmap> picture(const QString &url);
    // Only https, or plain http to this machine; anything else is never fetched.
    static bool allowedUrl(const QUrl &url);
    static constexpr qsizetype kMaxPictureBytes = 5 * 1024 * 1024;

Q_SIGNALS:
    void loaded(const QString &url);

private:
    HttpClientPtr m_http;
    QHash<QString, QPixmap> m_done;
    QSet<QString> m_asked;
};

// The rows of the stock list, built only as they scroll into view.
class StockTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Select, Picture, Name, Category, Stock, Price, Status, Menu, ColumnCount };
    static constexpr int kItemRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;
    void setItems(QList<StockItem> items, QSet<QString> recipeIds);
    // The rows' check boxes (shown only with bulk rights) and which rows are ticked.
    void setSelection(QSet<QString> selected, bool showCheckbox, bool allSelected);
    void setPictures(StockPictures *pictures);
    bool isSelected(const StockItem &item) const { return m_selected.contains(item.id); }
    bool showsCheckbox() const { return m_showCheckbox; }
    // The picture of a row: its own when loaded, else its category's icon of `size` px.
    QPixmap pictureOf(const StockItem &item, int size = 32) const;
    const StockItem &itemAt(int row) const { return m_items.at(row); }
    bool isRecipeTracked(const StockItem &item) const { return m_recipeIds.contains(item.id); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_items.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The stock cell's two lines: "Theo công thức" or the label, then "min <n>".
    QString stockText(const StockItem &item) const;

private:
    QList<StockItem> m_items;
    QSet<QString> m_recipeIds;
    QSet<QString> m_selected;
    bool m_showCheckbox = false;
    bool m_allSelected = false;
    QPointer<StockPictures> m_pictures;
};

// The icon of a product without a picture, by its category.
QPixmap categoryIcon(const std::optional<QString> &category, int size);
// The glyph and colour categoryIcon draws, by exact category text.
QPair<QString, QColor> categoryIconStyle(const std::optional<QString> &category);
// "Chung" for no category; an empty category stays an empty pill.
QString categoryChipText(const std::optional<QString> &category);
QString sellingBadgeText(bool selling);

// One tab's list: category chips, the table (660 px and wider) or cards, the count footer and
// the empty state. It owns nothing but its scroll position; the host passes everything in.
class StockList : public QWidget {
    Q_OBJECT
public:
    explicit StockList(QWidget *parent = nullptr);
    ~StockList() override;

    struct Input {
        QList<StockItem> source;
        bool loading = false;
        bool failed = false;
        QSet<QString> recipeIds;
        QString query;
        QString category;
        bool showCategoryChips = true;
        QString emptyText;
        bool withToppings = true;
        bool withOptions = true;
        bool canDelete = false;
        bool canAdjust = false;
        bool canManageBulk = false;
        bool selectionMode = false;
        QSet<QString> selectedIds;
        bool showFeatureCard = false;
    };
    void setInput(Input input);
    // The card shown above the list while the input asks for it; the host keeps it.
    void setFeatureCard(QWidget *card);

    // Tapping a row or card toggles it instead of opening the product.
    bool selecting() const { return m_input.selectionMode || !m_input.selectedIds.isEmpty(); }
    bool allSelected() const;
    QStringList filteredIds() const;
    QWidget *selectionBar() const { return m_selectionBar; }
    QPushButton *selectAllCardsButton() const { return m_selectAllCards; }
    // What a tap on the table's header box does.
    void tapHeaderBox();
    // A long press on the card of shown row `row`.
    void longPressCard(int row);

    QTableView *table() const { return m_table; }
    QListView *cards() const { return m_cards; }
    QWidget *chipStrip() const { return m_chipStrip; }
    QLabel *footer() const { return m_footer; }
    // Shown while the list is more than 180 px down: the footer's link (table) and the button
    // floating over the cards; both scroll back to the top.
    QPushButton *topLink() const { return m_topLink; }
    QPushButton *topButton() const { return m_topButton; }
    void scrollToTop();
    QLabel *emptyLabel() const { return m_empty; }
    StockTableModel *model() const { return m_model; }
    // The menu of the row `row` of the shown items, opened as a tap on its "more" control does.
    QMenu *openMenu(int row);
    // The entries of a product's action menu, in order.
    struct MenuEntry {
        QString value;
        QString glyph;
        QString label;
        QColor color;
    };
    static QList<MenuEntry> menuEntries(const StockItem &item, bool withToppings, bool withOptions, bool canDelete,
                                        bool canAdjust);
    QStringList chipNames() const { return m_chipNames; }

Q_SIGNALS:
    void categorySelected(const QString &category);
    void action(const QString &value, const StockItem &item);
    void toggleSelect(const QString &id);
    void selectAll(const QStringList &ids);
    void clearSelection();
    void batchAvailability(bool on);
    void batchCategory(const QStringList &chips);
    void batchDelete();
    // Vertical scroll: the new offset and the change from the last one.
    void scrolled(int offset, int delta);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void showBody();
    void refreshTopControls();
    void sizeColumns();
    void buildSelectionBar();
    void refreshSelectionBar();
    void tapRow(int row);

    Input m_input;
    QList<StockItem> m_filtered;
    QStringList m_chipNames;
    StockTableModel *m_model = nullptr;
    QWidget *m_chipStrip = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QStackedWidget *m_body = nullptr;
    QTableView *m_table = nullptr;
    QListView *m_cards = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_footerRow = nullptr;
    QLabel *m_footer = nullptr;
    QPushButton *m_topLink = nullptr;
    QPushButton *m_topButton = nullptr;
    std::unique_ptr<TileTween> m_toTop;
    bool m_awayFromTop = false;
    QVBoxLayout *m_featureSlot = nullptr;
    QWidget *m_featureCard = nullptr;
    QWidget *m_selectionBar = nullptr;
    QPushButton *m_selectionCount = nullptr;
    QPushButton *m_batchDelete = nullptr;
    QPushButton *m_selectAllCards = nullptr;
    StockPictures *m_pictures = nullptr;
    bool m_cardsSelecting = false;
    int m_lastOffset = 0;
};

// The "Kho hàng" screen: the store's stock figures, tabs of stock lists, search, each row's
// actions and the quick receipt.
class InventoryScreen : public QWidget {
    Q_OBJECT
public:
    explicit InventoryScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~InventoryScreen() override;

    QTabBar *tabBar() const { return m_tabs; }
    QLineEdit *searchField() const { return m_search; }
    StockList *stockList() const { return m_list; }
    QWidget *header() const { return m_header; }
    QWidget *voucherPage() const { return m_voucherPage; }
    QToolButton *voucherModeButton() const { return m_modeButton; }
    QToolButton *collapseButton() const { return m_collapseButton; }
    QToolButton *expandChip() const { return m_expandChip; }
    QToolButton *selectModeButton() const { return m_selectButton; }
    QToolButton *recentMovementsButton() const { return m_recentButton; }
    QToolButton *quickNotesButton() const { return m_notesButton; }
    QWidget *miniHeader() const { return m_miniHeader; }
    FeatureToggleCard *featureCard() const { return m_featureCard; }
    bool selectMode() const { return m_selectMode; }
    QStringList selectedIds() const { return m_selectedIds; }
    // The header's size, 1 expanded and 0 collapsed; moving while its animation runs.
    double headerFactor() const { return m_headerAnim.value(); }
    bool headerAnimating() const { return m_headerAnim.isRunning(); }
    QList<QLabel *> statTiles() const { return m_statValues; }
    QList<QLabel *> statIcons() const { return m_statIcons; }
    bool headerCollapsed() const { return m_headerCollapsed; }
    bool voucherMode() const { return m_voucherMode; }
    QString currentTabName() const;

    // The rights of the signed-in user as the last build saw them.
    bool canManageBulk() const;
    bool canDeleteItems() const;

    void collapseHeader();
    void expandHeader();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    void rebuildTabs();
    void paintTabTexts();
    void refreshList();
    void refreshStats();
    void onScrolled(int offset, int delta);
    QCoro::Task<> togglePhieuNhap(bool value);
    // Opens the purchase voucher form.
    void openPhieuNhap();
    void onAction(const QString &value, const StockItem &item);
    QCoro::Task<> openReceiveSheet(StockItem item);
    void openEditProduct(const StockItem &item);
    void applyHeaderFactor();
    void refreshExpandChip();
    void refreshSelectButton();
    void setSelectMode(bool on);
    void toggleSelect(const QString &id);
    void selectAll(const QStringList &ids);
    void clearSelect();
    // The current store: the session's, else the one chosen at sign-in; empty when neither is known.
    QString knownStoreId() const;
    QCoro::Task<QString> getStoreId();
    QCoro::Task<> openBatchCategoryDialog(QStringList names);
    QCoro::Task<> batchUpdateAvailability(bool on);
    QCoro::Task<> confirmBatchDelete();
    QCoro::Task<> confirmSingleDelete(StockItem item);
    QCoro::Task<> deleteFromEditSheet(StockItem item, QPointer<QWidget> sheet);
    QCoro::Task<> openQuickNotes();

    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    QWidget *m_header = nullptr;
    QWidget *m_statsRow = nullptr;
    QList<QLabel *> m_statValues;
    QList<QWidget *> m_statTiles;
    QList<QLabel *> m_statIcons;
    QWidget *m_statsLoading = nullptr;
    QTabBar *m_tabs = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_modeButton = nullptr;
    QToolButton *m_collapseButton = nullptr;
    QToolButton *m_expandChip = nullptr;
    QToolButton *m_selectButton = nullptr;
    QToolButton *m_recentButton = nullptr;
    QToolButton *m_notesButton = nullptr;
    QWidget *m_miniHeader = nullptr;
    QWidget *m_searchBar = nullptr;
    FeatureToggleCard *m_featureCard = nullptr;
    ClockAnimation m_headerAnim;
    QStackedWidget *m_pages = nullptr;
    StockList *m_list = nullptr;
    QWidget *m_voucherPage = nullptr;

    bool m_voucherMode = false;
    bool m_headerCollapsed = false;
    bool m_featureCardHidden = false;
    bool m_selectMode = false;
    QStringList m_selectedIds;  // in the order chosen
    QString m_category = QStringLiteral("Tất cả");
    int m_tabIndex = 0;

    // Of the last build.
    std::optional<QList<StockItem>> m_all;
    bool m_allFailed = false;
    QSet<QString> m_recipeIds;
    std::optional<KhoStats> m_stats;
    bool m_statsFailed = false;
    int m_lowCount = 0;
    int m_outCount = 0;
    std::optional<SessionData> m_session;
    std::optional<QSet<QString>> m_permissions;
};
