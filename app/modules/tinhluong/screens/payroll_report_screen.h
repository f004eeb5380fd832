#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "core/models/payroll.h"
#include "core/models/payroll_report.h"
#include "core/models/report_period.h"
#include "core/providers/container/async_value.h"
#include "core/clock/clock.h"
#include "core/services/http_client.h"
#include "core/models/shift_record.h"
#include "shared/widgets/sheet_panel.h"

class FadeSwitch;
class ProviderContainer;
class ProviderView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class Ref;

namespace payroll_ui {
class PageBar;
}

// The navigator's label. A new text takes the old one's place over 260 ms: it fades in and slides
// from an offset of direction × 0.3 of its width to its place (ease-out cubic) while the old one
// fades out and slides towards that same offset (ease-in cubic). A change during a change starts
// from where the labels stand. Clock time drives it, so tests step through it.
class NavLabelSwitch : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{260};
    explicit NavLabelSwitch(QWidget *parent = nullptr);
    ~NavLabelSwitch() override;

    // `direction` +1 after a step forward (the new text comes in from the right), −1 after one back.
    void setText(const QString &text, int direction);
    QString text() const;

    // Where a label stands now: its opacity and its horizontal offset in pixels (+ right).
    struct Pose {
        QString text;
        double opacity = 1;
        double offset = 0;
    };
    // The shown text first, then the ones on their way out.
    QList<Pose> poses() const;
    bool isRunning() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry {
        QString text;
        double from = 0;
        double to = 1;
        qint64 startMs = 0;
    };
    static double controller(const Entry &e, qint64 nowMs);
    Pose poseOf(const Entry &e, qint64 nowMs) const;
    void tick();

    QList<Entry> m_entries;  // the incoming one last
    int m_direction = 1;
    ClockTimerPtr m_timer;
};

// A person's closed shifts of the report's range with their pay, and the two decisions on a shift
// that waits for one: approving its overtime and confirming a forgotten clock-out. A decision
// changes the sheet's own copy of the shift and runs `changed` (the report loads again); closing
// the sheet runs it once more.
class StaffShiftAuditSheet : public SheetPanel {
    Q_OBJECT
public:
    StaffShiftAuditSheet(ProviderContainer &container, QString storeId, StaffSalarySummary summary, std::function<void()> changed,
                         QWidget *parent = nullptr);
    ~StaffShiftAuditSheet() override;
    static StaffShiftAuditSheet *open(QWidget *anchor, ProviderContainer &container, QString storeId, StaffSalarySummary summary,
                                      std::function<void()> changed);
    // One card per shift, in the entry's order.
    QList<QWidget *> shiftRows() const { return m_rows; }
    // The decision buttons of a shift's row; nullptr when the row offers none.
    QPushButton *approveOtButton(const QString &shiftId) const;
    QPushButton *overrideButton(const QString &shiftId) const;
    bool isBusy() const { return m_busy; }
    const StaffSalarySummary &summary() const { return m_summary; }

private:
    enum class Decision { overtime, forgottenClockOut };
    static QCoro::Task<> runDecision(QPointer<StaffShiftAuditSheet> sheet, ShiftRecord shift, Decision decision);

    void render();
    QWidget *buildShiftAuditRow(const ShiftRecord &shift, bool mayApprove);
    void setBusy(bool busy);
    void applyDecision(const QString &shiftId, Decision decision, const QString &reason);

    ProviderContainer &m_container;
    QString m_storeId;
    StaffSalarySummary m_summary;
    std::function<void()> m_changed;
    bool m_busy = false;
    bool m_mayApprove = false;
    std::unique_ptr<ProviderView> m_view;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_rows;
};

// What the staff worked and what it costs over a day, a week or a month, or over one payroll
// period (period mode, when a period is given).
class PayrollReportScreen : public QWidget {
    Q_OBJECT
public:
    PayrollReportScreen(ProviderContainer &container, std::optional<PayrollPeriodModel> period, QWidget *parent = nullptr);
    ~PayrollReportScreen() override;

    ReportParam currentParam() const;
    void select(SalaryReportPeriod period);
    void stepBack();
    void stepForward();

    QPushButton *pill(SalaryReportPeriod period) const;
    QPushButton *previousButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *navLabel() const { return m_label; }
    NavLabelSwitch *navLabelSwitch() const { return m_labelSwitch; }
    // 0 .. 1: how far a pill has filled towards the picked look.
    double pillFill(SalaryReportPeriod period) const;
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *tab(int index) const;
    QWidget *gate() const { return m_gate; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *staffCountLabel() const { return m_staffCount; }
    QLabel *hoursLabel() const { return m_hours; }
    QLabel *staffEmptyText() const { return m_staffEmpty; }
    QList<QPushButton *> staffCards() const { return m_cards; }
    bool isReportShown() const { return m_shown.has_value(); }
    bool nextAllowed() const;

private:
    void build(Ref &ref);
    void rebuild();
    void render();
    void renderNav();
    void paintPills();
    void renderData(const RealtimeReportData &data);
    void pickDate();
    void openAudit(const StaffSalarySummary &summary);

    ProviderContainer &m_container;
    std::optional<PayrollPeriodModel> m_period;
    SalaryReportPeriod m_selected = SalaryReportPeriod::month;
    QDateTime m_day;
    QDateTime m_weekStart;
    int m_year = 0;
    int m_month = 1;
    int m_direction = 1;
    std::unique_ptr<ProviderView> m_view;
    AsyncValue<QSet<QString>> m_perms = AsyncValue<QSet<QString>>::loading();
    AsyncValue<RealtimeReportData> m_report = AsyncValue<RealtimeReportData>::loading();
    std::optional<RealtimeReportData> m_shown;

    QWidget *m_gate = nullptr;
    QWidget *m_page = nullptr;
    payroll_ui::PageBar *m_bar = nullptr;
    QPushButton *m_refresh = nullptr;
    QList<QPushButton *> m_pills;
    QPushButton *m_prev = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_label = nullptr;
    NavLabelSwitch *m_labelSwitch = nullptr;
    QList<std::shared_ptr<FadeSwitch>> m_pillFades;
    QVBoxLayout *m_summary = nullptr;
    QList<QPushButton *> m_tabs;
    QStackedWidget *m_stack = nullptr;
    QVBoxLayout *m_overview = nullptr;
    QVBoxLayout *m_staff = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_staffCount = nullptr;
    QLabel *m_hours = nullptr;
    QLabel *m_staffEmpty = nullptr;
    QList<QPushButton *> m_cards;
};
