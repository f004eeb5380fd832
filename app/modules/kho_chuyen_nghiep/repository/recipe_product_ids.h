#pragma once

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The store's selling products whose stock follows their recipes: a live recipe with at least
// one ingredient line, and a product that is neither an ingredient nor semi-finished. Every
// step reads page by page; back-end failures reach the caller.
QCoro::Task<QSet<QString>> fetchRecipeProductIds(SupabaseClient &client, QString storeId);
