#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/bill_data.h"
#include "platform/widgets/pdf_module.h"

class ProviderContainer;
class QLabel;
class QAbstractScrollArea;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The page "Phiếu Bếp": the bill as the hot-kitchen ticket PDF, whatever station it belongs to,
// with the system print dialog and the share sheet ("phieu_bep_<order number>.pdf").
class BillPreviewPage : public QWidget {
    Q_OBJECT
public:
    BillPreviewPage(ProviderContainer &container, BillData bill, QWidget *parent = nullptr);
    ~BillPreviewPage() override;

    // The roll never shows wider than this; above the wide threshold it stands as a column.
    static constexpr int kColumnWidth = 340;
    static constexpr int kWideFrom = 601;

    const QByteArray &pdf() const { return m_pdf; }
    // The pages at the width they are shown at; empty until rendering succeeded.
    const QList<QImage> &pages() const { return m_pages; }
    // The loading or failure text on show, empty once the PDF is shown.
    QString statusText() const;
    QString documentName() const;
    bool isReady() const { return !m_pdf.isEmpty(); }
    bool isWide() const;
    QAbstractScrollArea *pdfView() const { return m_view; }
    QWidget *previewColumn() const { return m_column; }
    // The width a page is shown at for the current size.
    int pageWidth() const;

    // The preview component's own print action: the system dialog under its generic job name.
    void printDocument();
    // The screen's print action: the same bytes under the ticket's job name.
    void print();
    void share();
    void close();

signals:
    void rendered();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    static QCoro::Task<> render(QPointer<BillPreviewPage> self, ProviderContainer *container, BillData bill);
    void showFailure(const QString &error);
    void showDocument();
    void fitLayout();
    void printAs(const QString &jobName);

    ProviderContainer *m_container;
    BillData m_bill;
    QByteArray m_pdf;
    QList<QImage> m_pages;
    QStackedWidget *m_body;
    QLabel *m_loadingText;
    QLabel *m_failure;
    QWidget *m_area;
    QWidget *m_column;
    // Qt PDF's view, opened with the first preview; without it the page says the PDF cannot be read.
    std::unique_ptr<PdfModule::View> m_pdfView;
    QAbstractScrollArea *m_view;
    QToolButton *m_share;
    QPushButton *m_standardPrint;
    QPushButton *m_print;
    bool m_laidOutWide = false;
};

// Pushes the preview page over `context`'s navigator (a window of its own without one);
// completes when the page is closed.
QCoro::Task<> showBillPreview(QWidget *context, ProviderContainer &container, BillData bill);
