/*
 * Shows one staff member in a bottom sheet, where an allowed viewer edits the profile and role,
 * renames or removes the member, or resets the password. The constructor builds the widgets once,
 * and a ProviderView then reruns build() to repaint the badge and role picker when the roles or
 * session change. Server calls run in detached coroutines that carry copies of their inputs and
 * check that the sheet is still there before touching it again. Profile and role saves share one
 * m_saving flag. Role change, removal and rename close the sheet before calling m_onChanged, while
 * a profile save leaves it open.
 */
#include "screens/nhan_vien_screen/staff_detail_sheet.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/providers/store_roles_provider.h"
#include "core/services/staff_profile.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/clock/clock.h"
#include "core/theme/palette.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "screens/staff_name_dialog.h"
#include "screens/staff_password_dialog.h"
#include "modules/tinhluong/screens/staff_salary_config_screen.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/date_picker_dialog.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/text_styles.h"

using namespace nhan_vien;

namespace {

// Shown when an action needs a store id and the session has none.
const QString kNoStore = QStringLiteral("Không xác định được cửa hàng hiện tại.");

// A missing session and a session without a store both give an empty string, so callers need only
// one isEmpty() test.
QString storeOf(const std::optional<SessionData> &s) { return s ? s->storeId.value_or(QString()) : QString(); }

QFrame *divider() {
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_DIVIDER "; border:none;"));
    return line;
}

// The style rule names the frame by its object name because QLabel is itself a QFrame: a bare
// QFrame rule would draw the border around each label inside too. The name must therefore work as
// a style sheet id. The layout makes the frame the parent of content.
QWidget *box(QWidget *content, const QString &name) {
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background:" THEME_PAGE_WARM "; border:1px solid " THEME_DIVIDER "; border-radius:12px; }").arg(name));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(12, 10, 12, 10);
    v->addWidget(content);
    return frame;
}

// Asks for confirmation and runs remove while the dialog stays open. The task gives true only when
// remove itself reported success; cancelling, or closing the dialog in another way, gives false. A
// failed removal keeps the dialog up, so the user can try again or cancel.
QCoro::Task<bool> askRemove(QPointer<QWidget> anchor, StaffMember member, std::function<QCoro::Task<bool>()> remove) {
    auto *panel = new DialogPanel(QStringLiteral("Xoá ") + member.name + QStringLiteral("?"));
    panel->setObjectName(QStringLiteral("removeStaffDialog"));
    panel->addParagraph(QStringLiteral("Nhân viên ") + member.name + QStringLiteral(" (") + member.id +
                        QStringLiteral(") sẽ không còn truy cập quán này."));
    QPushButton *cancel = panel->addAction(QStringLiteral("Huỷ"));
    QPushButton *ok = panel->addAction(QStringLiteral("Xoá"), DialogPanel::ActionStyle::Filled);
    ok->setObjectName(QStringLiteral("removeStaffConfirm"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background:" THEME_DANGER "; color:white; border:none; border-radius:10px;"
                                     " padding:0 18px; font-weight:bold; } QPushButton:disabled { background:" THEME_DANGER_DISABLED_SOFT "; }"));
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = 380;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, o);
    // The host is the connection's context object, so the handler is dropped with it; the QPointer
    // covers a host that is already gone.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, host, [host, ok, cancel, remove] {
        if (!host) return;
        // Both buttons go off before the request starts, so a second click can't start another
        // removal or cancel one under way.
        ok->setEnabled(false);
        cancel->setEnabled(false);
        ButtonSpinner::setBusy(ok, true);
        host->setHeld(true);
        // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
        // copied into the coroutine frame, while captures would live in the temporary lambda and
        // be gone after the first suspension.
        [](QPointer<BottomSheetHost> host, QPointer<QPushButton> ok, QPointer<QPushButton> cancel,
           std::function<QCoro::Task<bool>()> remove) -> QCoro::Task<> {
            const bool done = co_await remove();
            // The host may have closed while the removal ran; then there is no result to set and
            // no button to restore.
            if (!host || !host->isOpen()) co_return;
            if (done) {
                host->finish(true);
                co_return;
            }
            // Failure undoes the hold, the disabled buttons and the spinner set by the click,
            // which makes the dialog usable again.
            host->setHeld(false);
            if (ok) {
                ok->setEnabled(true);
                ButtonSpinner::setBusy(ok, false);
            }
            if (cancel) cancel->setEnabled(true);
        }(host, ok, cancel, remove);
    });
    // A dialog that ends without a result yields an invalid variant, which counts as not removed.
    const QVariant r = co_await host->result();
    co_return r.isValid() && r.toBool();
}

}  // namespace

// The anchor serves twice: the host opens over it, and the sheet keeps it as the place for
// messages once the sheet itself has closed.
StaffDetailSheet *StaffDetailSheet::open(QWidget *anchor, ProviderContainer &container, StaffMember member, bool mayManage,
                                         std::function<void()> onChanged) {
    auto *sheet = new StaffDetailSheet(container, std::move(member), mayManage, std::move(onChanged), anchor);
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

// m_role starts as the stored role and later holds the unsaved choice. It is read from m_member,
// not from the parameter, which has been moved from by then; this needs m_member declared ahead of
// m_role in the class.
StaffDetailSheet::StaffDetailSheet(ProviderContainer &container, StaffMember member, bool mayManage,
                                   std::function<void()> onChanged, QWidget *anchor)
    : m_container(container), m_member(std::move(member)), m_mayManage(mayManage), m_onChanged(std::move(onChanged)),
      m_anchor(anchor), m_role(m_member.role) {
    setObjectName(QStringLiteral("staffDetailSheet"));
    setDraggable(0.75, 0.4, 0.95);
    const std::optional<SessionData> session = container.read(sessionProvider);
    // Access is worked out once, here. Later session changes rerun build(), but they don't add or
    // remove the buttons chosen from this value.
    const DetailAccess access = detailAccess(session, m_mayManage, m_member);
    const bool viewerOwner = sessionIsOwner(session);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_avatar = text(initial(m_member.name), TextSize::headline, Palette::ink, true);
    m_avatar->setObjectName(QStringLiteral("detailAvatar"));
    m_avatar->setFixedSize(52, 52);
    m_avatar->setAlignment(Qt::AlignCenter);
    header->addWidget(m_avatar);
    auto *who = new QVBoxLayout;
    who->setSpacing(2);
    QLabel *name = text(m_member.name, TextSize::titleLarge, Palette::neutralInk, true);
    name->setObjectName(QStringLiteral("detailName"));
    who->addWidget(name);
    who->addWidget(text(m_member.phone, TextSize::label, Palette::textHint));
    // The role badge: the owner's leads with a star.
    m_badgeBox = new QFrame;
    m_badgeBox->setObjectName(QStringLiteral("detailBadgeBox"));
    auto *badgeRow = new QHBoxLayout(m_badgeBox);
    badgeRow->setContentsMargins(8, 2, 8, 2);
    badgeRow->setSpacing(4);
    m_badgeIcon = new QLabel;
    m_badgeIcon->setObjectName(QStringLiteral("detailBadgeIcon"));
    // Stays hidden until build() decides whether the member is the owner.
    m_badgeIcon->hide();
    badgeRow->addWidget(m_badgeIcon);
    m_badge = text(QString(), TextSize::small, Palette::ink, true);
    m_badge->setObjectName(QStringLiteral("detailBadge"));
    badgeRow->addWidget(m_badge);
    who->addWidget(m_badgeBox, 0, Qt::AlignLeft);
    header->addLayout(who, 1);
    auto *status = new QVBoxLayout;
    status->addWidget(text(m_member.isClockedIn ? QStringLiteral("● Đang làm") : QStringLiteral("● Nghỉ"), TextSize::label,
                           m_member.isClockedIn ? Palette::positiveBright : Palette::textHint, true),
                      0, Qt::AlignRight);
    // The toggle exists only for viewers who may edit the profile, and setEditMode() takes a null
    // m_toggle as a refusal.
    if (access.profileEditable) {
        m_toggle = flatButton(QStringLiteral("Sửa"), Palette::ink, 28);
        m_toggle->setObjectName(QStringLiteral("detailEditToggle"));
        connect(m_toggle, &QPushButton::clicked, this, [this] { setEditMode(!m_editMode); });
        status->addWidget(m_toggle, 0, Qt::AlignRight);
    }
    header->addLayout(status);
    column()->addLayout(header);
    column()->addWidget(divider());
    column()->addWidget(text(QStringLiteral("Hồ sơ nhân viên"), TextSize::bodyLarge, Palette::ink, true));

    // Edit mode.
    m_editBox = new QWidget;
    m_editBox->setObjectName(QStringLiteral("profileForm"));
    auto *ev = new QVBoxLayout(m_editBox);
    ev->setContentsMargins(0, 0, 0, 0);
    ev->setSpacing(8);
    ev->addWidget(text(QStringLiteral("💼 Mô tả công việc"), TextSize::label, Palette::ink, true));
    m_jobDesc = new QPlainTextEdit;
    m_jobDesc->setObjectName(QStringLiteral("jobDescField"));
    m_jobDesc->setPlaceholderText(QStringLiteral("Nhập mô tả..."));
    m_jobDesc->setFixedHeight(72);
    m_jobDesc->setStyleSheet(QStringLiteral("QPlainTextEdit { border:1px solid " THEME_BORDER "; border-radius:10px; background:white; " THEME_FONT(BODY) " }"));
    ev->addWidget(m_jobDesc);
    auto *salary = new QWidget;
    auto *sv = new QVBoxLayout(salary);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->addWidget(text(QStringLiteral("Cấu hình lương (Module Lương)"), TextSize::label, Palette::ink, true));
    QLabel *note = text(QStringLiteral("Tất cả cấu hình Lương (Giờ/Tháng/Ngày, OT 1.5x, Khấu trừ đi muộn) được tập trung tại "
                                       "Module Lương để liên kết 3 data: Lương - Chấm Công - Nhân Viên."),
                        TextSize::small, Palette::textHint);
    note->setWordWrap(true);
    sv->addWidget(note);
    QPushButton *advanced = flatButton(QStringLiteral("⚙️ Mở Cấu Hình Lương Nâng Cao"), Palette::ink, 36);
    advanced->setObjectName(QStringLiteral("openSalaryConfig"));
    connect(advanced, &QPushButton::clicked, this, [this] { openSalaryConfig(); });
    sv->addWidget(advanced);
    ev->addWidget(box(salary, QStringLiteral("salaryBox")));
    ev->addWidget(text(QStringLiteral("📅 Ngày bắt đầu"), TextSize::label, Palette::ink, true));
    auto *dateRow = new QHBoxLayout;
    m_startDate = new QLineEdit;
    m_startDate->setObjectName(QStringLiteral("startDateField"));
    // Typing is blocked, so the text comes only from the calendar or the loaded profile. Both
    // write yyyy-MM-dd, the form that pickStartDate() parses and saveProfile() sends on unchanged.
    m_startDate->setReadOnly(true);
    m_startDate->setPlaceholderText(QStringLiteral("Chọn ngày"));
    m_startDate->setStyleSheet(QStringLiteral("QLineEdit { min-height:38px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px; background:white; }"));
    dateRow->addWidget(m_startDate, 1);
    QPushButton *pick = flatButton(QString(), Palette::ink, 38);
    pick->setObjectName(QStringLiteral("startDatePick"));
    setIconOnly(pick, QStringLiteral("calendar_today"), Palette::ink, 20);
    connect(pick, &QPushButton::clicked, this, [this] { pickStartDate(); });
    // The field itself is the way in: a tap anywhere on it opens the calendar.
    m_startDate->installEventFilter(this);
    m_startDate->setCursor(Qt::PointingHandCursor);
    dateRow->addWidget(pick);
    ev->addLayout(dateRow);
    m_profileError = text(QString(), TextSize::small, Palette::danger);
    m_profileError->setObjectName(QStringLiteral("profileReadError"));
    m_profileError->hide();
    ev->addWidget(m_profileError);
    m_saveProfile = flatButton(QStringLiteral("💾 Lưu hồ sơ"), Palette::ink, 42, true);
    m_saveProfile->setObjectName(QStringLiteral("saveProfile"));
    // Off until loadProfile() succeeds; setSaving() also checks m_profileLoaded, so finishing a
    // role save can't switch it on early.
    m_saveProfile->setEnabled(false);
    connect(m_saveProfile, &QPushButton::clicked, this, [this] { saveProfile(); });
    ev->addWidget(m_saveProfile);
    column()->addWidget(m_editBox);

    // View mode.
    m_viewBox = new QWidget;
    m_viewBox->setObjectName(QStringLiteral("profileView"));
    auto *vv = new QVBoxLayout(m_viewBox);
    vv->setContentsMargins(0, 0, 0, 0);
    QLabel *info = text(QStringLiteral("ℹ ") + (m_mayManage ? QStringLiteral("Nhấn \"Sửa\" để thêm mô tả")
                                                            : QStringLiteral("Chưa có mô tả công việc")),
                        TextSize::label, Palette::textHint);
    info->setObjectName(QStringLiteral("profileInfoLine"));
    vv->addWidget(info);
    auto *link = new QWidget;
    auto *lh = new QHBoxLayout(link);
    lh->setContentsMargins(0, 0, 0, 0);
    auto *lt = new QVBoxLayout;
    lt->addWidget(text(QStringLiteral("🛡 Cấu hình lương"), TextSize::small, Palette::ink, true));
    lt->addWidget(text(QStringLiteral("Đã liên kết Module Lương"), TextSize::small, Palette::textHint));
    lh->addLayout(lt, 1);
    if (access.setupButton) {
        QPushButton *setup = flatButton(QStringLiteral("Thiết lập"), Palette::ink, 30);
        setup->setObjectName(QStringLiteral("salarySetup"));
        connect(setup, &QPushButton::clicked, this, [this] { openSalaryConfig(); });
        lh->addWidget(setup);
    }
    vv->addWidget(box(link, QStringLiteral("salaryLink")));
    column()->addWidget(m_viewBox);

    // Role section.
    if (access.roleSection) {
        // Without this section m_pickerHolder and m_saveRole are not created, which is why
        // renderRoles() and setSaving() test them for null.
        m_roleSection = new QWidget;
        m_roleSection->setObjectName(QStringLiteral("roleSection"));
        auto *rv = new QVBoxLayout(m_roleSection);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->setSpacing(10);
        rv->addWidget(divider());
        rv->addWidget(text(QStringLiteral("Vai trò & Quyền hạn"), TextSize::bodyLarge, Palette::ink, true));
        m_pickerHolder = new QVBoxLayout;
        rv->addLayout(m_pickerHolder);
        auto *actions = new QHBoxLayout;
        m_saveRole = flatButton(QStringLiteral("✓ Lưu vai trò"), Palette::ink, 42, true);
        m_saveRole->setObjectName(QStringLiteral("saveRole"));
        connect(m_saveRole, &QPushButton::clicked, this, [this] { saveRole(); });
        actions->addWidget(m_saveRole, 1);
        QPushButton *remove = flatButton(QStringLiteral("Xóa"), Palette::danger, 42);
        remove->setObjectName(QStringLiteral("removeStaff"));
        connect(remove, &QPushButton::clicked, this, [this] { confirmRemove(); });
        actions->addWidget(remove);
        rv->addLayout(actions);
        if (access.ownerActions && viewerOwner) {
            auto *owner = new QHBoxLayout;
            QPushButton *rename = flatButton(QStringLiteral("Đổi tên"), Palette::ink, 40);
            rename->setObjectName(QStringLiteral("staff_rename"));
            connect(rename, &QPushButton::clicked, this, [this] { renameStaff(); });
            QPushButton *reset = flatButton(QStringLiteral("Đặt lại mật khẩu"), Palette::ink, 40);
            reset->setObjectName(QStringLiteral("staff_reset_password"));
            connect(reset, &QPushButton::clicked, this, [this] { resetPassword(); });
            owner->addWidget(rename, 1);
            owner->addWidget(reset, 1);
            rv->addLayout(owner);
        }
        column()->addWidget(m_roleSection);
    }
    column()->addStretch(1);
    // Until this call neither box has been hidden. It has to come after both are built, since
    // setEditMode() uses them without a null test.
    setEditMode(false);
    // Created after the widgets that build() writes to, so the first run finds the badge, avatar
    // and picker row in place whenever it comes.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
    // Only the edit form displays the stored profile; the view box holds fixed text, so a viewer
    // who can't edit causes no request.
    if (access.profileEditable) loadProfile();
}

// The view's callback holds a raw this, so the view is dropped first, while the widgets that
// build() touches still exist.
StaffDetailSheet::~StaffDetailSheet() { m_view.reset(); }

// Turns a left click on the date field into opening the calendar. It acts on release and only
// inside the field, so pressing, dragging out and letting go does nothing. Returning true keeps
// that release from the line edit; other events go on to SheetPanel.
bool StaffDetailSheet::eventFilter(QObject *watched, QEvent *event) {
    const auto *mouse = event->type() == QEvent::MouseButtonRelease ? static_cast<QMouseEvent *>(event) : nullptr;
    if (watched == m_startDate && mouse && mouse->button() == Qt::LeftButton && m_startDate->rect().contains(mouse->position().toPoint())) {
        pickStartDate();
        return true;
    }
    return SheetPanel::eventFilter(watched, event);
}

// Opens the calendar limited to 1 January 2020 through today and writes the chosen day into the
// field. Nothing is stored until saveProfile() runs.
void StaffDetailSheet::pickStartDate() {
    [](QPointer<StaffDetailSheet> self) -> QCoro::Task<> {
        if (!self) co_return;
        // An empty field parses to an invalid date, and the calendar then opens on today; with
        // 2023-05-10 in the field it opens on that day.
        const QDate current = QDate::fromString(self->m_startDate->text(), QStringLiteral("yyyy-MM-dd"));
        const QDate today = Clock::nowLocal().date();
        QCoro::Task<std::optional<QDate>> picking =
            pickDateDialog(QPointer<QWidget>(self), QStringLiteral("Ngày bắt đầu"), QDate(2020, 1, 1), today,
                           current.isValid() ? current : today, QStringLiteral("startDatePicker"),
                           QStringLiteral("startDateCalendar"));
        // Made before the co_await so that it covers the whole wait for the user.
        const AwaitGuard guard(self);
        const std::optional<QDate> day = co_await std::move(picking);
        if (!guard) co_return;
        // No day chosen leaves the existing text alone.
        if (self && day) self->m_startDate->setText(day->toString(QStringLiteral("yyyy-MM-dd")));
    }(this);
}

// Copies the state of the roles into members for renderRoles(), then repaints what depends on
// them. Watching both providers is what brings it back here when either changes. It needs no
// finished load: without roles the badge is worked out from an empty list.
void StaffDetailSheet::build(Ref &ref) {
    const AsyncValue<QList<StoreRole>> &roles = ref.watch(storeRolesProvider);
    m_rolesLoaded = roles.hasValue();
    m_rolesFailed = roles.hasError();
    m_roles = roles.valueOrNull() ? *roles.valueOrNull() : QList<StoreRole>();
    const std::optional<SessionData> session = ref.watch(sessionProvider);
    const RoleBadge badge = memberBadge(m_member, m_roles);
    const QColor accent = storedColour(badge.color);
    m_badge->setText(badge.label + QStringLiteral(" · ") + (session ? session->storeName.value_or(QString()) : QString()));
    // The id selector keeps the fill on the box and off the icon and label inside. The fill is a
    // 0.12 share of the accent colour, while the text uses the accent in full.
    m_badgeBox->setStyleSheet(QStringLiteral("#detailBadgeBox { background:%1; border-radius:8px; }").arg(cssRgbaShareFloor(accent, 0.12)));
    m_badge->setStyleSheet(QStringLiteral("color:%1; background:transparent; " THEME_FONT_WEIGHTED(SMALL, STRONG)).arg(accent.name()));
    m_badgeIcon->setVisible(m_member.isOwner);
    // Drawn again on each run because the accent comes from the roles and can change when they
    // arrive.
    if (m_member.isOwner) m_badgeIcon->setPixmap(MaterialIconView::pixmap(QStringLiteral("star"), accent, 14, devicePixelRatioF()));
    m_avatar->setStyleSheet(QStringLiteral("color:%1; background:%2; border-radius:14px; " THEME_FONT_WEIGHTED(HEADLINE, STRONG))
                                .arg(accent.name(), cssRgbaShareFloor(accent, 0.12)));
    renderRoles();
}

// Rebuilds the picker row from scratch with one of four outcomes: nothing after an error, a
// running bar while loading, a notice when no role can be offered, or the picker itself.
void StaffDetailSheet::renderRoles() {
    if (!m_pickerHolder) return;
    clearLayout(m_pickerHolder);
    // The old picker went with the cleared row, so the pointer is reset before the early returns
    // below can leave it dangling.
    m_picker = nullptr;
    // Tested before the loading state; a failed load has no value either and would otherwise show
    // a bar that runs on without end.
    if (m_rolesFailed) return;
    if (!m_rolesLoaded) {
        auto *strip = new QWidget;
        strip->setObjectName(QStringLiteral("rolesLoading"));
        strip->setFixedHeight(56);
        auto *sv = new QVBoxLayout(strip);
        sv->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);  // no end known: the bar runs until the roles arrive
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        bar->setStyleSheet(QStringLiteral("QProgressBar { border:none; background:" THEME_DIVIDER "; border-radius:2px; }"
                                          " QProgressBar::chunk { background:" THEME_INK "; border-radius:2px; }"));
        sv->addWidget(bar, 0, Qt::AlignVCenter);
        m_pickerHolder->addWidget(strip);
        return;
    }
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    // What is offered depends on whether the viewer is the owner, so a store can have roles and
    // still leave this list empty.
    const QList<StoreRole> candidates = pickerRoles(m_roles, sessionIsOwner(session));
    if (m_roles.isEmpty() || candidates.isEmpty()) {
        QLabel *none = text(QStringLiteral("⚠️ Chưa có vai trò nào phù hợp trong quán."), TextSize::label, Palette::hotDark, true);
        none->setObjectName(QStringLiteral("noRoleNotice"));
        // Appended to the existing style, so the font and colour set by text() stay.
        none->setStyleSheet(none->styleSheet() + QStringLiteral("background:" THEME_STAFF_NO_ROLE_FILL "; border-radius:10px; padding:10px;"));
        m_pickerHolder->addWidget(none);
        return;
    }
    m_picker = new QComboBox;
    m_picker->setObjectName(QStringLiteral("rolePicker"));
    m_picker->setPlaceholderText(QStringLiteral("Chọn vai trò cho nhân viên..."));
    m_picker->setStyleSheet(QStringLiteral("QComboBox { min-height:40px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px; background:white; }"));
    // An index of -1 selects nothing, and the combo box then shows its placeholder.
    int selected = -1;
    // Matches against m_role and not the stored role, so a choice not yet saved survives a rebuild
    // caused by a provider change.
    const std::optional<StoreRole> match = findMatchingStoreRole(m_role, candidates);
    for (int i = 0; i < candidates.size(); ++i) {
        const StoreRole &r = candidates[i];
        QPixmap dot(12, 12);
        dot.fill(storedColour(r.colorValue()));
        m_picker->addItem(QIcon(dot), r.name, r.name);
        // The loop runs on after a match, so if two roles share the name at 0 and 2, index 2 is
        // selected.
        if (match && match->name == r.name) selected = i;
    }
    // With no match from findMatchingStoreRole(), an exact name match is tried before giving up.
    if (selected < 0)
        for (int i = 0; i < candidates.size(); ++i)
            if (candidates[i].name == m_role) selected = i;
    m_picker->setCurrentIndex(selected);
    // activated fires on a user's choice and not on setCurrentIndex(), so the preselection above
    // leaves m_role as it was. saveRole() can then still recognise an untouched picker as
    // unchanged.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (m_picker) m_role = m_picker->itemData(index).toString();
    });
    m_pickerHolder->addWidget(m_picker);
}

// Swaps the view and edit boxes so that one of the two is visible. A request to edit is ignored
// when there is no toggle. Leaving edit mode saves nothing and clears nothing: typed text stays in
// the fields and is there when the form is shown again.
void StaffDetailSheet::setEditMode(bool on) {
    const bool editable = m_toggle != nullptr;
    m_editMode = on && editable;
    m_editBox->setVisible(m_editMode);
    m_viewBox->setVisible(!m_editMode);
    if (m_toggle) {
        m_toggle->setText(m_editMode ? QStringLiteral("Xong") : QStringLiteral("Sửa"));
        m_toggle->setStyleSheet(flatButtonStyle(m_editMode ? Palette::staffUnassigned : Palette::ink, 28));
    }
    // The boxes differ in height, so the host lays out again. The constructor calls this before
    // open() hands the sheet to a host, hence the null test.
    if (BottomSheetHost *h = host()) h->relayout();
}

// Locks or unlocks both save buttons together, so a profile save and a role save can't overlap.
void StaffDetailSheet::setSaving(bool saving) {
    m_saving = saving;
    m_saveProfile->setEnabled(!saving && m_profileLoaded);
    // The spinner is taken off before the label changes and put on afterwards, so it is applied to
    // the new text. The label drops its emoji while saving because the spinner takes the icon's
    // place.
    ButtonSpinner::setBusy(m_saveProfile, false);
    m_saveProfile->setText(saving ? QStringLiteral("Lưu hồ sơ") : QStringLiteral("💾 Lưu hồ sơ"));
    ButtonSpinner::setBusy(m_saveProfile, saving, Palette::white, 16, ButtonSpinner::Place::Icon);
    if (m_saveRole) {
        m_saveRole->setEnabled(!saving);
        ButtonSpinner::setBusy(m_saveRole, false);
        m_saveRole->setText(saving ? QStringLiteral("Lưu vai trò") : QStringLiteral("✓ Lưu vai trò"));
        ButtonSpinner::setBusy(m_saveRole, saving, Palette::white, 16, ButtonSpinner::Place::Icon);
    }
}

// Shows the message over the sheet while it is up, otherwise over the page it was opened from;
// with neither left, the message is dropped. warning takes precedence over error.
void StaffDetailSheet::snack(const QString &message, bool error, bool warning) {
    QWidget *anchor = stillShown() ? static_cast<QWidget *>(this) : m_anchor.data();
    if (!anchor) return;
    if (warning) {
        SnackBar::Appearance look;
        look.background = Palette::attendanceOrange;
        SnackBar::show(anchor, message, look, SnackBar::kDefaultDuration);
        return;
    }
    SnackBar::show(anchor, message, error ? SnackBar::Kind::Error : SnackBar::Kind::Normal);
}

// Reads the stored profile into the edit form and only then allows saving. Without a store id it
// returns at once and the save button stays off.
void StaffDetailSheet::loadProfile() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = storeOf(session);
    if (storeId.isEmpty()) return;
    [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString storeId, QString userId) -> QCoro::Task<> {
        std::optional<StaffProfile> profile;
        QString failure;
        const AwaitGuard guard(self);
        try {
            profile = co_await readStaffProfile(client, storeId, userId);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!guard || self->isClosed()) co_return;
        if (!failure.isEmpty()) {
            // Saving now would overwrite what could not be read.
            self->m_profileError->setText(QStringLiteral("Chưa đọc được hồ sơ đã lưu: ") + failure);
            self->m_profileError->show();
            co_return;
        }
        // Having no stored profile is not a failure: the fields stay blank and saving is still
        // enabled below.
        if (profile) {
            self->m_jobDesc->setPlainText(profile->jobDesc);
            if (profile->startDate) self->m_startDate->setText(profile->startDate->toString(QStringLiteral("yyyy-MM-dd")));
            // The form has no field for it. It is kept so that saveProfile() can hand the same
            // figure back along with the edited fields.
            self->m_baseSalary = profile->baseSalary;
        }
        self->m_profileLoaded = true;
        // A role save may be running when the profile arrives. The button then stays off, and
        // setSaving(false) turns it on later because m_profileLoaded is now true.
        self->m_saveProfile->setEnabled(!self->m_saving);
    }(this, appServices(m_container).client(), storeId, m_member.id);
}

// Sends the description, start date and pay figures together, then returns to view mode with the
// sheet still open. The inputs are copied before the request starts, so typing during the wait
// doesn't alter what is sent.
void StaffDetailSheet::saveProfile() {
    if (m_saving || !m_profileLoaded) return;
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = storeOf(session);
    if (storeId.isEmpty()) {
        snack(QStringLiteral("❌ Lỗi: ") + kNoStore, true);
        return;
    }
    setSaving(true);
    const QString startText = m_startDate->text();
    // An unset date is sent as no value, not as an empty string.
    const std::optional<QString> start = startText.isEmpty() ? std::nullopt : std::optional<QString>(startText);
    // A negative rate becomes 0: -5 gives 0, while 25000 passes unchanged.
    const qint64 hourly = m_member.hourlyRate > 0 ? m_member.hourlyRate : 0;
    [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString job, std::optional<QString> start, QString storeId,
       QString userId, qint64 base, qint64 hourly) -> QCoro::Task<> {
        QString failure;
        const AwaitGuard guard(self);
        try {
            const StaffService staff(client);
            co_await staff.updateProfile(job, start, storeId, userId, base, hourly);
        } catch (...) {
            failure = errorText(std::current_exception(), ErrorForm::Message);
        }
        if (!guard || !self->stillShown()) co_return;
        // Comes before the failure test so that both outcomes unlock the buttons; after an error
        // the form stays open with its text for another try.
        self->setSaving(false);
        if (!failure.isEmpty()) {
            self->snack(QStringLiteral("❌ Lỗi: ") + failure, true);
            co_return;
        }
        self->setEditMode(false);
        if (self->m_onChanged) self->m_onChanged();
        self->snack(QStringLiteral("✅ Đã cập nhật hồ sơ"));
    }(this, appServices(m_container).client(), m_jobDesc->toPlainText().trimmed(), start, storeId, m_member.id, m_baseSalary,
      hourly);
}

// roleSaveDecision() weighs the chosen role, the stored role and whether the viewer is the owner.
// Only its Save answer goes on to the server; the other cases return first.
void StaffDetailSheet::saveRole() {
    if (m_saving) return;
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    switch (roleSaveDecision(m_role, m_member.role, sessionIsOwner(session))) {
    case RoleSave::Refuse:
        snack(QStringLiteral("Vui lòng chọn vai trò cho nhân viên"), false, true);
        return;
    case RoleSave::Unchanged:
        // Nothing to store, so the sheet just closes, with no request and no call to m_onChanged.
        closeSheet();
        return;
    case RoleSave::OwnerRefused:
        snack(QStringLiteral("Không thể gán vai trò Chủ quán"), true);
        return;
    case RoleSave::ManagerRefused:
        snack(QStringLiteral("Quản lý không được phép gán vai trò Quản lý"), true);
        return;
    case RoleSave::Save:
        break;
    }
    // A non-empty store id also proves that there is a session, which is why session->userId is
    // read further down without a test.
    const QString storeId = storeOf(session);
    if (storeId.isEmpty()) {
        snack(QStringLiteral("❌ Lỗi: ") + kNoStore, true);
        return;
    }
    setSaving(true);
    [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString by, QString role, QString old, QString storeId,
       QString staffId) -> QCoro::Task<> {
        QString failure;
        const AwaitGuard guard(self);
        try {
            const StaffService staff(client);
            co_await staff.updateRole(by, role, old, storeId, staffId);
        } catch (...) {
            failure = errorText(std::current_exception(), ErrorForm::Message);
        }
        if (!guard || !self->stillShown()) co_return;
        self->setSaving(false);
        if (!failure.isEmpty()) {
            self->snack(QStringLiteral("❌ Lỗi: ") + failure, true);
            co_return;
        }
        // The callback and anchor are copied out before closing, so neither is read through the
        // sheet afterwards. The message comes last, on the page, and the QPointer covers an anchor
        // that the callback has destroyed.
        const std::function<void()> changed = self->m_onChanged;
        const QPointer<QWidget> anchor = self->m_anchor;
        self->closeSheet();
        if (changed) changed();
        if (anchor) SnackBar::show(anchor, QStringLiteral("✅ Đã cập nhật vai trò"));
    }(this, appServices(m_container).client(), session->userId, m_role, m_member.role, storeId, m_member.id);
}

// Refuses before any dialog appears: the owner can't be removed, and a viewer who isn't the owner
// can't remove a manager. Otherwise it builds the removal step, passes it to askRemove() and
// closes the sheet once that succeeds.
void StaffDetailSheet::confirmRemove() {
    if (m_member.isOwner) return;
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    if (!sessionIsOwner(session) && isManagerWord(m_member.role)) {
        snack(QStringLiteral("Quản lý không được phép xóa Quản lý khác"), true);
        return;
    }
    const QPointer<StaffDetailSheet> self(this);
    SupabaseClient *client = appServices(m_container).client();
    const QString storeId = storeOf(session);
    const StaffMember member = m_member;
    auto remove = [self, client, storeId, member]() -> QCoro::Task<bool> {
        // The outer lambda has captures but is no coroutine itself; it passes them as parameters
        // to an inner one that captures nothing. The running removal thus doesn't depend on the
        // lambda object staying alive.
        return [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString storeId, StaffMember member) -> QCoro::Task<bool> {
            QString failure;
            const AwaitGuard guard(self);
            // A missing store takes the same path as a failed request, so it shows up as an error
            // message while the dialog stays open.
            if (storeId.isEmpty()) failure = kNoStore;
            else {
                try {
                    const StaffService staff(client);
                    co_await staff.removeStaff(storeId, member.id);
                } catch (...) {
                    failure = errorText(std::current_exception());
                }
            }
            // With the sheet gone there is nowhere to show an error, but askRemove() still needs a
            // true or false.
            if (!guard || !self->stillShown()) co_return failure.isEmpty();
            if (!failure.isEmpty()) {
                self->snack(QStringLiteral("❌ Lỗi: ") + failure, true);
                // This false is what makes askRemove() enable its buttons again.
                co_return false;
            }
            co_return true;
        }(self, client, storeId, member);
    };
    [](QPointer<StaffDetailSheet> self, StaffMember member, std::function<QCoro::Task<bool>()> remove) -> QCoro::Task<> {
        const auto anchor2 = QPointer<QWidget>(self);
        const AwaitGuard guard(self);
        const bool removed = co_await askRemove(anchor2, member, remove);
        if (!guard) co_return;
        // A cancelled dialog ends here quietly; a failed attempt has already shown its error from
        // inside the removal step.
        if (!removed || !self || !self->stillShown()) co_return;
        const std::function<void()> changed = self->m_onChanged;
        const QPointer<QWidget> anchor = self->m_anchor;
        self->closeSheet();
        if (changed) changed();
        if (anchor) SnackBar::show(anchor, QStringLiteral("✅ Đã xoá nhân viên ") + member.name);
    }(this, m_member, remove);
}

// Hands the name and ids to the name dialog and acts only on the name it returns; no name means
// nothing changed. The header label was set once in the constructor, so the sheet closes after a
// rename instead of refreshing itself.
void StaffDetailSheet::renameStaff() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = storeOf(session);
    if (storeId.isEmpty()) return;
    [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString name, QString storeId, QString userId) -> QCoro::Task<> {
        const auto anchor2 = QPointer<QWidget>(self);
        const AwaitGuard guard(self);
        const std::optional<QString> renamed = co_await showStaffNameDialog(anchor2, client, name, storeId, userId);
        if (!guard) co_return;
        if (!renamed || !self || !self->stillShown()) co_return;
        const std::function<void()> changed = self->m_onChanged;
        const QPointer<QWidget> anchor = self->m_anchor;
        self->closeSheet();
        if (changed) changed();
        if (anchor) SnackBar::show(anchor, QStringLiteral("Đã đổi tên thành \"") + *renamed + QStringLiteral("\"."));
    }(this, appServices(m_container).client(), m_member.name, storeId, m_member.id);
}

// Nothing shown in the sheet depends on the password, so after success it stays open, m_onChanged
// isn't called and only a message appears.
void StaffDetailSheet::resetPassword() {
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString storeId = storeOf(session);
    if (storeId.isEmpty()) return;
    // A member without a name gets a general word, so the dialog and the message don't show a
    // blank.
    const QString display = m_member.name.isEmpty() ? QStringLiteral("nhân viên") : m_member.name;
    [](QPointer<StaffDetailSheet> self, SupabaseClient *client, QString display, QString storeId, QString userId) -> QCoro::Task<> {
        const auto anchor = QPointer<QWidget>(self);
        const AwaitGuard guard(self);
        const bool set = co_await showStaffPasswordDialog(anchor, client, display, storeId, userId);
        if (!guard) co_return;
        if (!set || !self || !self->stillShown()) co_return;
        self->snack(QStringLiteral("Đã đặt mật khẩu mới cho ") + display + QStringLiteral(". Báo mật khẩu mới trực tiếp cho nhân viên."));
    }(this, appServices(m_container).client(), display, storeId, m_member.id);
}

void StaffDetailSheet::openSalaryConfig() {
    // The navigator is looked up before the sheet closes, while the sheet can still serve as the
    // starting point if the anchor is gone. If none is found, the sheet closes and no page opens.
    QPointer<AppNavigator> nav = AppNavigator::of(m_anchor ? m_anchor.data() : this);
    closeSheet();
    if (nav) nav->pushPage(new StaffSalaryConfigScreen(m_container), QStringLiteral("/staff_salary_config"));
}
