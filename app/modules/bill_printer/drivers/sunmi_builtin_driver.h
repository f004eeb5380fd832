#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

// The outcome of a print on a printer built into the device.
struct SunmiPrintResult {
    bool ok = false;
    std::optional<QString> message;

    // "SunmiPrintResult(ok=true, <message>)"
    QString toString() const;
    bool operator==(const SunmiPrintResult &) const = default;
};

// The probe for a receipt printer built into the device. Desktop PCs have none.
class SunmiBuiltinDriver {
public:
    SunmiBuiltinDriver() = delete;

    // Completes at once and finds nothing on this platform.
    static QCoro::Task<> detect();

    static constexpr int kDefaultThreshold = 165;
    // Fails on this platform, whatever the document: "Chỉ in được trên thiết bị Android Sunmi".
    static QCoro::Task<SunmiPrintResult> printPdf(QByteArray pdf, int threshold = kDefaultThreshold);
    // The raster threshold of a darkness 1..5 (clamped): 100, 135, 165, 190, 215.
    static int thresholdForDarkness(int darkness);
    // The test slip, 384 dots wide, sent with printPdf. Fails when the bill fonts cannot be had.
    static QCoro::Task<SunmiPrintResult> printTestSlip(QString deviceName);
    // The slip itself.
    static QCoro::Task<QByteArray> testSlipPdf(QString deviceName);
};
