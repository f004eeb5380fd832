#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/models/finance_models.h"
#include "core/models/finance_period.h"
#include "shared/widgets/entry_motion.h"

#include "screens/report_tab_base.h"

class ProviderView;

// "Tài chính": hands the tab's period to the cash book's shared period and shows the cash book's
// statistics of it: the profit card, the statement "Kết quả kinh doanh" and the change of income
// against the period before.
class FinanceTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit FinanceTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~FinanceTab() override;

    // Replaces the cash book's period with the tab's selection, whatever preset it held.
    void syncPeriod();

    // The statement's money: the grouped amount, halves away from zero ("-" before a loss).
    static QString formatVnd(const Decimal &amount);
    // value ÷ income × 100 to one decimal ("12,5%", "-3,0%"); "—" when the income is not above 0.
    static QString pctOfIncome(const Decimal &value, const Decimal &income);
    // The comparison card's title and line, none when the income did not change.
    static std::optional<QPair<QString, QString>> comparisonTexts(const FinanceStats &stats);

    // One statement row as shown: name, value, share.
    struct Row {
        QString name;
        QString value;
        QString pct;
        bool operator==(const Row &) const = default;
    };
    // The rows under "II. Chi phí".
    static QList<Row> expenseSubRows(const QList<QPair<QString, Decimal>> &expenseByCategory, const Decimal &income);
    // Every row of the statement below its header.
    static QList<Row> statementRows(const FinanceStats &stats);

protected:
    void reload() override { syncPeriod(); }
    void render() override;

private:
    QWidget *buildProfitCard(const FinanceStats &stats, QWidget *parent);
    QWidget *buildStatement(const FinanceStats &stats, QWidget *parent) const;
    QWidget *buildTableRow(const QString &name, const QString &value, const QString &pct, bool isBold, bool indent,
                           std::optional<QColor> color, QWidget *parent) const;
    QWidget *buildComparison(const FinanceStats &stats, QWidget *parent) const;

    // What the statistics provider held at the last build, and for which period and fund the
    // figures on screen are.
    enum class Shown { loading, failed, figures };
    Shown m_shown = Shown::loading;
    QString m_failure;
    std::optional<FinanceStats> m_stats;
    std::optional<QPair<DateRange, QString>> m_statsFor;
    EntryLedger m_entries;
    std::unique_ptr<ProviderView> m_view;
};
