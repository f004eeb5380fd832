#pragma once

#include <QList>
#include <QString>

#include "modules/bill_printer/models/bill_block_template.h"

class InstallationSettings;

// One ready-made receipt design of the preset gallery.
struct BillPreset {
    QString id;
    QString name;
    QString tag;
    QString description;
    BillBlockTemplate template_;
};

// The ten presets in gallery order, built afresh on every call: no two calls share a block id or
// a configuration. The WiFi line of "wifi_promo" is the installation's own text.
QList<BillPreset> billPresets(const InstallationSettings &settings);
