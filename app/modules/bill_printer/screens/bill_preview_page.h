#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"

class ProviderContainer;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The page "Phiếu Bếp": the bill as a hot-kitchen ticket PDF on an 80 mm page, with the system
// print dialog and "Chia sẻ", which saves "phieu_bep_<order number>.pdf" where the person picks.
class BillPreviewPage : public QWidget {
    Q_OBJECT
public:
    BillPreviewPage(ProviderContainer &container, BillData bill, QWidget *parent = nullptr);

    const QByteArray &pdf() const { return m_pdf; }
    // The rendered pages as shown; empty until rendering succeeded.
    const QList<QImage> &pages() const { return m_pages; }
    QString statusText() const;
    QString documentName() const;
    bool isReady() const { return !m_pdf.isEmpty(); }

    void print();
    void share();
    void close();

signals:
    void rendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> render(QPointer<BillPreviewPage> self, ProviderContainer *container, BillData bill);
    void showPages();

    ProviderContainer *m_container;
    BillData m_bill;
    QByteArray m_pdf;
    QList<QImage> m_pages;
    QLabel *m_status;
    QWidget *m_column;
    QVBoxLayout *m_pageColumn;
    QPushButton *m_share;
    QPushButton *m_print;
};

// Pushes the preview page over `context`'s navigator (a window of its own without one);
// completes when the page is closed.
QCoro::Task<> showBillPreview(QWidget *context, ProviderContainer &container, BillData bill);
