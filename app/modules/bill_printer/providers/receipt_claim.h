#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class SupabaseClient;

// The per-order claim on the back end that keeps two devices from printing one receipt. True:
// this device prints it; false: another device holds the claim. A failure to claim never stops
// a receipt.
QCoro::Task<bool> claimReceiptPrint(SupabaseClient &client, QString orderId);
QCoro::Task<> releaseReceiptPrintClaim(SupabaseClient &client, QString orderId);
