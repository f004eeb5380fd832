#pragma once

#include <qcoro/qcorotask.h>

// Older versions of the assistant kept a feedback session and a signing key pair in the protected
// credential storage; sign-out removes them so nothing of an earlier account stays on the device.
// Never fails.
QCoro::Task<> clearLegacyTulixFeedbackKeys();
