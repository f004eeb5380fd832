#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "modules/ops/models/ops_models.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

bool opsHandoverHasContent(const OpsShiftHandoverModel &h);

// The store's latest handover of the last 24 hours; takes no space without one that says something.
class OpsHandoverCard : public QFrame {
    Q_OBJECT
public:
    explicit OpsHandoverCard(ProviderContainer &container, QWidget *parent = nullptr);
    ~OpsHandoverCard() override;
    QString shownText() const;

private:
    void show(const std::optional<OpsShiftHandoverModel> &h);
    QVBoxLayout *m_body;
    std::unique_ptr<ProviderView> m_view;
};

// The outgoing shift's note. It keeps one id while its fields and pending list stay the same, so
// a resend after a lost answer stores the handover once.
class OpsHandoverSheet : public QFrame {
    Q_OBJECT
public:
    using Submit = std::function<QCoro::Task<>(OpsShiftHandoverModel)>;
    OpsHandoverSheet(ProviderContainer &container, QList<OpsDailyLogModel> pending, Submit submit, QWidget *parent = nullptr);

    QPlainTextEdit *issuesField() const { return m_issues; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *submitButton() const { return m_submit; }
    QLabel *errorLabel() const { return m_error; }

private:
    QCoro::Task<> submit();

    ProviderContainer &m_container;
    QList<OpsDailyLogModel> m_pending;
    Submit m_send;
    QPlainTextEdit *m_issues;
    QPlainTextEdit *m_notes;
    QPushButton *m_submit;
    QLabel *m_error;
    QString m_id;
    QString m_idFor;  // what the id was made for
};
