#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/notifier_provider.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/print_services.h"
#include "modules/bill_printer/providers/store_template_notifier.h"
#include "modules/bill_printer/utils/template_store.h"

// The kitchen-ticket template of one station ("bepNong" or "bepBar"): switches, sizes in points
// and the header text.
struct KitchenTicketTemplate {
    QString paperSize = QStringLiteral("80mm");
    QString headerText = QStringLiteral("PHIẾU BẾP");
    bool showOrderNumber = true;
    bool showDateTime = true;
    bool showTableName = true;
    bool showNote = true;
    bool showDivider = true;
    int headerFontSize = 18;
    int tableFontSize = 16;
    int itemFontSize = 14;
    int qtyFontSize = 22;
    bool boldItemName = true;
    bool showWaiterName = true;

    // What a station that never saved a template prints: the bar's header is "PHIẾU NƯỚC".
    static KitchenTicketTemplate stationDefaults(const QString &station);
    // "mv_kitchen_ticket_template_" + station: the device preference and the store's row.
    static QString storageKey(const QString &station);

    // The thirteen keys in order, sizes as integers.
    JsonObject toMap() const;
    // Throws JsonTypeError for a value of the wrong JSON type (a size written 18.0).
    static KitchenTicketTemplate fromMap(const JsonObject &map);

    struct Changes {
        std::optional<QString> paperSize;
        std::optional<QString> headerText;
        std::optional<bool> showOrderNumber;
        std::optional<bool> showDateTime;
        std::optional<bool> showTableName;
        std::optional<bool> showNote;
        std::optional<bool> showDivider;
        std::optional<int> headerFontSize;
        std::optional<int> tableFontSize;
        std::optional<int> itemFontSize;
        std::optional<int> qtyFontSize;
        std::optional<bool> boldItemName;
        std::optional<bool> showWaiterName;
    };
    KitchenTicketTemplate copyWith(const Changes &changes) const;

    // The station's template of the current store; the station defaults when none can be had.
    // Never fails.
    static QCoro::Task<KitchenTicketTemplate> load(PrintServices services, QString station);
    static QCoro::Task<KitchenTicketTemplate> loadFor(PrintServices services, QString station,
                                                      std::optional<QString> storeId);
    // The device copy first (its failure throws), then the store's row (its failure is reported).
    QCoro::Task<TemplateSaveResult> save(PrintServices services, QString station,
                                         std::optional<QString> storeId = std::nullopt) const;

    bool operator==(const KitchenTicketTemplate &) const = default;
};

class KitchenTicketTemplateNotifier : public StoreTemplateNotifier<KitchenTicketTemplate> {
public:
    explicit KitchenTicketTemplateNotifier(QString station) : m_station(std::move(station)) {}
    const QString &station() const { return m_station; }

protected:
    KitchenTicketTemplate defaults() const override { return KitchenTicketTemplate::stationDefaults(m_station); }
    QCoro::Task<KitchenTicketTemplate> loadStored(PrintServices services, std::optional<QString> storeId) const override;
    QCoro::Task<TemplateSaveResult> store(PrintServices services, KitchenTicketTemplate value,
                                          std::optional<QString> storeId) const override;

private:
    QString m_station;
};

extern const NotifierProvider<KitchenTicketTemplateNotifier> kitchenTicketTemplateBepNongProvider;
extern const NotifierProvider<KitchenTicketTemplateNotifier> kitchenTicketTemplateBepBarProvider;
