#pragma once

#include <QList>
#include <memory>

#include "core/models/dashboard_stats.h"
#include "shared/widgets/entry_motion.h"

#include "screens/report_tab_base.h"

class ProviderView;
class QAbstractButton;

// "Kho": the purchase vouchers of the period, their total and count, and the five products bought
// for the most. Its figures show only while the store's "kho" module is on.
class KhoTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit KhoTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~KhoTab() override;

    const PurchaseSummary &summary() const { return m_summary; }
    const Decimal &totalImport() const { return m_summary.total; }
    qint64 poCount() const { return m_summary.vouchers; }
    const QList<PurchaseSummary::Line> &topItems() const { return m_summary.top; }
    bool moduleOn() const { return m_moduleOn; }
    QCoro::Task<> load();

    QAbstractButton *refreshButton() const;
    QAbstractButton *retryButton() const;

    // The bar of the row at `index` of `count`: filled to cost ÷ max(first cost, 1), navy at
    // 0.3 + 0.5 × (1 − index ÷ count).
    static double barFraction(const Decimal &cost, const Decimal &firstCost);
    static double barOpacity(int index, int count);

protected:
    void reload() override;
    void render() override;

private:
    PurchaseSummary m_summary;
    bool m_moduleOn = false;
    EntryLedger m_entries;
    std::unique_ptr<ProviderView> m_view;
};
