/*
 * Turns a print setup into JSON and back, and gives the enumerations the names they are stored
 * under. PrintSetup converts its printers and rules one by one, and each rule converts its own
 * targets. Reading is lenient about lists: entries of an unusable type are dropped, repeats in
 * set-like lists are folded, and some numbers are clamped into range. The four name tables serve
 * both directions, so a change to one affects writing and reading of stored setups alike.
 */
#include "modules/bill_printer/routing/print_setup.h"

#include <algorithm>

#include "modules/bill_printer/utils/typed_json.h"

namespace {

// The position in each table is the numeric value of the enumerator, so the tables must keep the
// order of the enumerations in the header. For example, PrintJobType::kitchenBar is 3 and so is
// stored as "kitchenBar". A name inserted in the middle of one side alone would shift every later
// kind.
const QStringList kJobTypes{u"receipt"_qs,    u"provisional"_qs, u"kitchenHot"_qs,
                            u"kitchenBar"_qs, u"label"_qs,       u"report"_qs};
const QStringList kServiceTypes{u"dineIn"_qs, u"takeaway"_qs, u"qr"_qs, u"delivery"_qs};
const QStringList kPrinterKinds{u"system"_qs, u"lan"_qs, u"sunmiBuiltin"_qs};
const QStringList kPaperWidths{u"mm50"_qs, u"mm58"_qs, u"mm80"_qs};

// The clamp runs in 64 bits before the narrowing, so a stored 5000000000 becomes the upper bound
// and does not wrap round to an unrelated int.
int clampedInt(qint64 v, int lo, int hi) { return int(std::clamp<qint64>(v, lo, hi)); }

// A list-valued key that holds no list reads as an empty list.
JsonArray listOf(const JsonObject &json, const QString &key) { return json.value(key).toArray(); }

// Collects a text list as a set: the first occurrence keeps its place, and later repeats and
// values that are not text are dropped. ["a", 5, "b", "a"] gives a, b.
QStringList textElements(const JsonObject &json, const QString &key) {
    QStringList out;
    for (const JsonValue &v : listOf(json, key))
        if (v.type() == JsonValue::Type::String && !out.contains(v.toString())) out.append(v.toString());
    return out;
}

JsonArray textList(const QStringList &values) {
    JsonArray out;
    for (const QString &v : values) out.push_back(v);
    return out;
}

}  // namespace

// The cast value is used directly as an index, so v must be one of the declared enumerators.
QString nameOf(PrintJobType v) { return kJobTypes.at(int(v)); }
QString nameOf(PrintServiceType v) { return kServiceTypes.at(int(v)); }
QString nameOf(PrinterKind v) { return kPrinterKinds.at(int(v)); }
QString nameOf(PaperWidth v) { return kPaperWidths.at(int(v)); }
QString toText(PrintJobType v) { return u"PrintJobType."_qs + nameOf(v); }
QString toText(PrintServiceType v) { return u"PrintServiceType."_qs + nameOf(v); }
QString toText(PrinterKind v) { return u"PrinterKind."_qs + nameOf(v); }
QString toText(PaperWidth v) { return u"PaperWidth."_qs + nameOf(v); }

// ---- PrinterEntry ----

PrinterEntry PrinterEntry::fromJson(const JsonObject &json) {
    using namespace typed_json;
    PrinterEntry p;
    p.id = text(json, u"id"_qs);
    p.name = text(json, u"name"_qs);
    p.kind = enumByName(json.value(u"kind"_qs), kPrinterKinds, PrinterKind::system);
    p.address = text(json, u"address"_qs);
    // The bounds are those of int itself, so here the clamp only guards the narrowing. Fractions
    // are dealt with earlier, by truncated.
    p.port = clampedInt(truncated(json, u"port"_qs, 9100), std::numeric_limits<int>::min(),
                        std::numeric_limits<int>::max());
    p.paper = enumByName(json.value(u"paper"_qs), kPaperWidths, PaperWidth::mm80);
    p.autoCut = boolean(json, u"autoCut"_qs, true);
    p.hasCashDrawer = boolean(json, u"hasCashDrawer"_qs, false);
    p.ownerDeviceId = optionalText(json, u"ownerDeviceId"_qs);
    p.enabled = boolean(json, u"enabled"_qs, true);
    p.fontScale = std::clamp(number(json, u"fontScale"_qs, 1.0), 0.5, 1.5);
    // Out-of-range values move to the nearest end: 0 reads as 1 and 9 reads as 5.
    p.darkness = clampedInt(truncated(json, u"darkness"_qs, 3), 1, 5);
    p.softBold = boolean(json, u"softBold"_qs, false);
    return p;
}

JsonObject PrinterEntry::toJson() const {
    JsonObject o{{u"id"_qs, id},           {u"name"_qs, name},       {u"kind"_qs, nameOf(kind)},
                 {u"address"_qs, address}, {u"port"_qs, port},       {u"paper"_qs, nameOf(paper)},
                 {u"autoCut"_qs, autoCut}, {u"hasCashDrawer"_qs, hasCashDrawer}};
    if (ownerDeviceId) o.insert(u"ownerDeviceId"_qs, *ownerDeviceId);
    o.insert(u"enabled"_qs, enabled);
    // The three appearance settings are written only when they differ from their defaults.
    // fromJson fills in the same 1.0, 3 and false for a missing key, so a round trip keeps the
    // value; a default changed in one place has to change in the other and in the header.
    if (fontScale != 1.0) o.insert(u"fontScale"_qs, fontScale);
    if (darkness != 3) o.insert(u"darkness"_qs, darkness);
    if (softBold) o.insert(u"softBold"_qs, true);
    return o;
}

// ---- PrintTarget ----

PrintTarget PrintTarget::fromJson(const JsonObject &json) {
    using namespace typed_json;
    PrintTarget t;
    t.printerId = text(json, u"printerId"_qs);
    // At least one copy is always asked for: a stored 0 or -2 reads as 1, and 12 reads as 9.
    t.copies = clampedInt(truncated(json, u"copies"_qs, 1), 1, 9);
    t.templateKey = optionalText(json, u"templateKey"_qs);
    return t;
}

JsonObject PrintTarget::toJson() const {
    JsonObject o{{u"printerId"_qs, printerId}, {u"copies"_qs, copies}};
    if (templateKey) o.insert(u"templateKey"_qs, *templateKey);
    return o;
}

// ---- PrintRule ----

PrintRule PrintRule::fromJson(const JsonObject &json) {
    using namespace typed_json;
    PrintRule r;
    r.id = text(json, u"id"_qs);
    r.name = text(json, u"name"_qs);
    r.jobType = enumByName(json.value(u"jobType"_qs), kJobTypes, PrintJobType::receipt);
    for (const JsonValue &v : listOf(json, u"serviceTypes"_qs)) {
        // Anything that names no service type, text or not, counts as dine-in.
        const PrintServiceType t = enumByName(v, kServiceTypes, PrintServiceType::dineIn);
        // Duplicates are checked after the name is resolved, not before. ["dineIn", "unknown"]
        // resolves to dine-in twice and therefore yields a single entry.
        if (std::find(r.serviceTypes.begin(), r.serviceTypes.end(), t) == r.serviceTypes.end())
            r.serviceTypes.push_back(t);
    }
    r.zoneIds = textElements(json, u"zoneIds"_qs);
    r.sourceDeviceIds = textElements(json, u"sourceDeviceIds"_qs);
    // An entry that is no object is skipped, and the targets around it keep their order.
    for (const JsonValue &v : listOf(json, u"targets"_qs))
        if (v.type() == JsonValue::Type::Object) r.targets.push_back(PrintTarget::fromJson(v.toObject()));
    r.fallbackPrinterId = optionalText(json, u"fallbackPrinterId"_qs);
    r.priority = clampedInt(truncated(json, u"priority"_qs, 100), std::numeric_limits<int>::min(),
                            std::numeric_limits<int>::max());
    r.enabled = boolean(json, u"enabled"_qs, true);
    return r;
}

JsonObject PrintRule::toJson() const {
    JsonArray services;
    for (PrintServiceType t : serviceTypes) services.push_back(nameOf(t));
    JsonArray targetList;
    for (const PrintTarget &t : targets) targetList.push_back(t.toJson());
    JsonObject o{{u"id"_qs, id},
                 {u"name"_qs, name},
                 {u"jobType"_qs, nameOf(jobType)},
                 {u"serviceTypes"_qs, services},
                 {u"zoneIds"_qs, textList(zoneIds)},
                 {u"sourceDeviceIds"_qs, textList(sourceDeviceIds)},
                 {u"targets"_qs, targetList}};
    if (fallbackPrinterId) o.insert(u"fallbackPrinterId"_qs, *fallbackPrinterId);
    o.insert(u"priority"_qs, priority);
    o.insert(u"enabled"_qs, enabled);
    return o;
}

// ---- PrintSetup ----

const PrintSetup &PrintSetup::empty() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const PrintSetup none;
    return none;
}

PrintSetup PrintSetup::fromJson(const JsonObject &json) {
    PrintSetup s;
    for (const JsonValue &v : listOf(json, u"printers"_qs))
        if (v.type() == JsonValue::Type::Object) s.printers.push_back(PrinterEntry::fromJson(v.toObject()));
    for (const JsonValue &v : listOf(json, u"rules"_qs))
        if (v.type() == JsonValue::Type::Object) s.rules.push_back(PrintRule::fromJson(v.toObject()));
    return s;
}

JsonObject PrintSetup::toJson() const {
    JsonArray p;
    for (const PrinterEntry &e : printers) p.push_back(e.toJson());
    JsonArray r;
    for (const PrintRule &e : rules) r.push_back(e.toJson());
    return JsonObject{{u"v"_qs, 1}, {u"printers"_qs, p}, {u"rules"_qs, r}};
}

// The pointer leads into the printers vector. It goes stale once that vector is changed or the
// setup is destroyed, so use it at once or copy the entry.
const PrinterEntry *PrintSetup::printerById(const QString &printerId) const {
    for (const PrinterEntry &p : printers)
        if (p.id == printerId) return &p;
    return nullptr;
}
