#pragma once

#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"
#include "modules/kho_chuyen_nghiep/repository/recipe_cost_plan.h"
#include "shared/widgets/entry_motion.h"

class FadeSwitch;
class ProviderContainer;
class QPushButton;
class ProviderView;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class Ref;

// "Công thức": the store's recipes as cards with their cost and, against the linked product's
// sell price, their margin; searched, filtered by category, opened, edited and deleted.
class RecipeListScreen : public QWidget {
    Q_OBJECT
public:
    explicit RecipeListScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~RecipeListScreen() override;

    // Cards built so far: the list builds them as it is scrolled.
    int builtCards() const { return m_built; }
    int listedRecipes() const { return int(m_listed.size()); }
    // Shows `recipes` with their sell prices by product id (what the providers answered).
    void showRecipes(const QList<RecipeModel> &recipes, const QHash<QString, Decimal> &prices);

private:
    void build(Ref &ref);
    void showList();
    void buildMore();
    QWidget *recipeCard(const RecipeModel &recipe, Decimal sellPrice);
    QCoro::Task<> openForm(std::optional<RecipeModel> recipe);
    QCoro::Task<> deleteRecipe(RecipeModel recipe);
    void openDetail(const RecipeModel &recipe, Decimal sellPrice);

    ProviderContainer &m_container;
    QString m_search;
    std::optional<QString> m_category;
    QList<RecipeModel> m_all;
    QList<RecipeModel> m_listed;
    QHash<QString, Decimal> m_prices;
    // The recipes' shared cost plan; cards of recipes outside it cost their own lines.
    std::shared_ptr<const RecipeCostPlan> m_plan;
    int m_built = 0;
    EntryLedger m_entries;  // by recipe id
    QHash<QPushButton *, std::shared_ptr<FadeSwitch>> m_chipFades;
    QLineEdit *m_searchField = nullptr;
    QWidget *m_chips = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_state = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
