/*
 * Builds the widgets for a store's work shifts: a card that unfolds a staff panel, and a bottom
 * sheet form that creates or edits a shift. The card makes the panel when it is expanded; the
 * panel fetches the staff, picks out those on its shift, sends changes to the service, then
 * fetches again and runs the callback the card handed it. The form keeps times and colour in
 * members and the name in its line edit, and redraws from them. Requests run in coroutines nobody
 * awaits, so each holds a QPointer to its widget and tests a guard after waiting, before touching
 * it.
 */
#include "screens/nhan_vien_screen/shift_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/services/shift_config_service.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"

using namespace nhan_vien;

namespace {

// Half the size serves as both text size and corner radius: a size of 36 gives 18 for each, which
// turns the square into a circle. The background is appended to the style text() has already set,
// because a plain setStyleSheet() would replace the font and colour.
QLabel *avatar(const QString &name, const QColor &colour, int size) {
    QLabel *a = text(initial(name), size / 2, colour, true);
    a->setFixedSize(size, size);
    a->setAlignment(Qt::AlignCenter);
    a->setStyleSheet(a->styleSheet() + QStringLiteral("background:%1; border-radius:%2px;").arg(cssRgbaShareFloor(colour, 0.15)).arg(size / 2));
    return a;
}

// A time of day picked in a small dialog, or none.
QCoro::Task<std::optional<QTime>> askTime(QPointer<QWidget> anchor, QTime initial) {
    // A missing anchor gives the caller the same answer as a cancelled dialog.
    if (!anchor) co_return std::nullopt;
    auto *panel = new DialogPanel(QStringLiteral("Chọn giờ"));
    panel->setObjectName(QStringLiteral("timePicker"));
    auto *edit = new QTimeEdit(initial);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    edit->setStyleSheet(QStringLiteral("QTimeEdit { min-height:40px; " THEME_FONT(TITLE_LARGE) " }"));
    panel->body()->addWidget(edit);
    QPushButton *cancel = panel->addAction(QStringLiteral("Hủy"));
    QPushButton *ok = panel->addAction(QStringLiteral("Chọn"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options o;
    o.placement = BottomSheetHost::Placement::Center;
    o.dialogWidth = 300;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, panel, o);
    // The host is the context object of both connections, so they end with it. Only the second
    // button hands over a value, read from the editor at the moment of the click.
    QObject::connect(cancel, &QPushButton::clicked, host, [host] { if (host) host->dismiss(); });
    QObject::connect(ok, &QPushButton::clicked, host, [host, edit] { if (host) host->finish(edit->time()); });
    const QVariant chosen = co_await host->result();
    // An invalid variant means the dialog ended without a time, which callers must treat as "leave
    // the old value".
    if (!chosen.isValid()) co_return std::nullopt;
    co_return chosen.toTime();
}

// The members a shift may take, in the directory's order.
class StaffPickerSheet : public SheetPanel {
public:
    StaffPickerSheet(const QList<StaffMember> &candidates, const QColor &colour, const QString &shiftName,
                     std::function<void(StaffMember)> onPick) {
        setObjectName(QStringLiteral("staffPickerSheet"));
        column()->addWidget(text(QStringLiteral("Thêm vào ") + shiftName, TextSize::titleLarge, Palette::ink, true));
        column()->addWidget(text(QStringLiteral("Chọn nhân viên chưa được phân ca"), TextSize::label, Palette::textHint));
        // With nobody to offer, the constructor stops after this note, so the sheet has neither a
        // scroll area nor rows.
        if (candidates.isEmpty()) {
            QLabel *all = text(QStringLiteral("Tất cả nhân viên đã có ca rồi 🎉"), TextSize::body, Palette::textHint, true);
            all->setObjectName(QStringLiteral("pickerEmpty"));
            all->setAlignment(Qt::AlignCenter);
            column()->addWidget(all);
            return;
        }
        // A store with many members scrolls inside the sheet.
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("pickerScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The second selector names the list itself, which sits two levels below the scroll area
        // with the viewport between them; both must be transparent for the sheet's own background
        // to show.
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background:transparent; }"));
        auto *list = new QWidget;
        auto *v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        for (const StaffMember &m : candidates) {
            auto *row = new TapFrame;
            row->setObjectName(QStringLiteral("pickerRow"));
            row->setProperty("memberId", m.id);
            row->setStyleSheet(QStringLiteral("QFrame#pickerRow { background:" THEME_STONE_FILL_LIGHT "; border-radius:10px; }"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(10, 6, 10, 6);
            h->addWidget(avatar(m.name, colour, 36));
            auto *t = new QVBoxLayout;
            t->setSpacing(0);
            t->addWidget(text(m.name, TextSize::body, Palette::neutralInk, true));
            t->addWidget(text(StaffService::isUnassignedRole(m.role) ? QStringLiteral("Chưa phân vai trò") : m.role, TextSize::small, Palette::textHint));
            h->addLayout(t, 1);
            h->addWidget(text(QStringLiteral("+"), TextSize::titleLarge, colour, true));
            // The handler needs its own copy: the candidates are only a reference, and
            // showAddPicker() passes a temporary list that is gone long before a row is tapped. On
            // a tap the sheet closes first and the callback runs after that.
            const StaffMember member = m;
            connect(row, &TapFrame::tapped, this, [this, member, onPick] {
                closeSheet();
                onPick(member);
            });
            v->addWidget(row);
        }
        // Takes up spare height, so that a short list keeps its rows together at the top.
        v->addStretch(1);
        scroll->setWidget(list);
        // Allows 58 pixels for a row and stops growing at 360: three candidates ask for 174, six
        // for 348, and seven would need 406 but get 360 and scroll.
        scroll->setMinimumHeight(std::min<int>(int(candidates.size()) * 58, 360));
        column()->addWidget(scroll, 1);
    }
};

}  // namespace

// ---- Card ----

ShiftConfigCard::ShiftConfigCard(ProviderContainer &container, ShiftConfig shift, QString storeId,
                                 std::function<void()> onEdit, std::function<void()> onDelete,
                                 std::function<void()> onChanged, QWidget *parent)
    : QFrame(parent), m_container(container), m_shift(std::move(shift)), m_storeId(std::move(storeId)),
      m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("shiftCard"));
    setProperty("shiftId", m_shift.id);
    // The selector is tied to the object name so that the border and white fill stay on the card
    // and don't spread to the frames and labels inside it.
    setStyleSheet(QStringLiteral("QFrame#shiftCard { background:white; border:1px solid " THEME_DIVIDER "; border-radius:12px; }"));
    const QColor c = storedColour(m_shift.colorValue());
    // This outer layout holds just the header row for now; setExpanded() appends the staff panel
    // below it. The zero margins let the panel and the colour bar reach the card's edges.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *rowHolder = new QWidget;
    auto *row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(10);
    auto *bar = new QFrame;
    bar->setFixedWidth(4);
    bar->setStyleSheet(QStringLiteral("background:%1; border:none;").arg(c.name()));
    row->addWidget(bar);
    QLabel *clock = text(QStringLiteral("🕒"), TextSize::titleLarge, c);
    clock->setFixedSize(38, 38);
    clock->setAlignment(Qt::AlignCenter);
    clock->setStyleSheet(clock->styleSheet() + QStringLiteral("background:%1; border-radius:8px;").arg(cssRgbaShareFloor(c, 0.15)));
    row->addWidget(clock);
    auto *t = new QVBoxLayout;
    t->setContentsMargins(0, 10, 0, 10);
    t->setSpacing(1);
    QLabel *name = text(m_shift.name, TextSize::bodyLarge, c, true);
    name->setObjectName(QStringLiteral("shiftName"));
    t->addWidget(name);
    QLabel *time = text(m_shift.timeLabel(), TextSize::small, Palette::textHint);
    time->setObjectName(QStringLiteral("shiftTime"));
    t->addWidget(time);
    row->addLayout(t, 1);
    m_staffPill = flatButton(QStringLiteral("👥 Nhân viên ▾"), Palette::textHint, 30);
    m_staffPill->setObjectName(QStringLiteral("shiftStaffToggle"));
    m_staffPill->setMinimumWidth(132);
    connect(m_staffPill, &QPushButton::clicked, this, [this] { setExpanded(!expanded()); });
    row->addWidget(m_staffPill);
    QPushButton *edit = flatButton(QStringLiteral("✎"), Palette::ink, 30);
    edit->setObjectName(QStringLiteral("shiftEdit"));
    setIconOnly(edit, QStringLiteral("edit"), Palette::ink, 18);
    edit->setFixedWidth(44);
    // onEdit and onDelete live on only as copies in these lambdas, while onChanged is kept in a
    // member because the panel that needs it is built later. The test matters: calling an empty
    // std::function throws.
    connect(edit, &QPushButton::clicked, this, [onEdit] { if (onEdit) onEdit(); });
    row->addWidget(edit);
    QPushButton *del = flatButton(QStringLiteral("🗑"), Palette::danger, 30);
    del->setObjectName(QStringLiteral("shiftDelete"));
    setIconOnly(del, QStringLiteral("delete_outline"), Palette::danger, 18);
    del->setFixedWidth(44);
    connect(del, &QPushButton::clicked, this, [onDelete] { if (onDelete) onDelete(); });
    row->addWidget(del);
    v->addWidget(rowHolder);
}

// The panel exists only while the card is open, so each opening fetches the staff anew and closing
// throws the list away. A call that repeats the present state leaves the panel alone, but still
// restyles the pill and emits the signal.
void ShiftConfigCard::setExpanded(bool on) {
    const QColor c = storedColour(m_shift.colorValue());
    if (on && !m_panel) {
        m_panel = new ShiftStaffPanel(m_container, m_shift, m_storeId, m_onChanged);
        // The layout gives the panel its parent, which is why none is passed when it is created.
        layout()->addWidget(m_panel);
    } else if (!on && m_panel) {
        // deleteLater() waits for the event loop, so the panel is hidden at once to keep it from
        // lingering on screen. Clearing the pointer lets an immediate reopening build a fresh
        // panel; a fetch still running for the old one stops at its guard.
        m_panel->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_staffPill->setText(on ? QStringLiteral("👥 Nhân viên ▴") : QStringLiteral("👥 Nhân viên ▾"));
    m_staffPill->setStyleSheet(flatButtonStyle(on ? c : Palette::textHint, 30));
    Q_EMIT expandedChanged(on);
}

// ---- Staff panel ----

ShiftStaffPanel::ShiftStaffPanel(ProviderContainer &container, ShiftConfig shift, QString storeId,
                                 std::function<void()> onChanged, QWidget *parent)
    : QWidget(parent), m_container(container), m_shift(std::move(shift)), m_storeId(std::move(storeId)),
      m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("shiftStaffPanel"));
    // A palette's window colour is painted behind a child widget only when this flag is on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::neutralFillLight);
    setPalette(p);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(14, 8, 14, 12);
    // Must come last: load() renders straight away and needs m_body to exist.
    load();
}

// Filters the last fetched list and keeps its order. The optional is tested before it is read, so
// members without a shift are passed over.
QList<StaffMember> ShiftStaffPanel::assigned() const {
    QList<StaffMember> out;
    for (const StaffMember &m : m_members)
        if (m.shiftConfigId && *m.shiftConfigId == m_shift.id) out << m;
    return out;
}

// Not the exact opposite of assigned(): a member on another shift is included, while an owner is
// left out. An owner without a shift therefore appears in neither list, and an owner already on
// this shift appears only in assigned().
QList<StaffMember> ShiftStaffPanel::unassigned() const {
    QList<StaffMember> out;
    for (const StaffMember &m : m_members)
        if (!(m.shiftConfigId && *m.shiftConfigId == m_shift.id) && !m.isOwner) out << m;
    return out;
}

// Shows the spinner first, then fetches; the old members stay in m_members until the new list
// replaces them.
void ShiftStaffPanel::load() {
    m_loading = true;
    render();
    // The lambda captures nothing on purpose. It is a temporary that dies at the end of this
    // statement while the coroutine may still be waiting, so captures would dangle; parameters are
    // stored in the coroutine's own frame. The same pattern is used in assign(), pickTime() and
    // save().
    [](QPointer<ShiftStaffPanel> self, SupabaseClient *client, QString storeId) -> QCoro::Task<> {
        const StaffService staff(client);
        const AwaitGuard guard(self);
        QList<StaffMember> members = co_await staff.getStaffList(storeId);
        if (!guard) co_return;
        self->m_members = std::move(members);
        self->m_loading = false;
        self->render();
    }(this, appServices(m_container).client(), m_storeId);
}

// Rebuilds the whole panel from the loading flag, the members and the shift. While loading it
// holds nothing but the spinner, so there is no add or remove button to press against a list about
// to be replaced.
void ShiftStaffPanel::render() {
    clearLayout(m_body);
    if (m_loading) {
        auto *l = new ClockSpinner(20, Palette::ink, nullptr, 2);
        l->setObjectName(QStringLiteral("shiftStaffLoading"));
        m_body->addWidget(l, 0, Qt::AlignHCenter);
        return;
    }
    const QColor c = storedColour(m_shift.colorValue());
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:" THEME_NEUTRAL_BORDER ";"));
    m_body->addWidget(line);
    auto *head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("Nhân viên ca này"), TextSize::label, c, true), 1);
    QPushButton *add = flatButton(QStringLiteral("👤+ Thêm"), c, 28);
    add->setObjectName(QStringLiteral("shiftStaffAdd"));
    connect(add, &QPushButton::clicked, this, [this] { showAddPicker(); });
    head->addWidget(add);
    m_body->addLayout(head);
    const QList<StaffMember> in = assigned();
    // The heading and its add button are already in place here, so an empty shift can still be
    // given its first member.
    if (in.isEmpty()) {
        QLabel *none = text(QStringLiteral("Chưa có nhân viên nào. Nhấn \"Thêm\" để gán."), TextSize::small, Palette::textHint);
        none->setObjectName(QStringLiteral("shiftStaffEmpty"));
        m_body->addWidget(none);
        return;
    }
    for (const StaffMember &m : in) {
        auto *chip = new QFrame;
        chip->setObjectName(QStringLiteral("shiftMemberChip"));
        chip->setProperty("memberId", m.id);
        chip->setStyleSheet(QStringLiteral("QFrame#shiftMemberChip { background:white; border:1px solid %1; border-radius:16px; }").arg(cssRgbaShareFloor(c, 0.3)));
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(4, 2, 4, 2);
        h->addWidget(avatar(m.name, c, 26));
        h->addWidget(text(m.name, TextSize::label, Palette::neutralInk), 1);
        QPushButton *x = flatButton(QString(), Palette::textHint, 24);
        setIconOnly(x, QStringLiteral("close"), Palette::textHint, 16);
        x->setObjectName(QStringLiteral("shiftMemberRemove"));
        // Copied because the list being walked is local to this call, while the click comes later.
        // Passing nullopt to assign() requests that the member has no shift.
        const StaffMember member = m;
        connect(x, &QPushButton::clicked, this, [this, member] { assign(member, std::nullopt); });
        h->addWidget(x);
        m_body->addWidget(chip);
    }
}

// Serves both adding, with this shift's id, and removing, with nullopt. Only the member's id is
// passed on, by value, so the reference need not outlive the call. The list is not changed
// locally: what appears after a success comes from the new fetch, and a failure triggers none.
void ShiftStaffPanel::assign(const StaffMember &member, std::optional<QString> shiftId) {
    [](QPointer<ShiftStaffPanel> self, SupabaseClient *client, QString storeId, QString userId,
       std::optional<QString> shiftId) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        try {
            const ShiftConfigService shifts(client);
            co_await shifts.assignShiftToStaff(storeId, userId, shiftId);
        } catch (...) {
            // The panel keeps its list and says nothing; the diagnostic is all that is left.
            qDebug().noquote() << "[ShiftStaffPanel] assign: " + errorText(std::current_exception());
            co_return;
        }
        if (!guard) co_return;
        // Taken out of the panel first, so the function stays alive in the coroutine's frame even
        // if running it leads to the panel's removal. Nothing may use self after that call.
        const std::function<void()> changed = self->m_onChanged;
        self->load();
        if (changed) changed();
    }(this, appServices(m_container).client(), m_storeId, member.id, std::move(shiftId));
}

void ShiftStaffPanel::showAddPicker() {
    const QPointer<ShiftStaffPanel> self(this);
    const QString shiftId = m_shift.id;
    // The sheet can outlast the panel, for instance if the card is folded meanwhile, so the
    // callback checks the pointer and carries its own copy of the shift id.
    auto *sheet = new StaffPickerSheet(unassigned(), storedColour(m_shift.colorValue()), m_shift.name, [self, shiftId](StaffMember m) {
        if (self) self->assign(m, shiftId);
    });
    BottomSheetHost::open(this, sheet);
}

// ---- Form ----

ShiftFormSheet *ShiftFormSheet::open(QWidget *anchor, ProviderContainer &container, QString storeId,
                                     std::optional<ShiftConfig> shift, std::function<void()> onSaved) {
    auto *sheet = new ShiftFormSheet(container, std::move(storeId), std::move(shift), std::move(onSaved));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

ShiftFormSheet::ShiftFormSheet(ProviderContainer &container, QString storeId, std::optional<ShiftConfig> shift,
                               std::function<void()> onSaved)
    : m_container(container), m_storeId(std::move(storeId)), m_shift(std::move(shift)), m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("shiftFormSheet"));
    // Whether a shift was given decides the form's mode throughout: the title, the save label, and
    // update against create. Without one, the times and colour keep their initial values.
    if (m_shift) {
        m_start = QTime(m_shift->startHour, m_shift->startMinute);
        m_end = QTime(m_shift->endHour, m_shift->endMinute);
        m_color = m_shift->color;
    }
    column()->addWidget(text(m_shift ? QStringLiteral("Sửa ca") : QStringLiteral("Thêm ca làm việc"), TextSize::heading, Palette::ink, true));
    column()->addWidget(text(QStringLiteral("Chọn nhanh hoặc tự nhập tên ca"), TextSize::label, Palette::textHint));
    m_presets = new QHBoxLayout;
    m_presets->setSpacing(8);
    column()->addLayout(m_presets);
    column()->addWidget(text(QStringLiteral("Tên ca"), TextSize::label, Palette::ink, true));
    m_name = new QLineEdit(m_shift ? m_shift->name : QString());
    m_name->setObjectName(QStringLiteral("shiftNameField"));
    m_name->setPlaceholderText(QStringLiteral("VD: Ca sáng, Ca theo yêu cầu..."));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { min-height:40px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px; " THEME_FONT(BODY) " background:white; }"));
    m_name->addAction(QIcon(), QLineEdit::LeadingPosition)->setText(QStringLiteral("🕒"));
    // Connected only after the field has its starting text. render() uses the tiles, swatches and
    // save button created further down, so a text change before the constructor ends would reach
    // null or unset pointers. Redrawing on every edit keeps the chosen preset in step with the
    // name.
    connect(m_name, &QLineEdit::textChanged, this, [this] { render(); });
    column()->addWidget(m_name);
    m_error = text(QString(), TextSize::small, Palette::danger);
    m_error->setObjectName(QStringLiteral("shiftFormError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column()->addWidget(m_error);
    auto *times = new QHBoxLayout;
    m_startTile = flatButton(QString(), Palette::ink, 56);
    m_startTile->setObjectName(QStringLiteral("shiftStartTile"));
    m_endTile = flatButton(QString(), Palette::ink, 56);
    m_endTile->setObjectName(QStringLiteral("shiftEndTile"));
    connect(m_startTile, &QPushButton::clicked, this, [this] { pickTime(true); });
    connect(m_endTile, &QPushButton::clicked, this, [this] { pickTime(false); });
    times->addWidget(m_startTile, 1);
    times->addWidget(text(QStringLiteral("→"), TextSize::titleLarge, Palette::textHint, true));
    times->addWidget(m_endTile, 1);
    column()->addLayout(times);
    column()->addWidget(text(QStringLiteral("Màu ca"), TextSize::label, Palette::ink, true));
    m_swatches = new QHBoxLayout;
    m_swatches->setSpacing(8);
    column()->addLayout(m_swatches);
    m_save = flatButton(QString(), Palette::ink, 46, true);
    m_save->setObjectName(QStringLiteral("shiftFormSave"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    column()->addWidget(m_save);
    // The first drawing, which fills the preset and swatch rows and gives the time tiles and save
    // button their texts.
    render();
}

// Tests isHidden(), not isVisible(): it reflects the label's own hide() and show(), so a message
// is reported even while the sheet around it is not on screen. Inside this class the name also
// hides the free function errorText().
QString ShiftFormSheet::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// Takes both times as given. Nothing compares them, here or in save(), so 22:00 to 06:00 is
// accepted.
void ShiftFormSheet::setTimes(QTime start, QTime end) {
    m_start = start;
    m_end = end;
    render();
}

// Recreates the preset and swatch buttons on each call, but only updates the tiles and save
// button. The name field is left alone, so typing, which triggers this, does not lose focus or
// cursor position.
void ShiftFormSheet::render() {
    clearLayout(m_presets);
    const QList<ShiftPreset> &presets = shiftPresets();
    for (int i = 0; i < presets.size(); ++i) {
        const ShiftPreset &p = presets[i];
        const QColor c = storedColour(parseFormColor(p.color));
        // Goes by the exact name alone: altering the times keeps the chip marked, while one extra
        // space in the name unmarks it.
        const bool chosen = m_name->text() == p.name;
        auto *chip = new QPushButton(QStringLiteral("● ") + p.name);
        chip->setObjectName(QStringLiteral("shiftPreset"));
        chip->setProperty("presetName", p.name);
        chip->setProperty("selected", chosen);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chosen ? QStringLiteral("QPushButton { min-height:30px; max-height:30px; padding:0 10px; border-radius:15px;"
                                                    " background:%1; border:1.5px solid %2; color:%2; font-weight:bold; }")
                                         .arg(cssRgbaShareFloor(c, 0.12), c.name())
                                   : QStringLiteral("QPushButton { min-height:30px; max-height:30px; padding:0 10px; border-radius:15px;"
                                                    " background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER "; color:" THEME_NEUTRAL_TEXT "; }"));
        connect(chip, &QPushButton::clicked, this, [this, i] {
            // Applying a preset redraws the form and clears away the very button whose click is
            // still being handled, so the work is queued until that click has returned. The index
            // is captured, not the preset, and the pointer is checked when the queued call runs.
            const QPointer<ShiftFormSheet> self(this);
            QMetaObject::invokeMethod(this, [self, i] { if (self) self->applyPreset(i); }, Qt::QueuedConnection);
        });
        m_presets->addWidget(chip);
    }
    m_presets->addStretch(1);
    const QString fmt = QStringLiteral("HH:mm");
    m_startTile->setText(QStringLiteral("Bắt đầu\n") + m_start.toString(fmt));
    m_endTile->setText(QStringLiteral("Kết thúc\n") + m_end.toString(fmt));
    clearLayout(m_swatches);
    for (const QString &colour : shiftColors()) {
        const QColor c = storedColour(parseFormColor(colour));
        // Compared as text. A shift whose stored colour matches no swatch shows none ticked, yet
        // keeps that colour when saved unless another is picked.
        const bool chosen = colour == m_color;
        auto *s = new QPushButton(chosen ? QStringLiteral("✓") : QString());
        s->setObjectName(QStringLiteral("shiftSwatch"));
        s->setProperty("swatchColor", colour);
        s->setProperty("selected", chosen);
        s->setCursor(Qt::PointingHandCursor);
        s->setFixedWidth(32);
        s->setStyleSheet(QStringLiteral("QPushButton { min-height:32px; max-height:32px; min-width:32px; max-width:32px; border-radius:16px; padding:0;"
                                        " background:%1; color:white; font-weight:bold; border:%2; }")
                             .arg(c.name(), chosen ? QStringLiteral("3px solid " THEME_INK) : QStringLiteral("none")));
        connect(s, &QPushButton::clicked, this, [this, colour] {
            // The colour changes at once, so a save pressed straight after sends it; only the
            // redraw is queued, for the same reason as with the presets.
            m_color = colour;
            const QPointer<ShiftFormSheet> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->render(); }, Qt::QueuedConnection);
        });
        m_swatches->addWidget(s);
    }
    m_swatches->addStretch(1);
    m_save->setEnabled(!m_saving);
    // The busy state is taken off before the label is written and put back after it if a save is
    // running, so the text is never set on a button that is showing its spinner.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(m_shift ? QStringLiteral("✓ Lưu thay đổi") : QStringLiteral("✓ Tạo ca"));
    ButtonSpinner::setBusy(m_save, m_saving);
}

// The index must be a valid position in shiftPresets(), as at() does not clamp it. Times and
// colour are set before the name because changing the name already redraws the form from them.
void ShiftFormSheet::applyPreset(int index) {
    const ShiftPreset &p = shiftPresets().at(index);
    m_start = QTime(p.startHour, p.startMinute);
    m_end = QTime(p.endHour, p.endMinute);
    m_color = p.color;
    m_error->hide();
    m_name->setText(p.name);  // redraws
    // Needed when the name is already the preset's: setText() then emits no textChanged. If
    // someone taps a preset, alters the start time and taps it again, only this call shows the
    // restored time.
    render();
}

void ShiftFormSheet::pickTime(bool start) {
    [](QPointer<ShiftFormSheet> self, bool start) -> QCoro::Task<> {
        if (!self) co_return;
        const auto anchor = QPointer<QWidget>(self);
        auto initial = start ? self->m_start : self->m_end;
        const AwaitGuard guard(self);
        const std::optional<QTime> t = co_await askTime(anchor, std::move(initial));
        // Either the form went away during the wait or no time was chosen; in both cases the times
        // stay as they were.
        if (!guard || !t) co_return;
        (start ? self->m_start : self->m_end) = *t;
        self->render();
    }(this, start);
}

void ShiftFormSheet::save() {
    // Stops a second request while one is under way, even if the call does not come through the
    // disabled button.
    if (m_saving) return;
    // A name of spaces alone counts as empty, and outer spaces are not saved, though the field
    // itself still shows them.
    const QString name = m_name->text().trimmed();
    const auto fail = [this](const QString &message) {
        m_error->setText(message);
        m_error->show();
    };
    if (name.isEmpty()) return fail(QStringLiteral("Vui lòng nhập tên ca"));
    if (m_storeId.isEmpty()) return fail(QStringLiteral("Lỗi: storeId rỗng — thử đăng xuất và đăng nhập lại"));
    // Set before render(), which reads it to disable the button and start its spinner.
    m_saving = true;
    m_error->hide();
    render();
    // The name, times and colour are copied when save is pressed, so edits made during the request
    // do not alter what is sent.
    [](QPointer<ShiftFormSheet> self, SupabaseClient *client, QString storeId, std::optional<QString> shiftId, QString name,
       QTime start, QTime end, QString color) -> QCoro::Task<> {
        QString failure;
        const AwaitGuard guard(self);
        try {
            const ShiftConfigService shifts(client);
            const int startHour = start.hour();
            const int startMinute = start.minute();
            const int endHour = end.hour();
            const int endMinute = end.minute();
            // An update is addressed by the shift's id alone; a new shift needs the store's id
            // instead.
            if (shiftId) co_await shifts.updateShift(*shiftId, name, startHour, startMinute, endHour, endMinute, color);
            else co_await shifts.createShift(storeId, name, startHour, startMinute, endHour, endMinute, color);
        } catch (...) {
            // The leading colons are required: without them the name would resolve to this class's
            // own errorText(). The failure is logged here, ahead of the guard, so it is recorded
            // even if the form has since closed.
            failure = ::errorText(std::current_exception());
            AppLogger::error(QStringLiteral("nhan_vien_screen"), QStringLiteral("Lỗi lưu ca làm việc: ") + failure, failure);
        }
        // Besides the form still existing, it must still be on show; otherwise neither its fields
        // nor the callback are touched.
        if (!guard || !self->stillShown()) co_return;
        // Cleared before the failure branch redraws, so that the button is enabled again for
        // another try. The user sees a fixed message, while the details go to the log.
        self->m_saving = false;
        if (!failure.isEmpty()) {
            self->m_error->setText(QStringLiteral("Lưu ca thất bại. Hãy chụp lại báo chủ app."));
            self->m_error->show();
            self->render();
            co_return;
        }
        // Copied before closing, since the member goes when the sheet is destroyed. The callback
        // runs only after a save without an error.
        const std::function<void()> saved = self->m_onSaved;
        self->closeSheet();
        if (saved) saved();
    }(this, appServices(m_container).client(), m_storeId, m_shift ? std::optional<QString>(m_shift->id) : std::nullopt, name,
      m_start, m_end, m_color);
}
