#pragma once

#include <QDialog>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <optional>

#include "core/utils/decimal.h"

#include "screens/report_tab_base.h"

class PullToRefresh;
class QAbstractButton;

namespace void_audit {

// One cancelled line. The writers store the line amount `subtotal` and no unit price: without
// `price` and `unit_price` the amount is `subtotal` and the unit price subtotal ÷ quantity.
struct Line {
    QString name;
    Decimal quantity;
    Decimal unitPrice;
    Decimal amount;
    bool deductedAsLoss = false;
    bool operator==(const Line &) const = default;
};

// The lines of `details_json`: an array, or a text holding one; anything else has none.
QList<Line> linesOf(const QJsonValue &details);

struct Kind {
    QString badge;
    QString icon;
    QString color;
    QString tint;
    QString text;
};
Kind kindOf(const QString &voidType);

// "HH:mm - dd/MM" in local time; an unreadable stamp as it is; empty stays empty.
QString timeText(const QString &createdAt);

}  // namespace void_audit

// The lines of one cancellation, with who asked, who approved, when and why.
class VoidDetailsDialog : public QDialog {
    Q_OBJECT
public:
    VoidDetailsDialog(const QString &label, const QList<void_audit::Line> &lines, const QString &reason, const QString &requester,
                      const QString &approver, qint64 amount, const QString &time, QWidget *parent);
};

// "Huỷ/Duyệt": the cancellation log of the range, newest first.
class VoidAuditTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit VoidAuditTab(ProviderContainer &container, QWidget *parent = nullptr);

    const QJsonArray &rows() const { return m_rows; }
    QCoro::Task<> load();

    // The cards that open their lines, in list order.
    QList<QAbstractButton *> detailCards() const;
    PullToRefresh *pullToRefresh() const { return m_pull; }

protected:
    void reload() override;
    void render() override;

private:
    void openDetails(int index);
    QCoro::Task<> pullRefresh();

    QJsonArray m_rows;
    PullToRefresh *m_pull = nullptr;
};
