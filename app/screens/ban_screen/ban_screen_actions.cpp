// The floor's operations on its own structure (zones, tables, their order), and opening and
// serving a table.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/repositories/ban_repository.h"
#include "core/services/app_services.h"
#include "core/services/store_auth_service.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_providers.h"
#include "screens/ban_screen/ban_screen.h"
#include "screens/ban_screen/table_session_sheet.h"
#include "screens/ban_screen/table_session_wiring.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"

using namespace ban_floor;
using namespace std::chrono_literals;
using ban_widgets::button;
using ban_widgets::label;

namespace {

// Ends up in the log, not on screen: `_addZone` and `_addTable` throw it, and their catch blocks
// hand the exception to `errorText` for the log while the snack bar shows the operation's own
// general text.
const QString kNoStore = QStringLiteral("Chưa đăng ký quán. Vui lòng đăng xuất và thử lại.");
const QString kZoneEditFailed = QStringLiteral("Sửa khu vực thất bại. Hãy chụp lại báo chủ app.");
const QString kTableEditFailed = QStringLiteral("Sửa/Xóa bàn thất bại. Hãy chụp lại báo chủ app.");
const QString kReorderFailed = QStringLiteral("Sắp xếp khu vực thất bại. Hãy chụp lại báo chủ app.");

// Gives an empty string when no store is registered, so a caller tests `isEmpty()` before writing
// a row. The preferences are held through a shared pointer in the coroutine's frame, which keeps
// them alive during the wait.
QCoro::Task<QString> currentStoreId(ProviderContainer *container) {
    std::shared_ptr<const Preferences> prefs = appServices(*container).preferencesPtr();
    const StoreInfo info = co_await StoreAuthService::getStoreInfo(prefs);
    co_return info.storeId.value_or(QString());
}

// A variant that holds no map turns into an empty one, so a sheet closed without an answer and an
// empty answer look the same: the callers stop on `isEmpty()`.
QVariantMap mapOf(const QVariant &v) { return v.toMap(); }

// The floor's refusals and failures take its own brighter red.
void floorRefusal(QWidget *at, const QString &text, std::chrono::milliseconds duration) {
    SnackBar::Appearance look;
    look.kind = SnackBar::Kind::Error;
    look.background = Palette::alert;
    SnackBar::show(at, text, look, duration);
}

}  // namespace

// Failures stay for 6 s; refusals pass the snack bar's default duration instead.
void BanScreen::failed(const QString &text) {
    floorRefusal(this, text, 6s);
}

// Answers whether the user holds `kManageStructure`, and shows the refusal itself when not. It can
// still answer true after the screen has closed during the wait, so a caller checks its own guard
// before touching the screen. `refusal` comes by value because a coroutine keeps its parameters
// across a wait only as copies.
QCoro::Task<bool> BanScreen::permitted(QString refusal) {
    const AwaitGuard guard(this);
    const QSet<QString> perms = co_await currentActionPermissions(&m_container, m_containerAlive);
    if (perms.contains(kManageStructure)) co_return true;
    if (guard) floorRefusal(this, refusal, SnackBar::kDefaultDuration);
    co_return false;
}

// Runs in steps: permission, form, then the write. The guard is asked again after each wait that
// is followed by use of the screen, since the widget may be destroyed while the coroutine is
// suspended.
QCoro::Task<> BanScreen::_addZone() {
    const AwaitGuard guard(this);
    const QString refusal = QStringLiteral("Bạn không có quyền \"Thêm khu vực\".");
    if (!co_await permitted(refusal)) co_return;
    if (!guard) co_return;
    BottomSheetHost *host = BottomSheetHost::open(this, new ZoneFormSheet(std::nullopt));
    const QVariantMap result = mapOf(co_await host->result());
    if (!guard || result.isEmpty()) co_return;
    // Taken out of the member while the screen is known to exist: the waits below may outlast it,
    // and a local in the coroutine's frame can still be read then, a member cannot.
    ProviderContainer *container = &m_container;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    try {
        const QList<BanZoneModel> zones = co_await repo->getZones();
        BanZoneModel zone;
        zone.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        zone.storeId = co_await currentStoreId(container);
        // Thrown inside the try so that an unregistered store takes the same path as a failed
        // write: logged, then reported if the screen is still there.
        if (zone.storeId.isEmpty()) throw AppException(kNoStore);
        zone.name = result.value(QStringLiteral("name")).toString();
        // A form without a colour passes `nullopt`, which keeps "none chosen" apart from a colour
        // text that is present.
        zone.colorValue = colorFromFormText(result.contains(QStringLiteral("color"))
                                                ? std::optional<QString>(result.value(QStringLiteral("color")).toString())
                                                : std::nullopt);
        zone.iconCode = result.value(QStringLiteral("iconCode"), ban_repository::kDefaultZoneIcon).toInt();
        // The new zone goes after the existing ones: with three zones numbered 0, 1 and 2 it gets
        // 3.
        zone.sortOrder = int(zones.size());
        zone.isActive = true;
        // Not tied to the guard: once the form is confirmed the zone is stored even if the screen
        // closes, and only the change of selection below needs the widget.
        co_await repo->upsertZone(zone);
        if (guard) selectZone(0);
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Thêm khu thất bại: ") + err, err);
        if (guard) failed(QStringLiteral("Thêm khu vực thất bại. Hãy chụp lại báo chủ app."));
    }
}

// `zoneId` only preselects a zone in the form; the zone actually used is the one the form returns.
QCoro::Task<> BanScreen::_addTable(std::optional<QString> zoneId) {
    const AwaitGuard guard(this);
    const QString refusal = QStringLiteral("Bạn không có quyền \"Thêm bàn\".");
    if (!co_await permitted(refusal)) co_return;
    if (!guard) co_return;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    ProviderContainer *container = &m_container;
    QList<BanZoneModel> zones;
    try {
        zones = co_await repo->getZones();
        // A table needs a zone, so an empty floor first goes through `_addZone`, and the list is
        // read again afterwards. If that form was cancelled the list is still empty and the check
        // after the try ends the operation.
        if (zones.isEmpty() && guard) {
            co_await _addZone();
            zones = co_await repo->getZones();
        }
    } catch (...) {
        // A failed read is treated like a floor without zones: the operation ends with no form and
        // no message.
        zones.clear();
    }
    if (!guard || zones.isEmpty()) co_return;
    const QString preselected = zoneId.value_or(zones.first().id);
    BottomSheetHost *host = BottomSheetHost::open(this, new TableFormSheet(zones, preselected, std::nullopt));
    const QVariantMap result = mapOf(co_await host->result());
    if (!guard || result.isEmpty()) co_return;
    try {
        // One confirmation can create several tables. Fields the form leaves out fall back to one
        // table and a capacity of 4.
        const int count = result.value(QStringLiteral("batchCount"), 1).toInt();
        const QString zone = result.value(QStringLiteral("zoneId")).toString();
        const QString name = result.value(QStringLiteral("name")).toString();
        const int capacity = result.value(QStringLiteral("capacity"), 4).toInt();
        const QString storeId = co_await currentStoreId(container);
        if (storeId.isEmpty()) throw AppException(kNoStore);
        const QList<BanTableModel> tables = co_await repo->getAllTables();
        // Read once for the whole batch, each table then adding its own index: with a base of 5,
        // three names get 5, 6 and 7.
        const int base = nextTableSortOrder(tables, zone);
        const QStringList names = batchNames(name, count);
        // The tables are written one after another, not as a unit. If the third of five fails, the
        // first two are already stored, the last two are not tried, and the catch block reports
        // the failure.
        for (int i = 0; i < names.size(); ++i) {
            BanTableModel t;
            t.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            t.zoneId = zone;
            t.storeId = storeId;
            t.name = names[i];
            t.capacity = capacity;
            t.sortOrder = base + i;
            t.isActive = true;
            co_await repo->upsertTable(t);
        }
        // Reached only when every table of the batch was written. It touches no widget, so it
        // needs no guard.
        Haptics::lightImpact();
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Thêm bàn thất bại: ") + err, err);
        if (guard) failed(QStringLiteral("Tạo bàn thất bại. Hãy chụp lại báo chủ app."));
    }
}

// The form's answer carries either a `delete` flag, which deactivates the zone, or the edited
// values, which are laid over a copy of `zone`.
QCoro::Task<> BanScreen::_editZone(BanZoneModel zone) {
    const AwaitGuard guard(this);
    const QString refusal = QStringLiteral("Bạn không có quyền \"Sửa khu vực\".");
    if (!co_await permitted(refusal)) co_return;
    if (!guard) co_return;
    BottomSheetHost *host = BottomSheetHost::open(this, new ZoneFormSheet(zone));
    const QVariantMap result = mapOf(co_await host->result());
    if (!guard || result.isEmpty()) co_return;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    try {
        if (result.value(QStringLiteral("delete")).toBool()) {
            co_await repo->deactivateZone(zone.id);
            if (guard) selectZone(0);
        } else {
            // The form offers colour and icon as well as the name: all three are stored.
            BanZoneModel changed = zone;
            // Starting from a copy keeps what the form does not return, such as the id, store and
            // sort order, so the upsert addresses the same zone.
            changed.name = result.value(QStringLiteral("name")).toString();
            changed.colorValue = colorFromFormText(result.value(QStringLiteral("color")).toString());
            // Without an icon in the answer the zone keeps the one it has, whereas a new zone
            // takes the default icon.
            changed.iconCode = result.value(QStringLiteral("iconCode"), zone.iconCode).toInt();
            co_await repo->upsertZone(changed);
        }
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Sửa khu vực thất bại: ") + err, err);
        if (guard) failed(kZoneEditFailed);
    }
}

// Shows the new order at once and stores it afterwards. The providers are invalidated whether the
// write succeeded or not, so the next delivery settles what the floor shows.
QCoro::Task<> BanScreen::_handleReorderZones(QList<BanZoneModel> zones, int oldIndex, int newIndex) {
    const AwaitGuard guard(this);
    {
        const QSet<QString> perms = co_await currentActionPermissions(&m_container, m_containerAlive);
        if (!guard) co_return;
        if (!perms.contains(kManageStructure)) {
            floorRefusal(this, QStringLiteral("Bạn không có quyền \"Sắp xếp khu vực\"."), SnackBar::kDefaultDuration);
            co_return;
        }
    }
    // The selected index goes in with the move because it is a position in the list: moving a zone
    // can shift the selected one. No result means there is nothing to change, and nothing is
    // written.
    const std::optional<ReorderResult> moved = ban_floor::reorderZones(zones, oldIndex, newIndex, _selectedZoneIndex);
    if (!moved) co_return;
    // List and index come from the same result and are set together before `onBuild`; a build
    // between the two would pair the new order with the old position.
    _localZones = moved->zones;
    _selectedZoneIndex = moved->selectedZoneIndex;
    onBuild();
    QStringList ids;
    // The complete order is sent, not just the zone that moved.
    for (const BanZoneModel &z : moved->zones) ids << z.id;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    ProviderContainer *container = &m_container;
    std::weak_ptr<void> alive = m_containerAlive;
    // Remembers the failure past the catch block, so that the invalidation runs first in both
    // cases and the message follows it.
    bool ok = true;
    try {
        co_await repo->reorderZones(ids);
    } catch (...) {
        ok = false;
        qDebug().noquote() << QStringLiteral("[BanScreen] reorderZones error: ") + errorText(std::current_exception());
        // The stored order comes back: the screen's copy is dropped for the next delivery.
        if (guard) _localZones.clear();
    }
    // The container is reached through a plain pointer here, and the guard speaks only for the
    // screen. The weak handle tells whether the container itself still exists.
    if (alive.expired()) co_return;
    container->invalidate(banZonesProvider);
    if (!ok && guard) failed(kReorderFailed);
}

// Offers a single action that depends on the table's state: an occupied table can be transferred,
// a free one edited. `session` is the state at the moment of the call, and the same value picks
// both the button and the operation after it.
QCoro::Task<> BanScreen::_showTableOptions(BanTableModel table, std::optional<BanSessionModel> session) {
    const AwaitGuard guard(this);
    Haptics::mediumImpact();
    auto *sheet = new SheetPanel;
    sheet->setObjectName(QStringLiteral("tableOptionsSheet"));
    sheet->column()->addWidget(label(table.name, TextSize::titleLarge, Palette::ink, 700));
    QPushButton *row = session ? button(QStringLiteral("⇄ Chuyển bàn"), Qt::white, Palette::ink, 48, Palette::neutralBorder)
                               : button(QStringLiteral("✎ Sửa thông tin bàn"), Qt::white, Palette::ink, 48,
                                        Palette::neutralBorder);
    // Only the button closes the sheet with true. The sheet is the connection's context, so the
    // connection ends when the sheet is destroyed.
    QObject::connect(row, &QPushButton::clicked, sheet, [sheet] { sheet->closeSheet(true); });
    sheet->column()->addWidget(row);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    const QVariant picked = co_await host->result();
    if (!guard || !picked.toBool()) co_return;
    if (session) co_await transferFrom(table, *session);
    else co_await editTable(table);
}

QCoro::Task<> BanScreen::editTable(BanTableModel table) {
    const AwaitGuard guard(this);
    const QString refusal = QStringLiteral("Bạn không có quyền \"Sửa/Xóa bàn\".");
    if (!co_await permitted(refusal)) co_return;
    if (!guard) co_return;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    QList<BanZoneModel> zones;
    try {
        // A failure here is swallowed: the form still opens, with an empty zone list and the
        // table's own zone id preselected.
        zones = co_await repo->getZones();
    } catch (...) {
    }
    if (!guard) co_return;
    BottomSheetHost *host = BottomSheetHost::open(this, new TableFormSheet(zones, table.zoneId, table));
    const QVariantMap result = mapOf(co_await host->result());
    if (!guard || result.isEmpty()) co_return;
    try {
        if (result.value(QStringLiteral("delete")).toBool()) {
            co_await repo->deactivateTable(table.id);
        } else {
            // The copy keeps the id, store and sort order. A table moved to another zone therefore
            // carries its old sort order along.
            BanTableModel changed = table;
            changed.zoneId = result.value(QStringLiteral("zoneId")).toString();
            changed.name = result.value(QStringLiteral("name")).toString();
            changed.capacity = result.value(QStringLiteral("capacity"), table.capacity).toInt();
            changed.isActive = true;
            co_await repo->upsertTable(changed);
        }
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Sửa/Xóa bàn thất bại: ") + err, err);
        if (guard) failed(kTableEditFailed);
    }
}

// The picker sheet performs the transfer through the `pick` callback; this coroutine only prepares
// the sheet and waits for it to close.
QCoro::Task<> BanScreen::transferFrom(BanTableModel table, BanSessionModel session) {
    QPointer<BanScreen> self(this);
    const AwaitGuard guard(this);
    const AsyncValue<QMap<QString, BanSessionModel>> &now = m_container.read(activeSessionsProvider);
    // Copied before the first wait, as `now` refers to a value owned by the container. With no
    // sessions delivered yet the picker gets an empty map.
    const QMap<QString, BanSessionModel> sessions = now.valueOrNull() ? *now.valueOrNull() : QMap<QString, BanSessionModel>();
    ProviderContainer *container = &m_container;
    const QString sessionId = session.id;
    auto pick = [container, sessionId, self](QString tableId) -> QCoro::Task<> {
        // The coroutine is an inner lambda without captures, called with everything as parameters.
        // Captures live in the lambda object, which may be destroyed with the picker while the
        // transfer is waiting; parameters are copied into the coroutine's own frame and last until
        // it ends.
        return [](ProviderContainer *container, QString sessionId, QPointer<BanScreen> self, QString tableId) -> QCoro::Task<> {
            std::shared_ptr<BanRepository> repo = container->read(banRepositoryProvider);
            const AwaitGuard guard(self);
            // An exception is not caught here: it travels through the returned task to whoever
            // awaits `pick`, and the success message is skipped.
            co_await repo->transferSession(sessionId, tableId);
            if (!guard) co_return;
            SnackBar::Appearance look;
            look.background = Palette::positiveBright;
            SnackBar::show(self, QStringLiteral("Chuyển bàn thành công!"), look, SnackBar::kDefaultDuration);
        }(container, sessionId, self, tableId);
    };
    auto *picker = new TransferTableSheet(m_container, table.id, table.name, sessions, false, pick);
    BottomSheetHost *host = BottomSheetHost::open(this, picker);
    co_await host->result();
}

QCoro::Task<> BanScreen::_openTable(BanTableModel table, BanZoneModel zone) {
    // Stops a second tap from opening another sheet. The flag stays set from the first sheet until
    // the session sheet closes, and it is cleared on each path that leaves the screen alive; if
    // the screen is gone, the flag went with it.
    if (_isOpeningTable) co_return;
    _isOpeningTable = true;
    const AwaitGuard guard(this);
    ProviderContainer *container = &m_container;
    std::weak_ptr<void> alive = m_containerAlive;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    const QString tableId = table.id;
    // Not a coroutine itself, it only passes on the repository's task, so its captures are needed
    // just for the call. The shared pointer keeps the repository alive for as long as the sheet
    // holds the callback.
    auto onOpen = [repo, tableId](int guests) -> QCoro::Task<BanSessionModel> { return repo->openSession(tableId, guests); };
    BottomSheetHost *host = BottomSheetHost::open(this, new OpenTableSheet(table, zone, onOpen));
    const QVariant result = co_await host->result();
    if (!guard) co_return;
    // Only a result that carries a session means the table was opened. A dismissed sheet lands
    // here, and the flag must be cleared or no table could be opened again from this screen.
    if (!result.canConvert<BanSessionModel>() || !result.isValid()) {
        _isOpeningTable = false;
        co_return;
    }
    const BanSessionModel session = result.value<BanSessionModel>();
    AppLogger::ActionFields fields;
    fields.table = table.name;
    fields.sessionId = session.id;
    fields.extra = QJsonObject{{QStringLiteral("guests"), session.guestCount}};
    AppLogger::action(QStringLiteral("open_table"), QStringLiteral("Mở bàn"), fields);
    // Makes the open sessions be read again, so the floor learns of the new one without waiting
    // for another delivery.
    if (!alive.expired()) container->invalidate(activeSessionsProvider);
    Haptics::mediumImpact();
    if (!guard) co_return;
    auto *content = new TableSessionSheet(m_container, table, session, zone, true);
    // Wired before the sheet is opened, so its callbacks are in place when it can first be used.
    wireTableSessionSheet(*content, m_container);
    BottomSheetHost *sheet = BottomSheetHost::open(this, content,
                                                   BottomSheetHost::Options{BottomSheetHost::Placement::Bottom, false, true, 400});
    co_await sheet->result();
    if (guard) _isOpeningTable = false;
}

// For a table that already has a session. Nothing touches the screen after the wait, so no guard
// is needed, and `_isOpeningTable` is neither checked nor set.
QCoro::Task<> BanScreen::_manageSession(BanTableModel table, BanSessionModel session, BanZoneModel zone) {
    auto *content = new TableSessionSheet(m_container, table, session, zone, false);
    wireTableSessionSheet(*content, m_container);
    BottomSheetHost *sheet = BottomSheetHost::open(this, content,
                                                   BottomSheetHost::Options{BottomSheetHost::Placement::Bottom, true, true, 400});
    co_await sheet->result();
}
