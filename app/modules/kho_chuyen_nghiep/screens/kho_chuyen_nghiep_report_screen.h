#pragma once

#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "modules/kho_chuyen_nghiep/screens/kho_pro_rules.h"

class ProviderContainer;
class QLabel;
class QPushButton;
class QTabBar;
class QVBoxLayout;

// "Báo cáo": what sold dishes cost in ingredients, what sales and production consumed, and the
// production orders, over a chosen range.
class KhoProReportScreen : public QWidget {
    Q_OBJECT
public:
    explicit KhoProReportScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~KhoProReportScreen() override;

    kho_pro::ReportRange currentRange() const { return m_range; }

private:
    void setQuick(int days);
    QCoro::Task<> pickBound(bool from);
    void refreshBar();
    void load();
    QCoro::Task<> loadFoodCost(int generation);
    QCoro::Task<> loadConsumption(int generation);
    QCoro::Task<> loadProduction(int generation);
    void showLoading();
    void showEmpty(const QString &message);

    ProviderContainer &m_container;
    kho_pro::ReportRange m_range;
    // A change of range or tab drops the answers still awaited.
    int m_generation = 0;
    QPushButton *m_fromChip = nullptr;
    QPushButton *m_toChip = nullptr;
    QPushButton *m_quick7 = nullptr;
    QPushButton *m_quick30 = nullptr;
    QTabBar *m_tabs = nullptr;
    QVBoxLayout *m_body = nullptr;
};
