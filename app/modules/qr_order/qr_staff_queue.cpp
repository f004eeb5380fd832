/*
 * Builds the staff's sheets for open guest requests and a banner, and gives the two pipeline
 * providers fixed empty values. The queue sheet keeps its own list, makes one button per request
 * and closes with the tapped row's index. The review sheet shows the title of a single request.
 */
#include "modules/qr_order/qr_staff_queue.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/widgets/bottom_sheet_host.h"

const Provider<QList<QrRequestModel>> activeQrRequestsProvider{QStringLiteral("activeQrRequestsProvider"),
                                                               [](Ref &) { return QList<QrRequestModel>(); }};
const Provider<std::optional<QrFetchResult>> qrPipelineErrorProvider{
    QStringLiteral("qrPipelineErrorProvider"), [](Ref &) { return std::optional<QrFetchResult>(); }};

QrCounterQueueSheet::QrCounterQueueSheet(QList<QrRequestModel> requests, QWidget *parent)
    : SheetPanel(parent), m_requests(std::move(requests)) {
    setObjectName(QStringLiteral("qrCounterQueueSheet"));
    auto *title = new QLabel(QStringLiteral("Đơn QR đang chờ"), this);
    title->setStyleSheet(QStringLiteral("font-size:17px;font-weight:700;"));
    column()->addWidget(title);
    if (m_requests.isEmpty()) column()->addWidget(new QLabel(QStringLiteral("Không có đơn QR nào"), this));
    for (int i = 0; i < m_requests.size(); ++i) {
        auto *row = new QPushButton(m_requests[i].displayTitle(), this);
        // i is captured by value and indexes m_requests, which nothing changes after construction;
        // look the index up in requests(), not in a newer list.
        connect(row, &QPushButton::clicked, this, [this, i] { closeSheet(i); });
        column()->addWidget(row);
    }
}

QrOrderReviewSheet::QrOrderReviewSheet(QrRequestModel request, QWidget *parent)
    : SheetPanel(parent), m_request(std::move(request)) {
    setObjectName(QStringLiteral("qrOrderReviewSheet"));
    // Uses m_request because the parameter was moved from above.
    auto *title = new QLabel(QStringLiteral("Đơn QR ") + m_request.displayTitle(), this);
    title->setStyleSheet(QStringLiteral("font-size:17px;font-weight:700;"));
    column()->addWidget(title);
}

QrLockedBanner::QrLockedBanner(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("qrLockedBanner"));
    // With a fixed height of 0, even show() leaves nothing visible until a height is set.
    setFixedHeight(0);
    hide();
}
