/*
 * Draws the card that edits one role's action permissions and rebuilds its contents at each change
 * of state. Choosing a role empties the allowed set and starts a read; the answer fills the set,
 * toggles edit it in memory, and saving writes it to the store. m_loading and m_saving tell which
 * of these is under way, and render() turns them into a spinner or locked controls, so the fields
 * are set before render() is called. The read and the save are coroutines that may outlive the
 * widget, hence the guard check before they touch it again.
 */
#include "screens/nhan_vien_screen/action_perms_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "platform/haptics.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/button_spinner.h"

using namespace nhan_vien;
using namespace std::chrono_literals;

namespace {

// Null for a key the catalogue does not list; render() then shows the bare key as the label and no
// description.
const StaffService::ActionInfo *actionInfo(const QString &key) {
    for (const StaffService::ActionInfo &a : StaffService::actionCatalogue())
        if (a.key == key) return &a;
    return nullptr;
}

}  // namespace

ActionPermsSection::ActionPermsSection(ProviderContainer &container, QString storeId, QWidget *parent)
    : QFrame(parent), m_container(container), m_storeId(std::move(storeId)) {
    setObjectName(QStringLiteral("actionPermsSection"));
    // The id selector keeps the border to this frame: QLabel is a QFrame too, so a plain QFrame
    // rule would put a border round each label inside.
    setStyleSheet(QStringLiteral("QFrame#actionPermsSection { background:white; border:1px solid " THEME_DIVIDER "; border-radius:14px; }"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 14);
    v->setSpacing(10);
    auto *head = new QFrame;
    head->setObjectName(QStringLiteral("actionPermsHeader"));
    head->setStyleSheet(QStringLiteral("QFrame#actionPermsHeader { background:" THEME_NEUTRAL_INK "; border-top-left-radius:14px; border-top-right-radius:14px; }"));
    auto *hv = new QVBoxLayout(head);
    hv->setContentsMargins(14, 10, 14, 10);
    hv->addWidget(text(QStringLiteral("🔒 Hành động nhạy cảm"), TextSize::bodyLarge, Qt::white, true));
    hv->addWidget(text(QStringLiteral("Kiểm soát điều nhân viên được làm"), TextSize::small, Palette::neutralBorderStrong));
    v->addWidget(head);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(14, 0, 14, 0);
    inner->setSpacing(10);
    inner->addWidget(text(QStringLiteral("Chọn vai trò"), TextSize::label, Palette::ink, true));
    auto *chipHolder = new QWidget;
    m_chips = new QHBoxLayout(chipHolder);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(8);
    auto *chipScroll = new QScrollArea;
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFixedHeight(44);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; border:none; }"));
    chipScroll->setWidget(chipHolder);
    inner->addWidget(chipScroll);
    // Emptied and refilled by render(). The save button stays outside it, so it lives on between
    // rebuilds and is changed in place.
    m_body = new QVBoxLayout;
    m_body->setSpacing(8);
    inner->addLayout(m_body);
    m_save = flatButton(QString(), Palette::ink, 44, true);
    m_save->setObjectName(QStringLiteral("saveActionPerms"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    inner->addWidget(m_save);
    v->addLayout(inner);
    // Has to come last: render() uses m_chips, m_body and m_save without a null check.
    render();
}

// The first list that is not empty chooses its first role, once; later lists redraw the chips but
// leave m_chosen and m_allowed as they are. An empty list does not use up that one choice, so
// roles that arrive late still get it.
void ActionPermsSection::setRoles(const QList<StoreRole> &roles) {
    m_roles = roles;
    if (!m_autoChosen && !roles.isEmpty()) {
        m_autoChosen = true;
        const QPointer<ActionPermsSection> self(this);
        const QString first = roles.first().name;
        QMetaObject::invokeMethod(this, [self, first] { if (self) self->chooseRole(first); }, Qt::QueuedConnection);
    }
    render();
}

// Refused during a save, and for the role already chosen, where a new read would throw away
// unsaved switches. The set is emptied before the read so that the former role's actions do not
// stand under the new name.
void ActionPermsSection::chooseRole(const QString &name) {
    if (m_saving || name == m_chosen) return;
    m_chosen = name;
    m_allowed.clear();
    // load() comes before render() because it raises m_loading, which makes render() show the
    // spinner instead of a list with everything off.
    load(name);
    render();
}

void ActionPermsSection::load(const QString &role) {
    if (m_storeId.isEmpty() || role.isEmpty()) return;
    m_loading = true;
    // Each read takes its own number. Going from role A to B and back to A starts reads 1, 2 and
    // 3; when answer 1 arrives the name matches again, but 1 is not 3, so it is dropped and the
    // newest read decides.
    const quint64 serial = ++m_loadSerial;
    // The lambda captures nothing: its closure is gone once this statement ends, while parameters
    // are copied into the coroutine's frame and last across the wait.
    [](QPointer<ActionPermsSection> self, SupabaseClient *client, QString storeId, QString role, quint64 serial) -> QCoro::Task<> {
        const StaffService staff(client);
        const AwaitGuard guard(self);
        const QStringList keys = co_await staff.getActionPermissions(storeId, role);
        // An answer for a role no longer chosen is dropped.
        if (!guard || self->m_loadSerial != serial || self->m_chosen != role) co_return;
        self->m_allowed = QSet<QString>(keys.begin(), keys.end());
        self->m_loading = false;
        self->render();
    }(this, appServices(m_container).client(), m_storeId, role, serial);
}

void ActionPermsSection::toggle(const QString &key) {
    if (m_saving) return;
    Haptics::selectionClick();
    if (m_allowed.contains(key)) m_allowed.remove(key);
    else m_allowed.insert(key);
    // Queued because render() clears the layout holding the very switch or row that is emitting
    // its signal; the rebuild has to wait until that handler has returned.
    const QPointer<ActionPermsSection> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->render(); }, Qt::QueuedConnection);
}

// Rebuilds chips and body from the fields alone. The body shows the first case that fits: no
// roles, loading, a chosen role, or the prompt to choose one.
void ActionPermsSection::render() {
    clearLayout(m_chips);
    for (const StoreRole &r : m_roles) {
        const bool chosen = r.name == m_chosen;
        const QColor c = storedColour(r.colorValue());
        auto *chip = new QPushButton(QStringLiteral("● ") + r.name);
        chip->setObjectName(QStringLiteral("permRoleChip"));
        chip->setProperty("roleName", r.name);
        chip->setProperty("selected", chosen);
        chip->setEnabled(!m_saving);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chosen ? QStringLiteral("QPushButton { min-height:32px; max-height:32px; padding:0 12px; border-radius:16px;"
                                                    " background:%1; border:1.5px solid %2; color:%2; font-weight:bold; }")
                                         .arg(cssRgbaShareFloor(c, 0.12), c.name())
                                   : QStringLiteral("QPushButton { min-height:32px; max-height:32px; padding:0 12px; border-radius:16px;"
                                                    " background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER "; color:" THEME_NEUTRAL_TEXT "; }"));
        const QString name = r.name;
        // Queued for the same reason as in toggle(): chooseRole() redraws, and that clears away
        // the chip being clicked.
        connect(chip, &QPushButton::clicked, this, [this, name] {
            const QPointer<ActionPermsSection> self(this);
            QMetaObject::invokeMethod(this, [self, name] { if (self) self->chooseRole(name); }, Qt::QueuedConnection);
        });
        m_chips->addWidget(chip);
    }
    m_chips->addStretch(1);

    clearLayout(m_body);
    if (m_roles.isEmpty()) {
        QLabel *none = text(QStringLiteral("ℹ Chưa có vai trò nào. Tạo vai trò trước."), TextSize::label, Palette::neutralText);
        none->setObjectName(QStringLiteral("actionPermsNoRoles"));
        none->setStyleSheet(none->styleSheet() + QStringLiteral("background:" THEME_NEUTRAL_FILL "; border-radius:10px; padding:10px;"));
        m_body->addWidget(none);
    } else if (m_loading) {
        auto *l = new ClockSpinner(24, Palette::ink, nullptr, 3);
        l->setObjectName(QStringLiteral("actionPermsLoading"));
        m_body->addWidget(l, 0, Qt::AlignHCenter);
    } else if (!m_chosen.isEmpty()) {
        const QString canonical = StaffService::canonicalRole(m_chosen);
        if (canonical == u"owner" || canonical == u"manager") {
            QLabel *l = text(QStringLiteral("Chủ quán và Quản lý luôn có đủ mọi quyền — không tắt được ở đây."), TextSize::label, Palette::ink);
            l->setWordWrap(true);
            m_body->addWidget(l);
        } else {
            // Stays empty when the chosen role is no longer in m_roles; then no action matches and
            // no group is drawn.
            QStringList modules;
            for (const StoreRole &r : m_roles)
                if (r.name == m_chosen) modules = r.modules;
            for (const auto &[group, keys] : actionGroups(shownActionKeys(modules))) {
                m_body->addWidget(text(QStringLiteral("▍") + group, TextSize::label, Palette::neutralInk, true));
                auto *frame = new QFrame;
                frame->setObjectName(QStringLiteral("actionGroup"));
                frame->setStyleSheet(QStringLiteral("QFrame#actionGroup { border:1px solid " THEME_NEUTRAL_BORDER "; border-radius:10px; background:white; }"));
                auto *fv = new QVBoxLayout(frame);
                fv->setContentsMargins(10, 6, 10, 6);
                for (int i = 0; i < keys.size(); ++i) {
                    const QString key = keys[i];
                    const StaffService::ActionInfo *info = actionInfo(key);
                    // m_allowed may also hold keys that get no row here; they stay in the set and
                    // go along with save() if allActionKeys() lists them.
                    const bool on = m_allowed.contains(key);
                    auto *row = new TapFrame;
                    row->setObjectName(QStringLiteral("actionRow"));
                    row->setProperty("actionKey", key);
                    auto *rh = new QHBoxLayout(row);
                    rh->setContentsMargins(0, 6, 0, 6);
                    auto *texts = new QVBoxLayout;
                    texts->setSpacing(1);
                    texts->addWidget(text(info ? info->label : key, TextSize::body, on ? Palette::neutralInk : Palette::textHint, true));
                    if (info) texts->addWidget(text(info->description, TextSize::small, Palette::textHint));
                    if (const QString note = actionNote(key); !note.isEmpty()) {
                        QLabel *n = text(note, TextSize::caption, Palette::cautionDark);
                        n->setWordWrap(true);
                        texts->addWidget(n);
                    }
                    rh->addLayout(texts, 1);
                    auto *sw = new ToggleSwitch;
                    sw->setObjectName(QStringLiteral("actionSwitch"));
                    sw->setProperty("actionKey", key);
                    // setChecked() does not emit clicked(), so drawing the state cannot set off
                    // toggle().
                    sw->setChecked(on);
                    sw->setEnabled(!m_saving);
                    rh->addWidget(sw);
                    connect(sw, &QAbstractButton::clicked, this, [this, key] { toggle(key); });
                    connect(row, &TapFrame::tapped, this, [this, key] { toggle(key); });
                    fv->addWidget(row);
                    // The hairline goes between rows and not after the last: three actions give
                    // two lines.
                    if (i + 1 < keys.size()) {
                        auto *line = new QFrame;
                        line->setFixedHeight(1);
                        line->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_FILL ";"));
                        fv->addWidget(line);
                    }
                }
                m_body->addWidget(frame);
            }
        }
    } else {
        m_body->addWidget(text(QStringLiteral("Chọn một vai trò để cấu hình quyền."), TextSize::label, Palette::textHint));
    }
    m_save->setVisible(!m_chosen.isEmpty() && !m_roles.isEmpty());
    ButtonSpinner::setBusy(m_save, false);
    // The + binds tighter than ?:, so the role name and the closing quote belong to the idle text
    // alone.
    m_save->setText(m_saving ? QStringLiteral("Đang lưu...") : QStringLiteral("💾 Lưu quyền cho \"") + m_chosen + QStringLiteral("\""));
    ButtonSpinner::setBusy(m_save, m_saving, Palette::white, 16, ButtonSpinner::Place::Icon);
    // Saved while loading, the empty set would deny every action the role's modules bring.
    m_save->setEnabled(!m_saving && !m_loading);
}

// Does nothing without a session, whose user id is sent along with the change, without a chosen
// role, or while a read or another save runs.
void ActionPermsSection::save() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!session || m_chosen.isEmpty() || m_loading || m_saving) return;
    m_saving = true;
    render();
    [](QPointer<ActionPermsSection> self, SupabaseClient *client, QString storeId, QString role, QStringList allowed,
       QString by) -> QCoro::Task<> {
        QString failure;
        const AwaitGuard guard(self);
        try {
            const StaffService staff(client);
            // The modules are read from the store again instead of being taken from m_roles, so
            // the denied list is worked out from what is saved now, not from what the screen last
            // received.
            const QStringList modules = co_await staff.getModulePermissions(storeId, role);
            const QStringList derived = StaffService::deriveActionPermsFromModules(modules, role);
            const QStringList denied = StaffService::computeDeniedActions(derived, allowed);
            co_await staff.setActionPermissions(allowed, role, storeId, by, denied);
        } catch (...) {
            // Kept as text and shown further down: whatever was thrown, m_saving must still be
            // lowered, or the section would stay locked.
            failure = errorText(std::current_exception());
            AppLogger::error(QStringLiteral("nhan_vien_screen"), QStringLiteral("Lỗi lưu thông tin nhân viên: ") + failure, failure);
        }
        if (!guard) co_return;
        // On failure m_allowed is left as it is, so the switches keep the choice and the save can
        // be tried again.
        self->m_saving = false;
        self->render();
        if (!failure.isEmpty()) {
            SnackBar::show(self, QStringLiteral("Lưu thông tin thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
            co_return;
        }
        SnackBar::Appearance look;
        look.background = Palette::quickNotesAccent;
        look.icon = QStringLiteral("check_circle");
        SnackBar::show(self, QStringLiteral("Đã lưu quyền cho \"") + role + QStringLiteral("\""), look, 2000ms);
    }(this, appServices(m_container).client(), m_storeId, m_chosen, [this] {
        // Runs through allActionKeys() and not the set, since a QSet has no fixed order; stored
        // keys missing from that list are left out. The result is made before the coroutine
        // starts.
        QStringList keys;
        for (const QString &k : StaffService::allActionKeys())
            if (m_allowed.contains(k)) keys << k;
        return keys;
    }(), session->userId);
}
