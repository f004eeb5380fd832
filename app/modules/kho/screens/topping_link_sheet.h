/*
 * Declares a sheet that holds one product, the store's toppings and the set of ids linked to it,
 * with coroutines to load them and to toggle a link.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QSet>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/repositories/topping_links.h"
#include "shared/widgets/sheet_panel.h"

class ClockSpinner;
class Preferences;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class SupabaseClient;

// Every topping of the store for one product that is not a topping: a tap links or unlinks
// one at once on the back end.
class ToppingLinkSheet : public SheetPanel {
    Q_OBJECT
public:
    // The client and preferences are kept as references and must outlive the sheet; the product is
    // the sheet's own copy.
    ToppingLinkSheet(SupabaseClient &client, Preferences &preferences, StockItem product,
                     QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QList<ToppingRow> toppings() const { return m_toppings; }
    QSet<QString> linkedIds() const { return m_linked; }
    QString badgeText() const;
    // Null when no row has this id.
    QAbstractButton *rowOf(const QString &toppingId) const { return m_rows.value(toppingId); }
    QString emptyText() const;

    QCoro::Task<> loadData();
    QCoro::Task<> toggleLink(QString toppingId);

private:
    void rebuild();

    SupabaseClient &m_client;
    Preferences &m_preferences;
    StockItem m_product;
    // Starts true so that the first layout shows the spinner, not the empty state.
    bool m_loading = true;
    QList<ToppingRow> m_toppings;
    QSet<QString> m_linked;

    QLabel *m_badge;
    ClockSpinner *m_spinner;
    QWidget *m_empty;
    QLabel *m_emptyHint;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    // Topping id to its current button, refilled by each rebuild().
    QHash<QString, QAbstractButton *> m_rows;
};

ToppingLinkSheet *showToppingLinkSheet(QWidget *context, SupabaseClient &client, Preferences &preferences,
                                       StockItem product);
