#pragma once

#include <optional>

struct SessionData;

// Whether the session's member may write the store's print settings and templates (the server
// keeps them the owner's).
bool mayWriteStorePrintSettings(const std::optional<SessionData> &session);
