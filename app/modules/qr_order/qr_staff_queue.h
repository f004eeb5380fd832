#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "core/providers/provider.h"
#include "modules/qr_order/qr_order_model.h"
#include "shared/widgets/sheet_panel.h"


// The open QR requests of the staff pipeline's last result (none yet on this machine: the
// pipeline comes with guest ordering).
extern const Provider<QList<QrRequestModel>> activeQrRequestsProvider;
// The pipeline's last result when that poll failed, else none.
extern const Provider<std::optional<QrFetchResult>> qrPipelineErrorProvider;

// The staff list of open QR requests; a tap on a row closes it with that request's index.
class QrCounterQueueSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit QrCounterQueueSheet(QList<QrRequestModel> requests, QWidget *parent = nullptr);
    const QList<QrRequestModel> &requests() const { return m_requests; }

private:
    QList<QrRequestModel> m_requests;
};

// The review of one QR request.
class QrOrderReviewSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit QrOrderReviewSheet(QrRequestModel request, QWidget *parent = nullptr);
    const QrRequestModel &request() const { return m_request; }

private:
    QrRequestModel m_request;
};

// Shown while a QR ordering channel of the store is locked; nothing otherwise (no channel is
// known on this machine yet).
class QrLockedBanner : public QWidget {
    Q_OBJECT
public:
    explicit QrLockedBanner(QWidget *parent = nullptr);
};
