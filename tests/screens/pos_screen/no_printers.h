#pragma once

#include <memory>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/print_outputs.h"
#include "tests/support/printer/fake_system_printers.h"

// The counter's tests look at the sale, not at the printers: every job goes to a fake queue.
inline void useFakePrinters(ProviderContainer &container) {
    container.set(systemPrintersProvider, std::shared_ptr<SystemPrinters>(std::make_shared<FakeSystemPrinters>()));
}
