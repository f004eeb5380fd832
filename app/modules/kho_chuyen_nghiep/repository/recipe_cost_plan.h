#pragma once

#include <QHash>
#include <QList>
#include <vector>

#include "modules/kho_chuyen_nghiep/repository/kho_chuyen_nghiep_repository.h"

// The costs of a list of recipes, worked out from the lines as they stand when the plan is made:
// each line's units, yield and unit cost fold once into one exact fraction of its quantity, kept
// in flat arrays, so costing a recipe is a tight pass with the very result of
// RecipeModel::costPerServing. It is made again whenever the list changes (a refetch after a
// recipe or a cost changed).
class RecipeCostPlan {
public:
    RecipeCostPlan() = default;
    explicit RecipeCostPlan(const QList<RecipeModel> &recipes);

    qsizetype size() const { return qsizetype(m_begin.size()) - 1; }
    // The cost of one batch of the recipe at `index` of the list the plan was made from.
    qint64 costPerServing(qsizetype index) const;
    // The cost of one batch of `recipe`: from the plan when it is that list's recipe with its
    // lines as planned, else worked out from its lines.
    qint64 costOf(const RecipeModel &recipe) const;

private:
    // Line i costs its quantity (millionths) × m_times[i] ÷ m_per[i], rounded once, halves
    // away from zero. A line whose fraction leaves 64 bits has m_per[i] = 0 and m_times[i]
    // naming its copy in m_wide, costed the long way.
    std::vector<qint64> m_quantity;
    std::vector<qint64> m_times;
    std::vector<qint64> m_per;
    std::vector<double> m_inverse;  // 1 ÷ m_per[i], for a quotient without a division
    std::vector<quint32> m_begin{0};
    std::vector<RecipeIngredientModel> m_wide;
    // The planned list, shared: while the plan lives its lines cannot change in place.
    QList<RecipeModel> m_source;
    QHash<QString, qsizetype> m_index;  // the first recipe of each id
};
