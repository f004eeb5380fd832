#pragma once

// One device for the template tests: in-memory preferences and credentials, and a back-end
// client over the fake settings table.

#include <memory>

#include "core/storage/in_memory_credential_store.h"
#include "core/storage/in_memory_preferences.h"
#include "modules/bill_printer/print_services.h"
#include "tests/modules/bill_printer/fake_app_settings.h"
#include "tests/support/http/task_outcome.h"

struct TemplateDevice {
    std::shared_ptr<FakeAppSettings> backend = std::make_shared<FakeAppSettings>();
    std::unique_ptr<SupabaseClient> client = FakeAppSettings::client(backend);
    InMemoryPreferences prefs;
    InMemoryCredentialStore credentials;

    explicit TemplateDevice(const QString &storeId = QStringLiteral("store-a")) {
        if (!storeId.isEmpty()) prefs.setString(QStringLiteral("auth_store_id"), storeId);
    }
    PrintServices services() { return PrintServices{client.get(), prefs, credentials}; }

    // The fake answers at once, so every task of these tests has ended when started.
    template <class T>
    static T now(QCoro::Task<T> task) {
        const auto outcome = startTask(std::move(task));
        if (!outcome->done) qFatal("task did not end");
        if (outcome->error) std::rethrow_exception(outcome->error);
        return *outcome->value;
    }
};
