#pragma once

#include <QString>

// The station a line's code stands for: blank, "nong" and "bep_nong" are the hot kitchen
// ("nong"); "bar", "bep_bar", "nuoc" and "pha_che" the bar ("bar"); "cashier" and the product
// sheet's "thu_ngan" the receipt only ("cashier"); any other code comes back trimmed, in lower case.
QString normalizeStationCode(const QString &code);
