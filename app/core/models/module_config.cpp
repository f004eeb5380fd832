/*
 * Holds the fixed table of the app's modules and answers two questions about it: which entry has a
 * given id, and which ids are active by default. Both look-ups scan the same shared list, so a
 * module added to the table is seen by both without further change.
 */
#include "core/models/module_config.h"

const QList<ModuleConfig> &ModuleConfig::builtIns() {
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay usable; being const, its entries can't be altered through them.
    static const QList<ModuleConfig> modules = {
        {QStringLiteral("pos"), QStringLiteral("Bán hàng"), QStringLiteral("🛒"), 0, true},
        {QStringLiteral("report"), QStringLiteral("Báo cáo"), QStringLiteral("📊"), 1, true},
        {QStringLiteral("finance"), QStringLiteral("Thu Chi"), QStringLiteral("💰"), 2, true},
        {QStringLiteral("kho"), QStringLiteral("Kho hàng"), QStringLiteral("📦"), 3, true},
        {QStringLiteral("table"), QStringLiteral("Quản lý Bàn"), QStringLiteral("🪑"), 4, false},
        {QStringLiteral("kitchen"), QStringLiteral("Bếp"), QStringLiteral("🔥"), 5, false},
        {QStringLiteral("bill_printer"), QStringLiteral("In Hoá Đơn"), QStringLiteral("🖨️"), 6, false},
        {QStringLiteral("kho_pro"), QStringLiteral("Kho Chuyên Nghiệp"), QStringLiteral("🍽️"), 7, false},
        {QStringLiteral("loyalty"), QStringLiteral("Khách hàng"), QStringLiteral("🏆"), 8, false},
        {QStringLiteral("staff"), QStringLiteral("Nhân viên"), QStringLiteral("👥"), 9, false},
        {QStringLiteral("chamcong"), QStringLiteral("Chấm công"), QStringLiteral("🖐️"), 10, false},
        {QStringLiteral("tinhluong"), QStringLiteral("Lương"), QStringLiteral("💵"), 11, false},
        {QStringLiteral("velt_ops"), QStringLiteral("Vận Hành"), QStringLiteral("📋"), 12, false},
        {QStringLiteral("log_viewer"), QStringLiteral("Nhật Ký Log"), QStringLiteral("📝"), 13, false},
        {QStringLiteral("qr_order"), QStringLiteral("QR Gọi Món"), QStringLiteral("📱"), 14, false},
        {QStringLiteral("chain"), QStringLiteral("Báo cáo chuỗi"), QStringLiteral("🏬"), 15, false},
    };
    return modules;
}

// Ids are compared exactly, case included. The pointer aims into the shared table, so the caller
// must not delete it and must handle null for an unknown id.
const ModuleConfig *ModuleConfig::builtIn(const QString &id) {
    for (const ModuleConfig &m : builtIns())
        if (m.id == id) return &m;
    return nullptr;
}

// The ids come out in table order, so moving a row changes this list too.
QStringList ModuleConfig::defaultActiveIds() {
    QStringList ids;
    for (const ModuleConfig &m : builtIns())
        if (m.isActive) ids << m.id;
    return ids;
}
