#pragma once

#include <QAbstractButton>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock/clock.h"
#include "core/models/shift_pay.h"
#include "core/models/shift_record.h"
#include "screens/chamcong_screen/chamcong_providers.h"

class ClockAnimation;

class QVBoxLayout;

namespace chamcong {


QLabel *text(const QString &value, int pixelSize, const QColor &colour, bool bold = false, QWidget *parent = nullptr);
// A small rounded badge of white (or given) letters on a solid colour.
QLabel *badge(const QString &value, const QColor &background, const QColor &foreground = Qt::white);
// "EEEE, dd/MM/yyyy" in Vietnamese.
QString dateLine(const QDate &date);
// The first character of a name in upper case, "?" for an empty one.
QString initial(const QString &name);

// The big round clock button: green "VÀO CA" or red "RA CA", a spinner while busy, breathing
// gently; under it the elapsed time of the open shift or the invitation to start one.
class ClockButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDiameter = 160;
    static constexpr double kPulseMost = 1.14;  // the pulse's largest scale
    static constexpr int kOuterGlow = 24;      // the outer glow's ring beyond the circle
    explicit ClockButton(QWidget *parent = nullptr);
    ~ClockButton() override;
    void setState(bool clockedIn, bool busy);
    bool clockedIn() const { return m_clockedIn; }
    // The named icon above the label: a way out while clocked in, a way in before.
    QString iconName() const { return m_clockedIn ? QStringLiteral("logout") : QStringLiteral("login"); }
    bool busy() const { return m_busy; }
    double pulseScale() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_clockedIn = false;
    bool m_busy = false;
    ClockTimerPtr m_pulse;
};

// A frame that answers a tap on it.
class TapFrame : public QFrame {
    Q_OBJECT
public:
    explicit TapFrame(std::function<void()> onTap, QWidget *parent = nullptr) : QFrame(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

// The full card of one shift; `showName` in the managers' list of shifts in progress.
QWidget *shiftRow(const ShiftRecord &shift, bool showName, const StoreLocation *store, qint64 thresholdMinutes,
                  const QDateTime &now, std::function<void()> onTap);
// The slim line of a shift inside an employee group.
QWidget *shiftRowCompact(const ShiftRecord &shift, const StoreLocation *store, const QDateTime &now, std::function<void()> onTap);
QWidget *emptyShifts(const QString &text = QStringLiteral("Chưa có ca nào"));
// "Ca hôm nay", "Giờ hôm nay", "Giờ tuần".
QWidget *statsRow(const QList<ShiftRecord> &shifts, const QDateTime &now);
// The month's accumulated pay; a white box with a spinner while nothing has loaded.
QWidget *earningsCard(const std::optional<RealtimeMonthlyEarnings> &month, bool loading, const QDate &today);
// The "Tổng quan" card beside the page on wide windows.
QWidget *rightPanel(const QList<ShiftRecord> &shifts, const QDateTime &now);
// Grey circle and bar while the open shift is looked up.
QWidget *clockSkeleton();

// ---- the managers' view ----
QWidget *managerStatsRow(const QList<ShiftRecord> &all, const QList<ShiftRecord> &period, int mode);
QWidget *filterBar(int mode, std::function<void(int)> onMode);
// Previous, the label (a tap picks), next (disabled unless allowed). A label new `sinceChange`
// ago comes in over 280 ms: it fades in while sliding into place from 35 % of its width away,
// on the right when `direction` is +1 (a next step), on the left when it is -1.
inline constexpr std::chrono::milliseconds kNavLabelChange{280};
QWidget *navBar(const QString &label, bool nextAllowed, std::function<void()> onPrev, std::function<void()> onNext,
                std::function<void()> onPick, int direction = 1,
                std::optional<std::chrono::milliseconds> sinceChange = std::nullopt);
QWidget *sectionHeader(const QString &icon, const QColor &colour, const QString &title, const QString &trailing);
// "45p" under an hour, "2h05" from one on.
QString groupTime(qint64 minutes);
// The arrow at the right of an employee group's header: pointing down while closed, up while
// open, turning half a revolution in 200 ms when the group opens or closes.
class GroupArrow : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTurn{200};
    // `sinceToggle`: how long ago the group was opened or closed (none: it stands still).
    GroupArrow(bool expanded, std::optional<std::chrono::milliseconds> sinceToggle, QWidget *parent = nullptr);
    ~GroupArrow() override;
    // 0 pointing down .. 180 pointing up.
    double angle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_expanded;
    std::unique_ptr<ClockAnimation> m_turn;  // 0 .. 1 of the half revolution
};

// How long an opened group's shifts take to fade in.
inline constexpr std::chrono::milliseconds kGroupBodyFade{220};

// A member's closed shifts of the period under a header that opens and closes them;
// `sinceToggle` how long ago it was opened or closed, for its arrow to turn and its shifts to
// fade in (none: drawn settled).
QWidget *employeeGroup(const QString &name, const QList<ShiftRecord> &shifts, bool expanded, std::function<void()> onToggle,
                       const StoreLocation *store, const QDateTime &now, std::function<void(const ShiftRecord &)> onTap,
                       std::optional<std::chrono::milliseconds> sinceToggle = std::nullopt);

// Closed shifts of `shifts` grouped by staff name in order of first appearance.
QList<QPair<QString, QList<ShiftRecord>>> groupByName(const QList<ShiftRecord> &shifts);
// "Tháng 3 / 2025".
QString monthLabel(const QDate &month);

}  // namespace chamcong
