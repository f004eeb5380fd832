/*
 * Defines the kitchen-ticket template of a station, its JSON form, and its loading and saving
 * under a key made from the station's name. toMap() and fromMap() share one set of short keys, and
 * the template store functions carry the resulting text to and from storage. Both loads end in
 * readOrDefaults(), which turns a missing or unreadable text into the station's defaults, so
 * callers always get a usable template. The notifier adds its own station to the load and save
 * calls, and the two providers at the end differ only in that station.
 */
#include "core/utils/app_error.h"
#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"

#include <QDebug>

#include "core/services/session_support.h"
#include "modules/bill_printer/utils/typed_json.h"

KitchenTicketTemplate KitchenTicketTemplate::stationDefaults(const QString &station) {
    // Only "bepBar" gets a header of its own; any other name, an unknown one included, keeps the
    // defaults of the struct.
    KitchenTicketTemplate t;
    if (station == QLatin1String("bepBar")) t.headerText = QStringLiteral("PHIẾU NƯỚC");
    return t;
}

QString KitchenTicketTemplate::storageKey(const QString &station) {
    // For "bepBar" this gives "mv_kitchen_ticket_template_bepBar". Changing the prefix or a
    // station name would leave the templates already saved unread.
    return QStringLiteral("mv_kitchen_ticket_template_") + station;
}

JsonObject KitchenTicketTemplate::toMap() const {
    // These short names are the stored format and must match those in fromMap(). A key renamed on
    // one side only would make the saved value go unread.
    return JsonObject{
        {QStringLiteral("paper"), paperSize},
        {QStringLiteral("header"), headerText},
        {QStringLiteral("orderNo"), showOrderNumber},
        {QStringLiteral("datetime"), showDateTime},
        {QStringLiteral("table"), showTableName},
        {QStringLiteral("note"), showNote},
        {QStringLiteral("divider"), showDivider},
        {QStringLiteral("hfont"), headerFontSize},
        {QStringLiteral("tfont"), tableFontSize},
        {QStringLiteral("ifont"), itemFontSize},
        {QStringLiteral("qfont"), qtyFontSize},
        {QStringLiteral("bold"), boldItemName},
        {QStringLiteral("waiter"), showWaiterName},
    };
}

KitchenTicketTemplate KitchenTicketTemplate::fromMap(const JsonObject &map) {
    using namespace typed_json;
    // A plain template supplies the fallback of each field. The station is not known here, so
    // these are the struct's defaults and not those of stationDefaults().
    const KitchenTicketTemplate d;
    KitchenTicketTemplate t;
    t.paperSize = text(map, QStringLiteral("paper"), d.paperSize);
    t.headerText = text(map, QStringLiteral("header"), d.headerText);
    t.showOrderNumber = boolean(map, QStringLiteral("orderNo"), d.showOrderNumber);
    t.showDateTime = boolean(map, QStringLiteral("datetime"), d.showDateTime);
    t.showTableName = boolean(map, QStringLiteral("table"), d.showTableName);
    t.showNote = boolean(map, QStringLiteral("note"), d.showNote);
    t.showDivider = boolean(map, QStringLiteral("divider"), d.showDivider);
    // The four sizes go through templateInteger(); a value it rejects throws out of fromMap(), and
    // no half-filled template is returned.
    t.headerFontSize = templateInteger(map, QStringLiteral("hfont"), d.headerFontSize);
    t.tableFontSize = templateInteger(map, QStringLiteral("tfont"), d.tableFontSize);
    t.itemFontSize = templateInteger(map, QStringLiteral("ifont"), d.itemFontSize);
    t.qtyFontSize = templateInteger(map, QStringLiteral("qfont"), d.qtyFontSize);
    t.boldItemName = boolean(map, QStringLiteral("bold"), d.boldItemName);
    t.showWaiterName = boolean(map, QStringLiteral("waiter"), d.showWaiterName);
    return t;
}

KitchenTicketTemplate KitchenTicketTemplate::copyWith(const Changes &c) const {
    KitchenTicketTemplate t = *this;
    // Only nullopt keeps the old value. An empty header text or a switch set to false counts as a
    // change, so `showNote` = false turns the note off.
    t.paperSize = c.paperSize.value_or(paperSize);
    t.headerText = c.headerText.value_or(headerText);
    t.showOrderNumber = c.showOrderNumber.value_or(showOrderNumber);
    t.showDateTime = c.showDateTime.value_or(showDateTime);
    t.showTableName = c.showTableName.value_or(showTableName);
    t.showNote = c.showNote.value_or(showNote);
    t.showDivider = c.showDivider.value_or(showDivider);
    t.headerFontSize = c.headerFontSize.value_or(headerFontSize);
    t.tableFontSize = c.tableFontSize.value_or(tableFontSize);
    t.itemFontSize = c.itemFontSize.value_or(itemFontSize);
    t.qtyFontSize = c.qtyFontSize.value_or(qtyFontSize);
    t.boldItemName = c.boldItemName.value_or(boldItemName);
    t.showWaiterName = c.showWaiterName.value_or(showWaiterName);
    return t;
}

namespace {

KitchenTicketTemplate readOrDefaults(const std::optional<QString> &json, const QString &station) {
    if (!json) return KitchenTicketTemplate::stationDefaults(station);
    // The template is read whole or not at all: one field that throws in fromMap() gives the
    // station's defaults for all thirteen, and the reason goes to the debug log.
    try {
        return KitchenTicketTemplate::fromMap(typed_json::objectOf(*json));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[KitchenTicketTemplate] ") + station + QStringLiteral(" unreadable: ") +
                                  errorText(std::current_exception());
        return KitchenTicketTemplate::stationDefaults(station);
    }
}

}  // namespace

// Here loadTemplateJson() settles the store, while loadFor() is told which one to read. Both take
// their arguments by value, since the coroutine may suspend before it uses `station` again.
QCoro::Task<KitchenTicketTemplate> KitchenTicketTemplate::load(PrintServices services, QString station) {
    const QString key = storageKey(station);
    const std::optional<QString> json = co_await loadTemplateJson(services, key);
    co_return readOrDefaults(json, station);
}

QCoro::Task<KitchenTicketTemplate> KitchenTicketTemplate::loadFor(PrintServices services, QString station,
                                                                  std::optional<QString> storeId) {
    const QString key = storageKey(station);
    const std::optional<QString> json = co_await loadTemplateJsonFor(services, key, storeId);
    co_return readOrDefaults(json, station);
}

QCoro::Task<TemplateSaveResult> KitchenTicketTemplate::save(PrintServices services, QString station,
                                                            std::optional<QString> storeId) const {
    // The text is made before the coroutine can suspend, so `this` is not needed afterwards and a
    // later change of the template cannot alter what is written.
    const QString json = QString::fromUtf8(CanonicalJson::write(toMap()));
    const QString key = storageKey(station);
    co_return co_await saveTemplateJson(services, key, json, storeId);
}

QCoro::Task<KitchenTicketTemplate> KitchenTicketTemplateNotifier::loadStored(PrintServices services,
                                                                             std::optional<QString> storeId) const {
    // The station is copied into the call's own parameter, so the load does not depend on this
    // notifier's member once it has started.
    co_return co_await KitchenTicketTemplate::loadFor(services, m_station, storeId);
}

QCoro::Task<TemplateSaveResult> KitchenTicketTemplateNotifier::store(PrintServices services, KitchenTicketTemplate value,
                                                                     std::optional<QString> storeId) const {
    // `value` is this coroutine's own parameter and lives until the awaited save ends, which keeps
    // the object behind the member call alive.
    co_return co_await value.save(services, m_station, storeId);
}

// Each provider makes a separate notifier, so the two stations have separate states and storage
// keys; an edit of one leaves the other alone.
const NotifierProvider<KitchenTicketTemplateNotifier> kitchenTicketTemplateBepNongProvider{
    QStringLiteral("kitchenTicketTemplateBepNongProvider"), ProviderLifetime::KeepAlive,
    [] { return std::make_unique<KitchenTicketTemplateNotifier>(QStringLiteral("bepNong")); }};
const NotifierProvider<KitchenTicketTemplateNotifier> kitchenTicketTemplateBepBarProvider{
    QStringLiteral("kitchenTicketTemplateBepBarProvider"), ProviderLifetime::KeepAlive,
    [] { return std::make_unique<KitchenTicketTemplateNotifier>(QStringLiteral("bepBar")); }};
