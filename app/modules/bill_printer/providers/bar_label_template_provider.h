#pragma once

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/notifier_provider.h"
#include "core/utils/canonical_json.h"
#include "modules/bill_printer/print_services.h"
#include "modules/bill_printer/providers/store_template_notifier.h"
#include "modules/bill_printer/utils/template_store.h"

// One size of cup label.
struct BarLabelSize {
    QString key;
    double widthMm;
    double heightMm;
    QString label;  // as the owner sees it
};
// "40x30", "50x30", "60x40".
const QList<BarLabelSize> &barLabelSizes();

// The store's cup-label template.
struct BarLabelTemplate {
    QString sizeKey = QStringLiteral("50x30");
    bool showOrderNumber = true;
    bool showTableName = true;
    bool showQtyIndex = true;
    bool showNote = true;
    bool showTime = true;
    bool showDivider = true;
    bool boldName = true;
    int nameFontSize = 10;
    int infoFontSize = 8;
    int noteFontSize = 7;

    static inline const QString kStorageKey = QStringLiteral("mv_bar_label_template");

    // A size key outside the table counts as "50x30".
    double widthMm() const;
    double heightMm() const;

    JsonObject toMap() const;
    // A size that is not text or not in the table reads as "50x30"; a switch or size of the wrong
    // JSON type (a size written 10.0) throws JsonTypeError.
    static BarLabelTemplate fromMap(const JsonObject &map);

    struct Changes {
        std::optional<QString> sizeKey;
        std::optional<bool> showOrderNumber;
        std::optional<bool> showTableName;
        std::optional<bool> showQtyIndex;
        std::optional<bool> showNote;
        std::optional<bool> showTime;
        std::optional<bool> showDivider;
        std::optional<bool> boldName;
        std::optional<int> nameFontSize;
        std::optional<int> infoFontSize;
        std::optional<int> noteFontSize;
    };
    BarLabelTemplate copyWith(const Changes &changes) const;

    // Never fails: the default template when none can be had.
    static QCoro::Task<BarLabelTemplate> load(PrintServices services);
    static QCoro::Task<BarLabelTemplate> loadFor(PrintServices services, std::optional<QString> storeId);
    QCoro::Task<TemplateSaveResult> save(PrintServices services, std::optional<QString> storeId = std::nullopt) const;

    bool operator==(const BarLabelTemplate &) const = default;
};

class BarLabelTemplateNotifier : public StoreTemplateNotifier<BarLabelTemplate> {
protected:
    BarLabelTemplate defaults() const override { return {}; }
    QCoro::Task<BarLabelTemplate> loadStored(PrintServices services, std::optional<QString> storeId) const override;
    QCoro::Task<TemplateSaveResult> store(PrintServices services, BarLabelTemplate value,
                                          std::optional<QString> storeId) const override;
};

extern const NotifierProvider<BarLabelTemplateNotifier> barLabelTemplateProvider;
