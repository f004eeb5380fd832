#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/routing/print_setup.h"

class QWidget;

// What the printers tab hands its two well-known-rule sections: the working copy, this device,
// the change callback of the screen and, when the store has legacy stations to seed from, the
// seed. The sections only change the working copy; "Lưu" stores it.
struct DeviceSectionInputs {
    PrintSetup working;
    QString deviceId;
    QString deviceName;
    std::function<void(PrintSetup)> onChange;
    std::function<PrintSetup()> seed;  // empty when there is nothing to seed from
};

// This device's bill choice: quick options, "Máy này in bill ra" and the built-in printer card.
// `anchor` is the screen the dialogs and messages belong to.
QWidget *makeThisDeviceSection(QWidget *anchor, DeviceSectionInputs inputs);
// The cup-label printer; `widthMm` by `heightMm` is the store's label size, `openDesign` opens
// the cup-label designer.
QWidget *makeLabelSection(DeviceSectionInputs inputs, double widthMm, double heightMm, std::function<void()> openDesign);

// The seed question; true only for "Tiếp tục".
QCoro::Task<bool> confirmLegacySeed(QPointer<QWidget> anchor);
// This device's printer choice (none: the store's rules; empty: no bills), asking the seed
// question first when the copy is empty and a seed exists (unless a base is given).
QCoro::Task<> chooseDeviceBillPrinter(QPointer<QWidget> anchor, DeviceSectionInputs inputs, std::optional<QString> choice,
                                      bool dual, std::optional<PrintSetup> baseOverride);
// A quick option: "win", "pos" or "dual".
QCoro::Task<> applyQuickBillMode(QPointer<QWidget> anchor, DeviceSectionInputs inputs, QString mode);
