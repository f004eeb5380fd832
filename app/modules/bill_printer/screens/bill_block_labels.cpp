/*
 * Supplies the icon and wording for each kind of receipt block, and tells which kinds may be
 * repeated and which are locked. The wording comes from one fixed table indexed by the block type,
 * while the lock rule is asked of BillBlock itself.
 */
#include "modules/bill_printer/screens/bill_block_labels.h"

#include <array>

const BillBlockLabel &billBlockLabel(BillBlockType type) {
    // Rows stand in the order of the BillBlockType enumerators, because the type's number picks
    // the row. A new kind needs its row at the matching position and a larger array size. The
    // table is built once, so returned references stay valid.
    static const std::array<BillBlockLabel, 17> kLabels{{
        {QStringLiteral("storefront"), QStringLiteral("Tên quán"), QStringLiteral("🏪 Tên quán")},
        {QStringLiteral("image"), QStringLiteral("Logo quán"), QStringLiteral("🖼️ Logo quán")},
        {QStringLiteral("location_on"), QStringLiteral("Địa chỉ"), QStringLiteral("📍 Địa chỉ")},
        {QStringLiteral("phone"), QStringLiteral("Số điện thoại"), QStringLiteral("📞 Số điện thoại")},
        {QStringLiteral("horizontal_rule"), QStringLiteral("Đường kẻ ngang"), QStringLiteral("➖ Đường kẻ")},
        {QStringLiteral("receipt_long"), QStringLiteral("Thông tin đơn"), QStringLiteral("📋 Thông tin đơn")},
        {QStringLiteral("table_restaurant"), QStringLiteral("Tên bàn"), QStringLiteral("🪑 Tên bàn")},
        {QStringLiteral("format_list_bulleted"), QStringLiteral("Danh sách món"), QStringLiteral("🍽️ Danh sách món")},
        {QStringLiteral("calculate"), QStringLiteral("Tổng tiền"), QStringLiteral("💰 Tổng tiền")},
        {QStringLiteral("payment"), QStringLiteral("Phương thức thanh toán"), QStringLiteral("💳 Phương thức TT")},
        {QStringLiteral("star"), QStringLiteral("Điểm thưởng"), QStringLiteral("⭐ Điểm thưởng")},
        {QStringLiteral("qr_code"), QStringLiteral("Mã QR"), QStringLiteral("📱 QR Code")},
        {QStringLiteral("text_fields"), QStringLiteral("Văn bản tự do"), QStringLiteral("📝 Văn bản tự do")},
        {QStringLiteral("space_bar"), QStringLiteral("Khoảng trắng"), QStringLiteral("↕️ Khoảng trắng")},
        {QStringLiteral("favorite_border"), QStringLiteral("Lời cảm ơn"), QStringLiteral("🙏 Lời cảm ơn")},
        {QStringLiteral("rocket_launch"), QStringLiteral("Melvora POS"), QStringLiteral("🚀 Melvora POS")},
        {QStringLiteral("description"), QStringLiteral("Ký hiệu & Mẫu số HĐ"), QStringLiteral("📄 Ký hiệu & Mẫu số HĐ")},
    }};
    // The index is not range-checked: the type's number must lie in 0..16.
    return kLabels[std::size_t(type)];
}

bool billBlockRepeatable(BillBlockType type) {
    return type == BillBlockType::divider || type == BillBlockType::customText || type == BillBlockType::spacer;
}

// Builds a throwaway block just to ask it, so that the lock rule lives in BillBlock alone and
// cannot drift from what the cards show.
bool billBlockLocked(BillBlockType type) { return BillBlock(QString(), type, true, JsonObject()).locked(); }
