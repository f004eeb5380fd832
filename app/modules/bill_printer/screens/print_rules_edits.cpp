/*
 * Holds the logic behind the printers and rules screens without touching a widget: display texts,
 * edits of a PrintSetup, and the step from a form draft to a finished entry. The edit functions
 * take the setup by const reference and return a changed copy, so the caller decides when the new
 * one takes effect. An entry is edited by loading a draft with `of`, changing it, passing it to
 * the matching submit function and putting the outcome back with withPrinter or withRule. The id
 * kept through that path makes the last step a replacement instead of an addition.
 */
#include "modules/bill_printer/screens/print_rules_edits.h"

#include <algorithm>
#include <cmath>

// The label switches over enums have no default, so a compiler that checks enum switches can point
// out a newly added value. The empty return serves values outside the enum.
QString printerKindLabel(PrinterKind kind) {
    switch (kind) {
    case PrinterKind::system: return QStringLiteral("Máy in hệ thống (Windows/Mac)");
    case PrinterKind::lan: return QStringLiteral("Máy in mạng LAN / Wi-Fi (IP)");
    case PrinterKind::sunmiBuiltin: return QStringLiteral("Máy in tích hợp Sunmi");
    }
    return {};
}

QString paperLabel(PaperWidth paper) {
    switch (paper) {
    case PaperWidth::mm50: return QStringLiteral("50 mm");
    case PaperWidth::mm58: return QStringLiteral("58 mm");
    case PaperWidth::mm80: return QStringLiteral("80 mm");
    }
    return {};
}

QString jobTypeLabel(PrintJobType job) {
    switch (job) {
    case PrintJobType::receipt: return QStringLiteral("Hóa đơn thanh toán");
    case PrintJobType::provisional: return QStringLiteral("Phiếu tạm tính");
    case PrintJobType::kitchenHot: return QStringLiteral("Phiếu bếp nóng");
    case PrintJobType::kitchenBar: return QStringLiteral("Phiếu bếp bar");
    case PrintJobType::label: return QStringLiteral("Tem / nhãn dán ly");
    case PrintJobType::report: return QStringLiteral("Báo cáo");
    }
    return {};
}

QString serviceTypeLabel(PrintServiceType service) {
    switch (service) {
    case PrintServiceType::dineIn: return QStringLiteral("Ăn tại bàn");
    case PrintServiceType::takeaway: return QStringLiteral("Mang đi");
    case PrintServiceType::qr: return QStringLiteral("Đặt qua QR");
    case PrintServiceType::delivery: return QStringLiteral("Giao hàng");
    }
    return {};
}

// Level 3 and any number outside 1 to 5 share the middle label, so an odd stored level still gets
// a text.
QString darknessLabel(int level) {
    switch (level) {
    case 1: return QStringLiteral("Rất mảnh");
    case 2: return QStringLiteral("Mảnh");
    case 4: return QStringLiteral("Đậm");
    case 5: return QStringLiteral("Rất đậm");
    default: return QStringLiteral("Vừa");
    }
}

// Lists the kind, address, paper and then whatever differs from the plain case: a scale of 1.0, a
// built-in darkness of 3 and absent extras are left out. A LAN printer on 58 mm paper at 0.85 ends
// in "58 mm • chữ 85%".
QString printerCardSubtitle(const PrinterEntry &p) {
    QString out = printerKindLabel(p.kind);
    if (!p.address.isEmpty()) {
        out += QStringLiteral(" • ") + p.address;
        // The port is shown for LAN alone, although other kinds store one as well.
        if (p.kind == PrinterKind::lan) out += u':' + QString::number(p.port);
    }
    out += QStringLiteral(" • ") + paperLabel(p.paper);
    if (p.fontScale != 1.0) out += QStringLiteral(" • chữ ") + QString::number(std::lround(p.fontScale * 100)) + u'%';
    if (p.kind == PrinterKind::sunmiBuiltin && p.darkness != 3)
        out += QStringLiteral(" • độ đậm ") + QString::number(p.darkness) + QStringLiteral("/5");
    if (p.autoCut) out += QStringLiteral(" • tự cắt");
    if (p.hasCashDrawer) out += QStringLiteral(" • có két");
    if (p.kind == PrinterKind::sunmiBuiltin) out += QStringLiteral("\nChỉ in được trên thiết bị Sunmi (Android)");
    return out;
}

// Replaces the printer with the same id where it stands, or appends it. Keeping the position
// matters because RuleDraft::of offers the first printer as the default.
PrintSetup withPrinter(const PrintSetup &setup, const PrinterEntry &printer) {
    PrintSetup next = setup;
    const auto it = std::find_if(next.printers.begin(), next.printers.end(),
                                 [&printer](const PrinterEntry &p) { return p.id == printer.id; });
    if (it != next.printers.end()) *it = printer;
    else next.printers.push_back(printer);
    return next;
}

// Refuses with nullopt while any rule, even a disabled one, names the printer as target or
// fallback, so a removal leaves no rule pointing at it. An unknown id that no rule names returns
// an unchanged copy.
std::optional<PrintSetup> withoutPrinter(const PrintSetup &setup, const QString &printerId) {
    for (const PrintRule &rule : setup.rules) {
        if (rule.fallbackPrinterId == printerId) return std::nullopt;
        for (const PrintTarget &target : rule.targets)
            if (target.printerId == printerId) return std::nullopt;
    }
    PrintSetup next = setup;
    std::erase_if(next.printers, [&printerId](const PrinterEntry &p) { return p.id == printerId; });
    return next;
}

// A null `editing` yields the struct's defaults for a new printer. The id, owner device and
// enabled state are not part of the draft; submitPrinter takes them from the edited entry again.
PrinterDraft PrinterDraft::of(const PrinterEntry *editing) {
    PrinterDraft d;
    if (!editing) return d;
    d.name = editing->name;
    d.kind = editing->kind;
    d.address = editing->address;
    d.portText = QString::number(editing->port);
    d.paper = editing->paper;
    d.fontScale = editing->fontScale;
    d.darkness = editing->darkness;
    d.softBold = editing->softBold;
    d.autoCut = editing->autoCut;
    d.hasCashDrawer = editing->hasCashDrawer;
    return d;
}

// Checks run in the order name, address, port and stop at the first failure, so the user sees one
// message at a time. Exactly one of printer and error text is filled.
PrinterSubmit submitPrinter(const PrinterDraft &d, const PrinterEntry *editing, const QString &newId) {
    const QString name = d.name.trimmed();
    const QString address = d.address.trimmed();
    if (name.isEmpty()) return {std::nullopt, QStringLiteral("Hãy đặt tên cho máy in.")};
    if (d.kind == PrinterKind::lan && address.isEmpty())
        return {std::nullopt, QStringLiteral("Máy in mạng cần địa chỉ IP, ví dụ 192.168.1.242.")};
    // Blank or non-numeric text falls back to 9100, while a number out of range is refused: "abc"
    // gives 9100, "0" and "70000" an error. Reading 64 bits lets 5000000000 be refused as well; a
    // 32-bit read would fail and turn it into 9100.
    bool numeric = false;
    const qlonglong read = d.portText.trimmed().toLongLong(&numeric);
    const qlonglong port = numeric ? read : 9100;
    // Checked for every kind: a port typed for LAN stays wrong when the field is hidden.
    if (port < 1 || port > 65535) return {std::nullopt, QStringLiteral("Cổng không hợp lệ.")};
    PrinterEntry p;
    // Rules refer to printers by id, so an edited printer must keep its own or those references
    // would break.
    p.id = editing ? editing->id : newId;
    p.name = name;
    p.kind = d.kind;
    // The built-in printer has no address, so text typed under another kind is dropped here.
    p.address = d.kind == PrinterKind::sunmiBuiltin ? QString() : address;
    p.port = int(port);
    p.paper = d.paper;
    p.autoCut = d.autoCut;
    p.hasCashDrawer = d.hasCashDrawer;
    p.ownerDeviceId = editing ? editing->ownerDeviceId : std::nullopt;
    p.enabled = editing ? editing->enabled : true;
    p.fontScale = d.fontScale;
    p.darkness = d.darkness;
    p.softBold = d.softBold;
    return {p, {}};
}

namespace {

// Gives rules with a dangling printer id a readable text instead of an empty name.
QString printerName(const PrintSetup &setup, const QString &id) {
    const PrinterEntry *p = setup.printerById(id);
    return p ? p->name : QStringLiteral("(máy in đã xóa)");
}

}  // namespace

// Composes the rule as one sentence, with conditions in brackets when there are any. A receipt
// rule for two services with two copies reads "Khi in Hóa đơn thanh toán (Ăn tại bàn / Mang đi) →
// Bill quầy ×2"; a single copy gets no count.
QString ruleSentence(const PrintSetup &setup, const PrintRule &rule) {
    QString out = QStringLiteral("Khi in ") + jobTypeLabel(rule.jobType);
    QStringList parts;
    if (!rule.serviceTypes.empty()) {
        QStringList services;
        for (PrintServiceType s : rule.serviceTypes) services << serviceTypeLabel(s);
        parts << services.join(QStringLiteral(" / "));
    }
    if (!rule.sourceDeviceIds.isEmpty()) parts << QStringLiteral("chỉ trên thiết bị đã chọn");
    if (!parts.isEmpty()) out += QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
    out += QStringLiteral(" → ");
    if (rule.targets.empty()) {
        out += QStringLiteral("không in");
    } else {
        QStringList targets;
        for (const PrintTarget &t : rule.targets)
            targets << printerName(setup, t.printerId) + (t.copies >= 2 ? QStringLiteral(" ×") + QString::number(t.copies) : QString());
        out += targets.join(QStringLiteral(", "));
    }
    if (rule.fallbackPrinterId) out += QStringLiteral(" • dự phòng: ") + printerName(setup, *rule.fallbackPrinterId);
    return out;
}

QString ruleTitle(const PrintRule &rule) { return rule.name.isEmpty() ? jobTypeLabel(rule.jobType) : rule.name; }

// Sorts a copy, lowest number first. The sort is stable, so rules of equal priority keep their
// stored order: priorities 5, 1, 5 come out as the second, first and third rule.
std::vector<PrintRule> rulesByPriority(const PrintSetup &setup) {
    std::vector<PrintRule> sorted = setup.rules;
    std::stable_sort(sorted.begin(), sorted.end(), [](const PrintRule &a, const PrintRule &b) { return a.priority < b.priority; });
    return sorted;
}

PrintSetup withRule(const PrintSetup &setup, const PrintRule &rule) {
    PrintSetup next = setup;
    const auto it = std::find_if(next.rules.begin(), next.rules.end(), [&rule](const PrintRule &r) { return r.id == rule.id; });
    if (it != next.rules.end()) *it = rule;
    else next.rules.push_back(rule);
    return next;
}

// Removes every rule with this id; an unknown id gives back an equal copy.
PrintSetup withoutRule(const PrintSetup &setup, const QString &ruleId) {
    PrintSetup next = setup;
    std::erase_if(next.rules, [&ruleId](const PrintRule &r) { return r.id == ruleId; });
    return next;
}

// Starts from the first printer, which remains the choice for a new rule and for an edited rule
// without targets. With no printers it is nullopt, which submitRule rejects.
RuleDraft RuleDraft::of(const PrintSetup &setup, const QString &deviceId, const PrintRule *editing) {
    RuleDraft d;
    const std::optional<QString> firstPrinter =
        setup.printers.empty() ? std::nullopt : std::optional<QString>(setup.printers.front().id);
    d.printerId = firstPrinter;
    if (!editing) return d;
    d.name = editing->name;
    d.job = editing->jobType;
    d.services = editing->serviceTypes;
    // Ticked when this device is among the rule's devices, even if others are listed too.
    d.onlyThisDevice = !deviceId.isEmpty() && editing->sourceDeviceIds.contains(deviceId);
    // The form handles one target, so the first is loaded. Its copies are brought into the
    // stepper's range: 0 becomes 1 and 12 becomes 9.
    if (!editing->targets.empty()) {
        d.printerId = editing->targets.front().printerId;
        d.copies = std::clamp(editing->targets.front().copies, 1, 9);
    }
    d.fallbackId = editing->fallbackPrinterId;
    d.priority = editing->priority;
    return d;
}

RuleSubmit submitRule(const RuleDraft &d, const QString &deviceId, const PrintRule *editing, const QString &newId) {
    if (!d.printerId) return {std::nullopt, QStringLiteral("Hãy chọn máy in.")};
    PrintRule r;
    r.id = editing ? editing->id : newId;
    r.name = d.name.trimmed();
    r.jobType = d.job;
    r.serviceTypes = d.services;
    // Zones have no control in the form, so they are carried over from the edited rule.
    r.zoneIds = editing ? editing->zoneIds : QStringList();
    // Ticked, the rule is limited to this device alone. Unticked, this device is taken out and the
    // others stay: {A, B} edited on A becomes {B}, and {A} becomes empty, which ruleSentence shows
    // without a device condition.
    if (d.onlyThisDevice && !deviceId.isEmpty()) {
        r.sourceDeviceIds = QStringList{deviceId};
    } else if (editing) {
        r.sourceDeviceIds = editing->sourceDeviceIds;
        r.sourceDeviceIds.removeAll(deviceId);
    }
    PrintTarget target;
    target.printerId = *d.printerId;
    target.copies = std::clamp(d.copies, 1, 9);
    // The template key is not shown in the form, so it is copied from the target that was loaded;
    // otherwise an edit would reset it.
    if (editing && !editing->targets.empty()) target.templateKey = editing->targets.front().templateKey;
    r.targets = {target};
    // A fallback equal to the main printer could not help when that printer is off, so it is
    // stored as none.
    r.fallbackPrinterId = d.fallbackId == d.printerId ? std::nullopt : d.fallbackId;
    r.priority = d.priority;
    r.enabled = editing ? editing->enabled : true;
    return {r, {}};
}
