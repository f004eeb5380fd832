/*
 * Holds the fixed table of papers and turns paper widths into PDF page measures. Lookups and the
 * thermal subset all read the one list built by paperSpecs().
 */
#include "modules/bill_printer/utils/paper_sizes.h"

const QList<PaperSpec> &paperSpecs() {
    static const QList<PaperSpec> specs{
        {u"50mm"_qs, u"50mm"_qs, 46, 0.54, 0.64,
         u"50mm — Giấy rất nhỏ | Máy POS cầm tay (Sunmi V3...), máy in mini. Chữ nên nhỏ gọn, ít cột."_qs, true},
        {u"58mm"_qs, u"58mm"_qs, 48, 0.6, 0.7,
         u"58mm — Khổ nhỏ | Máy in cầm tay, bill nhỏ gọn. Phù hợp quán take-away hoặc khu vực bếp."_qs, true},
        {u"80mm"_qs, u"80mm"_qs, 70, 0.8, 0.88,
         u"80mm — Khổ phổ biến nhất | Máy in quầy thu ngân thông thường. Đa số quán ăn, cà phê, nhà hàng dùng khổ này."_qs,
         true},
        {u"a5"_qs, u"A5"_qs, 148, 0.9, 0.9, u"A5 — Khổ vừa | Máy in văn phòng, hóa đơn/phiếu giao hàng cỡ nửa tờ A4."_qs,
         false},
        {u"a4"_qs, u"A4"_qs, 210, 1.0, 1.0,
         u"A4 — Khổ lớn | In trên máy in văn phòng. Phù hợp nhà hàng cao cấp, in hóa đơn VAT."_qs, false},
    };
    return specs;
}

const PaperSpec &paperSpecOf(const QString &key) {
    const QString k = key.toLower();
    for (const PaperSpec &s : paperSpecs())
        if (s.key == k) return s;
    // Position 2 is "80mm", so reordering or inserting entries above it changes the fallback.
    return paperSpecs().at(2);
}

double paperWidthMm(const QString &key) { return paperSpecOf(key).printableWidthMm; }

const QList<PaperSpec> &kKitchenPaperSpecs() {
    // Built once, on the first call, as copies of the thermal entries in catalogue order.
    static const QList<PaperSpec> thermal = [] {
        QList<PaperSpec> out;
        for (const PaperSpec &s : paperSpecs())
            if (s.isThermal) out.append(s);
        return out;
    }();
    return thermal;
}

double mmToPt(double mm) { return mm * 72.0 / 25.4; }

// For 70 mm the page is 198.43 pt wide; two side margins of 5.67 pt leave 187.09 pt to print on.
RollPageFormat rollPageFormat(double widthMm) {
    return RollPageFormat{mmToPt(widthMm), QMarginsF(mmToPt(2), mmToPt(5), mmToPt(2), mmToPt(5))};
}
