#include "modules/bill_printer/screens/bill_preview_page.h"

#include <QBuffer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/provider_container.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/print_outputs.h"
#include "platform/file_picker/file_save_picker.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/snack_bar.h"

namespace {

constexpr double kPaperMm = 80.0;
constexpr int kNarrowColumn = 340;

QPushButton *barButton(const QString &text, const QString &name) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color:#1A1207; background:transparent; border:none; font-size:15px;"
                                    " font-weight:700; padding:6px 10px; } QPushButton:disabled { color:#B8B0A5; }"));
    return b;
}

QList<QImage> rasterise(const QByteArray &pdf, int width) {
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QList<QImage> out;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        if (points.width() <= 0) continue;
        const QSize size(width, int(points.height() * width / points.width()));
        out << document.render(i, size);
    }
    return out;
}

}  // namespace

BillPreviewPage::BillPreviewPage(ProviderContainer &container, BillData bill, QWidget *parent)
    : QWidget(parent), m_container(&container), m_bill(std::move(bill)) {
    setObjectName(QStringLiteral("billPreviewPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#billPreviewPage { background:#F2EFEA; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#previewBar { background:white; border-bottom:1px solid #E5E0D8; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(6, 6, 10, 6);
    auto *back = barButton(QStringLiteral("←"), QStringLiteral("previewBack"));
    connect(back, &QPushButton::clicked, this, &BillPreviewPage::close);
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Phiếu Bếp"));
    title->setStyleSheet(QStringLiteral("color:#1A1207; font-size:18px; font-weight:800;"));
    barRow->addWidget(title, 1);
    m_print = barButton(QStringLiteral("🖨 In"), QStringLiteral("previewPrint"));
    m_share = barButton(QStringLiteral("Chia sẻ"), QStringLiteral("previewShare"));
    m_print->setEnabled(false);
    m_share->setEnabled(false);
    connect(m_print, &QPushButton::clicked, this, &BillPreviewPage::print);
    connect(m_share, &QPushButton::clicked, this, &BillPreviewPage::share);
    barRow->addWidget(m_print);
    barRow->addWidget(m_share);
    column->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    auto *holder = new QWidget;
    holder->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(12, 16, 12, 16);
    m_column = new QWidget;
    m_pageColumn = new QVBoxLayout(m_column);
    m_pageColumn->setContentsMargins(0, 0, 0, 0);
    m_pageColumn->setSpacing(12);
    m_status = new QLabel(QStringLiteral("Đang tạo hoá đơn..."));
    m_status->setObjectName(QStringLiteral("previewStatus"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("color:#4A4036; font-size:14px;"));
    m_pageColumn->addWidget(m_status);
    m_pageColumn->addStretch(1);
    holderRow->addStretch(1);
    holderRow->addWidget(m_column);
    holderRow->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);

    detach(render(this, m_container, m_bill), QStringLiteral("printer"));
}

QString BillPreviewPage::statusText() const { return m_status->isVisible() || !isReady() ? m_status->text() : QString(); }

QString BillPreviewPage::documentName() const { return QStringLiteral("phieu_bep_") + m_bill.orderNumber; }

QCoro::Task<> BillPreviewPage::render(QPointer<BillPreviewPage> self, ProviderContainer *container, BillData bill) {
    QByteArray pdf;
    QString failure;
    try {
        const std::shared_ptr<const PrintServices> services = container->read(printServicesProvider);
        if (!services) throw StateError(QStringLiteral("Không kết nối được server."));
        const QString station = QStringLiteral("bepNong");
        const PrintServices printServices = *services;
        pdf = co_await BillPdfGenerator::generateKitchenTicket(printServices, bill, station, kPaperMm);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (pdf.isEmpty()) {
        self->m_status->setText(QStringLiteral("Lỗi tạo hoá đơn:\n") + (failure.isEmpty() ? QStringLiteral("PDF rỗng") : failure));
        co_return;
    }
    self->m_pdf = pdf;
    self->m_status->hide();
    self->m_print->setEnabled(true);
    self->m_share->setEnabled(true);
    self->showPages();
    emit self->rendered();
}

void BillPreviewPage::showPages() {
    if (m_pdf.isEmpty()) return;
    // On a wide screen the roll stays a narrow column, as on paper.
    const int width = this->width() > 600 ? kNarrowColumn : std::max(200, this->width() - 24);
    m_pages = rasterise(m_pdf, width);
    while (m_pageColumn->count() > 2) {
        QLayoutItem *item = m_pageColumn->takeAt(1);
        delete item->widget();
        delete item;
    }
    int at = 1;
    for (const QImage &page : m_pages) {
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("previewPageImage"));
        label->setPixmap(QPixmap::fromImage(page));
        label->setStyleSheet(QStringLiteral("background:white; border:1px solid #E0DAD2;"));
        m_pageColumn->insertWidget(at++, label);
    }
    m_column->setFixedWidth(width + 2);
}

void BillPreviewPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!m_pdf.isEmpty() && (event->oldSize().width() > 600) != (event->size().width() > 600)) showPages();
}

void BillPreviewPage::print() {
    if (m_pdf.isEmpty()) return;
    const std::shared_ptr<PdfPrintDialog> dialog = m_container->read(printDialogProvider);
    if (dialog) detach([](std::shared_ptr<PdfPrintDialog> d, QByteArray pdf, QString name) -> QCoro::Task<> {
                          co_await d->printWithDialog(pdf, name);
                      }(dialog, m_pdf, documentName()),
                      QStringLiteral("printer"));
}

void BillPreviewPage::share() {
    if (m_pdf.isEmpty()) return;
    const std::optional<QString> path = FileSavePicker::pick(this, documentName() + QStringLiteral(".pdf"));
    if (!path) return;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_pdf) != m_pdf.size() || !file.flush()) {
        file.close();
        file.remove();  // no half-written ticket left behind
        SnackBar::show(this, QStringLiteral("Không lưu được tệp: ") + *path, SnackBar::Kind::Error);
        return;
    }
    file.close();
    SnackBar::show(this, QStringLiteral("Đã lưu ") + *path);
}

void BillPreviewPage::close() {
    if (AppNavigator *nav = AppNavigator::of(this); nav && nav->currentPage() == this) {
        nav->pop();
        return;
    }
    deleteLater();
}

QCoro::Task<> showBillPreview(QWidget *context, ProviderContainer &container, BillData bill) {
    auto *page = new BillPreviewPage(container, std::move(bill));
    QPointer<BillPreviewPage> guard(page);
    if (AppNavigator *nav = context ? AppNavigator::of(context) : nullptr) {
        nav->pushPage(page, QStringLiteral("/bill_preview"));
    } else {
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->resize(420, 760);
        page->show();
    }
    OneShotEvent closed;
    QObject::connect(page, &QObject::destroyed, [&closed] { closed.fire(); });
    if (guard) {
        auto waiter = closed.wait();
        co_await waiter;
    }
}
