/*
 * Awaits the steps of a table cancellation one at a time, so a step starts only after the one
 * before has ended. Errors are turned into text in the catch block and judged after it, by whether
 * the step is optional.
 */
#include "screens/ban_screen/voids/cancel_steps.h"

#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"

// The base class is initialised first and copies both strings; only then are they moved into the
// members.
CancelStepFailure::CancelStepFailure(QString step, QString error)
    : std::runtime_error((QStringLiteral("Bước \"") + step + QStringLiteral("\" lỗi: ") + error).toStdString()),
      m_step(std::move(step)),
      m_error(std::move(error)) {}

QString CancelStepFailure::text() const { return QStringLiteral("Bước \"") + m_step + QStringLiteral("\" lỗi: ") + m_error; }

QCoro::Task<> runCancelSteps(std::function<QCoro::Task<>()> closeSession, QString sessionId, QList<CancelStep> steps,
                             QString tableName) {
    for (const CancelStep &step : steps) {
        QString error;
        bool failed = false;
        try {
            co_await step.action();
        } catch (...) {
            failed = true;
            error = errorText(std::current_exception());
        }
        if (!failed) continue;
        // Leaves at once: later steps and closeSession do not run, so the session is not closed
        // here, and steps already done are not undone.
        if (!step.optional) throw CancelStepFailure(step.name, error);
        AppLogger::warning(QStringLiteral("ban_screen"), QStringLiteral("Hủy bàn ") + tableName + QStringLiteral(" (phiên ") +
                                                             sessionId + QStringLiteral("): bước phụ \"") + step.name +
                                                             QStringLiteral("\" lỗi, bỏ qua: ") + error);
    }
    QString closeError;
    bool closeFailed = false;
    try {
        co_await closeSession();
    } catch (...) {
        closeFailed = true;
        closeError = errorText(std::current_exception());
    }
    // Closing has no optional form: its failure is thrown even when each step succeeded.
    if (closeFailed) throw CancelStepFailure(QStringLiteral("đóng phiên"), closeError);
    AppLogger::info(QStringLiteral("ban_screen"),
                    QStringLiteral("Đã hủy bàn ") + tableName + QStringLiteral(" (phiên ") + sessionId + QStringLiteral(")"));
}
