#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

class CredentialStore;
class UserAuthService;

// Older versions of the assistant kept a feedback session and a signing key pair in the protected
// credential storage; sign-out removes them so nothing of an earlier account stays on the device.
// Never fails.
QCoro::Task<> clearLegacyTulixFeedbackKeys(std::shared_ptr<CredentialStore> store);

// Adds that removal to the sign-out of `auth`, over `store` (the same root's).
void registerTulixSignOutKeys(UserAuthService &auth, std::shared_ptr<CredentialStore> store);
