#pragma once

#include <QDateTime>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/utils/await_guard.h"

class QLabel;
class QPushButton;
class SupabaseClient;

// The first order number ("MV-", eight digits, "-", digits) anywhere in `text`, case-sensitive;
// failing that the whole text trimmed when it begins with "MV-"; none for a missing or empty text.
std::optional<QString> extractOrderNumber(const std::optional<QString> &text);

// Opens the read-only detail of one completed sale: a counter order, or a settled table session
// with all its orders. `orderNumber` is the lookup key when `id` is none or empty, and the text
// of the not-found message; `id` is an order id or a settlement id. Completes once the dialog is
// open or a snack bar has told why not; never throws.
QCoro::Task<void> showOrderDetailDialog(QWidget *context, QString orderNumber, std::optional<QString> id);

// The shown label of a stored payment method ("CASH" is "Tiền mặt"; an unknown one as stored).
QString formatPayMethod(const std::optional<QString> &method);

// What one opening read: the order record (the settlement's figures laid over the first order
// when the id was a settlement's), the ids of every order found, their lines and the names.
struct OrderDetailRecord {
    QJsonObject order;
    QStringList orderIds;
    QJsonArray items;
    std::optional<QString> cashierName;
    std::optional<QString> waiterName;
    QString fallbackName;
    // The session the sale came from (the settlement's, else the one its orders were booked in).
    std::optional<QString> sessionId;

    // The cashier's name if known, else the fallback.
    QString shownCashier() const { return cashierName.value_or(fallbackName); }
};

// The reads of one opening, all scoped to `storeId`; a value is always passed as filter data.
class OrderDetailLoader : public AwaitOwner {
public:
    OrderDetailLoader(SupabaseClient &client, QString storeId) : m_client(client), m_storeId(std::move(storeId)) {}

    // None when neither an order nor a settlement with orders matches; a failed read throws.
    QCoro::Task<std::optional<OrderDetailRecord>> load(QString orderNumber, std::optional<QString> id) const;
    // A staff member's or store member's name by the person's id; none when nothing matches or a
    // read fails.
    QCoro::Task<std::optional<QString>> resolveEmployeeName(QString id) const;
    // The stored names, then the people ids, then the sale's own session; "Thu ngân" at the end.
    QCoro::Task<QString> fallbackName(QJsonObject order, std::optional<QString> sessionId) const;

private:
    QCoro::Task<std::optional<QString>> memberName(QString column, QString id) const;
    QCoro::Task<std::optional<QString>> staffName(QString id) const;
    QCoro::Task<std::optional<QString>> accountName(QString id) const;
    QCoro::Task<std::optional<QString>> sessionName(QString sessionId) const;

    SupabaseClient &m_client;
    QString m_storeId;
};

// The dialog itself, built once from a loaded record; its only action is closing.
class OrderDetailDialog : public QFrame {
    Q_OBJECT
public:
    OrderDetailDialog(OrderDetailRecord record, QDateTime now, bool wide, int screenHeight, QWidget *parent = nullptr);

    const OrderDetailRecord &record() const { return m_record; }
    // The value shown beside a summary or totals label ("Số đơn:"), or none when that row is absent.
    std::optional<QString> valueOf(const QString &label) const;
    // One text per line: name, "x" quantity and amount, separated by " | ".
    QStringList lineTexts() const;
    QString noteText() const;
    QPushButton *closeButton() const { return m_close; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    void addRow(QWidget *box, const QString &label, const QString &value, const QString &valueStyle = {},
                bool twoLines = false);

    OrderDetailRecord m_record;
    int m_screenHeight;
    QPushButton *m_close = nullptr;
    QLabel *m_note = nullptr;
    QList<QPair<QString, QLabel *>> m_rows;
    QStringList m_lines;
};
