#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QScrollArea;

// Pulling a scrolled list down from its top by at least `kThreshold` pixels and letting go asks
// for a reload. The round indicator stays over the list's top until the owner calls finish();
// a pull during a reload starts no second one. A drag that became a pull never reaches the row
// it started on as a tap.
class PullToRefresh : public QObject {
    Q_OBJECT
public:
    static constexpr int kThreshold = 64;

    PullToRefresh(QScrollArea *area, std::function<void()> onPull);
    ~PullToRefresh() override;

    // Off: pulls do nothing (a list with nothing to reload shows no indicator).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void finish();
    bool isRefreshing() const { return m_refreshing; }
    QLabel *indicator() const { return m_indicator; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onList(QObject *watched) const;
    void place(int pulled);

    QPointer<QScrollArea> m_area;
    QLabel *m_indicator = nullptr;
    std::function<void()> m_onPull;
    bool m_enabled = true;
    bool m_tracking = false;
    bool m_pulling = false;
    bool m_refreshing = false;
    qreal m_startY = 0;
};
