#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/chain_assessment.h"
#include "core/repositories/chain_repository.h"

class ChainBarFill;
class FadeSwitch;
class ProviderContainer;
class QPushButton;
class PullToRefresh;
class QScrollArea;
class QVBoxLayout;

// The owner's combined report of a chain of stores, "Báo cáo chuỗi": the chain's revenue and
// orders with their change against the comparison window, four small totals, and for the chosen
// day, week or month the insights, the revenue ranking, the comparison by one metric, each
// store's payment mix and the daily trend. Only the two reports come from the server; the rest
// is computed again on every rebuild. Only the newest report request may change the page.
class ChainReportScreen : public QWidget {
    Q_OBJECT
public:
    // The picked period pill and metric chip fill in, and a comparison bar moves to its new
    // length, on Clock time.
    static constexpr std::chrono::milliseconds kPillFade{220};
    static constexpr std::chrono::milliseconds kChipFade{200};
    static constexpr std::chrono::milliseconds kBarFill{350};

    explicit ChainReportScreen(ProviderContainer &container, QWidget *parent = nullptr);

    chain_compare::ChainPeriod period() const { return m_period; }
    int offset() const { return m_offset; }
    chain_compare::CompareMetric metric() const { return m_metric; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    const MyChains &chains() const { return m_chains; }
    std::optional<QString> selectedChainId() const { return m_selected; }
    const std::optional<ChainReport> &report() const { return m_report; }
    const std::optional<ChainReport> &comparison() const { return m_comparison; }
    const std::optional<chain_compare::PeriodWindow> &window() const { return m_window; }
    // 0 .. 1: how far a pill or chip has filled towards the picked look.
    double pillFill(chain_compare::ChainPeriod period) const;
    double metricChipFill(chain_compare::CompareMetric metric) const;
    // The fill a store's comparison bar shows now; none before the store's first bar.
    std::optional<double> comparisonBarFill(const QString &storeId) const;

    // The handlers the controls call.
    QCoro::Task<> loadAll();
    void setPeriod(chain_compare::ChainPeriod period);
    void shift(int step);
    void pickChain(const QString &chainId);
    void setMetric(chain_compare::CompareMetric metric);
    QCoro::Task<> openManage();

Q_SIGNALS:
    // After every rebuild of the page.
    void rebuilt();

private:
    QCoro::Task<> loadReport();
    void rebuild();
    QWidget *header();
    QWidget *body();
    QWidget *noChain();
    const StoreChain *chain() const;
    void paintControls();

    ProviderContainer &m_container;
    ChainRepository m_repo;
    MyChains m_chains;
    std::optional<QString> m_selected;
    chain_compare::ChainPeriod m_period = chain_compare::ChainPeriod::day;
    int m_offset = 0;
    chain_compare::CompareMetric m_metric = chain_compare::CompareMetric::revenue;
    std::optional<ChainReport> m_report;
    std::optional<ChainReport> m_comparison;
    std::optional<chain_compare::PeriodWindow> m_window;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_generation = 0;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_page = nullptr;
    PullToRefresh *m_pull = nullptr;
    QList<std::shared_ptr<FadeSwitch>> m_pillFades;
    QList<std::shared_ptr<FadeSwitch>> m_metricFades;
    QList<QPointer<QPushButton>> m_pills;
    QList<QPointer<QPushButton>> m_metricChips;
    QHash<QString, std::shared_ptr<ChainBarFill>> m_fills;
};
