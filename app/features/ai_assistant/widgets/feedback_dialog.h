#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "shared/widgets/dialog_panel.h"

class ChoiceChip;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

struct FeedbackDialogResult {
    QString rating;  // "thumbs_up" or "thumbs_down"
    std::optional<QString> reasonCode;
    std::optional<QString> proposedAnswer;
};

// The rating dialog of an answer: satisfied or not, why not, and the answer the person proposes.
class FeedbackDialog : public DialogPanel {
    Q_OBJECT
public:
    explicit FeedbackDialog(const QString &initialRating, QWidget *parent = nullptr);

    // Opens the dialog over the window of `anchor`; none when it is cancelled or dismissed.
    static QCoro::Task<std::optional<FeedbackDialogResult>> show(QWidget *anchor, QString initialRating);

    static const QList<QPair<QString, QString>> &reasons();  // code → label, in order

    QString selectedRating() const { return m_selectedRating; }
    QString reasonCode() const { return m_reasonCode; }
    FeedbackDialogResult result() const;

    ChoiceChip *upChip() const { return m_up; }
    ChoiceChip *downChip() const { return m_down; }
    QComboBox *reasonBox() const { return m_reasonBox; }
    QPlainTextEdit *proposalField() const { return m_proposal; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *sendButton() const { return m_send; }

private:
    void selectRating(const QString &rating);

    QString m_selectedRating;
    QString m_reasonCode;
    ChoiceChip *m_up;
    ChoiceChip *m_down;
    QLabel *m_reasonTitle;
    QComboBox *m_reasonBox;
    QPlainTextEdit *m_proposal;
    QLabel *m_counter;
    QPushButton *m_cancel;
    QPushButton *m_send;
};
Q_DECLARE_METATYPE(FeedbackDialogResult)
