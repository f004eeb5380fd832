#pragma once

#include <QFrame>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/payroll.h"
#include "core/providers/container/async_value.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "shared/widgets/sheet_panel.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class Ref;

namespace my_payslip {

struct Tone {
    QString text;
    QString color;
};
// The payment chip: "Đã trả", "Tạm giữ" or "Chờ trả".
Tone statusChip(const QString &paymentStatus);
// A dispute's state on its reply card.
Tone replyStatus(const QJsonValue &status);
// The label of a dispute's subject; any other key reads "Vấn đề khác".
QString categoryLabel(const QString &field);
// The local day and month of an ISO-8601 time ("05/03"); empty when it does not read.
QString fmtDate(const QString &iso);
// The payslip's detail rows: label and amount text, earnings "+…", deductions "-…".
struct DetailRow {
    QString label;
    QString value;
    bool deduction = false;
    bool total = false;
};
QList<DetailRow> detailRows(const PayrollRecordModel &r);
// The message a dispute sends, trimmed; nullopt when empty or above 500 UTF-16 units.
std::optional<QString> disputeMessage(const QString &text);
// "Quản lý đã chuyển 5.000.000đ qua cash".
QString paymentLine(const PayrollRecordModel &r);

}  // namespace my_payslip

// Where a member writes a dispute of one payslip.
class DisputeSheet : public SheetPanel {
    Q_OBJECT
public:
    DisputeSheet(ProviderContainer &container, PayrollRecordModel record, std::function<void()> onSent, QWidget *parent = nullptr);
    static DisputeSheet *open(QWidget *anchor, ProviderContainer &container, PayrollRecordModel record, std::function<void()> onSent);

    QPushButton *category(const QString &key) const;
    QString selectedCategory() const { return m_field; }
    QPlainTextEdit *messageField() const { return m_message; }
    QPushButton *sendButton() const { return m_send; }
    bool isSent() const { return m_sent; }

private:
    void select(const QString &key);
    void submit();

    ProviderContainer &m_container;
    PayrollRecordModel m_record;
    std::function<void()> m_onSent;
    QString m_field = QStringLiteral("other");
    QWidget *m_form = nullptr;
    QWidget *m_done = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QPushButton *m_send = nullptr;
    bool m_sending = false;
    bool m_sent = false;
};

// One payslip with its breakdown and its disputes.
class PayslipDetailSheet : public SheetPanel {
    Q_OBJECT
public:
    PayslipDetailSheet(ProviderContainer &container, MyPayslipEntry entry, QWidget *parent = nullptr);
    ~PayslipDetailSheet() override;

private:
    void renderDisputes(const AsyncValue<QJsonArray> &disputes);
    ProviderContainer &m_container;
    MyPayslipEntry m_entry;
    QVBoxLayout *m_disputes = nullptr;
    std::unique_ptr<ProviderView> m_view;
};

// One listed payslip: figures, the confirmation of a payment made, the dispute area.
class MyPayslipCard : public QFrame {
    Q_OBJECT
public:
    MyPayslipCard(ProviderContainer &container, MyPayslipEntry entry, std::function<void()> onDisputeSent, QWidget *parent = nullptr);
    ~MyPayslipCard() override;

    const MyPayslipEntry &entry() const { return m_entry; }
    QPushButton *confirmButton() const { return m_confirm; }
    // The dispute area's button (none while a dispute is open or the area is not shown).
    QPushButton *disputeButton() const;
    QLabel *disputeState() const;
    bool isBusy() const { return m_busy; }

protected:
    // A tap beside the card's buttons opens the breakdown.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void renderDisputes(const AsyncValue<QJsonArray> &disputes);
    void confirm();
    void setBusy(bool busy);

    ProviderContainer &m_container;
    MyPayslipEntry m_entry;
    std::function<void()> m_onDisputeSent;
    QPushButton *m_confirm = nullptr;
    QVBoxLayout *m_disputeSlot = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_busy = false;
    bool m_pressed = false;
    std::unique_ptr<ProviderView> m_view;
};

// The member's own payroll: the month so far, its shifts, and every payslip past draft.
class MyPayslipScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyPayslipScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~MyPayslipScreen() override;

    QPushButton *refreshButton() const { return m_refresh; }
    QList<MyPayslipCard *> cards() const;
    MyPayslipCard *card(const QString &recordId) const;
    // The texts of the payslip area and of the two month views.
    QLabel *payslipsText() const;
    QWidget *earningsCard() const;
    QWidget *shiftList() const;
    void refresh();

private:
    void build(Ref &ref);
    void buildMonth(Ref &ref);

    ProviderContainer &m_container;
    QPushButton *m_refresh = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_monthSlot = nullptr;
    QVBoxLayout *m_payslips = nullptr;
    std::unique_ptr<ProviderView> m_monthView;
    std::unique_ptr<ProviderView> m_view;
};
