#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/providers/container/async_value.h"
#include "core/utils/decimal.h"

class ChoiceChip;
class PrimaryButton;
class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Ref;

// Waste recording: one product, a reason, a quantity in its stock unit or sub-unit and an
// optional note, taken out of stock by the server; the store's latest waste underneath. The
// movement id stays while what is sent stays, so a resend after a lost answer records once.
class StockWasteScreen : public QWidget {
    Q_OBJECT
public:
    explicit StockWasteScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~StockWasteScreen() override;

    // Codes and chip labels, in chip order.
    static const QList<QPair<QString, QString>> &reasons();

    QPushButton *productField() const { return m_productField; }
    ChoiceChip *reasonChip(const QString &code) const { return m_reasonChips.value(code); }
    QLineEdit *quantityField() const { return m_quantity; }
    QLabel *quantitySuffix() const { return m_suffix; }
    QPushButton *stockUnitButton() const { return m_stockUnit; }
    QPushButton *subUnitButton() const { return m_subUnit; }
    QLabel *conversionLine() const { return m_conversion; }
    QLineEdit *noteField() const { return m_note; }
    PrimaryButton *submitButton() const { return m_submit; }
    QString reason() const { return m_reason; }
    const std::optional<StockItem> &selected() const { return m_selected; }
    bool subUnitChosen() const { return m_subUnitChosen; }
    // The rows of the recent list: title, subtitle and change.
    QList<QStringList> recentRows() const;
    bool recentLoaded() const { return m_recentLoaded; }
    QString recentEmptyText() const;

    void select(const StockItem &item);
    std::optional<Decimal> qtyInStockUnit() const;
    bool hasSub() const;

private:
    void build(Ref &ref);
    void refresh();
    QCoro::Task<> pick();
    QCoro::Task<> submit();
    QCoro::Task<> loadRecent();
    void showRecent();
    void toast(const QString &text);

    ProviderContainer &m_container;
    QPushButton *m_productField = nullptr;
    QHash<QString, ChoiceChip *> m_reasonChips;
    QLineEdit *m_quantity = nullptr;
    QLabel *m_suffix = nullptr;
    QWidget *m_unitSwitch = nullptr;
    QPushButton *m_stockUnit = nullptr;
    QPushButton *m_subUnit = nullptr;
    QLabel *m_conversion = nullptr;
    QLineEdit *m_note = nullptr;
    PrimaryButton *m_submit = nullptr;
    QWidget *m_recentBar = nullptr;
    QVBoxLayout *m_recent = nullptr;
    QLabel *m_recentEmpty = nullptr;

    QList<StockItem> m_items;
    std::optional<StockItem> m_selected;
    QString m_reason = QStringLiteral("waste");
    bool m_subUnitChosen = false;
    bool m_submitting = false;
    bool m_recentLoaded = false;
    QList<QJsonObject> m_recentRows;
    int m_recentLoad = 0;
    QString m_movementId;
    QString m_sentKey;
    std::unique_ptr<ProviderView> m_view;
};
