#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/providers/container/async_value.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"

class ChoiceChip;
class ClockSpinner;
class PrimaryButton;
class ProviderContainer;
class ProviderView;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class Ref;

// One product's line of a count: its name, the stock it had when first listed, the counted
// quantity typed beside it and how far that is from the stock.
class StockCountRow : public QFrame {
    Q_OBJECT
public:
    StockCountRow(const StockItem &item, Decimal system, QWidget *parent = nullptr);
    void setItem(const StockItem &item);
    const StockItem &item() const { return m_item; }
    Decimal system() const { return m_system; }
    QLineEdit *field() const { return m_field; }
    QLabel *differenceLabel() const { return m_difference; }
    void refresh();

Q_SIGNALS:
    void edited();

private:
    StockItem m_item;
    Decimal m_system;
    QLabel *m_name = nullptr;
    QLabel *m_book = nullptr;
    QLabel *m_difference = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_suffix = nullptr;
};

// A stock count: quantities typed per product in its stock unit, confirmed at once, after which
// every counted product's stock is what was counted. Entries survive searching and filtering.
// After a failure the count's ids stay while the entries do, so pressing again finishes the
// same count instead of booking a second one.
class StockCountScreen : public QWidget {
    Q_OBJECT
public:
    explicit StockCountScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~StockCountScreen() override;

    QLineEdit *searchField() const { return m_search; }
    ChoiceChip *filterChip(const QString &key) const { return m_chips.value(key); }
    PrimaryButton *submitButton() const { return m_submit; }
    QString filter() const { return m_filter; }
    // The row of a listed product (shown or hidden by the search), nullptr when it is not listed.
    StockCountRow *row(const QString &productId) const;
    // The rows shown, top to bottom.
    QList<StockCountRow *> visibleRows() const;
    int countedCount() const;
    QString statusText() const;
    bool isSubmitting() const { return m_submitting; }
    const QString &countId() const { return m_countId; }

    static bool isIngredient(const StockItem &item);

private:
    struct Difference {
        Decimal counted;
        StockItem item;
        Decimal system;
    };
    void build(Ref &ref);
    void relist();
    void refreshButton();
    std::optional<Decimal> entered(const QString &productId) const;
    QList<StockItem> countable() const;
    QCoro::Task<> submit();
    QCoro::Task<bool> confirm(int counted, QList<Difference> differences);
    void toast(const QString &text);

    ProviderContainer &m_container;
    QLineEdit *m_search = nullptr;
    QHash<QString, ChoiceChip *> m_chips;
    QWidget *m_state = nullptr;  // the spinner or the failure, in place of the body
    ClockSpinner *m_spinner = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    PrimaryButton *m_submit = nullptr;
    QHash<QString, StockCountRow *> m_rowById;
    QList<StockItem> m_products;  // countable, by name
    AsyncValue<QList<StockItem>> m_items = AsyncValue<QList<StockItem>>::loading();
    QString m_filter = QStringLiteral("all");
    bool m_submitting = false;
    // The ids a failed send used, kept while what it sent stays the same.
    QString m_countId;
    QHash<QString, QString> m_itemIds;
    QString m_sentKey;
    std::unique_ptr<ProviderView> m_view;
};
