/*
 * Shows a store's roles and lets them be created, changed and deleted. A provider view watches the
 * session and the role list, copies them into the screen's fields and calls render(), which shows
 * an error, a spinner, one-tap templates or a card per role. Cards, template chips and the editor
 * sheet write through the role service themselves and then invalidate the role provider, so a
 * change comes back to the screen as a reload. Tasks that await the network work on copies and
 * check that their widget still lives before they touch it.
 */
#include "screens/nhan_vien_screen/role_manager_screen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/color_text.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/staff_service.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/services/store_role_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/supabase_client.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/nhan_vien_screen/role_edit_sheet.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"

using namespace nhan_vien;

namespace {

// Without its first "Exception: ", as the page shows a failure.
QString withoutExceptionPrefix(QString text) {
    // Takes out the first occurrence wherever it stands, not just at the start. confirmDelete()
    // depends on this, since it compares the beginning of the message.
    const QString prefix = QStringLiteral("Exception: ");
    if (const qsizetype at = text.indexOf(prefix); at >= 0) text.remove(at, prefix.size());
    return text;
}

// A role's stored icon name, or the badge for one the editor does not offer.
QString knownIcon(const QString &icon) { return iconName(editorIconKeys().contains(icon) ? icon : QStringLiteral("badge")); }

// Counts catalogue entries rather than stored keys, so a key the catalogue lacks cannot push the
// count past the total: {a, b, x} with x unknown gives 2.
int catalogueCount(const QStringList &modules) {
    int n = 0;
    for (const StaffService::ModuleInfo &m : StaffService::moduleCatalogue())
        if (modules.contains(m.key)) ++n;
    return n;
}

// How long a module tile takes to change its look when tapped.
constexpr std::chrono::milliseconds kTileLookChange{180};

// Gives a module tile the look of a module the role has (`on`) or has not.
void styleModuleTile(QWidget *tile, const StaffService::ModuleInfo &m, bool on, const QColor &c) {
    // Restyles a finished tile in place, which lets a fade change the look without building a new
    // tile. The labels are looked up by object name, so the names here and in moduleTile() have to
    // stay the same.
    tile->setProperty("selected", on);
    tile->setStyleSheet(on ? QStringLiteral("QFrame#moduleTile { border-radius:10px; background:%1; border:2px solid %2; }")
                                 .arg(cssRgbaShareFloor(c, 0.12), c.name())
                           : QStringLiteral("QFrame#moduleTile { border-radius:10px; background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER "; }"));
    const QColor ink = on ? c : Palette::neutralText;
    auto *glyph = tile->findChild<QLabel *>(QStringLiteral("moduleGlyph"));
    glyph->setPixmap(MaterialIconView::pixmap(m.icon, ink, 18, tile->devicePixelRatioF()));
    glyph->setStyleSheet(QStringLiteral("background:%1; border-radius:16px;").arg(cssRgbaShareFloor(ink, 0.14)));
    tile->findChild<QLabel *>(QStringLiteral("moduleLabel"))
        ->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT(SMALL) " %2 background:transparent;")
                            .arg(ink.name(), on ? QStringLiteral("font-weight:bold;") : QString()));
    auto *mark = tile->findChild<QLabel *>(QStringLiteral("moduleMark"));
    mark->setPixmap(MaterialIconView::pixmap(on ? QStringLiteral("check") : QStringLiteral("remove"), on ? QColor(Qt::white) : Palette::neutralText,
                                             14, tile->devicePixelRatioF()));
    mark->setStyleSheet(on ? QStringLiteral("background:%1; border-radius:9px;").arg(c.name())
                           : QStringLiteral("background:" THEME_NEUTRAL_BORDER "; border-radius:9px;"));
}

// A module of the role's grid: its glyph in a circle, its label on at most two lines and a round
// mark below, a white check on the role colour when the role has it, a grey minus when not.
TapFrame *moduleTile(const StaffService::ModuleInfo &m, bool on, const QColor &c) {
    auto *tile = new TapFrame;
    tile->setObjectName(QStringLiteral("moduleTile"));
    tile->setProperty("moduleKey", m.key);
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(6, 8, 6, 8);
    v->setSpacing(4);
    auto *glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("moduleGlyph"));
    glyph->setFixedSize(32, 32);
    glyph->setAlignment(Qt::AlignCenter);
    v->addWidget(glyph, 0, Qt::AlignHCenter);
    auto *label = new ClampedLabel(m.label, 2);
    label->setObjectName(QStringLiteral("moduleLabel"));
    label->setAlignment(Qt::AlignHCenter);
    v->addWidget(label);
    auto *mark = new QLabel;
    mark->setObjectName(QStringLiteral("moduleMark"));
    mark->setFixedSize(18, 18);
    mark->setAlignment(Qt::AlignCenter);
    v->addWidget(mark, 0, Qt::AlignHCenter);
    // Lets a tap on the glyph, the text or the mark fall through to the tile, which is the one
    // that reports it.
    for (QLabel *l : {glyph, static_cast<QLabel *>(label), mark}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Comes after the labels are in the layout, because they are looked up as children of the
    // tile.
    styleModuleTile(tile, m, on, c);
    return tile;
}

// One role: its modules switched on and off and saved, its editor and its deletion.
class RoleCard : public QFrame {
public:
    // m_perms is copied from m_role, since `role` has been moved out by then. This needs m_role to
    // be declared before m_perms.
    RoleCard(ProviderContainer &container, StoreRole role, QString storeId, std::function<void()> onChanged,
             std::function<void(const StoreRole &)> onEdit)
        : m_container(container), m_role(std::move(role)), m_storeId(std::move(storeId)), m_onChanged(std::move(onChanged)),
          m_onEdit(std::move(onEdit)), m_perms(m_role.modules) {
        setObjectName(QStringLiteral("roleCard"));
        setProperty("roleName", m_role.name);
        setStyleSheet(QStringLiteral("QFrame#roleCard { background:white; border:1px solid " THEME_DIVIDER "; border-radius:14px; }"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(12, 10, 12, 10);
        render();
    }

    // The role as the latest reload gave it: the switches start again from its modules, while the
    // card stays open or shut and a save under way goes on.
    void setRole(StoreRole role, QString storeId) {
        m_role = std::move(role);
        m_storeId = std::move(storeId);
        m_perms = m_role.modules;
        // Without the tap times no tile eases, and the switches show the reloaded state at once.
        m_tileChangedMs.clear();
        setProperty("roleName", m_role.name);
        render();
    }

private:
    // Rebuilds the whole card. Name, colour and tag come from the role as loaded, while the counts
    // and tiles come from m_perms and so include switches not yet saved.
    void render() {
        clearLayout(m_layout);
        const QColor c = storedColour(m_role.colorValue());
        const CanonicalInfo info = canonicalInfo(m_role.name);
        auto *head = new TapFrame;
        head->setObjectName(QStringLiteral("roleCardHead"));
        auto *h = new QHBoxLayout(head);
        h->setContentsMargins(0, 0, 0, 0);
        QLabel *glyph = text(QString(), TextSize::headlineSmall, c);
        glyph->setPixmap(MaterialIconView::pixmap(knownIcon(m_role.icon), c, 22, 2.0));
        glyph->setFixedSize(40, 40);
        glyph->setAlignment(Qt::AlignCenter);
        glyph->setStyleSheet(glyph->styleSheet() + QStringLiteral("background:%1; border-radius:10px;").arg(cssRgbaShareFloor(c, 0.15)));
        h->addWidget(glyph);
        auto *col = new QVBoxLayout;
        auto *line = new QHBoxLayout;
        auto *name = new ElidedLabel;
        name->setObjectName(QStringLiteral("roleCardName"));
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " background:transparent;").arg(c.name()));
        name->setFullText(m_role.name);
        line->addWidget(name, 1);
        // The key stands in brackets either way; a role without a canonical match is marked as
        // custom in place of a label.
        const QString tag = info.standard ? info.label + QStringLiteral(" [") + info.key + QStringLiteral("]")
                                          : QStringLiteral("tùy chỉnh [") + info.key + QStringLiteral("]");
        QFrame *tagLabel = iconPill(iconName(info.icon), tag, storedColour(info.color));
        tagLabel->setObjectName(QStringLiteral("roleCanonicalTag"));
        line->addWidget(tagLabel);
        col->addLayout(line);
        QLabel *sub = text(QStringLiteral("%1/%2 module • ").arg(catalogueCount(m_perms)).arg(StaffService::moduleCatalogue().size()) +
                               info.description,
                           TextSize::small, Palette::textHint);
        sub->setObjectName(QStringLiteral("roleCardSubtitle"));
        sub->setWordWrap(true);
        col->addWidget(sub);
        h->addLayout(col, 1);
        QPushButton *edit = flatButton(QStringLiteral("✎"), Palette::ink, 32);
        edit->setObjectName(QStringLiteral("roleEdit"));
        setIconOnly(edit, QStringLiteral("edit"), Palette::ink, 18);
        connect(edit, &QPushButton::clicked, this, [this] { if (m_onEdit) m_onEdit(m_role); });
        h->addWidget(edit);
        QPushButton *del = flatButton(QStringLiteral("🗑"), Palette::danger, 32);
        del->setObjectName(QStringLiteral("roleDelete"));
        setIconOnly(del, QStringLiteral("delete_outline"), Palette::danger, 18);
        connect(del, &QPushButton::clicked, this, [this] { confirmDelete(); });
        h->addWidget(del);
        connect(head, &TapFrame::tapped, this, [this] {
            m_expanded = !m_expanded;
            // render() clears this very head, so it is queued until the tap signal has returned.
            QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
        });
        m_layout->addWidget(head);
        // A shut card ends here, so the switches and the save button exist only while it is open.
        // Unsaved switches are not lost by shutting it, because m_perms keeps them.
        if (!m_expanded) return;
        auto *sep = new QFrame;
        sep->setFixedHeight(1);
        sep->setStyleSheet(QStringLiteral("background:" THEME_DIVIDER ";"));
        m_layout->addWidget(sep);
        auto *title = new QHBoxLayout;
        auto *titleBox = new QWidget;
        titleBox->setLayout(title);
        title->setContentsMargins(0, 0, 0, 0);
        auto *apps = new MaterialIconView(QStringLiteral("apps"), Palette::ink, 16);
        apps->setObjectName(QStringLiteral("roleModulesIcon"));
        title->addWidget(apps);
        title->addWidget(text(QStringLiteral("Module được phép truy cập"), TextSize::label, Palette::ink, true), 1);
        title->addWidget(text(QStringLiteral("%1/%2").arg(catalogueCount(m_perms)).arg(StaffService::moduleCatalogue().size()), TextSize::label, c, true));
        m_layout->addWidget(titleBox);
        auto *gridBox = new QWidget;
        auto *grid = new QGridLayout(gridBox);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(8);
        int i = 0;
        for (const StaffService::ModuleInfo &m : StaffService::moduleCatalogue()) {
            const bool on = m_perms.contains(m.key);
            // A tile tapped a moment ago shows first as it was and eases into its new look over
            // 180 ms from the tap.
            const qint64 since = Clock::nowMs() - m_tileChangedMs.value(m.key, Clock::nowMs() - kTileLookChange.count());
            const bool changing = since < kTileLookChange.count();
            // m_perms already holds the new state, so !on is the look before the tap. A render 60
            // ms after the tap starts from that look and fades over the remaining 180 - 60 = 120
            // ms.
            TapFrame *tile = moduleTile(m, changing ? !on : on, c);
            if (changing)
                fadeLookOnceShown(tile, std::chrono::milliseconds(kTileLookChange.count() - since), [tile, m, on, c] { styleModuleTile(tile, m, on, c); });
            const QString key = m.key;
            connect(tile, &TapFrame::tapped, this, [this, key] {
                // Changes just the card's own copy; the server hears of it when the save button is
                // pressed.
                if (m_perms.contains(key)) m_perms.removeAll(key);
                else m_perms << key;
                // Noted before the render is queued, because the rebuilt tile reads it to know
                // that it was just tapped.
                m_tileChangedMs.insert(key, Clock::nowMs());
                QMetaObject::invokeMethod(this, [this] { render(); }, Qt::QueuedConnection);
            });
            // Three tiles to a row: the fifth, with i = 4, goes to row 1, column 1.
            grid->addWidget(tile, i / 3, i % 3);
            ++i;
        }
        m_layout->addWidget(gridBox);
        QPushButton *save = flatButton(QStringLiteral("Lưu quyền"), c, 42, true);
        save->setObjectName(QStringLiteral("roleModulesSave"));
        save->setEnabled(!m_saving);
        ButtonSpinner::setBusy(save, m_saving);
        connect(save, &QPushButton::clicked, this, [this] { saveModules(); });
        m_layout->addWidget(save);
    }

    void saveModules() {
        if (m_saving) return;
        m_saving = true;
        render();
        // Role, modules and store id go in as copies. A tile tapped or a setRole() arriving during
        // the save changes neither what is sent nor the name announced afterwards.
        [](QPointer<RoleCard> self, SupabaseClient *client, StoreRole role, QStringList modules, QString storeId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const AwaitGuard clientAlive(client);
            bool ok = true;
            try {
                const StoreRoleService roles(client);
                // Passes the modules and the id alone; name, icon and colour are changed through
                // the editor sheet.
                co_await roles.updateRole(modules, role.id);
            } catch (...) {
                // Remembered here and reported further down, once it is known that the card still
                // exists.
                ok = false;
                qDebug().noquote() << "[RoleManager] module save: " + errorText(std::current_exception());
            }
            // The announcement does not need the card, so after a successful save it goes out even
            // if the card has gone by now.
            if (ok && clientAlive) co_await StaffSyncBroadcasts::broadcastPermsChanged(client, role.name, storeId);
            if (!guard) co_return;
            // m_perms is left alone on failure, so the card still shows the chosen switches and
            // the save can be pressed again.
            self->m_saving = false;
            self->render();
            if (!ok) {
                SnackBar::show(self, QStringLiteral("Chưa lưu được quyền. Thử lại."), SnackBar::Kind::Error);
                co_return;
            }
            if (self->m_onChanged) self->m_onChanged();
            // m_onChanged invalidates the role list, which may lead to this card being removed, so
            // the pointer is checked again.
            if (self) SnackBar::show(self, QStringLiteral("✅ Đã lưu quyền cho ") + role.name);
        }(this, appServices(m_container).client(), m_role, m_perms, m_storeId);
    }

    // Asks first and then deletes. The task keeps its own copy of the role and the store id, so a
    // reload while the dialog is open does not change which role is deleted.
    void confirmDelete() {
        [](QPointer<RoleCard> self, SupabaseClient *client, StoreRole role, QString storeId) -> QCoro::Task<> {
            const AwaitGuard guard(self);
            const AwaitGuard clientAlive(client);
            auto *panel = new DialogPanel(QStringLiteral("Xoá vai trò?"));
            panel->setObjectName(QStringLiteral("deleteRoleDialog"));
            panel->addParagraph(QStringLiteral("Nhân viên đang có vai trò \"") + role.name +
                                QStringLiteral("\" sẽ được chuyển sang vai trò khác."));
            QPushButton *no = panel->addAction(QStringLiteral("Huỷ"));
            QPushButton *yes = panel->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
            yes->setObjectName(QStringLiteral("deleteRoleConfirm"));
            yes->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_DANGER "; color:white; border:none; border-radius:10px;"
                                              " padding:0 18px; font-weight:bold; }"));
            BottomSheetHost::Options o;
            o.placement = BottomSheetHost::Placement::Center;
            o.dialogWidth = 380;
            QPointer<BottomSheetHost> host = BottomSheetHost::open(self, panel, o);
            QObject::connect(no, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
            QObject::connect(yes, &QPushButton::clicked, host, [host] { if (host) host->finish(true); });
            const QVariant answer = co_await host->result();
            // Only a true answer goes on, as the confirming button gives it. An empty answer ends
            // the task with nothing deleted.
            if (!answer.isValid() || !answer.toBool()) co_return;
            QString failure;
            try {
                // The client may have gone while the dialog was open. The check sits inside the
                // try, so whatever it throws is reported like a failed delete.
                clientAlive.require();
                const StoreRoleService roles(client);
                co_await roles.deleteRole(role.id, role.name, storeId);
            } catch (...) {
                failure = withoutExceptionPrefix(errorText(std::current_exception()));
            }
            if (!failure.isEmpty()) {
                if (!guard) co_return;
                // A refusal that begins with these words is shown as it is; other failures get a
                // general message. The "Exception: " prefix has to be off by now, or the
                // comparison would not match.
                SnackBar::show(self, failure.startsWith(QStringLiteral("Không còn vai trò"))
                                         ? failure
                                         : QStringLiteral("Chưa xoá được vai trò (mất kết nối hoặc không đủ quyền). Thử lại."),
                               SnackBar::Kind::Error);
                co_return;
            }
            // Sent before the card is checked, because the role is deleted whether or not its card
            // is still there.
            if (clientAlive) co_await StaffSyncBroadcasts::broadcastPermsChanged(client, role.name, storeId);
            if (!guard) co_return;
            if (self && self->m_onChanged) self->m_onChanged();
        }(this, appServices(m_container).client(), m_role, m_storeId);
    }

    ProviderContainer &m_container;
    StoreRole m_role;
    QString m_storeId;
    std::function<void()> m_onChanged;
    std::function<void(const StoreRole &)> m_onEdit;
    // The switches as the user sees them, saved or not; m_role.modules stays as last loaded.
    QStringList m_perms;
    QHash<QString, qint64> m_tileChangedMs;  // by module: Clock ms of the tile's last tap
    bool m_saving = false;
    bool m_expanded = false;
    QVBoxLayout *m_layout = nullptr;
};

// One template: a tap creates the role.
QPushButton *templateChip(const RoleTemplate &t, QWidget *owner, SupabaseClient *client, QString storeId,
                          std::function<void()> onCreated) {
    const QColor c = storedColour(colorFromText(t.color, 0xFF1C2151));
    // The glyph, the name in bold, then the canonical key in a small monospaced tag.
    auto *chip = new QPushButton;
    chip->setObjectName(QStringLiteral("roleTemplate"));
    chip->setProperty("templateName", t.name);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(QStringLiteral("QPushButton#roleTemplate { min-height:40px; max-height:40px; border-radius:12px;"
                                       " background:%1; border:1.5px solid %2; }")
                            .arg(cssRgbaShareFloor(c, 0.10), cssRgbaShareFloor(c, 0.6)));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    QLabel *glyph = text(QString(), TextSize::bodyLarge, c);
    glyph->setPixmap(MaterialIconView::pixmap(knownIcon(t.icon), c, 16, 2.0));
    glyph->setObjectName(QStringLiteral("templateGlyph"));
    QLabel *name = text(t.name, TextSize::body, c, true);
    name->setObjectName(QStringLiteral("templateName"));
    QLabel *key = text(StaffService::canonicalRole(t.name), TextSize::tiny, c);
    key->setObjectName(QStringLiteral("templateKey"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(TextSize::tiny);
    key->setFont(mono);
    key->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:4px; padding:1px 5px;").arg(c.name(), cssRgbaShareFloor(c, 0.14)));
    for (QLabel *l : {glyph, name, key}) row->addWidget(l);
    // A push button sizes itself by its own text and icon, and this one has neither, so the width
    // comes from the row. It is measured while the labels show and therefore still holds when the
    // spinner replaces them.
    chip->setMinimumWidth(row->sizeHint().width());
    // While it creates, the spinner stands alone on the chip.
    const auto setBusy = [glyph, name, key, c](QPushButton *on, bool busy) {
        // The labels are children of the chip, so these pointers are good for as long as the chip
        // is. The coroutine checks the chip before it calls this.
        for (QLabel *l : {glyph, name, key}) l->setVisible(!busy);
        ButtonSpinner::setBusy(on, busy, c);
    };
    // Shared by the click handler and the coroutine, which both outlast this function. While it is
    // true a further tap is ignored, so one chip cannot create its role twice at the same time.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(chip, &QPushButton::clicked, owner, [chip, t, client, storeId, onCreated, busy, setBusy] {
        if (*busy) return;
        *busy = true;
        setBusy(chip, true);
        [](QPointer<QPushButton> chip, RoleTemplate t, SupabaseClient *client, QString storeId, std::function<void()> onCreated,
           std::shared_ptr<bool> busy, std::function<void(QPushButton *, bool)> setBusy) -> QCoro::Task<> {
            QString failure;
            try {
                const StoreRoleService roles(client);
                co_await roles.createRole(t.color, t.icon, t.modules, t.name, storeId);
            } catch (...) {
                // The full text: "Exception: " and the message for a refusal of ours, once.
                failure = errorText(std::current_exception());
            }
            // A reload may have replaced the chips during the request. Flag, spinner and message
            // matter only to a chip that is still there.
            if (chip) {
                *busy = false;
                setBusy(chip, false);
                if (!failure.isEmpty()) SnackBar::show(chip, failure, SnackBar::Kind::Error);
            }
            // Runs even when the chip has gone, since the role now exists and the list has to be
            // loaded again.
            if (failure.isEmpty() && onCreated) onCreated();
        }(chip, t, client, storeId, onCreated, busy, setBusy);
    });
    return chip;
}

}  // namespace

RoleManagerScreen::RoleManagerScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("RoleManagerScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Palette::surface);
    setPalette(pal);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("roleManagerBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("QFrame#roleManagerBar { background:" THEME_INK "; }"));
    auto *bh = new QHBoxLayout(bar);
    bh->setContentsMargins(8, 0, 16, 0);
    QPushButton *back = flatButton(QStringLiteral("←"), Qt::white, 36);
    back->setObjectName(QStringLiteral("roleManagerBack"));
    back->setStyleSheet(QStringLiteral("QPushButton { min-height:36px; max-height:36px; color:white; background:transparent; border:none; " THEME_FONT(HEADLINE_SMALL) " }"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (AppNavigator *nav = AppNavigator::of(this)) nav->pop();
    });
    bh->addWidget(back);
    bh->addWidget(text(QStringLiteral("Vai trò & Phân quyền"), TextSize::titleLarge, Qt::white, true), 1);
    v->addWidget(bar);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
    v->addWidget(m_scroll, 1);
    // A child of the screen but not in its layout, so it floats above the list; resizeEvent()
    // gives it its place.
    m_fab = new QPushButton(QStringLiteral("+  Tạo vai trò"), this);
    m_fab->setObjectName(QStringLiteral("createRoleFab"));
    m_fab->setStyleSheet(QStringLiteral("QPushButton { min-height:48px; max-height:48px; padding:0 20px; border-radius:24px;"
                                        " background:" THEME_INK "; color:white; " THEME_FONT_WEIGHTED(BODY, STRONG) " border:none; }"));
    connect(m_fab, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    // Comes last because build() ends in render(), which uses m_scroll and m_fab.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Ends the watching first, so that build() cannot run on a screen whose other members are already
// being destroyed.
RoleManagerScreen::~RoleManagerScreen() { m_view.reset(); }

void RoleManagerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_fab->adjustSize();
    // Keeps 20 px to the right and bottom edges: on a screen 400 px wide, a button of 150 px
    // stands at x = 400 - 150 - 20 = 230. The size has to be settled first, since the place
    // depends on it.
    m_fab->move(width() - m_fab->width() - 20, height() - m_fab->height() - 20);
    m_fab->raise();
}

// Runs again when a watched provider changes, which is how an invalidate from a card, a chip or
// the sheet reaches the screen.
void RoleManagerScreen::build(Ref &ref) {
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    // Empty both without a session and for a session that has no store.
    m_storeId = session ? session->storeId.value_or(QString()) : QString();
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    // A value is looked for before an error, so a list at hand is shown even if the provider also
    // reports a failure.
    if (const QList<StoreRole> *r = roles.valueOrNull()) {
        m_roles = *r;
        m_loaded = true;
        m_error.clear();
    } else if (roles.hasError()) {
        // m_roles keeps the last list, but render() shows the error in its place until a new list
        // arrives.
        m_error = errorText(roles.error());
    } else {
        // Leaves m_roles as it is, so known cards stay on screen during a reload. The spinner is
        // for a load with nothing to show yet.
        m_loaded = false;
    }
    render();
}

void RoleManagerScreen::render() {
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    // The floating button takes up the lowest 48 + 20 = 68 px. The bottom margin of 120 lets the
    // last card scroll clear of it.
    v->setContentsMargins(16, 14, 16, 120);
    v->setSpacing(10);
    ProviderContainer *c = &m_container;
    // Captures the container and not the screen, because a task may call it after the screen has
    // gone. The container has to outlive such tasks.
    const auto changed = [c] { c->invalidate(storeRolesProvider); };
    if (!m_error.isEmpty()) {
        v->addWidget(text(QStringLiteral("Lỗi: ") + m_error, TextSize::body, Palette::danger), 0, Qt::AlignCenter);
    } else if (!m_loaded && m_roles.isEmpty()) {
        auto *spinner = new ClockSpinner;
        spinner->setObjectName(QStringLiteral("rolesLoading"));
        v->addSpacing(40);
        v->addWidget(spinner, 0, Qt::AlignCenter);
    } else if (m_roles.isEmpty()) {
        // Reached only with a loaded list that is empty, so the templates do not flash up during
        // the first load.
        v->addWidget(text(QStringLiteral("Gợi ý nhanh"), TextSize::label, Palette::textHint, true));
        v->addWidget(text(QStringLiteral("Chọn 1 chạm để tạo từ template, hoặc nhấn + để tùy chỉnh."), TextSize::label, Palette::textHint));
        auto *wrap = new QWidget;
        auto *flow = new FlowLayout(wrap, 10);
        for (const RoleTemplate &t : roleTemplates())
            flow->addWidget(templateChip(t, this, appServices(m_container).client(), m_storeId, changed));
        v->addWidget(wrap);
    } else {
        v->addWidget(text(QStringLiteral("Vai trò trong quán"), TextSize::label, Palette::textHint, true));
        // A role keeps its card over reloads, so one card's save folds no other card shut and a
        // save still running when another reload lands ends on its own card.
        QHash<QString, QPointer<QFrame>> kept;
        for (const StoreRole &r : m_roles) {
            // m_cards takes its entries from `kept` below, which holds nothing but RoleCards, so
            // the cast is valid. A card destroyed in the meantime reads as null and is replaced by
            // a new one.
            auto *card = static_cast<RoleCard *>(m_cards.value(r.id).data());
            if (card) card->setRole(r, m_storeId);
            else card = new RoleCard(m_container, r, m_storeId, changed, [this](const StoreRole &role) { openEditor(role); });
            // Moves a kept card out of the old content into the new. This has to happen before the
            // old content is deleted below, or the card would go with it.
            v->addWidget(card);
            // Qt hides a widget when it gets a new parent, so a kept card has to be shown again.
            card->show();
            kept.insert(r.id, card);
        }
        // Roles no longer listed drop out here; their cards stay behind in the old content and are
        // deleted with it.
        m_cards = kept;
    }
    v->addStretch(1);
    // setWidget() alone would delete the old content on the spot, while a card or chip inside may
    // still be running the callback that led here. takeWidget() hands over ownership, and
    // deleteLater() waits for the event loop.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    m_fab->raise();
}

// Opens the sheet for a new role when `role` is empty, otherwise for that role. The list goes
// along as a copy, so a reload while the sheet is open does not change what it compares names
// with.
void RoleManagerScreen::openEditor(std::optional<StoreRole> role) {
    ProviderContainer *c = &m_container;
    QList<StoreRole> roles = m_roles;
    // m_roles can be empty although the provider has a list by now. The sheet needs that list to
    // find names already taken.
    if (roles.isEmpty())
        if (const QList<StoreRole> *now = m_container.read(storeRolesProvider).valueOrNull()) roles = *now;
    RoleEditSheet::open(this, m_container, m_storeId, std::move(role), roles, [c] { c->invalidate(storeRolesProvider); });
}
