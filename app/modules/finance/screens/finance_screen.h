#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/finance_models.h"
#include "core/models/finance_period.h"
#include "core/providers/container/async_value.h"
#include "shared/widgets/entry_motion.h"

class FadeSwitch;
class ProviderContainer;
class ProviderView;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;

// One entry of the list. Manual entries are deleted by a long press or a swipe to the left; the
// card itself never goes until the data changes.
class TransactionCard : public QFrame {
    Q_OBJECT
public:
    TransactionCard(FinanceRecordModel record, const QDateTime &nowLocal, QWidget *parent = nullptr);
    const FinanceRecordModel &record() const { return m_record; }
    QLabel *autoTag() const { return m_autoTag; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *amountLabel() const { return m_amount; }

Q_SIGNALS:
    void tapped();
    void autoTagTapped();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    FinanceRecordModel m_record;
    QLabel *m_autoTag = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_amount = nullptr;
    std::optional<QPoint> m_pressAt;
    qint64 m_pressMs = 0;
    int m_swipe = 0;
};

// The cash book "Thu Chi" (tab 3): the period's profit, margin, growth and totals with the two
// entry buttons, the fund tabs, the period bar, the type filter and the ledger export, the entries
// by day, and beside them on a wide window today's figures and the latest entries.
class FinanceScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidePanelAbove = 700;

    explicit FinanceScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~FinanceScreen() override;

    QList<TransactionCard *> cards() const;
    QList<QLabel *> dayHeaders() const;
    QLabel *profitLabel() const { return m_profit; }
    QLabel *marginLabel() const { return m_margin; }
    QLabel *growthBadge() const { return m_growth; }
    QLabel *incomeTotal() const { return m_incomeTotal; }
    QLabel *expenseTotal() const { return m_expenseTotal; }
    QLabel *periodBar() const { return m_periodText; }
    QLabel *listMessage() const { return m_listMessage; }
    // Shown while the list loads afresh (first load, another period or fund).
    QWidget *listSpinner() const { return m_listSpinner; }
    QPushButton *addIncomeButton() const { return m_addIncome; }
    QPushButton *addExpenseButton() const { return m_addExpense; }
    QPushButton *fundTab(const QString &fund) const;
    QPushButton *filterChip(const QString &key) const;
    QPushButton *exportButton() const { return m_export; }
    QPushButton *periodButton() const { return m_periodButton; }
    QWidget *sidePanel() const { return m_side; }
    bool isExporting() const { return m_exporting; }

    void openAddSheet(const QString &type);
    void confirmDelete(const FinanceRecordModel &record);
    void showPeriodSheet();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    void renderHeader();
    void renderList();
    void renderSide();
    void onCardTapped(const FinanceRecordModel &record);
    void showAutoNote(const FinanceRecordModel &record);
    void invalidateBook();
    QCoro::Task<> runAddSheet(QString type);
    QCoro::Task<> runDelete(FinanceRecordModel record);
    QCoro::Task<> runExport();
    QCoro::Task<> runCustomRange(DateRange current);

    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    DateRange m_period;
    QString m_fund;
    std::optional<QString> m_filter;
    AsyncValue<QList<FinanceRecordModel>> m_records = AsyncValue<QList<FinanceRecordModel>>::loading();
    AsyncValue<FinanceStats> m_stats = AsyncValue<FinanceStats>::loading();
    std::optional<FinanceStats> m_lastStats;  // shown while the next figures load
    AsyncValue<FinanceStats> m_today = AsyncValue<FinanceStats>::loading();
    QList<FinanceRecordModel> m_shown;
    QString m_shownKey;
    bool m_exporting = false;

    QWidget *m_header = nullptr;
    QWidget *m_figures = nullptr;
    QLabel *m_profit = nullptr;
    QLabel *m_margin = nullptr;
    QLabel *m_growth = nullptr;
    QLabel *m_incomeTotal = nullptr;
    QLabel *m_expenseTotal = nullptr;
    QPushButton *m_addIncome = nullptr;
    QPushButton *m_addExpense = nullptr;
    QList<QPushButton *> m_fundTabs;
    QList<QPushButton *> m_chips;
    QList<std::shared_ptr<FadeSwitch>> m_fundFades;  // one per fund tab, in order
    QList<std::shared_ptr<FadeSwitch>> m_chipFades;  // one per type chip, in order
    EntryLedger m_entries;                           // rows by record id, since the list was first shown
    QWidget *m_headerSkeleton = nullptr;
    QWidget *m_listSpinner = nullptr;
    QWidget *m_exportSpinner = nullptr;
    QPushButton *m_periodButton = nullptr;
    QLabel *m_periodText = nullptr;
    QPushButton *m_export = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_listMessage = nullptr;
    QWidget *m_side = nullptr;
    QVBoxLayout *m_todayRows = nullptr;
    QVBoxLayout *m_recentRows = nullptr;
};
