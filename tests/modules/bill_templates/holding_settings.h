#pragma once

#include "tests/support/http/holding_http_client.h"

// A transport whose requests to the settings table can be held back: a held read or write
// waits until released; every other request passes at once.
class HoldingSettings : public HoldingHttpClient {
public:
    explicit HoldingSettings(HttpClientPtr inner) : HoldingHttpClient(std::move(inner)) {}

    bool holdReads = false;
    bool holdWrites = false;

    int held() const { return HoldingHttpClient::held(kTable); }
    void release() {
        holdReads = holdWrites = false;
        releaseAll();
    }

protected:
    QString heldAs(const HttpRequest &request) const override {
        const bool read = request.method == "GET";
        return tableOf(request) == kTable && ((read && holdReads) || (!read && holdWrites)) ? kTable : QString();
    }

private:
    static inline const QString kTable = QStringLiteral("app_settings");
};
