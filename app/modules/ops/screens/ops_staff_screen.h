#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_value.h"
#include "core/services/session_data.h"
#include "modules/ops/models/ops_models.h"

class OpsHandoverCard;
class ProviderContainer;
class ProviderView;
class PullToRefresh;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;
class SelfieCamera;

namespace opsui {
class TapFrame;
}

// A member's checklist of today: progress, the latest handover, overdue tasks, the tasks by target
// time; a tap ticks a task off (with a proof photo when the task asks for one), a long press ticks
// it off with a note, and "Bàn Giao Ca" hands the shift over.
class OpsStaffScreen : public QWidget {
    Q_OBJECT
public:
    // The camera for proof photos (the rear one preferred); none: the installed one.
    explicit OpsStaffScreen(ProviderContainer &container, std::shared_ptr<SelfieCamera> camera = {}, QWidget *parent = nullptr);
    ~OpsStaffScreen() override;

    // The check button of the task titled `title`, or nullptr.
    QPushButton *checkButton(const QString &title) const;
    opsui::TapFrame *taskCard(const QString &title) const;
    QPushButton *handoverButton() const { return m_handover; }
    QLabel *overdueBanner() const { return m_banner; }
    QLabel *badge() const { return m_badge; }
    QScrollArea *list() const { return m_scroll; }
    void refresh();  // the pull's action
    bool isEnsuring() const { return m_ensuring; }

Q_SIGNALS:
    void completionFinished();
    void ensureFinished();

private:
    void build(Ref &ref);
    void render();
    QCoro::Task<> ensureLogs();
    QCoro::Task<> complete(OpsDailyLogModel log, OpsTaskTemplateModel t);
    QCoro::Task<> completeWithNote(OpsDailyLogModel log);
    QCoro::Task<> completeWithPhoto(OpsDailyLogModel log);
    QCoro::Task<> showHandoverSheet(QList<OpsDailyLogModel> logs);

    ProviderContainer &m_container;
    std::shared_ptr<SelfieCamera> m_camera;
    AsyncValue<QList<OpsDailyLogModel>> m_logs = AsyncValue<QList<OpsDailyLogModel>>::loading();
    QList<OpsDailyLogModel> m_lastLogs;
    bool m_haveLogs = false;
    std::optional<QList<OpsTaskTemplateModel>> m_templates;
    QList<ShiftConfig> m_shifts;
    std::optional<SessionData> m_session;
    bool m_ensurePending = true;
    bool m_ensuring = false;
    QHash<QString, bool> m_expanded;

    QScrollArea *m_scroll;
    QVBoxLayout *m_content;
    QLabel *m_badge = nullptr;
    QLabel *m_banner = nullptr;
    QPushButton *m_handover = nullptr;
    OpsHandoverCard *m_handoverCard;
    PullToRefresh *m_pull;
    std::unique_ptr<ProviderView> m_view;
};
