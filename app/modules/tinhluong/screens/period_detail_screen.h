#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/providers/container/async_value.h"
#include "modules/tinhluong/providers/tinhluong_providers.h"

class ProviderContainer;
class ProviderView;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;

namespace payroll_ui {
class PageBar;
}

namespace period_detail {

inline const QString kAll = QStringLiteral("Tất cả");

// The role chips after "Tất cả": each record's role (else "Nhân viên") once, in first-seen order.
QStringList roleChips(const QList<PayrollRecordModel> &records);
// The records the search and the two chips let through, highest net pay first.
QList<PayrollRecordModel> filtered(const QList<PayrollRecordModel> &records, const QString &query, const QString &role,
                                   const QString &status);
// The owner may close an approved period once every record with pay is "paid" (and one has pay).
bool canClosePeriodPaid(bool owner, const PayrollPeriodModel &period, const QList<PayrollRecordModel> &records);
QColor roleColor(const std::optional<QString> &role);
// "21.5 Công (~172h)".
QString workLine(qint64 totalMinutes);
// "2 NV có ca · Đã trả: 1/3 (33%)".
QString paidLine(const QList<PayrollRecordModel> &records);

}  // namespace period_detail

// One payroll period for the people who run payroll: readiness, figures, one card per member,
// and the steps from draft to paid. It follows the period object it was opened with.
class PeriodDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 600;

    PeriodDetailScreen(ProviderContainer &container, PayrollPeriodModel period, QWidget *parent = nullptr);
    ~PeriodDetailScreen() override;

    const PayrollPeriodModel &period() const { return m_key.period; }
    const PeriodObject &periodObject() const { return m_key; }
    // The narrow window's menu entries and the wide window's buttons (by their texts).
    QStringList actionTexts() const;
    QPushButton *optionsButton() const { return m_options; }
    QMenu *optionsMenu() const { return m_menu; }
    QPushButton *actionButton(const QString &text) const;
    void runAction(const QString &text);

    QLineEdit *searchField() const { return m_search; }
    QPushButton *chip(const QString &group, const QString &text) const;
    QStringList roleChipTexts() const;
    QList<QPushButton *> cards() const;
    QPushButton *card(const QString &staffName) const;
    QWidget *readinessBox() const;
    QWidget *closeBanner() const;
    QWidget *deltaBanner() const;
    QLabel *emptyFilterText() const;
    QLabel *stateText() const;
    QPushButton *retryButton() const;
    QLabel *headerLabel(const QString &name) const;

    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    void render();
    void renderActions();
    void renderReadiness();
    void renderFiltered();
    QWidget *staffCard(const PayrollRecordModel &record);

    void recalculate();
    void submitForReview();
    void approve();
    void markPaid(const PayrollRecordModel &record);
    void closePeriodPaid();
    void showPayslipSheet(const PayrollRecordModel &record);
    void openReport();

    ProviderContainer &m_container;
    PeriodObject m_key;
    std::unique_ptr<ProviderView> m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QString m_query;
    QString m_roleFilter = period_detail::kAll;
    QString m_statusFilter = period_detail::kAll;

    payroll_ui::PageBar *m_bar = nullptr;
    QPushButton *m_options = nullptr;
    QMenu *m_menu = nullptr;
    QList<QPushButton *> m_buttons;
    std::optional<bool> m_shownWide;
    QString m_shownActions;

    payroll_workflow::PayrollRights m_rights;
    AsyncValue<QList<PayrollRecordModel>> m_records = AsyncValue<QList<PayrollRecordModel>>::loading();
    AsyncValue<PayrollReadiness> m_readiness = AsyncValue<PayrollReadiness>::loading();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_state = nullptr;
    QVBoxLayout *m_stateLayout = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_readinessSlot = nullptr;
    QVBoxLayout *m_deltaSlot = nullptr;
    QVBoxLayout *m_headerSlot = nullptr;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_closeSlot = nullptr;
    QHBoxLayout *m_chips = nullptr;
    QGridLayout *m_grid = nullptr;
    QLabel *m_noMatch = nullptr;
    int m_columns = 0;
};
