#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "core/utils/decimal.h"
#include "shared/widgets/dialog_panel.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QPushButton;
class QWidget;

// The reasons offered for a change to a sent line, in their order.
const QStringList &banLineVoidReasons();
// The reasons of a table cancellation and of the responsibility commitment.
const QStringList &banTableCancelReasons();
const QStringList &banWastageCommitmentReasons();

// A dialog with one choice among reasons, an optional loss checkbox and a confirming action that
// is enabled only once its conditions hold. Its result is {"reason", "deductAsLoss"} or, for the
// commitment, the commitment text.
class BanReasonDialog : public DialogPanel {
    Q_OBJECT
public:
    enum class Kind {
        Reduce,      // "Giảm số lượng?"
        CancelFull,  // "Huỷ món?" from the "−" control
        CancelLine,  // "Huỷ món?" from the bin
        TableReason, // "Lý do huỷ bàn *"
        Commitment,  // "Cam kết trách nhiệm"
    };
    BanReasonDialog(Kind kind, const QString &title, QWidget *parent = nullptr);

    // Change and cancel dialogs of one line.
    static BanReasonDialog *forLineChange(const QString &productName, Decimal oldQty, Decimal newQty, bool cooked);
    static BanReasonDialog *forLineCancel(const QString &productName, const QString &kitchenStatus);
    static BanReasonDialog *forTableReason();
    static BanReasonDialog *forCommitment(const QString &managerName);

    Kind kind() const { return m_kind; }
    QList<QAbstractButton *> reasonButtons() const;
    QAbstractButton *reasonButton(const QString &reason) const;
    QCheckBox *lossBox() const { return m_loss; }
    QCheckBox *commitmentBox() const { return m_commit; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *declineButton() const { return m_decline; }
    QString chosenReason() const;

    // Opens it centred (a tap outside never closes it) and yields its result, invalid when declined.
    static QCoro::Task<QVariant> ask(QWidget *anchor, BanReasonDialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addReasons(const QStringList &reasons, bool tiles);
    void addLossBox();
    void update();
    QVariant result() const;

    Kind m_kind;
    QButtonGroup *m_group = nullptr;
    QCheckBox *m_loss = nullptr;
    QCheckBox *m_commit = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_decline = nullptr;
    QString m_confirmColor;
};

// "Huỷ bàn?" or, with cooked lines, "Huỷ bàn khẩn cấp?": true when the user goes on.
QCoro::Task<bool> askBanTableCancelConfirmation(QWidget *anchor, bool cooked);
