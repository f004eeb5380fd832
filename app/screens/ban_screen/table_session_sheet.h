#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/providers/container/stream.h"
#include "core/repositories/ban_lookups.h"
#include "core/repositories/ban_models.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "shared/widgets/sheet_panel.h"

class ClockAnimation;
class ClockSpinner;
class NetworkImage;
class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Choosing the table a session moves to (or merges into). `onConfirm` is given the chosen
// table's id; a failure keeps the picker open with the failure text, nothing moved.
class TransferTableSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnConfirm = std::function<QCoro::Task<>(QString tableId)>;
    TransferTableSheet(ProviderContainer &container, QString fromTableId, QString fromTableName,
                        QMap<QString, BanSessionModel> activeSessions, bool isMerge, OnConfirm onConfirm,
                        QWidget *parent = nullptr);

    QPushButton *tile(const QString &tableName) const;
    QPushButton *confirmButton() const { return m_confirm; }
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    void choose(const QString &tableId, const QString &tableName);
    void confirm();
    // 75 % of the window, whatever its wrapped texts would take at a width.
    bool hasHeightForWidth() const override { return false; }

private:
    QCoro::Task<> load();
    QCoro::Task<> runConfirm();
    void setBusy(bool busy);
    void rebuild();

    ProviderContainer &m_container;
    QString m_fromId;
    QString m_fromName;
    QMap<QString, BanSessionModel> m_sessions;
    bool m_merge;
    OnConfirm m_onConfirm;
    QList<BanTableModel> m_tables;
    QList<BanZoneModel> m_zones;
    QString m_filter = QStringLiteral("Tất cả");
    std::optional<QPair<QString, QString>> m_chosen;
    bool m_loaded = false;
    bool m_busy = false;
    QWidget *m_body;
    QVBoxLayout *m_bodyColumn;
    QPushButton *m_confirm;
    QHash<QString, QPushButton *> m_tiles;
    QWidget *m_veil = nullptr;
};

// One open table: its combined lines with their kitchen state and notes, the total, and the
// actions on the table. Adding dishes, notes, transfer and merge work here.
//
// Hooks for the operations that land later. Each control below is drawn where it belongs and
// stays disabled while its hook is empty; assigning the hook (before the sheet is shown, or
// followed by refresh()) enables it:
//   onSendToKitchen(rows)          "Gửi bếp"      every row shown, cancelled rows included
//   onOpenCheckout(lines, total)   "Thanh toán"   the display lines and their total (> 0)
//   onUpdateItemQty(line, qty)     steppers       the display line and the new whole quantity
//   onRemoveItem(line)             bin, minus at 1
//   onCancelSession()              "Huỷ bàn"
// `groupRowIds()`, `pendingNoteIds()` and `noteText()` give a send what it needs to store
// notes not yet saved.
class TableSessionSheet : public SheetPanel {
    Q_OBJECT
public:
    TableSessionSheet(ProviderContainer &container, BanTableModel table, BanSessionModel session, BanZoneModel zone,
                       bool openAddItems, QWidget *parent = nullptr);
    ~TableSessionSheet() override;

    std::function<QCoro::Task<>(QList<BanSessionItemModel> rows)> onSendToKitchen;
    std::function<void(QList<BanSessionItemModel> lines, Decimal total)> onOpenCheckout;
    std::function<void(BanSessionItemModel line, int quantity)> onUpdateItemQty;
    std::function<void(BanSessionItemModel line)> onRemoveItem;
    std::function<void()> onCancelSession;
    void refresh() { rebuild(); }

    const BanTableModel &table() const { return m_table; }
    const BanSessionModel &session() const { return m_session; }
    const BanZoneModel &zone() const { return m_zone; }
    const ban_floor::DisplayLines &displayLines() const { return m_display; }
    const QSet<QString> &pendingNoteIds() const { return m_pendingNoteIds; }
    QString noteText(const QString &lineId) const;
    Decimal total() const { return ban_floor::linesTotal(m_display.lines); }
    // The session's own lines that a display line stands for, as last loaded.
    QList<BanSessionItemModel> rowsOf(const BanSessionItemModel &line) const;
    // The editors' texts of the lines whose note holds unsaved edits, by the id of each line
    // the edited row stands for; notesSaved() takes those lines off the unsaved set.
    QHash<QString, QString> editedNotes() const;
    void notesSaved(const QStringList &lineIds);
    // After a settlement: these lines stay on screen, whatever the line poll reads next.
    void setSettledItems(const QList<BanSessionItemModel> &lines);
    // While on, a dark layer takes every tap and the sheet cannot be closed.
    void setCancelling(bool on);
    bool isCancelling() const { return m_cancelling; }
    QWidget *cancelOverlay() const { return m_overlay; }

    // What a test reads and presses.
    QPushButton *actionButton(const QString &text) const;
    QLabel *totalLabel() const { return m_totalLabel; }
    QStringList lineTexts() const;
    QLineEdit *noteField(const QString &lineId) const { return m_noteFields.value(lineId); }
    QPushButton *quickNoteChip(const QString &lineId, const QString &text) const;
    bool showsEmptyState() const { return m_emptyShown; }

    QCoro::Task<> _addItems();
    QCoro::Task<> _transferTable() { return moveTable(false); }
    QCoro::Task<> _mergeTable() { return moveTable(true); }
    QCoro::Task<> _updateItemNote(BanSessionItemModel line, QString text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> moveTable(bool merge);
    void onRows(const QList<BanSessionItemModel> &rows);
    void rebuild();
    QWidget *lineCard(const BanSessionItemModel &line);

    ProviderContainer &m_container;
    BanTableModel m_table;
    BanSessionModel m_session;
    BanZoneModel m_zone;
    std::unique_ptr<ProviderView> m_view;
    std::optional<QList<BanSessionItemModel>> m_rows;
    bool m_loadFailed = false;
    ban_floor::DisplayLines m_display;
    // Answers of the line poll, changed or not: the sheet is rebuilt when the number of overdue
    // lines it shows has changed.
    StreamSubscription m_lineAnswers;
    int m_overdueCount = 0;
    QHash<QString, QString> m_noteTexts;
    QSet<QString> m_pendingNoteIds;
    QHash<QString, QStringList> m_presets;
    bool m_emptyShown = false;

    QVBoxLayout *m_list;
    QWidget *m_listBox;
    QLabel *m_totalLabel = nullptr;
    QHash<QString, QLineEdit *> m_noteFields;
    QHash<QString, QHash<QString, QPushButton *>> m_chips;
    QList<QPushButton *> m_actions;
    bool m_cancelling = false;
    bool m_settled = false;
    QWidget *m_overlay = nullptr;
};

// The dishes added to a session in one go: search, quantities, options, toppings and notes,
// confirmed together under one add key that changes only with the draft.
class AddItemsSheet : public SheetPanel {
    Q_OBJECT
public:
    AddItemsSheet(ProviderContainer &container, QString sessionId, QWidget *parent = nullptr);
    ~AddItemsSheet() override;

    struct DraftLine {
        QString productId;
        QString productName;
        Decimal basePrice;
        Decimal quantity = 1;
        QString note;
        QJsonArray modifiers;  // chosen options and toppings, each with its price
        Decimal unitPrice() const;
        bool operator==(const DraftLine &) const = default;
    };

    // Not available, or tracked stock (minimum above 0) at 0 or less. It never blocks an add.
    static bool isOutOfStock(const ProductModel &product);

    QLineEdit *searchField() const { return m_search; }
    QPushButton *confirmButton() const { return m_confirm; }
    // The control that adds one unit of a listed product: its round add button, or the plus of
    // its stepper once it is in the draft.
    QPushButton *productButton(const QString &name) const;
    // A listed product's tile, its name and price area, its price line and SKU chip (none
    // without a SKU, or compact with units in the draft), its picture and "TẠM HẾT" badge.
    QWidget *productTile(const QString &name) const { return m_tiles.value(name); }
    QPushButton *nameArea(const QString &name) const { return m_nameAreas.value(name); }
    QLabel *priceLine(const QString &name) const { return m_priceLines.value(name); }
    QLabel *skuChip(const QString &name) const { return m_skuChips.value(name); }
    NetworkImage *picture(const QString &name) const { return m_pictureWidgets.value(name); }
    QLabel *outOfStockBadge(const QString &name) const { return m_badges.value(name); }
    // Below 520 px of window width the tiles fold their controls into a narrow column.
    bool isCompact() const;
    // Raised once per finished fly animation; each raise pulses the confirm button.
    int pulseCount() const { return m_pulse; }
    double confirmScale() const { return m_confirmScale; }
    // Where a dish flies to: the confirm button's centre on screen.
    QPointF _getBottomBarOffset() const;
    QPushButton *categoryChip(const QString &label) const { return m_categoryChips.value(label); }
    QString selectedCategory() const { return m_category; }
    // "Tùy chọn" / "Thu gọn" of a product in the draft, and its open option panel.
    QPushButton *panelToggle(const QString &productName) const;
    class ProductOptionPanel *optionPanel(const QString &productName) const;
    QStringList listedNames() const;
    const QList<DraftLine> &draft() const { return m_draft; }
    QString requestKey() const { return m_key; }
    Decimal draftTotal() const;
    QLabel *totalLabel() const { return m_totalLabel; }
    QLabel *countBadge() const { return m_countBadge; }
    QPushButton *previewChip() const { return m_previewChip; }
    // The list area's loading or failure text, empty once the menu is there.
    QString menuText() const;
    // Units in the draft, over all its products.
    qint64 itemCount() const;
    // The draft as a list: quantities, options, toppings and notes, with a delete per product.
    void _showDraftCartPreview();

    // Adds a product with the options, toppings and note chosen in the option panel.
    void addToDraft(DraftLine line);
    void changeQuantity(int index, int by);
    void removeLine(int index);
    void confirm();
    // One more unit; the first unit of an out-of-stock product asks "Món tạm hết" first. With a
    // tap point (screen coordinates) the dish flies from there to the confirm button.
    QCoro::Task<> _addItemWithCheck(ProductModel product, std::optional<QPointF> tapAt = std::nullopt);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runConfirm();
    void draftChanged();
    void rebuildProducts();
    QWidget *productTileFor(const ProductModel &p, const QJsonArray &optionRows, bool compact);
    void togglePanel(const QString &productId);
    void showPicture(NetworkImage *image, const QString &url);
    void watchToppings(const QString &productId);
    void updateBar();
    void pulseConfirm();
    // After the server refused the draft's prices: the menu, options and toppings are asked
    // again, and the draft takes their prices as they arrive.
    void reloadPrices();
    void applyFreshPrices();

    ProviderContainer &m_container;
    QString m_sessionId;
    std::unique_ptr<ProviderView> m_view;
    QList<DraftLine> m_draft;
    // What "−" on a last unit leaves behind (note and toppings), by product id.
    QHash<QString, DraftLine> m_kept;
    QString m_key;
    bool m_busy = false;
    bool m_repriceDue = false;
    QList<ProductModel> m_products;
    QString m_category = QStringLiteral("Tất cả");
    QSet<QString> m_expanded;  // product ids whose option panel is open
    bool m_asking = false;     // the out-of-stock question is up
    QLineEdit *m_search;
    QWidget *m_chipRow;
    QHash<QString, QPushButton *> m_categoryChips;
    QHash<QString, QPushButton *> m_panelToggles;
    QHash<QString, class ProductOptionPanel *> m_panels;
    QVBoxLayout *m_productList;
    enum class MenuState { Loading, Loaded, Failed };
    MenuState m_menu = MenuState::Loading;
    bool m_drawnOnce = false;
    std::optional<StoreModifierMap> m_drawnOptions;
    QLabel *m_menuText;
    ClockSpinner *m_menuSpinner;
    QWidget *m_bar;
    QWidget *m_summary;
    QLabel *m_countBadge;
    QPushButton *m_previewChip;
    QLabel *m_totalLabel;
    QPushButton *m_confirm;
    QHash<QString, QPushButton *> m_productButtons;
    QHash<QString, QWidget *> m_tiles;
    QHash<QString, QPushButton *> m_nameAreas;
    QHash<QString, QLabel *> m_priceLines, m_skuChips, m_badges;
    QHash<QString, NetworkImage *> m_pictureWidgets;
    // Pictures by address as fetched (empty bytes: none came), so a redraw fetches nothing.
    QHash<QString, QByteArray> m_pictureBytes;
    QSet<QString> m_fetching;
    std::optional<bool> m_drawnCompact;
    QPointF m_lastRelease;  // where the last add or plus tap was let go, on screen
    int m_pulse = 0;
    double m_confirmScale = 1.0;
    QRect m_confirmRest;
    std::unique_ptr<ClockAnimation> m_pulseAnimation;
    // One listener per draft product's topping lookup, so its answer redraws the draft.
    std::map<QString, std::unique_ptr<class ProviderSubscription>> m_toppingWatches;
};

// Under a draft line: the product's toppings with their portions, its options by group, the
// quick notes and the free note. It keeps nothing: each control hands the changed line back.
class ProductOptionPanel : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(AddItemsSheet::DraftLine)>;
    // `toppings`: none while the lookup loads or after it failed (the section is left out).
    ProductOptionPanel(AddItemsSheet::DraftLine line, QJsonArray optionRows, std::optional<QList<QJsonObject>> toppings,
                        OnChange onChange, QWidget *parent = nullptr);

    // The line with the option of `optionId` switched, the options kept in the rows' order.
    static AddItemsSheet::DraftLine toggledOption(AddItemsSheet::DraftLine line, const QJsonArray &optionRows, const QString &optionId);
    // The line with one topping portion more (`by` 1) or less (`by` -1); the last portion leaves.
    static AddItemsSheet::DraftLine changedTopping(AddItemsSheet::DraftLine line, const QJsonObject &topping, int by);
    static int toppingPortions(const AddItemsSheet::DraftLine &line, const QString &toppingId);
    // The line's modifiers as its row's text, none when there are none.
    static std::optional<QString> modifiersText(const QJsonArray &modifiers);

    QPushButton *optionChip(const QString &name) const { return m_options.value(name); }
    QPushButton *toppingPlus(const QString &name) const { return m_plus.value(name); }
    QPushButton *toppingMinus(const QString &name) const { return m_minus.value(name); }
    QPushButton *quickNoteChip(const QString &text) const { return m_quick.value(text); }
    QPushButton *noteChip() const { return m_noteChip; }
    QStringList groupHeadings() const { return m_groups; }
    QString noteText() const;
    // The note dialog: "Lưu" stores the trimmed text, "Huỷ" keeps the note.
    QCoro::Task<> openNoteDialog();

private:
    AddItemsSheet::DraftLine m_line;
    OnChange m_onChange;
    QHash<QString, QPushButton *> m_options, m_plus, m_minus, m_quick;
    QPushButton *m_noteChip;
    QLabel *m_note = nullptr;
    QStringList m_groups;
};
