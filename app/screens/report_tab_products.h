/*
 * Declares the tab that holds one ranking, the categories sold in its range and the chosen
 * category, all replaced by load and read back through the const getters.
 */
#pragma once

#include <QList>
#include <QStringList>
#include <optional>

#include "core/models/dashboard_stats.h"

#include "screens/report_tab_base.h"

// "Sản phẩm": the best sellers of the range, optionally of one category.
class ProductTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit ProductTab(ProviderContainer &container, QWidget *parent = nullptr);

    const QList<TopProduct> &topProducts() const { return m_top; }
    const QStringList &categories() const { return m_categories; }
    const std::optional<QString> &selectedCategory() const { return m_category; }
    void selectCategory(std::optional<QString> category);
    // With false, the known categories are kept and only the ranking is fetched.
    QCoro::Task<> load(bool refreshCategories = true);
    static Decimal averagePrice(const TopProduct &p);

protected:
    void reload() override;

private:
    void render();

    // Empty means every category.
    std::optional<QString> m_category;
    QList<TopProduct> m_top;
    QStringList m_categories;
};
