#pragma once

#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_value.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"
#include "shared/widgets/entry_motion.h"

class ProviderContainer;
class ProviderView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class Ref;

// The production orders of one day: filtered by state, started, completed past a shortage
// warning, cancelled, and created through the new-order sheet.
class ProductionOrderScreen : public QWidget {
    Q_OBJECT
public:
    // `asPage`: opened over the shell with its own title bar and back arrow.
    explicit ProductionOrderScreen(ProviderContainer &container, bool asPage = false, QWidget *parent = nullptr);
    ~ProductionOrderScreen() override;

private:
    void build(Ref &ref);
    QWidget *orderCard(const ProductionOrderModel &order, const RecipeModel *recipe);
    QCoro::Task<> pickDate();
    QCoro::Task<> updateStatus(ProductionOrderModel order, std::optional<RecipeModel> recipe, QString status);
    QCoro::Task<> cancelOrder(ProductionOrderModel order);
    QCoro::Task<bool> showWarningDialog(QList<StockWarning> warnings);
    void showCreateSheet(const QList<RecipeModel> &recipes);
    void reload();

    ProviderContainer &m_container;
    std::optional<QString> m_statusFilter;
    // Orders whose action is running: their buttons are held until it ends.
    QSet<QString> m_busy;
    std::shared_ptr<const RecipeCostPlan> m_plan;
    EntryLedger m_entries;  // by order id
    QLabel *m_day = nullptr;
    QVBoxLayout *m_filters = nullptr;
    QVBoxLayout *m_list = nullptr;
    std::unique_ptr<ProviderView> m_view;
};

// The new production order: a recipe, its number of batches and a note, for the day shown.
class CreateProductionSheet : public QWidget {
    Q_OBJECT
public:
    CreateProductionSheet(ProviderContainer &container, QList<RecipeModel> recipes, QDate day, QWidget *parent = nullptr);
    ~CreateProductionSheet() override;

signals:
    void created();
    void closeRequested();

private:
    void chooseRecipe(int index);
    QCoro::Task<> checkStock();
    QCoro::Task<> submit();
    void refresh();

    ProviderContainer &m_container;
    QList<RecipeModel> m_recipes;
    QDate m_date;
    // The order's id while the sheet is open: a press after a lost answer resends the same order.
    QString m_orderId;
    std::optional<RecipeModel> m_selected;
    QList<StockWarning> m_warnings;
    bool m_saving = false;
    // Only the newest check's answer is kept.
    int m_checkGeneration = 0;
    QComboBox *m_picker = nullptr;
    QLineEdit *m_qty = nullptr;
    QLabel *m_unit = nullptr;
    QLineEdit *m_note = nullptr;
    QWidget *m_warningBox = nullptr;
    QLabel *m_warningLines = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_submit = nullptr;
};
