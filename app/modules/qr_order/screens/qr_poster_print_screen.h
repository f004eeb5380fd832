#pragma once

#include <QByteArray>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "modules/qr_order/services/qr_pdf_service.h"

#include "platform/widgets/pdf_module.h"

class ChoiceChip;
class QLabel;
class QPushButton;
class QStackedLayout;

// The poster of one channel as a one-page PDF preview, on A5 (at first) or A4, with printing.
// This desktop has no share function, so none is offered.
class QrPosterPrintScreen : public QWidget {
    Q_OBJECT
public:
    QrPosterPrintScreen(QrPosterKind kind, QString qrUrl, QString storeName, QWidget *parent = nullptr);
    ~QrPosterPrintScreen() override;

    bool isA4() const { return m_a4; }
    void setA4(bool a4);
    bool isBuilding() const { return m_building; }
    // The document on show; empty while building or after a failure.
    const QByteArray &pdf() const { return m_pdf; }
    QString failure() const;
    QString jobName() const;  // "qr-table.pdf" or "qr-counter.pdf"
    void print();

Q_SIGNALS:
    void built();

private:
    QCoro::Task<> rebuild();

    QrPosterKind m_kind;
    QString m_url;
    QString m_storeName;
    bool m_a4 = false;
    bool m_building = false;
    int m_generation = 0;
    QByteArray m_pdf;
    ChoiceChip *m_a5Chip;
    ChoiceChip *m_a4Chip;
    QPushButton *m_print;
    QStackedLayout *m_stack;
    // Qt PDF's view, opened with the first poster; without it the poster cannot be shown.
    std::unique_ptr<PdfModule::View> m_view;
    QLabel *m_status;
};
