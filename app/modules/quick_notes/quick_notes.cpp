/*
 * Picks the quick-note chips of an order line out of a product's option rows, supplies ready-made
 * note texts for drinks and for food, and opens the manager sheet. isDrinkProduct tells the two
 * kinds of product apart, so a caller can choose between the two preset lists.
 */
#include "modules/quick_notes/quick_notes.h"

#include <QJsonObject>
#include <QPointer>

#include "modules/quick_notes/quick_note_manager_sheet.h"
#include "shared/widgets/bottom_sheet_host.h"

namespace quick_notes {

QStringList notePresetsFor(const std::optional<QJsonArray> &rows) {
    QStringList out;
    if (!rows) return out;
    for (const QJsonValue &v : *rows) {
        const QJsonObject row = v.toObject();
        // A row that is not an object has become an empty one by now; its missing group_name is
        // Undefined, which equals no string, so the row is skipped instead of failing.
        if (row.value(QStringLiteral("group_name")) != QJsonValue(kGroup)) continue;
        const QString name = row.value(QStringLiteral("name")).toString().trimmed();
        if (!name.isEmpty()) out << name;
    }
    return out;
}

bool isDrinkProduct(const ProductModel &product) {
    if (product.stationCode == QLatin1String("bar")) return true;
    static const QStringList words{
        QStringLiteral("trà"),     QStringLiteral("nước"),    QStringLiteral("sinh tố"), QStringLiteral("cà phê"),
        QStringLiteral("cafe"),    QStringLiteral("sữa"),     QStringLiteral("đá xay"),  QStringLiteral("smoothie"),
        QStringLiteral("soda"),    QStringLiteral("bia"),     QStringLiteral("đồ uống"), QStringLiteral("giải khát"),
        QStringLiteral("matcha"),  QStringLiteral("yaourt")};
    // A missing category counts as empty text. Words match as substrings after lower-casing: "Trà
    // đào" becomes "trà đào" and is a drink because it contains "trà".
    const QString text = (product.category.value_or(QString()) + QLatin1Char(' ') + product.name).toLower();
    for (const QString &w : words)
        if (text.contains(w)) return true;
    return false;
}

QStringList drinkPresets() {
    return {QStringLiteral("Ít đường"), QStringLiteral("Không đường"), QStringLiteral("Ít đá"),
            QStringLiteral("Không đá"), QStringLiteral("Nhiều đá"),    QStringLiteral("Đá riêng")};
}

QStringList foodPresets() {
    return {QStringLiteral("Ít cay"),    QStringLiteral("Không cay"), QStringLiteral("Nhiều hành"),
            QStringLiteral("Ít hành"),   QStringLiteral("Không hành"), QStringLiteral("Không tiêu"),
            QStringLiteral("Không mực"), QStringLiteral("Ít mắm"),    QStringLiteral("Thêm rau")};
}

}  // namespace quick_notes

QCoro::Task<> showQuickNoteManager(QWidget *context, QuickNoteServices services) {
    auto *sheet = new QuickNoteManagerSheet(std::move(services));
    // The sheet is wrapped in a host, and this coroutine stays suspended on the host's result
    // until the sheet is done.
    QPointer<BottomSheetHost> host = BottomSheetHost::open(context, sheet);
    co_await host->result();
}
