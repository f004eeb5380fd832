#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "features/ai_assistant/classifier/intent_classifier.h"
#include "features/ai_assistant/services/tulix_module_data_service.h"
#include "features/ai_assistant/services/tulix_read_only_data_service.h"

// One answer of the live-figures route, composed on the device from the store's own figures.
struct TulixLiveAnswer {
    QString text;
    QStringList chips;
    std::optional<QString> toolName;  // set only after a successful read
    qint64 fetchMs = 0;
    bool failed = false;
};

// Whole đồng with "." between groups of three: 3.456.789đ.
QString _formatCurrency(Decimal amount);  // rounded to whole đồng, halves away from zero
QString _formatCurrency(qint64 amount);
// A whole number without decimals, any other with one: 3, 2.5.
QString _formatQuantity(Decimal quantity);
TulixPeriodRange _rangeOf(const ClassificationResult &result);
QString tulixStockReply(const QList<TulixStockAlert> &alerts, bool forecast,
                        const std::function<QString(Decimal)> &quantity = _formatQuantity);

struct TulixLiveRequest {
    ClassificationResult result;
    QString storeId;
    QString storeName;
    QString address;  // the form of address
    // The assistant permissions, none when they could not be read.
    std::function<QCoro::Task<std::optional<TulixPerms>>()> perms;
    std::shared_ptr<const TulixReadOnlyDataService> data;
    // False once the chat this answer is for was cleared or closed.
    std::function<bool()> stillCurrent;
};

// None when the chat went away while the figures were being read.
QCoro::Task<std::optional<TulixLiveAnswer>> tulixLiveAnswer(TulixLiveRequest request);
