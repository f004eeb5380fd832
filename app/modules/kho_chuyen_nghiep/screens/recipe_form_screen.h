#pragma once

#include <QFrame>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/models/stock_item.h"
#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"

class ClockSpinner;
class ProviderContainer;
class ProviderView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class Ref;

// One ingredient line being edited: the product, quantity, unit and wastage, its cost chip and
// its unit warning. Writes into the line it was given.
class IngLineCard : public QFrame {
    Q_OBJECT
public:
    IngLineCard(std::shared_ptr<kho_pro::IngLine> line, const QList<StockItem> &stock, QWidget *parent = nullptr);

signals:
    void changed();
    void removeRequested();

private:
    void refresh();
    void showHelp();

    std::shared_ptr<kho_pro::IngLine> m_line;
    QList<StockItem> m_stock;
    QComboBox *m_picker = nullptr;
    QLineEdit *m_qty = nullptr;
    QComboBox *m_unit = nullptr;
    QLabel *m_cost = nullptr;
    QLabel *m_warning = nullptr;
    QLineEdit *m_waste = nullptr;
    QLabel *m_hint = nullptr;
};

// Creating or editing a recipe: the dish, its link to a POS product, its lines, the live cost.
class RecipeFormScreen : public QWidget {
    Q_OBJECT
public:
    RecipeFormScreen(ProviderContainer &container, std::optional<RecipeModel> recipe, QWidget *parent = nullptr);
    ~RecipeFormScreen() override;

    Decimal totalCost() const;

signals:
    // true after a save; false when left with the back arrow.
    void closed(bool saved);

private:
    void build(Ref &ref);
    void buildLines();
    void buildLink();
    void refreshFigures();
    QCoro::Task<> submit();

    ProviderContainer &m_container;
    std::optional<RecipeModel> m_recipe;
    // The new recipe's id, made once: every save of this page writes the same recipe.
    QString m_newId;
    std::optional<QString> m_category;
    QString m_servingUnit = QStringLiteral("phần");
    std::optional<QString> m_linkedId;
    std::optional<QString> m_linkedName;
    bool m_saving = false;
    std::vector<std::shared_ptr<kho_pro::IngLine>> m_lines;
    QList<StockItem> m_stock;
    std::optional<QString> m_stockError;
    bool m_stockLoaded = false;
    QList<ProductModel> m_products;
    bool m_productsLoaded = false;
    bool m_productsFailed = false;
    bool m_built = false;

    QLineEdit *m_name = nullptr;
    QTextEdit *m_description = nullptr;
    QLineEdit *m_servingSize = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QComboBox *m_unitBox = nullptr;
    QVBoxLayout *m_linkBody = nullptr;
    QVBoxLayout *m_linesBody = nullptr;
    QLabel *m_linesTitle = nullptr;
    QLabel *m_total = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_saveAction = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
