/*
 * Turns the cup-label template into stored JSON and back, and loads and saves it under one storage
 * key. Loading fetches the text and passes it through readOrDefault, which gives the default
 * template when there is no text or it cannot be read. Saving writes the map from toMap, whose
 * keys fromMap must match. The notifier's two overrides only forward to these methods.
 */
#include "core/utils/app_error.h"
#include "modules/bill_printer/providers/bar_label_template_provider.h"

#include <QDebug>

#include "core/services/session_support.h"
#include "modules/bill_printer/utils/typed_json.h"

// Built once on first use and kept for the rest of the run, so the references that sizeOf returns
// stay valid. The order matters, because sizeOf picks its fallback by position.
const QList<BarLabelSize> &barLabelSizes() {
    static const QList<BarLabelSize> sizes{
        {QStringLiteral("40x30"), 40, 30, QStringLiteral("40 × 30 mm")},
        {QStringLiteral("50x30"), 50, 30, QStringLiteral("50 × 30 mm")},
        {QStringLiteral("60x40"), 60, 40, QStringLiteral("60 × 40 mm")},
    };
    return sizes;
}

namespace {

const BarLabelSize &sizeOf(const QString &key) {
    for (const BarLabelSize &size : barLabelSizes())
        if (size.key == key) return size;
    // Position 1 is "50x30", so a key such as "70x50" measures 50 by 30 mm. Reordering the table
    // would change this fallback and part it from the default size key in the header.
    return barLabelSizes().at(1);
}

// Kept apart from sizeOf, whose result does not tell a match from the fallback.
bool isKnownSize(const QString &key) {
    for (const BarLabelSize &size : barLabelSizes())
        if (size.key == key) return true;
    return false;
}

// One value of the wrong type discards the whole template, not just that value. For example,
// {"size":"60x40","nfont":10.0} gives all defaults, size "50x30" included, while
// {"size":"70x50","nfont":12} loses only its size and keeps the 12.
BarLabelTemplate readOrDefault(const std::optional<QString> &json) {
    if (!json) return {};
    try {
        return BarLabelTemplate::fromMap(typed_json::objectOf(*json));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[BarLabelTemplate] unreadable: ") +
                                  errorText(std::current_exception());
        return {};
    }
}

}  // namespace

double BarLabelTemplate::widthMm() const { return sizeOf(sizeKey).widthMm; }
double BarLabelTemplate::heightMm() const { return sizeOf(sizeKey).heightMm; }

// Writes the size key as it stands, even one outside the table; such a key becomes "50x30" when
// fromMap reads it back.
JsonObject BarLabelTemplate::toMap() const {
    return JsonObject{
        {QStringLiteral("size"), sizeKey},
        {QStringLiteral("orderNo"), showOrderNumber},
        {QStringLiteral("table"), showTableName},
        {QStringLiteral("qtyIdx"), showQtyIndex},
        {QStringLiteral("note"), showNote},
        {QStringLiteral("time"), showTime},
        {QStringLiteral("divider"), showDivider},
        {QStringLiteral("bold"), boldName},
        {QStringLiteral("nfont"), nameFontSize},
        {QStringLiteral("ifont"), infoFontSize},
        {QStringLiteral("cfont"), noteFontSize},
    };
}

BarLabelTemplate BarLabelTemplate::fromMap(const JsonObject &map) {
    using namespace typed_json;
    // A fresh template supplies the fallbacks, so the defaults are stated once, in the struct.
    const BarLabelTemplate d;
    BarLabelTemplate t;
    const JsonValue size = map.value(QStringLiteral("size"));
    // The type is checked before the text is used, so a wrong size falls back quietly, unlike the
    // switches and font sizes below, which throw.
    t.sizeKey = size.type() == JsonValue::Type::String && isKnownSize(size.toString()) ? size.toString() : d.sizeKey;
    t.showOrderNumber = boolean(map, QStringLiteral("orderNo"), d.showOrderNumber);
    t.showTableName = boolean(map, QStringLiteral("table"), d.showTableName);
    t.showQtyIndex = boolean(map, QStringLiteral("qtyIdx"), d.showQtyIndex);
    t.showNote = boolean(map, QStringLiteral("note"), d.showNote);
    t.showTime = boolean(map, QStringLiteral("time"), d.showTime);
    t.showDivider = boolean(map, QStringLiteral("divider"), d.showDivider);
    t.boldName = boolean(map, QStringLiteral("bold"), d.boldName);
    t.nameFontSize = templateInteger(map, QStringLiteral("nfont"), d.nameFontSize);
    t.infoFontSize = templateInteger(map, QStringLiteral("ifont"), d.infoFontSize);
    t.noteFontSize = templateInteger(map, QStringLiteral("cfont"), d.noteFontSize);
    return t;
}

// Fields without a change keep this template's value: setting only showNote to false alters
// nothing else. A new size key is not checked here, so an unknown one is kept as text while
// widthMm and heightMm measure it as "50x30".
BarLabelTemplate BarLabelTemplate::copyWith(const Changes &c) const {
    BarLabelTemplate t = *this;
    t.sizeKey = c.sizeKey.value_or(sizeKey);
    t.showOrderNumber = c.showOrderNumber.value_or(showOrderNumber);
    t.showTableName = c.showTableName.value_or(showTableName);
    t.showQtyIndex = c.showQtyIndex.value_or(showQtyIndex);
    t.showNote = c.showNote.value_or(showNote);
    t.showTime = c.showTime.value_or(showTime);
    t.showDivider = c.showDivider.value_or(showDivider);
    t.boldName = c.boldName.value_or(boldName);
    t.nameFontSize = c.nameFontSize.value_or(nameFontSize);
    t.infoFontSize = c.infoFontSize.value_or(infoFontSize);
    t.noteFontSize = c.noteFontSize.value_or(noteFontSize);
    return t;
}

QCoro::Task<BarLabelTemplate> BarLabelTemplate::load(PrintServices services) {
    const std::optional<QString> json = co_await loadTemplateJson(services, kStorageKey);
    co_return readOrDefault(json);
}

QCoro::Task<BarLabelTemplate> BarLabelTemplate::loadFor(PrintServices services, std::optional<QString> storeId) {
    const std::optional<QString> json = co_await loadTemplateJsonFor(services, kStorageKey, storeId);
    co_return readOrDefault(json);
}

QCoro::Task<TemplateSaveResult> BarLabelTemplate::save(PrintServices services, std::optional<QString> storeId) const {
    // The text is complete before the first wait, so the template is not read again while the save
    // is under way.
    const QString json = QString::fromUtf8(CanonicalJson::write(toMap()));
    co_return co_await saveTemplateJson(services, kStorageKey, json, storeId);
}

QCoro::Task<BarLabelTemplate> BarLabelTemplateNotifier::loadStored(PrintServices services,
                                                                   std::optional<QString> storeId) const {
    co_return co_await BarLabelTemplate::loadFor(services, storeId);
}

// `value` is held by this coroutine until the save has ended, so save() can run on it without a
// copy of its own.
QCoro::Task<TemplateSaveResult> BarLabelTemplateNotifier::store(PrintServices services, BarLabelTemplate value,
                                                                std::optional<QString> storeId) const {
    co_return co_await value.save(services, storeId);
}

const NotifierProvider<BarLabelTemplateNotifier> barLabelTemplateProvider{QStringLiteral("barLabelTemplateProvider")};
