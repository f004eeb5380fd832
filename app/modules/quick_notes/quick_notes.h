#pragma once

#include <QJsonArray>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/repositories/quick_note_repository.h"

class ProviderContainer;
class QWidget;
class SupabaseClient;

// One-tap note chips of an order line ("Ít đá", "Không hành"): rows of `product_modifiers` in
// the group "Ghi chú nhanh", one per product that carries the note.
namespace quick_notes {

inline const QString &kGroup = QuickNoteRepository::kGroup;

// The chip texts among a product's option rows: the names of the group's rows, trimmed, empty
// ones left out, in row order (duplicates kept).
QStringList notePresetsFor(const std::optional<QJsonArray> &rows);

// A product on the station "bar", or whose lower-cased category and name hold a drink word.
bool isDrinkProduct(const ProductModel &product);

QStringList drinkPresets();
QStringList foodPresets();

}  // namespace quick_notes

// What the manager works with: the container of the screen that opens it (the store's product
// list) and the back-end client.
struct QuickNoteServices {
    ProviderContainer *container = nullptr;
    SupabaseClient *client = nullptr;
    std::function<QString()> uuid;  // ids of new rows; none: random
};

// Opens the manager over the window of `context`; completes when it closes.
QCoro::Task<> showQuickNoteManager(QWidget *context, QuickNoteServices services);
