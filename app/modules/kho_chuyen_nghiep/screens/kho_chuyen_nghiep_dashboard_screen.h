#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "shared/widgets/entry_motion.h"

class ProviderContainer;
class ProviderView;
class QVBoxLayout;
class Ref;

// "Tổng quan": four counters, today's production, the ingredients at their minimum and the
// newest recipes, each with its way into the screen that handles it.
class KhoProDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit KhoProDashboardScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~KhoProDashboardScreen() override;

    // The ingredient list the low-stock block opens (the frame gives it).
    void setIngredientListFactory(std::function<QWidget *()> make) { m_ingredientList = std::move(make); }

private:
    void build(Ref &ref);
    void openProduction();
    void openNewRecipe();

    ProviderContainer &m_container;
    std::function<QWidget *()> m_ingredientList;
    QVBoxLayout *m_body = nullptr;
    EntryLedger m_entries;
    std::unique_ptr<ProviderView> m_view;
};
