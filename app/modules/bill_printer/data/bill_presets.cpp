/*
 * Builds the receipt designs of the preset gallery as lists of blocks. billPresets() appends them
 * one after another, so the order of its statements is the gallery order. Most designs go through
 * b(), which applies their differences to the kind's default configuration, and preset(), which
 * joins the finished list with its texts and paper size; the standard design takes the default
 * template as it is. A key that b() leaves out differs from one set to false: BillBlock::cfg()
 * then answers with the fallback its caller passes.
 */
#include "modules/bill_printer/data/bill_presets.h"

#include <QUuid>
#include <initializer_list>

#include "core/services/installation_settings.h"
#include "core/utils/canonical_json.h"

namespace {

using T = BillBlockType;

// A preset block: the kind's default configuration with some values replaced and some keys left
// out, so every key keeps the place it has in the default.
BillBlock b(BillBlockType kind, std::initializer_list<JsonObject::Entry> values = {},
            std::initializer_list<const char *> without = {}) {
    // Because each block starts from the default, a key added to defaultConfig() reaches these
    // presets without an edit here.
    JsonObject config = defaultConfig(kind);
    // Value types matter, since cfg() does not convert: font sizes are written as integers (14),
    // thicknesses and heights as reals (0.5, 10.0). A font size stored as a real would make the
    // int overload of cfg() return its fallback.
    for (const auto &[key, value] : values) config.insert(key, value);
    // Removal comes after the replacements, so a key named in both lists ends up absent. Example:
    // once "showTax" is removed from a totals block, cfg("showTax", x) gives x and no longer the
    // default's false.
    for (const char *key : without) config.remove(QString::fromUtf8(key));
    // The id is a random UUID of 36 characters, without the two braces QUuid adds by default. The
    // block starts enabled.
    return BillBlock(QUuid::createUuid().toString(QUuid::WithoutBraces), kind, true, std::move(config));
}

// The texts come in as UTF-8 literals with Vietnamese letters, so they are decoded with fromUtf8;
// a Latin-1 conversion would garble them. The paper size belongs to the template, not to the
// preset itself.
BillPreset preset(const char *id, const char *name, const char *tag, const char *description, const char *paper,
                  QList<BillBlock> blocks) {
    return BillPreset{QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(tag),
                      QString::fromUtf8(description), BillBlockTemplate(std::move(blocks), QString::fromUtf8(paper))};
}

// Shared by the block lists below: three configuration keys and, last, one value for "style". They
// are built during static initialization, so billPresets() must not be called from another source
// file's static initializer, where they may not exist yet.
const QString kStyle = QStringLiteral("style");
const QString kThickness = QStringLiteral("thickness");
const QString kFontSize = QStringLiteral("fontSize");
const QString kDashed = QStringLiteral("dashed");

// A function rather than a shared constant, because each use needs its own block id: the café and
// loyalty designs place this divider twice. The default {solid, 1.0} becomes {dashed, 0.5}.
BillBlock dashedHalf() { return b(T::divider, {{kStyle, kDashed}, {kThickness, 0.5}}); }
// Keeps the default solid style and halves the thickness from 1.0 to 0.5.
BillBlock thinDivider() { return b(T::divider, {{kThickness, 0.5}}); }
// Without these two keys, the code that reads the block decides about the tax and surcharge lines
// through its own fallbacks. The other totals keys keep their defaults, such as a total size of 14
// over a text size of 10.
BillBlock totalsWithoutTaxAndSurcharge() { return b(T::totals, {}, {"showTax", "showSurcharge"}); }

}  // namespace

// The designs spelled out below all contain the three kinds that BillBlock::locked() names,
// itemsList, totals and appBranding, and all end with appBranding.
QList<BillPreset> billPresets(const InstallationSettings &settings) {
    QList<BillPreset> presets;

    // For the narrow paper, the text of the order, table, item and totals blocks goes from 10 down
    // to 9, and the grand total from 14 to 13. The header drops its tagline key, so a reader gets
    // its own fallback for it, while the footer's subText stays stored and is returned as it is.
    presets << preset("minimal_58", "Tối Giản", "Nhanh", "Tên quán, món, tổng tiền. In nhanh nhất.", "58mm",
                      {b(T::shopHeader, {{kFontSize, 14}}, {"tagline"}),
                       thinDivider(),
                       b(T::orderInfo, {{QStringLiteral("showCashier"), false}, {kFontSize, 9}}),
                       b(T::tableInfo, {{kFontSize, 9}}),
                       dashedHalf(),
                       b(T::itemsList, {{kFontSize, 9}}),
                       thinDivider(),
                       b(T::totals,
                         {{QStringLiteral("showSubtotal"), false}, {QStringLiteral("totalFontSize"), 13}, {kFontSize, 9}},
                         {"showTax", "showSurcharge"}),
                       b(T::footer, {{QStringLiteral("text"), "Cảm ơn!"}, {QStringLiteral("subText"), ""}, {kFontSize, 10}}),
                       b(T::appBranding)});

    // Filled in directly instead of through preset(), because the default template is already
    // complete and brings its own paper size and blocks. A change to defaultTemplate() therefore
    // changes this gallery entry too.
    const BillBlockTemplate standard = BillBlockTemplate::defaultTemplate();
    presets << BillPreset{QStringLiteral("standard_80"), QStringLiteral("Tiêu Chuẩn"), QStringLiteral("Phổ biến"),
                          QStringLiteral("Đầy đủ địa chỉ, SĐT, tên bàn, điểm thưởng."), standard};

    // Relies on the default sizes throughout and varies the dividers instead: double, dashed at
    // 0.8, the plain default, then thin. The loyalty block loses "showBalance", so whether the
    // balance is printed is left to the reader's fallback.
    presets << preset("full_80", "Chuyên Nghiệp", "Nhà hàng", "Đầy đủ nhất: QR, điểm thưởng, lời cảm ơn trang trọng.",
                      "80mm",
                      {b(T::shopHeader, {{QStringLiteral("tagline"), "Chào mừng quý khách"}}),
                       b(T::shopAddress),
                       b(T::shopPhone),
                       b(T::divider, {{kStyle, "double"}}),
                       b(T::orderInfo),
                       b(T::tableInfo),
                       b(T::divider, {{kStyle, kDashed}, {kThickness, 0.8}}),
                       b(T::itemsList),
                       b(T::divider),
                       totalsWithoutTaxAndSurcharge(),
                       b(T::paymentMethod),
                       b(T::loyaltyPoints, {}, {"showBalance"}),
                       thinDivider(),
                       b(T::footer),
                       b(T::appBranding)});

    // Same reduced sizes as the other 58 mm designs, with the total at 12. The default footer is
    // bold, so "bold" has to be set to false explicitly to get a light one.
    presets << preset("cafe_58", "Quán Café", "Café", "58mm gọn nhẹ, phong cách café hiện đại.", "58mm",
                      {b(T::shopHeader, {{QStringLiteral("tagline"), "☕ Good coffee, Good day"}, {kFontSize, 13}}),
                       b(T::shopPhone, {{kFontSize, 9}, {QStringLiteral("label"), "📞"}}),
                       dashedHalf(),
                       b(T::orderInfo, {{QStringLiteral("showCashier"), false}, {kFontSize, 9}}),
                       b(T::tableInfo, {{QStringLiteral("label"), "Order:"}, {kFontSize, 9}}),
                       dashedHalf(),
                       b(T::itemsList, {{kFontSize, 9}}),
                       thinDivider(),
                       b(T::totals,
                         {{QStringLiteral("showSubtotal"), false}, {QStringLiteral("totalFontSize"), 12}, {kFontSize, 9}},
                         {"showTax", "showSurcharge"}),
                       b(T::footer, {{QStringLiteral("text"), "Cảm ơn, hẹn gặp lại ☕"},
                                     {QStringLiteral("subText"), ""},
                                     {kFontSize, 10},
                                     {QStringLiteral("bold"), false}}),
                       b(T::appBranding)});

    // The item list hides unit price and line total but keeps "showQty" from the default, so the
    // quantities stay, and its text keeps size 10 where the order line has 9. There is no table
    // block and no footer; a bold custom text of size 14 marks the order as takeaway.
    presets << preset("takeaway_58", "Mang Đi", "Mang đi", "Tập trung tên khách, số đơn to để giao đúng túi.", "58mm",
                      {b(T::shopHeader, {{kFontSize, 13}}, {"tagline"}),
                       b(T::divider),
                       b(T::customText, {{QStringLiteral("text"), "🛵 MANG ĐI"}, {kFontSize, 14}, {QStringLiteral("bold"), true}},
                         {"italic"}),
                       b(T::orderInfo, {{QStringLiteral("showCashier"), false}, {kFontSize, 9}}),
                       dashedHalf(),
                       b(T::itemsList, {{QStringLiteral("showPrice"), false}, {QStringLiteral("showTotal"), false}}),
                       b(T::divider),
                       b(T::totals,
                         {{QStringLiteral("showSubtotal"), false}, {QStringLiteral("totalFontSize"), 13}, {kFontSize, 9}},
                         {"showTax", "showSurcharge"}),
                       b(T::paymentMethod, {{QStringLiteral("label"), "TT:"}, {kFontSize, 9}}),
                       b(T::appBranding)});

    // Has no table block. The order block keeps all its defaults, so order number, date and
    // cashier are switched on.
    presets << preset("foodcourt_80", "Khu Ẩm Thực", "Chuỗi", "Phù hợp chuỗi, khu ẩm thực: mã đơn nổi bật, in nhanh.",
                      "80mm",
                      {b(T::shopHeader, {{kFontSize, 15}}, {"tagline"}),
                       b(T::shopAddress, {{kFontSize, 9}}),
                       b(T::divider),
                       b(T::orderInfo),
                       dashedHalf(),
                       b(T::itemsList),
                       b(T::divider),
                       totalsWithoutTaxAndSurcharge(),
                       b(T::paymentMethod),
                       b(T::footer, {{QStringLiteral("text"), "Cảm ơn!"},
                                     {QStringLiteral("subText"), ""},
                                     {kFontSize, 10},
                                     {QStringLiteral("bold"), false}}),
                       b(T::appBranding)});

    // The QR block drops "bankBin", so the default's bank code does not slip in as if it had been
    // chosen: a reader gets its own fallback instead. "sepayApiKey" is left out in the same way,
    // while mode, size and label keep their defaults. This design has no payment method block.
    presets << preset("qr_80", "QR Thanh Toán", "Không tiền mặt", "Tích hợp QR chuyển khoản, không cần tiền mặt.", "80mm",
                      {b(T::shopHeader, {{kFontSize, 15}}, {"tagline"}),
                       b(T::shopAddress),
                       b(T::shopPhone),
                       b(T::divider),
                       b(T::orderInfo),
                       b(T::tableInfo),
                       dashedHalf(),
                       b(T::itemsList),
                       b(T::divider),
                       totalsWithoutTaxAndSurcharge(),
                       b(T::qrCode, {}, {"bankBin", "sepayApiKey"}),
                       b(T::footer, {{QStringLiteral("subText"), ""}, {kFontSize, 11}}),
                       b(T::appBranding)});

    // Here the loyalty block keeps "showBalance" from the default, unlike in the full design, and
    // its text grows from 10 to 11. Dashed dividers stand before the item list and before the
    // points.
    presets << preset("loyalty_80", "Tích Điểm", "Khách quen", "Nhấn mạnh điểm thưởng, khuyến khích khách quay lại.",
                      "80mm",
                      {b(T::shopHeader, {{QStringLiteral("tagline"), "Tích điểm - Nhận quà"}, {kFontSize, 15}}),
                       b(T::shopPhone),
                       b(T::divider),
                       b(T::orderInfo),
                       b(T::tableInfo),
                       dashedHalf(),
                       b(T::itemsList),
                       b(T::divider),
                       totalsWithoutTaxAndSurcharge(),
                       b(T::paymentMethod),
                       dashedHalf(),
                       b(T::loyaltyPoints, {{kFontSize, 11}}),
                       b(T::footer, {{QStringLiteral("text"), "🎁 Tích đủ điểm - Đổi ưu đãi!"},
                                     {QStringLiteral("subText"), "Cảm ơn quý khách"},
                                     {kFontSize, 11}}),
                       b(T::appBranding)});

    // Sizes are raised for the larger sheet: body text 12, total 16, header 20. This design
    // switches the tax line on, so its totals block lists "showTax" as a value and removes just
    // "showSurcharge". The spacer heights must stay reals, 10.0 and 16.0, because the double
    // overload of cfg() does not accept an integer.
    presets << preset("elegant_a4", "Sang Trọng A4", "Nhà hàng sang", "Khổ A4 cho nhà hàng cao cấp, in máy văn phòng.", "a4",
                      {b(T::shopHeader, {{kFontSize, 20}}),
                       b(T::shopAddress, {{kFontSize, 12}}),
                       b(T::shopPhone, {{kFontSize, 12}, {QStringLiteral("label"), "Tel:"}}),
                       b(T::spacer, {{QStringLiteral("height"), 10.0}}),
                       b(T::divider, {{kStyle, "double"}}),
                       b(T::orderInfo, {{kFontSize, 12}}),
                       b(T::tableInfo, {{QStringLiteral("label"), "Bàn số:"}, {kFontSize, 12}}),
                       thinDivider(),
                       b(T::itemsList, {{kFontSize, 12}}),
                       b(T::divider),
                       b(T::totals,
                         {{QStringLiteral("showTax"), true}, {QStringLiteral("totalFontSize"), 16}, {kFontSize, 12}},
                         {"showSurcharge"}),
                       b(T::paymentMethod, {{QStringLiteral("label"), "Phương thức:"}, {kFontSize, 12}}),
                       b(T::spacer, {{QStringLiteral("height"), 16.0}}),
                       b(T::footer, {{QStringLiteral("text"), "Trân trọng cảm ơn Quý khách!"},
                                     {QStringLiteral("subText"), "Hân hạnh được phục vụ"},
                                     {kFontSize, 14}}),
                       b(T::appBranding)});

    // The one design that reads the settings. The WiFi text is fetched while the list is built, so
    // a later change of the setting shows up in the next billPresets() call and not in presets
    // already handed out. The id carries no paper suffix; the paper is 80 mm all the same.
    presets << preset("wifi_promo", "Có WiFi & KM", "Café / Quán", "Hiển thị WiFi, khuyến mãi cuối bill.", "80mm",
                      {b(T::shopHeader, {{kFontSize, 15}}, {"tagline"}),
                       b(T::shopAddress),
                       b(T::divider, {{kThickness, 0.8}}),
                       b(T::orderInfo),
                       b(T::tableInfo),
                       dashedHalf(),
                       b(T::itemsList),
                       b(T::divider),
                       totalsWithoutTaxAndSurcharge(),
                       b(T::paymentMethod),
                       dashedHalf(),
                       b(T::customText, {{QStringLiteral("text"), settings.wifiPromoText()}, {QStringLiteral("borderBox"), true}},
                         {"italic"}),
                       b(T::customText, {{QStringLiteral("text"), "🎁 Mua 5 ly tặng 1 ly — xuất trình bill này"}, {kFontSize, 9}},
                         {"italic"}),
                       b(T::footer, {{QStringLiteral("subText"), ""}, {kFontSize, 10}}),
                       b(T::appBranding)});

    return presets;
}
