#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

// One named step of a table cancellation. A failing optional step is logged and skipped; a
// failing required step ends the cancellation.
struct CancelStep {
    QString name;
    std::function<QCoro::Task<>()> action;
    bool optional = false;
};

// The step that failed and its error; its text is "Bước \"name\" lỗi: error".
class CancelStepFailure : public std::runtime_error {
public:
    CancelStepFailure(QString step, QString error);
    const QString &step() const { return m_step; }
    const QString &error() const { return m_error; }
    QString text() const;

private:
    QString m_step;
    QString m_error;
};

// Runs the steps in order, then the close-session action (step "đóng phiên"); throws a
// CancelStepFailure when a required step or the close-session action fails.
QCoro::Task<> runCancelSteps(std::function<QCoro::Task<>()> closeSession, QString sessionId, QList<CancelStep> steps,
                             QString tableName);
