#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QWidget>
#include <memory>

#include "core/models/stock_item.h"
#include "core/providers/container/async_value.h"
#include "shared/widgets/entry_motion.h"

class ProviderContainer;
class ProviderView;
class QLineEdit;
class QVBoxLayout;
class Ref;

// How a card of the ingredient list shows one product's stock.
struct IngredientStockState {
    QString text;
    QColor color;
    bool warns = false;  // tracked and at or below its minimum: the card gets a border of the colour
};
IngredientStockState ingredientStockState(const StockItem &item);

// One ingredient or semi-finished product: its kind, stock and stock state. Takes no taps.
class IngredientCard : public QFrame {
    Q_OBJECT
public:
    explicit IngredientCard(const StockItem &item, QWidget *parent = nullptr);
    QString pillText() const;
    QColor borderColor() const { return m_border; }

private:
    QColor m_border;
};

// The store's ingredients and semi-finished goods with their stock, searchable; read only.
class IngredientListScreen : public QWidget {
    Q_OBJECT
public:
    explicit IngredientListScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~IngredientListScreen() override;

    QLineEdit *searchField() const { return m_search; }
    // The cards shown, top to bottom.
    QList<IngredientCard *> cards() const;
    // Text of the error line, empty while loading or when the cards show.
    QString statusText() const;
    // The products a query lists, in the order given.
    static QList<StockItem> listed(const QList<StockItem> &items, const QString &query);

private:
    void build(Ref &ref);
    void fill();

    ProviderContainer &m_container;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_status = nullptr;
    EntryLedger m_entries;  // by product id
    AsyncValue<QList<StockItem>> m_items = AsyncValue<QList<StockItem>>::loading();
    std::unique_ptr<ProviderView> m_view;
};
