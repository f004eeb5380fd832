/*
 * Previews a channel's QR poster as a PDF and prints it. The constructor and setA4() both start
 * rebuild(), which blanks the preview, generates the document for the chosen paper and then shows
 * either the PDF or an error text in the same stack. m_pdf holds bytes only while a finished
 * poster is on show, and print() relies on that. m_generation tells overlapping builds apart, so
 * only the latest one may change the screen.
 */
#include "modules/qr_order/screens/qr_poster_print_screen.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/app_bar.h"
#include "shared/widgets/choice_chip.h"

namespace {
}

QrPosterPrintScreen::QrPosterPrintScreen(QrPosterKind kind, QString qrUrl, QString storeName, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_url(std::move(qrUrl)), m_storeName(std::move(storeName)) {
    setObjectName(QStringLiteral("qrPosterPrintScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *appBar = new AppBar(QStringLiteral("In poster QR - ") +
                                  (kind == QrPosterKind::table ? QStringLiteral("Tại bàn") : QStringLiteral("Mang đi")),
                              this);
    appBar->addBackButton(this);
    layout->addWidget(appBar);

    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(new QLabel(QStringLiteral("Khổ giấy:"), bar));
    m_a5Chip = new ChoiceChip(QStringLiteral("A5"), Palette::violet, bar);
    m_a4Chip = new ChoiceChip(QStringLiteral("A4"), Palette::violet, bar);
    m_a5Chip->setObjectName(QStringLiteral("chipA5"));
    m_a4Chip->setObjectName(QStringLiteral("chipA4"));
    row->addWidget(m_a5Chip);
    row->addWidget(m_a4Chip);
    row->addStretch(1);
    m_print = new QPushButton(QStringLiteral("🖨 In"), bar);
    m_print->setObjectName(QStringLiteral("posterPrint"));
    m_print->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_VIOLET "; color: white; border: none; border-radius: 8px;"
                                          " padding: 0 16px; min-height: 36px; font-weight: bold; }"
                                          "QPushButton:disabled { background: " THEME_VIOLET_DISABLED_FILL "; }"));
    row->addWidget(m_print);
    layout->addWidget(bar);
    connect(m_a5Chip, &QAbstractButton::clicked, this, [this] { setA4(false); });
    connect(m_a4Chip, &QAbstractButton::clicked, this, [this] { setA4(true); });
    connect(m_print, &QPushButton::clicked, this, &QrPosterPrintScreen::print);

    auto *area = new QWidget(this);
    m_stack = new QStackedLayout(area);
    if (PdfModule *pdf = PdfModule::get()) {
        // The view exists only if the PDF module does. Without it the status label is the stack's
        // only page, and rebuild() reports the failure there.
        m_view = pdf->view(PdfModule::ViewShape{false, true}, area);
        m_view->widget()->setObjectName(QStringLiteral("posterPreview"));
    }
    m_status = new QLabel(area);
    m_status->setObjectName(QStringLiteral("posterStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_stack->addWidget(m_status);
    if (m_view) m_stack->addWidget(m_view->widget());
    layout->addWidget(area, 1);

    // m_a4 is already false, so setA4(false) would return early. The chip is therefore selected
    // and the first build started directly.
    m_a5Chip->setSelected(true);
    detach(rebuild(), QStringLiteral("QrPoster"));
}

QrPosterPrintScreen::~QrPosterPrintScreen() = default;

void QrPosterPrintScreen::setA4(bool a4) {
    // Clicking the chip that is already chosen must not throw away a finished poster and build it
    // again.
    if (a4 == m_a4) return;
    m_a4 = a4;
    m_a5Chip->setSelected(!a4);
    m_a4Chip->setSelected(a4);
    detach(rebuild(), QStringLiteral("QrPoster"));
}

QString QrPosterPrintScreen::failure() const { return m_stack->currentWidget() == m_status ? m_status->text() : QString(); }

QString QrPosterPrintScreen::jobName() const { return QStringLiteral("qr-") + qrPosterKindName(m_kind) + QStringLiteral(".pdf"); }

QCoro::Task<> QrPosterPrintScreen::rebuild() {
    // Each build takes its own number. If A5 starts as 1 and the user picks A4 before it ends, the
    // counter is 2; when build 1 resumes, 1 differs from 2 and it leaves without touching the
    // screen, and build 2 finishes the job.
    const int generation = ++m_generation;
    const AwaitGuard guard(this);
    m_building = true;
    m_print->setEnabled(false);
    if (m_view) m_view->clear();
    m_pdf.clear();
    m_status->setStyleSheet(QStringLiteral("color: #777;"));
    m_status->setText(QStringLiteral("Đang tạo poster…"));
    m_stack->setCurrentWidget(m_status);
    QByteArray bytes;
    QString error;
    try {
        QCoro::Task<QByteArray> task = QrPdfService::generatePosterPdf(m_a4, m_kind, m_url, m_storeName);
        bytes = co_await task;
    } catch (const std::exception &e) {
        // The text is only kept here, since an outdated build must not show its error; the check
        // below comes first.
        error = QString::fromUtf8(e.what());
    }
    // A newer paper choice has started its own document.
    if (!guard || generation != m_generation) co_return;
    m_building = false;
    // A good document is still a failure when there is no view to show it. This line is also what
    // allows the success branch to use m_view without a test.
    if (error.isEmpty() && !m_view) error = QStringLiteral("Không hiển thị được tệp PDF");
    if (!error.isEmpty()) {
        m_status->setStyleSheet(QStringLiteral("color: " THEME_ERROR_BRIGHT ";"));
        m_status->setText(error);
        m_stack->setCurrentWidget(m_status);
    } else {
        m_pdf = bytes;
        // The view is given the member, which outlives this coroutine, and not the local bytes.
        m_view->show(m_pdf);
        m_stack->setCurrentWidget(m_view->widget());
        m_print->setEnabled(true);
    }
    // Sent after a failure as well as a success, but not by a build that was overtaken, so several
    // quick paper changes can end in a single signal.
    Q_EMIT built();
}

void QrPosterPrintScreen::print() {
    // This is public and can be called during a build, when m_pdf is empty, so a disabled button
    // is not enough to keep it out.
    if (m_pdf.isEmpty() || !m_view || m_view->pageCount() < 1) return;
    PdfModule::PrintJob job;
    job.docName = jobName();
    job.title = jobName();
    job.parent = this;
    // The paper matches the document because setA4() changes m_a4 and, through rebuild(), empties
    // m_pdf within the same call, so an A5 document cannot be sent with the A4 size.
    job.pageSize = m_a4 ? QPageSize(QPageSize::A4) : QPageSize(QPageSize::A5);
    job.fill = true;
    PdfModule::get()->print(*m_view, job);
}
