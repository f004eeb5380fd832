#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/repositories/ban_models.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// Choosing the table a session moves to (or merges into). `onConfirm` is given the chosen
// table's id; a failure keeps the picker open with the failure text, nothing moved.
class _TransferTableSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnConfirm = std::function<QCoro::Task<>(QString tableId)>;
    _TransferTableSheet(ProviderContainer &container, QString fromTableId, QString fromTableName,
                        QMap<QString, BanSessionModel> activeSessions, bool isMerge, OnConfirm onConfirm,
                        QWidget *parent = nullptr);

    QPushButton *tile(const QString &tableName) const;
    QPushButton *confirmButton() const { return m_confirm; }
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    void choose(const QString &tableId, const QString &tableName);
    void confirm();

private:
    QCoro::Task<> load();
    QCoro::Task<> runConfirm();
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
class _TableSessionSheet : public SheetPanel {
    Q_OBJECT
public:
    _TableSessionSheet(ProviderContainer &container, BanTableModel table, BanSessionModel session, BanZoneModel zone,
                       bool openAddItems, QWidget *parent = nullptr);
    ~_TableSessionSheet() override;

    std::function<void(QList<BanSessionItemModel> rows)> onSendToKitchen;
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
    QWidget *m_overlay = nullptr;
};

// The dishes added to a session in one go: search, quantities, options, toppings and notes,
// confirmed together under one add key that changes only with the draft.
class _AddItemsSheet : public SheetPanel {
    Q_OBJECT
public:
    _AddItemsSheet(ProviderContainer &container, QString sessionId, QWidget *parent = nullptr);
    ~_AddItemsSheet() override;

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

    QLineEdit *searchField() const { return m_search; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *productButton(const QString &name) const;
    QStringList listedNames() const;
    const QList<DraftLine> &draft() const { return m_draft; }
    QString requestKey() const { return m_key; }
    Decimal draftTotal() const;
    QLabel *totalLabel() const { return m_totalLabel; }

    // Adds a product with the options, toppings and note chosen in the option panel.
    void addToDraft(DraftLine line);
    void changeQuantity(int index, int by);
    void removeLine(int index);
    void confirm();

private:
    QCoro::Task<> runConfirm();
    void draftChanged();
    void rebuildProducts();
    void rebuildDraft();

    ProviderContainer &m_container;
    QString m_sessionId;
    std::unique_ptr<ProviderView> m_view;
    QList<DraftLine> m_draft;
    QString m_key;
    bool m_busy = false;
    QList<ProductModel> m_products;
    QLineEdit *m_search;
    QVBoxLayout *m_productList;
    QVBoxLayout *m_draftList;
    QLabel *m_totalLabel;
    QPushButton *m_confirm;
    QHash<QString, QPushButton *> m_productButtons;
    // One listener per draft product's topping lookup, so its answer redraws the draft.
    std::map<QString, std::unique_ptr<class ProviderSubscription>> m_toppingWatches;
};
