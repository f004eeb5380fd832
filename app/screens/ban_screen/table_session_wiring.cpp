/*
 * Fills the hooks of an open table's sheet with the objects that do the work: a kitchen sender, a
 * void handler and a checkout flow. Each is held by shared_ptr inside the hook lambdas, so it
 * lives as long as a hook or a running send needs it. Callbacks reach the sheet through a QPointer
 * and the container through a lifetime token, because either may be gone when an answer arrives.
 * Changes come back to the screen by invalidating the providers of the session's lines or of the
 * active sessions.
 */
#include "screens/ban_screen/table_session_wiring.h"

#include <QPointer>

#include "core/providers/app_providers.h"
#include "core/providers/ban_lookup_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_kitchen_send.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/table_checkout_flow.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "screens/ban_screen/voids/table_session_voids.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

// All parameters are taken by value, so they live in the coroutine frame and the send can finish
// after the sheet is destroyed.
QCoro::Task<> sendRows(std::shared_ptr<BanKitchenSend> sender, QPointer<TableSessionSheet> sheet,
                       KitchenSendPlace place, QList<BanSessionItemModel> rows, QHash<QString, QString> edited) {
    QCoro::Task<KitchenSendResult> send = sender->sendToKitchen(place, rows, edited);
    const KitchenSendResult result = co_await send;
    if (!sheet) co_return;
    // Runs before the Blocked check, so notes that were stored leave the unsaved set even when the
    // send itself did not go through.
    sheet->notesSaved(result.flushedLineIds);
    if (result.status == KitchenSendResult::Status::Blocked) co_return;
    if (result.status == KitchenSendResult::Status::Sent) Haptics::heavyImpact();
    // The sheet object can still exist while it is no longer shown; then there is neither a
    // message nor a redraw.
    if (sheet->stillShown()) {
        const QString text = result.message();
        if (!text.isEmpty() && result.isNotice()) {
            SnackBar::Appearance orange;
            orange.background = Palette::accent;
            SnackBar::show(sheet, text, orange, 3000ms);
        } else if (!text.isEmpty()) {
            SnackBar::show(sheet, text, SnackBar::Kind::Error, 6000ms);
        }
        sheet->refresh();
    }
}

}  // namespace

void wireTableSessionSheet(TableSessionSheet &sheet, ProviderContainer &container) {
    QPointer<TableSessionSheet> self(&sheet);
    ProviderContainer *root = &container;
    // The raw root pointer may be used only after this token is checked; an expired token means
    // the container is gone.
    std::weak_ptr<void> alive = container.lifetime();
    const QString sessionId = sheet.session().id;
    auto reload = [root, alive, sessionId] {
        if (!alive.expired()) root->invalidate(sessionItemsProvider(sessionId));
    };

    auto sender = std::make_shared<BanKitchenSend>(appServices(container), [root, alive]() -> std::optional<QString> {
        if (alive.expired()) return std::nullopt;
        const std::optional<SessionData> session = root->read(sessionProvider);
        if (!session) return std::nullopt;
        return session->displayName;
    });
    sender->setLinesRefresh([root, alive](const QString &id) {
        if (!alive.expired()) root->invalidate(sessionItemsProvider(id));
    });
    // The names are copied once here, so a send uses those the sheet had when it was wired.
    const KitchenSendPlace place{sessionId, sheet.table().name, sheet.zone().name};
    sheet.onSendToKitchen = [self, sender, place](QList<BanSessionItemModel> rows) -> QCoro::Task<> {
        if (!self) return []() -> QCoro::Task<> { co_return; }();
        // editedNotes() is read at the moment of the tap, before anything suspends, so text typed
        // during the send is not part of it.
        return sendRows(sender, self, place, std::move(rows), self->editedNotes());
    };

    TableSessionVoids::Sheet hooks;
    hooks.widget = &sheet;
    hooks.sessionId = sessionId;
    hooks.tableName = sheet.table().name;
    hooks.refresh = reload;
    hooks.setCancelling = [self](bool on) {
        if (self) self->setCancelling(on);
    };
    hooks.close = [self] {
        if (self && self->stillShown()) self->closeSheet();
    };
    hooks.sessionsChanged = [root, alive] {
        if (!alive.expired()) root->invalidate(activeSessionsProvider);
    };
    auto voids = std::make_shared<TableSessionVoids>(container, hooks);
    sheet.onUpdateItemQty = [self, voids](BanSessionItemModel line, int quantity) {
        // A display line can stand for several session rows; rowsOf() expands it, and the new
        // quantity applies to them together.
        if (self) voids->updateItemQty(self->rowsOf(line), Decimal(quantity));
    };
    sheet.onRemoveItem = [self, voids](BanSessionItemModel line) {
        if (self) voids->removeItem(self->rowsOf(line));
    };
    sheet.onCancelSession = [voids] { voids->cancelSession(); };

    TableCheckoutFlow::Sheet payment;
    payment.widget = &sheet;
    payment.sessionId = sessionId;
    payment.tableName = sheet.table().name;
    payment.zone = sheet.zone();
    payment.settled = [self](QList<BanSessionItemModel> lines) {
        if (self) self->setSettledItems(lines);
    };
    payment.close = hooks.close;
    payment.reloadLines = reload;
    auto checkout = std::make_shared<TableCheckoutFlow>(container, payment);
    sheet.onOpenCheckout = [checkout](QList<BanSessionItemModel> lines, Decimal total) {
        detach(checkout->_openCheckout(std::move(lines), total), QStringLiteral("open_checkout"));
    };
    // Controls stay disabled while their hook is empty, so the redraw comes after the last
    // assignment.
    sheet.refresh();
}
