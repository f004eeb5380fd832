#pragma once

#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"

class ProviderContainer;
class QLabel;
class RecipePicture;

// One recipe read-only: its cost, the servings stock allows, its lines and, with a sell price,
// its profit.
class RecipeDetailScreen : public QWidget {
    Q_OBJECT
public:
    // `sellPrice` 0: no profit analysis.
    RecipeDetailScreen(ProviderContainer &container, RecipeModel recipe, Decimal sellPrice, QWidget *parent = nullptr);
    ~RecipeDetailScreen() override;

    RecipePicture *picture() const { return m_picture; }

signals:
    void servingsShown();

private:
    QCoro::Task<> loadServings();

    ProviderContainer &m_container;
    RecipeModel m_recipe;
    QLabel *m_servings = nullptr;
    RecipePicture *m_picture = nullptr;
};
