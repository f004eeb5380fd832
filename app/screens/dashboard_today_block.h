#pragma once

#include <QWidget>
#include <memory>

class ProviderContainer;
class ProviderView;
class QLabel;
class QStackedWidget;

// The home screen's "Hôm nay" block: today's average bill, orders, customers, stock state and
// cancellations, kept at the last figures while they read again.
class DashboardTodayBlock : public QWidget {
    Q_OBJECT
public:
    explicit DashboardTodayBlock(ProviderContainer &container, QWidget *parent = nullptr);
    ~DashboardTodayBlock() override;

    // The value shown under a cell's label, empty before the first figures.
    QString valueOf(const QString &label) const;
    bool isWaiting() const;

private:
    QLabel *cell(const QString &label, const QString &icon, const QString &accent, QWidget *parent);

    QStackedWidget *m_stack;
    QLabel *m_time;
    std::unique_ptr<ProviderView> m_view;
};
