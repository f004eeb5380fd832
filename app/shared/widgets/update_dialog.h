#pragma once

#include <QFrame>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/services/app_update_manager.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The modal "Có Bản Cập Nhật Mới!" dialog over the calling screen's window, drawn from an
// UpdateDialogModel. A forced update, or a download under way, cannot be dismissed.
class UpdateDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 420;

    explicit UpdateDialog(AppUpdateManager::UpdateOffer offer, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // AppUpdateManager's prompt: opens the dialog over `context` (a widget) and completes when it
    // closes; a context that is not a widget shows nothing.
    static QCoro::Task<> show(QObject *context, AppUpdateManager::UpdateOffer offer);
    // Installs show() as AppUpdateManager's prompt (the application does this at start).
    static void installAsPrompt();

    UpdateDialogModel &model() { return *m_model; }

private:
    void redraw();

    std::unique_ptr<UpdateDialogModel> m_model;
    QProgressBar *m_progress;
    QLabel *m_status;
    QLabel *m_error;
    QPushButton *m_update;
    QPushButton *m_later;
};
