#pragma once

#include <QFrame>
#include <QStringList>
#include <memory>

#include "core/models/stock_item.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QVBoxLayout;

// The orange "Sắp hết hàng" card under today's block: one line per given name (the dashboard
// passes the first three low-stock items).
class LowStockWarning : public QFrame {
    Q_OBJECT
public:
    explicit LowStockWarning(QWidget *parent = nullptr);
    void setNames(const QStringList &names);
    QStringList names() const { return m_names; }

private:
    QVBoxLayout *m_lines;
    QStringList m_names;
};

// The side panel of wide windows: today's figures and cancellations, and the first five
// low-stock items.
class DashboardSidePanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kLowStockLines = 5;

    explicit DashboardSidePanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardSidePanel() override;

    // The value of a figure row ("Doanh thu", "Số đơn", ...).
    QString valueOf(const QString &label) const;
    // The names listed in the low-stock card, none while it is hidden.
    QStringList lowStockNames() const;

private:
    QLabel *m_revenue;
    QLabel *m_orders;
    QLabel *m_customers;
    QLabel *m_average;
    QLabel *m_cancelled;
    QFrame *m_lowCard;
    QVBoxLayout *m_lowLines;
    QList<StockItem> m_lowShown;
    std::unique_ptr<ProviderView> m_view;
};
