#pragma once

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/container/provider.h"
#include "core/repositories/bill_history_repository.h"
#include "modules/bill_printer/bill_data.h"

class ProviderContainer;

enum class ReprintOutcome { printed, notConfigured, failed };
QString toText(ReprintOutcome outcome);  // "printed", "notConfigured", "failed"

// The receipt of a past bill: its lines at the hot-kitchen code (a receipt only), a surcharge as
// one more line, and as discount what subtotal and surcharge exceed the total by.
BillData buildReprintBill(const ReprintSource &source, const QString &shopName, const QString &shopAddress,
                          const QString &shopPhone);

// Prints a past bill again on this device's receipt printer and writes who did it to the
// action log. Reads the history, the shop settings, the print profile and the printers through
// the container it was made in.
class BillReprintService {
public:
    explicit BillReprintService(ProviderContainer &container);

    // Fails only when the bill or the shop settings cannot be read; printing problems are outcomes.
    QCoro::Task<ReprintOutcome> reprint(BillHistoryEntry entry);

private:
    ProviderContainer *m_container;
    std::weak_ptr<void> m_alive;
};

extern const Provider<std::shared_ptr<BillReprintService>> billReprintServiceProvider;
