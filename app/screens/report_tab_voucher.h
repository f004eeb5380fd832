#pragma once

#include <QFrame>
#include <QList>
#include <QPushButton>
#include <optional>

#include "core/models/voucher_report.h"
#include "screens/report_tab_base.h"

class Decimal;
class QLabel;

// One code's card: its chip, uses and total; a tap on the header opens the list of its uses,
// each use's label opening that order's detail.
class VoucherGroupCard : public QFrame {
    Q_OBJECT
public:
    VoucherGroupCard(const VoucherGroup &group, QWidget *parent = nullptr);

    const VoucherGroup &group() const { return m_group; }
    QAbstractButton *header() const { return m_header; }
    bool isOpen() const;
    // The labels of the use lines, the newest first; present once the card was opened.
    QList<QAbstractButton *> useLinks() const;
    // The texts of one use line: label, time, discount, staff.
    QStringList useTexts(int index) const;

private:
    void toggle();
    void buildUses();

    VoucherGroup m_group;
    QAbstractButton *m_header = nullptr;
    QWidget *m_uses = nullptr;
};

// "Voucher": the codes used in the day, week or month, how often and for how much, by bill and
// by person.
class VoucherTab : public ReportTabBase {
    Q_OBJECT
public:
    explicit VoucherTab(ProviderContainer &container, QWidget *parent = nullptr);

    // Whole đồng grouped by ".", halves away from zero, then " đ" (2500.5 gives "2.501 đ").
    static QString fmtVnd(const Decimal &amount);
    static QString fmtVnd(qint64 amount);

    qint64 totalOrders() const { return m_totalOrders; }
    qint64 totalDiscount() const { return m_totalDiscount; }
    const QList<VoucherGroup> &groups() const { return m_groups; }
    QList<VoucherGroupCard *> groupCards() const;
    QCoro::Task<> load();

protected:
    void reload() override;

private:
    void render();
    QWidget *buildSummaryCards(QWidget *host);
    QWidget *buildVoucherGroupsList(QWidget *host);

    qint64 m_totalOrders = 0;
    qint64 m_totalDiscount = 0;
    QList<VoucherGroup> m_groups;
};
