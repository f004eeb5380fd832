/*
 * Builds a kitchen ticket as a PDF, shows it in a scrolling preview and passes the same bytes on
 * to the print dialog or the share sheet. The constructor lays out a stack with a loading, a
 * failure and a document page, then starts render() as a detached coroutine. When the PDF arrives,
 * render() stores it in m_pdf and showDocument() loads it into the view, or showFailure() puts up
 * an error text. fitLayout() sizes the roll at construction, on a resize and once the document is
 * loaded. showBillPreview() opens the page and waits until it is destroyed.
 */
#include "modules/bill_printer/screens/bill_preview_page.h"

#include <QBuffer>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/bill_printer/bill_pdf_generator.h"
#include "modules/bill_printer/print_outputs.h"
#include "platform/file_share/file_share.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/material_icon_view.h"

namespace {

constexpr double kPaperMm = 80.0;

// Draws each page at the given pixel width and keeps its proportions. A page without a positive
// width is left out, so the list can be shorter than pageCount() and its indexes need not match
// the document's.
QList<QImage> rasterise(const PdfModule::Pages &document, int width) {
    QList<QImage> out;
    for (int i = 0; i < document.pageCount(); ++i) {
        const QSizeF points = document.pagePointSize(i);
        if (points.width() <= 0) continue;
        // The height follows from the page's own ratio and is cut to whole pixels: a page of 170 x
        // 400 points at width 340 becomes 340 x 800.
        const QSize size(width, int(points.height() * width / points.width()));
        // The document draws on nothing: the roll is white paper.
        QImage page(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels, so the fill has to come before the
        // drawing.
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.drawImage(0, 0, document.render(i, size));
        // Ending the painter first lets the list share the pixels; QImage makes a deep copy of an
        // image that is still being painted.
        painter.end();
        out << page;
    }
    return out;
}

// Returns a button without a parent; the layout it is added to hands it over to a widget. An empty
// text leaves just the icon, as for m_print, which explains itself through its tooltip.
QPushButton *actionButton(const QString &icon, const QString &text, const QString &name) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setIcon(MaterialIconView::icon(icon, Qt::white, 20));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color:white; background:transparent; border:none; " THEME_FONT(BODY) ""
                                    " font-weight:600; padding:8px 12px; }"));
    return b;
}

}  // namespace

// The container is kept as a pointer and read again when the user prints, so it has to outlive the
// page. The bill is the page's own copy.
BillPreviewPage::BillPreviewPage(ProviderContainer &container, BillData bill, QWidget *parent)
    : QWidget(parent), m_container(&container), m_bill(std::move(bill)) {
    setObjectName(QStringLiteral("billPreviewPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#billPreviewPage { background:%1; }").arg(QStringLiteral(THEME_INK)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#previewBar { background:%1; } QToolButton { background:transparent; border:none;"
                                      " padding:6px; }").arg(QStringLiteral(THEME_INK)));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(6, 6, 10, 6);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("previewBack"));
    back->setIcon(MaterialIconView::icon(QStringLiteral("arrow_back"), Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Quay lại"));
    connect(back, &QToolButton::clicked, this, &BillPreviewPage::close);
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Phiếu Bếp"));
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setStyleSheet(QStringLiteral("color:white; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG)));
    barRow->addWidget(title, 1);
    m_share = new QToolButton;
    m_share->setObjectName(QStringLiteral("previewShare"));
    m_share->setIcon(MaterialIconView::icon(QStringLiteral("share"), Qt::white, 22));
    m_share->setIconSize(QSize(22, 22));
    m_share->setAutoRaise(true);
    m_share->setToolTip(QStringLiteral("Chia sẻ"));
    m_share->hide();  // there is nothing to share until the PDF exists
    connect(m_share, &QToolButton::clicked, this, &BillPreviewPage::share);
    barRow->addWidget(m_share);
    column->addWidget(bar);

    // The order in which pages are added is fixed: 0 is loading, 1 the failure text, 2 the
    // document. statusText(), showFailure() and showDocument() use these numbers directly.
    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("previewBody"));
    m_body->setStyleSheet(QStringLiteral("#previewBody, #previewLoadingPage, #previewFailure { background:%1; }").arg(QStringLiteral(THEME_INK)));

    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("previewLoadingPage"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    auto *spinner = new ClockSpinner(36, Qt::white);
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    m_loadingText = new QLabel(QStringLiteral("Đang tạo hoá đơn..."));
    m_loadingText->setObjectName(QStringLiteral("previewLoading"));
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setStyleSheet(QStringLiteral("color:white; " THEME_FONT(BODY) " margin-top:12px;"));
    loadingColumn->addWidget(m_loadingText);
    loadingColumn->addStretch(1);
    m_body->addWidget(loading);

    m_failure = new QLabel;
    m_failure->setObjectName(QStringLiteral("previewFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_BORDER_STRONG "; " THEME_FONT(BODY) " padding:16px;"));
    m_body->addWidget(m_failure);

    m_area = new QWidget;
    m_area->setObjectName(QStringLiteral("previewArea"));
    m_area->setAttribute(Qt::WA_StyledBackground);
    auto *areaRow = new QHBoxLayout(m_area);
    areaRow->setContentsMargins(0, 0, 0, 0);
    areaRow->setSpacing(0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("previewColumn"));
    auto *viewColumn = new QVBoxLayout(m_column);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    viewColumn->setSpacing(0);
    // The PDF module or its view may be absent. A plain scroll area then takes the view's place,
    // so m_view is set either way and the layout code needs no second path; showDocument() tests
    // m_pdfView and reports the failure.
    if (PdfModule *pdf = PdfModule::get()) m_pdfView = pdf->view(PdfModule::ViewShape{true, false, 12}, m_column);
    m_view = m_pdfView ? m_pdfView->widget() : new QScrollArea(m_column);
    m_view->setObjectName(QStringLiteral("previewPdf"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewColumn->addWidget(m_view, 1);
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("previewActions"));
    actions->setAttribute(Qt::WA_StyledBackground);
    actions->setStyleSheet(QStringLiteral("#previewActions { background:%1; }").arg(QStringLiteral(THEME_INK)));
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(4, 2, 4, 2);
    actionRow->addStretch(1);
    m_standardPrint = actionButton(QStringLiteral("print"), QStringLiteral("In"), QStringLiteral("previewStandardPrint"));
    m_print = actionButton(QStringLiteral("print"), QString(), QStringLiteral("previewPrint"));
    m_print->setToolTip(QStringLiteral("In phiếu"));
    connect(m_standardPrint, &QPushButton::clicked, this, &BillPreviewPage::printDocument);
    connect(m_print, &QPushButton::clicked, this, &BillPreviewPage::print);
    // The component's own action only where the system can print at all.
    m_standardPrint->setVisible(m_container->read(printDialogProvider) != nullptr);
    actionRow->addWidget(m_standardPrint);
    actionRow->addWidget(m_print);
    viewColumn->addWidget(actions);
    // The row holds stretch, column, stretch as items 0, 1 and 2. fitLayout() shifts the stretch
    // factors by these indexes, so another item in the row means changing it too.
    areaRow->addStretch(1);
    areaRow->addWidget(m_column);
    areaRow->addStretch(1);
    m_body->addWidget(m_area);
    column->addWidget(m_body, 1);

    // Sets colours and margins ahead of the document; showDocument() calls it again when there are
    // pages to measure.
    fitLayout();
    // Comes last because a QCoro task starts running at the call, and render() may reach the
    // widgets built above.
    detach(render(this, m_container, m_bill), QStringLiteral("printer"));
}

BillPreviewPage::~BillPreviewPage() = default;

QString BillPreviewPage::statusText() const {
    if (m_body->currentIndex() == 0) return m_loadingText->text();
    if (m_body->currentIndex() == 1) return m_failure->text();
    return {};
}

QString BillPreviewPage::documentName() const { return QStringLiteral("phieu_bep_") + m_bill.orderNumber; }

bool BillPreviewPage::isWide() const { return width() >= kWideFrom; }

// Narrow pages leave 12 pixels in all beside the roll: a page 320 wide gives 308, while 500 would
// give 488 and is capped at 340. The lower bound of 1 keeps the result positive for a page that
// has no real size yet.
int BillPreviewPage::pageWidth() const {
    const int room = isWide() ? kColumnWidth : std::max(1, width() - 12);
    return std::min(kColumnWidth, room);
}

// Static and fed by value, since the page can be destroyed while the PDF is being made. The
// coroutine owns its copy of the bill and reaches the page through the QPointer, after the guard
// has been tested.
QCoro::Task<> BillPreviewPage::render(QPointer<BillPreviewPage> self, ProviderContainer *container, BillData bill) {
    const AwaitGuard guard(self);
    QByteArray pdf;
    QString failure;
    try {
        const std::shared_ptr<const PrintServices> services = container->read(printServicesProvider);
        if (!services) throw StateError(QStringLiteral("Không kết nối được server."));
        // Every ticket shows as the hot kitchen prints it, bar tickets included.
        const QString station = QStringLiteral("bepNong");
        // A copy in the coroutine's frame, which lasts across the co_await below.
        const PrintServices printServices = *services;
        pdf = co_await BillPdfGenerator::generateKitchenTicket(printServices, bill, station, kPaperMm);
        // An empty result counts as a failure, because isReady(), printAs() and share() take an
        // empty m_pdf to mean that there is no document.
        if (pdf.isEmpty()) throw StateError(QStringLiteral("PDF rỗng"));
    } catch (...) {
        // The error is kept as text here and shown further down, once it is known that the page
        // still exists.
        failure = errorText(std::current_exception());
    }
    if (!guard) co_return;
    if (!failure.isEmpty()) {
        self->showFailure(failure);
        co_return;
    }
    // Has to be set before showDocument(), which loads the view from m_pdf.
    self->m_pdf = pdf;
    self->showDocument();
    emit self->rendered();
}

void BillPreviewPage::showFailure(const QString &error) {
    m_failure->setText(QStringLiteral("Lỗi tạo hoá đơn:\n") + error);
    m_body->setCurrentIndex(1);
}

void BillPreviewPage::showDocument() {
    // Covers both a missing PDF view and a view that turns the bytes down.
    if (!m_pdfView || !m_pdfView->show(m_pdf)) {
        showFailure(QStringLiteral("PDF không đọc được"));
        return;
    }
    m_share->show();
    m_body->setCurrentIndex(2);
    // The second layout pass: the view can now report a page size, so the zoom and m_pages are
    // worked out here.
    fitLayout();
}

void BillPreviewPage::fitLayout() {
    const bool wide = isWide();
    m_laidOutWide = wide;
    const QString ground = wide ? QStringLiteral(THEME_DEEP_NAVY) : QStringLiteral(THEME_INK);
    m_area->setStyleSheet(QStringLiteral("#previewArea { background:%1; }").arg(ground));
    // The view paints around its pages with the palette's dark role.
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Dark, QColor(ground));
    m_view->setPalette(palette);
    auto *row = static_cast<QHBoxLayout *>(m_area->layout());
    if (wide) {
        // setFixedWidth() sets the minimum and the maximum, so the narrow branch has to lift both
        // before the column can grow again.
        m_column->setFixedWidth(kColumnWidth);
    } else {
        m_column->setMinimumWidth(0);
        m_column->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    row->setStretch(0, wide ? 1 : 0);
    row->setStretch(1, wide ? 0 : 1);
    row->setStretch(2, wide ? 1 : 0);
    const int page = pageWidth();
    // Centres the roll inside the full-width view: at width 500 the page is 340, which leaves 80
    // on either side. The wide layout needs no side margin as the column is exactly as wide as the
    // page.
    const int side = wide ? 0 : std::max(0, (width() - page) / 2);
    if (!m_pdfView) return;
    m_pdfView->setDocumentMargins(QMargins(side, 12, side, 12));
    if (m_pdfView->pageCount() > 0) {
        const QSizeF points = m_pdfView->pagePointSize(0);
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Converts points to screen pixels, 72 points to the inch. A page 240 points wide on a 96
        // dpi screen is 320 pixels at zoom 1, so a target of 340 gives a zoom of 1.0625. Without a
        // screen one point counts as one pixel. The first page sets the zoom for the whole
        // document.
        const double pixelsPerPoint = (screen ? screen->logicalDotsPerInch() : 72.0) / 72.0;
        if (points.width() > 0) m_pdfView->setZoomFactor(page / (points.width() * pixelsPerPoint));
        // Redrawn on each pass with a loaded document, resizes included, so pages() follows
        // pageWidth().
        m_pages = rasterise(*m_pdfView, page);
    }
}

void BillPreviewPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitLayout();
}

void BillPreviewPage::printAs(const QString &jobName) {
    if (m_pdf.isEmpty()) return;
    const std::shared_ptr<PdfPrintDialog> dialog = m_container->read(printDialogProvider);
    if (!dialog) return;
    // The system dialog reports its own failures; the page stays as it is.
    detach([](std::shared_ptr<PdfPrintDialog> d, QByteArray pdf, QString name) -> QCoro::Task<> {
        // The lambda captures nothing and takes its data as parameters: those are copied into the
        // coroutine's frame, whereas captures would go with the temporary lambda while the dialog
        // is still open.
        co_await d->printWithDialog(pdf, name);
    }(dialog, m_pdf, jobName),
           QStringLiteral("printer"));
}

void BillPreviewPage::printDocument() { printAs(QStringLiteral("Document")); }

void BillPreviewPage::print() { printAs(documentName()); }

void BillPreviewPage::share() {
    if (m_pdf.isEmpty()) return;
    SharedFile file;
    file.bytes = m_pdf;
    file.fileName = documentName() + QStringLiteral(".pdf");
    file.mimeType = QStringLiteral("application/pdf");
    try {
        // A standard exception from the share sheet ends in the log, and the page stays as it was.
        FileShare::share(this, file);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[printer] share failed:" << e.what();
    }
}

// Stands in for QWidget::close() on the back button. The page is popped when it is the navigator's
// current one; otherwise it deletes itself, deferred, because the call can come from a signal of
// its own child button.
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
        // Makes closing the window destroy the page, which is the event the wait below depends on.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->resize(420, 760);
        page->show();
    }
    OneShotEvent closed;
    // `closed` lives in this coroutine's frame and is captured by reference; the wait below keeps
    // the frame in place until destroyed() fires.
    QObject::connect(page, &QObject::destroyed, [&closed] { closed.fire(); });
    if (guard) {
        auto waiter = closed.wait();
        co_await waiter;
    }
}
