/*
 * Builds the checklist configuration: a screen with three pages (the task list, the preset packs
 * and the tasks by role) and the sheet in which one task is added or edited. Templates and roles
 * arrive through watched providers, and a change in either redraws the first and third pages from
 * the state kept in the screen. Edits, deletions and presets go the other way: through the
 * repository, after which the template provider is invalidated so that the new list comes back by
 * the same path. Those routines are detached coroutines, so after an await they check that their
 * widget still exists before touching it.
 */
#include "modules/ops/screens/ops_config_screen.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <map>

#include "core/clock/clock.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/drive_service.h"
#include "core/services/staff_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/ops/models/ops_presets.h"
#include "modules/ops/providers/ops_providers.h"
#include "modules/ops/repository/ops_repository.h"
#include "modules/ops/widgets/ops_ui.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/swipe_pages.h"
#include "shared/widgets/button_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace opsui;

namespace {

// The value is what a template stores and what the form's buttons carry as a property; emoji and
// label are for display. The form makes its buttons from this table, and priorityLabel and
// priorityColor search it, so a new entry takes effect in all three.
struct Priority {
    const char *value;
    const char *emoji;
    const char *label;
    QColor color;
};
const Priority kPriorities[] = {{"critical", "🔴", "Khẩn", Palette::alert},
                                {"high", "🟠", "Cao", Palette::hotBright},
                                {"normal", "🔵", "Thường", Palette::ink},
                                {"low", "⚪️", "Thấp", Palette::textHint}};
// The index is the weekday minus 1, with Monday as 1: T2 is Monday at index 0 and CN is Sunday at
// index 6. The form's day loop and dayChip rely on the same shift.
const char *const kDayNames[] = {"T2", "T3", "T4", "T5", "T6", "T7", "CN"};

QString fieldStyle() {
    return QStringLiteral("background:" THEME_STONE_FILL ";border:1px solid " THEME_BORDER ";border-radius:10px;padding:8px;");
}

QString chipStyle(bool on, const QColor &color) {
    if (on)
        return QStringLiteral("QPushButton{background:%1;border:2px solid %2;border-radius:10px;color:%2;font-weight:bold;"
                              "padding:6px;}")
            .arg(cssRgbaByte(color, 30), hex(color));
    return QStringLiteral("QPushButton{background:" THEME_OPS_QUIET_FILL ";border:1px solid " THEME_STONE_BORDER ";border-radius:10px;color:" THEME_TEXT_HINT ";padding:6px;}");
}

QString hexOrNavy(const std::optional<QString> &text) {
    const std::optional<quint32> c = opsRoleColor(text);
    return c ? QColor::fromRgba(*c).name() : hex(Palette::ink);
}

QFrame *tag(const QString &iconName, const QString &text, const QColor &color) { return iconPill(iconName, text, color); }

QCoro::Task<QList<StaffMember>> staffOf(SupabaseClient *client, QString store) {
    const StaffService service(client);
    co_return co_await service.getStaffList(store);
}

// A value outside the table comes back as it is, so an unknown priority can still be read on its
// badge; priorityColor answers ink for it.
QString priorityLabel(const QString &p) {
    for (const Priority &x : kPriorities)
        if (p == QLatin1String(x.value)) return QString::fromUtf8(x.label);
    return p;
}

QColor priorityColor(const QString &p) {
    for (const Priority &x : kPriorities)
        if (p == QLatin1String(x.value)) return x.color;
    return Palette::ink;
}

// Asks yes or no; closing the dialog any other way is no.
QCoro::Task<bool> confirm(QWidget *anchor, QString title, QColor titleColor, QString text, QString yes) {
    auto *panel = new DialogPanel(title);
    panel->titleLabel()->setStyleSheet(QStringLiteral("color:%1;font-weight:bold;" THEME_FONT(TITLE)).arg(hex(titleColor)));
    QLabel *body = panel->addParagraph(text);
    body->setObjectName(QStringLiteral("opsConfirmText"));
    body->setStyleSheet(QStringLiteral("color:" THEME_GREY_TEXT_QR ";"));
    QPushButton *no = panel->addAction(QStringLiteral("Huỷ"));
    no->setObjectName(QStringLiteral("opsConfirmNo"));
    no->setStyleSheet(QStringLiteral("QPushButton{color:" THEME_GREY_TEXT ";font-weight:normal;background:transparent;border:none;padding:8px 14px;}"));
    QPushButton *ok = panel->addAction(yes, DialogPanel::ActionStyle::Filled);
    ok->setObjectName(QStringLiteral("opsConfirmYes"));
    ok->setStyleSheet(QStringLiteral("QPushButton{background:" THEME_ALERT ";color:white;font-weight:bold;border:none;border-radius:8px;padding:8px 14px;}"));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(anchor, panel, options);
    // finish() supplies the value that result() waits for below; a sheet dismissed without one
    // gives an invalid variant. The handlers go through a QPointer because the sheet may already
    // be gone, and with host as their context the connections end with it.
    QPointer<BottomSheetHost> guard(host);
    QObject::connect(no, &QPushButton::clicked, host, [guard] { if (guard) guard->finish(false); });
    QObject::connect(ok, &QPushButton::clicked, host, [guard] { if (guard) guard->finish(true); });
    const QVariant answer = co_await host->result();
    co_return answer.isValid() && answer.toBool();
}

}  // namespace

// The template form ---------------------------------------------------------------------------

OpsTemplateForm::OpsTemplateForm(ProviderContainer &container, std::optional<OpsTaskTemplateModel> edited, Save onSave, QWidget *parent)
    : QFrame(parent), m_container(container), m_edited(std::move(edited)), m_onSave(std::move(onSave)) {
    // Made once per form, not per save. If a save fails and the user taps again, the record goes
    // out with the same id, so an upsert whose answer was lost updates its own row and does not
    // add a second.
    m_newId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // These choices are made with buttons, not input fields, so the form keeps them in members
    // that the click handlers change and record() reads back. Absent days become an empty list,
    // which record() turns into absent again.
    if (m_edited) {
        m_priority = m_edited->priority;
        m_activeDays = m_edited->activeDays.value_or(QList<int>{});
        m_assigned = m_edited->assignedStaffIds;
        m_requiresPhoto = m_edited->requiresPhoto;
    }
    QVBoxLayout *v = sheetSurface(this, QStringLiteral("opsTemplateForm"));
    v->addWidget(label(m_edited ? QStringLiteral("Sửa công việc") : QStringLiteral("Thêm công việc"), Palette::ink, TextSize::titleLarge, true));

    v->addWidget(label(QStringLiteral("Tên công việc *"), Palette::ink, TextSize::small, true));
    m_title = new QLineEdit(m_edited ? m_edited->title : QString());
    m_title->setPlaceholderText(QStringLiteral("VD: Vệ sinh toilet lần 1"));
    m_title->setStyleSheet(fieldStyle());
    v->addWidget(m_title);
    v->addWidget(label(QStringLiteral("Mô tả / Hướng dẫn"), Palette::ink, TextSize::small, true));
    m_description = new QPlainTextEdit(m_edited ? m_edited->description.value_or(QString()) : QString());
    m_description->setFixedHeight(56);
    m_description->setStyleSheet(fieldStyle());
    v->addWidget(m_description);
    v->addWidget(label(QStringLiteral("Giờ mục tiêu"), Palette::ink, TextSize::small, true));
    m_target = new QLineEdit(m_edited ? m_edited->targetTime.value_or(QString()) : QString());
    m_target->setPlaceholderText(QStringLiteral("🕐 09:00 hoặc \"Cuối ca\""));
    m_target->setStyleSheet(fieldStyle());
    v->addWidget(m_target);

    m_photo = new QPushButton;
    m_photo->setObjectName(QStringLiteral("opsPhotoRow"));
    m_photo->setMinimumHeight(52);
    v->addWidget(m_photo);
    connect(m_photo, &QPushButton::clicked, this, [this] {
        m_requiresPhoto = !m_requiresPhoto;
        paintChoices();
    });

    v->addWidget(label(QStringLiteral("🚩 Mức độ ưu tiên"), Palette::textHint, TextSize::small, true));
    auto *prioRow = new QHBoxLayout;
    for (const Priority &p : kPriorities) {
        auto *b = new QPushButton(QString::fromUtf8(p.emoji) + u'\n' + QString::fromUtf8(p.label));
        b->setProperty("value", QString::fromLatin1(p.value));
        b->setMinimumHeight(52);
        prioRow->addWidget(b, 1);
        m_priorities << b;
        const QString value = QString::fromLatin1(p.value);
        connect(b, &QPushButton::clicked, this, [this, value] {
            m_priority = value;
            paintChoices();
        });
    }
    v->addLayout(prioRow);

    v->addWidget(label(QStringLiteral("📅 Chỉ hiện vào ngày"), Palette::textHint, TextSize::small, true));
    QLabel *note = label(QStringLiteral("(bỏ trống = hiện mọi ngày)"), Palette::textHint, TextSize::caption);
    note->setStyleSheet(note->styleSheet() + QStringLiteral("font-style:italic;"));
    v->addWidget(note);
    auto *dayRow = new QHBoxLayout;
    for (int d = 1; d <= 7; ++d) {
        auto *b = new QPushButton(QString::fromLatin1(kDayNames[d - 1]));
        b->setMinimumHeight(36);
        dayRow->addWidget(b, 1);
        m_days << b;
        connect(b, &QPushButton::clicked, this, [this, d] {
            // A tap toggles the day. New days go to the end, so the list holds the order of the
            // taps: T4 and then T2 gives 3, 1.
            if (m_activeDays.contains(d)) m_activeDays.removeAll(d);
            else m_activeDays << d;
            paintChoices();
        });
    }
    v->addLayout(dayRow);

    m_rolePicker = new QComboBox;
    m_rolePicker->setObjectName(QStringLiteral("opsRolePicker"));
    m_rolePicker->setToolTip(QStringLiteral("Để trống = tất cả"));
    m_rolePicker->hide();
    v->addWidget(m_rolePicker);
    // Item 0 is "all roles", so item 2 stands for m_roles[1]. Qt emits activated for the user's
    // choice and not for setCurrentIndex, so the refill below does not count as a choice. Choosing
    // item 0 stores an empty inner value in an outer one that is set, which record() tells apart
    // from never having chosen.
    connect(m_rolePicker, &QComboBox::activated, this, [this](int index) {
        m_roleChoice = index <= 0 ? std::optional<QString>() : std::optional<QString>(m_roles.value(index - 1).id);
    });
    m_shiftPicker = new QComboBox;
    m_shiftPicker->setObjectName(QStringLiteral("opsShiftPicker"));
    m_shiftPicker->setToolTip(QStringLiteral("Để trống = hiện tất cả ca"));
    m_shiftPicker->hide();
    v->addWidget(m_shiftPicker);
    // Works as the role picker does, with the same shift by one and the same difference between
    // "all" and untouched.
    connect(m_shiftPicker, &QComboBox::activated, this, [this](int index) {
        m_shiftChoice = index <= 0 ? std::optional<QString>() : std::optional<QString>(m_shifts.value(index - 1).id);
    });

    m_staffBox = new QWidget;
    m_staffLayout = new QVBoxLayout(m_staffBox);
    m_staffLayout->setContentsMargins(0, 0, 0, 0);
    m_staffBox->hide();
    v->addWidget(m_staffBox);

    m_save = filledButton(QStringLiteral("Lưu công việc"), Palette::ink);
    m_save->setObjectName(QStringLiteral("opsSaveTemplate"));
    m_save->setMinimumHeight(52);
    v->addWidget(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save(), QStringLiteral("Ops template")); });
    paintChoices();

    // The callback runs again when the roles or the shifts change, and so may refill the pickers
    // while the form is in use. It writes to the widgets made above, which therefore have to exist
    // first.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<OpsRoleModel>> &roles = ref.watch(opsStoreRolesProvider);
            if (const auto *list = roles.valueOrNull()) {
                m_roles = *list;
                m_rolePicker->clear();
                m_rolePicker->addItem(QStringLiteral("Vai trò: Tất cả vai trò"));
                // Where the picker should stand after the refill: at the edited template's role,
                // unless the user has chosen something since. With the roles Bar and Kitchen,
                // Kitchen is i = 1 and so item 2. A chosen "all roles" matches no id and gives 0.
                int selected = 0;
                for (qsizetype i = 0; i < m_roles.size(); ++i) {
                    m_rolePicker->addItem(m_roles.at(i).name);
                    if (m_edited && m_edited->storeRoleId == m_roles.at(i).id) selected = int(i) + 1;
                }
                if (m_roleChoice) {
                    selected = 0;
                    for (qsizetype i = 0; i < m_roles.size(); ++i)
                        if (*m_roleChoice == m_roles.at(i).id) selected = int(i) + 1;
                }
                m_rolePicker->setCurrentIndex(selected);
                m_rolePicker->show();
            } else {
                m_rolePicker->hide();
            }
            const AsyncValue<QList<ShiftConfig>> &shifts = ref.watch(opsShiftConfigsProvider);
            // With no shifts to read the list is empty and the picker is hidden. That is not a
            // choice, so record() still keeps the edited template's shift.
            m_shifts = shifts.valueOrNull() ? *shifts.valueOrNull() : QList<ShiftConfig>{};
            m_shiftPicker->clear();
            m_shiftPicker->addItem(QStringLiteral("Ca làm việc: Tất cả ca"));
            int selected = 0;
            for (qsizetype i = 0; i < m_shifts.size(); ++i) {
                const ShiftConfig &s = m_shifts.at(i);
                m_shiftPicker->addItem(s.name + QStringLiteral(" (") + s.timeLabel() + u')');
                // The user's choice goes before the edited template's shift. An id that is not in
                // the list leaves the picker at item 0, yet it is kept on saving unless the user
                // picks something.
                const std::optional<QString> wanted = m_shiftChoice ? *m_shiftChoice : (m_edited ? m_edited->shiftConfigId : std::nullopt);
                if (wanted == s.id) selected = int(i) + 1;
            }
            m_shiftPicker->setCurrentIndex(selected);
            m_shiftPicker->setVisible(!m_shifts.isEmpty());
        },
        container);
    detach(loadPeople(), QStringLiteral("Ops staff list"));
}

OpsTemplateForm::~OpsTemplateForm() = default;

// The weekday runs from 1 to 7; anything else gives nullptr, as QList::value answers a default
// outside its range.
QPushButton *OpsTemplateForm::dayChip(int weekday) const { return m_days.value(weekday - 1); }

QPushButton *OpsTemplateForm::priorityChoice(const QString &value) const {
    for (QPushButton *b : m_priorities)
        if (b->property("value").toString() == value) return b;
    return nullptr;
}

QPushButton *OpsTemplateForm::staffChip(const QString &name) const {
    for (QPushButton *b : m_staffChips)
        if (b->property("name").toString() == name) return b;
    return nullptr;
}

// Redraws the buttons from m_requiresPhoto, m_priority, m_activeDays and m_assigned. The click
// handlers change one of these and then call this, so the buttons keep no state of their own.
// Until loadPeople has finished there are no staff chips and the last loop does nothing.
void OpsTemplateForm::paintChoices() {
    const QColor indigo = Palette::opsIndigo;
    m_photo->setText(QStringLiteral("📷  Yêu cầu ảnh bằng chứng\n      Nhân viên phải chụp ảnh trước khi tick xong   ") +
                     (m_requiresPhoto ? QStringLiteral("⏻ BẬT") : QStringLiteral("⏻ TẮT")));
    m_photo->setStyleSheet(m_requiresPhoto ? QStringLiteral("QPushButton{text-align:left;background:" THEME_OPS_PHOTO_ON_FILL ";border:2px solid %1;border-radius:12px;"
                                                            "color:%1;padding:8px;font-weight:bold;}").arg(hex(indigo))
                                           : QStringLiteral("QPushButton{text-align:left;background:" THEME_OPS_QUIET_FILL ";border:1px solid " THEME_STONE_BORDER ";"
                                                            "border-radius:12px;color:" THEME_INK ";padding:8px;}"));
    for (QPushButton *b : m_priorities) {
        const QString value = b->property("value").toString();
        b->setStyleSheet(chipStyle(value == m_priority, priorityColor(value)));
    }
    for (int d = 1; d <= 7; ++d) {
        const bool on = m_activeDays.contains(d);
        m_days.at(d - 1)->setStyleSheet(on ? QStringLiteral("QPushButton{background:" THEME_INK ";color:white;border:none;border-radius:8px;"
                                                            "font-weight:bold;}")
                                           : QStringLiteral("QPushButton{background:" THEME_OPS_QUIET_FILL ";color:" THEME_TEXT_HINT ";border:none;border-radius:8px;}"));
    }
    for (QPushButton *b : m_staffChips) {
        const bool on = m_assigned.contains(b->property("id").toString());
        b->setText((on ? QStringLiteral("✓ ") : QString()) + b->property("name").toString());
        b->setStyleSheet(chipStyle(on, Palette::ink));
    }
}

// Adds the staff chips once the list arrives, while the rest of the form can already be used.
// Session and client are read before the await; afterwards the routine needs only the form itself.
QCoro::Task<> OpsTemplateForm::loadPeople() {
    const AwaitGuard guard(this);
    const std::optional<SessionData> session = m_container.read(sessionProvider);
    const QString store = session && session->storeId ? *session->storeId : QString();
    SupabaseClient *client = appServices(m_container).client();
    const QList<StaffMember> staff = co_await staffOf(client, store);
    // The form may have been closed during the request. With no staff the box stays hidden, and
    // ids already in m_assigned are still saved.
    if (!guard || staff.isEmpty()) co_return;
    m_staffLayout->addWidget(label(QStringLiteral("👤 Assign nhân viên cụ thể  <small>(để trống = theo vai trò)</small>"), Palette::ink, TextSize::label, true));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips);
    for (const StaffMember &m : staff) {
        auto *b = new QPushButton(m.name);
        b->setProperty("id", m.id);
        b->setProperty("name", m.name);
        flow->addWidget(b);
        m_staffChips << b;
        const QString id = m.id;
        // Works on ids, not names, so two people of the same name are toggled separately. An
        // assigned id that has no chip stays in m_assigned.
        connect(b, &QPushButton::clicked, this, [this, id] {
            if (m_assigned.contains(id)) m_assigned.removeAll(id);
            else m_assigned << id;
            paintChoices();
        });
    }
    m_staffLayout->addWidget(chips);
    m_staffBox->show();
    paintChoices();
    // The chips make the form taller after the sheet was laid out, so the sheet has to be laid out
    // again.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->relayout();
}

// Builds the template from the widgets and members without changing them, so it gives the same
// record again after a failed save. The store id set here is not the one written: upsertTemplate
// uses the device's store.
OpsTaskTemplateModel OpsTemplateForm::record() const {
    OpsTaskTemplateModel t;
    t.id = m_edited ? m_edited->id : m_newId;
    t.storeId = m_edited ? m_edited->storeId : QString();
    // Three cases. Never touched: an edit keeps its role, even if the roles did not load, and a
    // new template has none. "All roles" chosen: both fields stay empty, which takes the role off
    // an edited template. A role chosen: its id is stored and its name looked up in m_roles.
    if (m_roleChoice) {
        if (*m_roleChoice) {
            t.storeRoleId = *m_roleChoice;
            for (const OpsRoleModel &r : m_roles)
                if (r.id == **m_roleChoice) t.roleName = r.name;
        }
    } else if (m_edited) {
        t.storeRoleId = m_edited->storeRoleId;
        t.roleName = m_edited->roleName;
    }
    t.title = m_title->text().trimmed();
    t.description = trimmedOrNone(m_description->toPlainText());
    t.targetTime = trimmedOrNone(m_target->text());
    // An edit keeps its place; a new task gets 0 and so comes before those of its role with a
    // higher number.
    t.sortOrder = m_edited ? m_edited->sortOrder : 0;
    if (m_shiftChoice) t.shiftConfigId = *m_shiftChoice;
    else if (m_edited) t.shiftConfigId = m_edited->shiftConfigId;
    t.assignedStaffIds = m_assigned;
    t.priority = m_priority;
    // No day chosen means every day and is passed on as absent, not as an empty list.
    if (!m_activeDays.isEmpty()) t.activeDays = m_activeDays;
    t.requiresPhoto = m_requiresPhoto;
    return t;
}

// Hands the record to the callback given at construction and closes the sheet on success. After a
// failure the sheet stays open with the input as typed and the button enabled again. A blank title
// ends the call at once, and m_saving refuses a second tap while the first is being stored.
QCoro::Task<> OpsTemplateForm::save() {
    if (m_saving || m_title->text().trimmed().isEmpty()) co_return;
    const AwaitGuard guard(this);
    m_saving = true;
    m_save->setEnabled(false);
    ButtonSpinner::setBusy(m_save, true);
    const OpsTaskTemplateModel t = record();
    // A copy in the coroutine's own frame: if the sheet is closed during the await, the form and
    // its members are destroyed, while the callback must live until it returns.
    const Save onSave = m_onSave;
    std::exception_ptr failure;
    try {
        co_await onSave(t);
    } catch (...) {
        failure = std::current_exception();
    }
    // The lines below touch members, so the routine ends here if the form has gone. Closing the
    // form does not take back a record already sent.
    if (!guard) co_return;
    m_saving = false;
    m_save->setEnabled(true);
    ButtonSpinner::setBusy(m_save, false);
    if (!failure) {
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(true);
    }
}

// The configuration screen --------------------------------------------------------------------

OpsConfigScreen::OpsConfigScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("opsConfigScreen"));
    setStyleSheet(QStringLiteral("#opsConfigScreen{background:" THEME_SURFACE ";}"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(8, 4, 8, 0);
    const QStringList names{QStringLiteral("Danh Sách"), QStringLiteral("Bộ Mẫu"), QStringLiteral("Phân Quyền")};
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QPushButton(names.at(i));
        b->setObjectName(QStringLiteral("opsConfigTab"));
        b->setMinimumHeight(40);
        tabs->addWidget(b, 1);
        m_tabs << b;
        connect(b, &QPushButton::clicked, this, [this, i] { setTab(i); });
    }
    v->addLayout(tabs);
    m_stack = new SwipePages;
    v->addWidget(m_stack, 1);
    // A swipe changes the page without a tap on a tab, so it goes through setTab as well;
    // otherwise the tab colours and the add button would stay with the old page.
    connect(m_stack, &SwipePages::currentChanged, this, [this](int index) { setTab(index); });

    // Makes a scrolling page and hands back its area and, through the pointer, the layout to fill.
    // The bottom margin of 90 lets the last card scroll clear of the floating add button, which
    // takes 48 plus a gap of 16, so 64 in all.
    const auto scrolled = [this](QVBoxLayout **layout) {
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget;
        inner->setStyleSheet(QStringLiteral("background:" THEME_SURFACE ";"));
        *layout = new QVBoxLayout(inner);
        (*layout)->setContentsMargins(16, 12, 16, 90);
        (*layout)->setSpacing(8);
        area->setWidget(inner);
        m_stack->addPage(area);
        return area;
    };
    // The pages are added in the order of the tab names above, because setTab uses one index for
    // both. The preset page is filled once here; the other two are refilled by build().
    scrolled(&m_listLayout);
    QVBoxLayout *presets = nullptr;
    scrolled(&presets);
    m_permission = scrolled(&m_permissionLayout);

    presets->addWidget(label(QStringLiteral("Chọn nhóm để nạp"), Palette::textHint, TextSize::small));
    presets->addWidget(label(QStringLiteral("Checklist chuẩn theo từng vai trò"), Palette::ink, TextSize::title, true));
    for (const OpsPresetPack &p : opsPresetPacks()) {
        QFrame *c = card();
        auto *row = new QHBoxLayout(c);
        row->setContentsMargins(12, 10, 12, 10);
        const QColor color = QColor::fromRgba(p.color);
        QLabel *tile = pill(QStringLiteral("■"), color);
        tile->setFixedSize(40, 40);
        tile->setAlignment(Qt::AlignCenter);
        row->addWidget(tile);
        auto *col = new QVBoxLayout;
        col->addWidget(label(p.name, Palette::ink, TextSize::body, true));
        col->addWidget(label(p.summary, Palette::textHint, TextSize::small));
        row->addLayout(col, 1);
        QPushButton *seedButton = filledButton(QStringLiteral("Nạp"), color);
        seedButton->setObjectName(QStringLiteral("opsSeed"));
        seedButton->setProperty("pack", p.name);
        seedButton->setFixedSize(60, 36);
        row->addWidget(seedButton);
        const QString name = p.name;
        // seed() sets the busy mark and clears it when it ends. The button is not disabled
        // meanwhile, so this test is what refuses a second tap while a pack is being written.
        connect(seedButton, &QPushButton::clicked, this, [this, name, seedButton] {
            if (seedButton->property("busy").toBool()) return;
            detach(seed(name, seedButton), QStringLiteral("Ops seed"));
        });
        presets->addWidget(c);
    }
    presets->addStretch();

    // A child of the screen itself and in no layout, so it floats above the pages at the spot
    // placeAddButton works out.
    m_add = filledButton(QStringLiteral("Thêm"), Palette::ink, this);
    m_add->setObjectName(QStringLiteral("opsAddTemplate"));
    m_add->setIcon(MaterialIconView::icon(QStringLiteral("add"), Qt::white, 20));
    m_add->setIconSize(QSize(20, 20));
    m_add->setFixedSize(110, 48);
    m_add->raise();
    connect(m_add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    // setTab shows or hides m_add, so this first call has to wait until the button exists.
    setTab(0);

    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, container);

    // Old proof photos go in the background, once per opening.
    QTimer::singleShot(0, this, [this] {
        // This runs from the event loop, after the constructor has returned, and with this as the
        // context it is dropped if the screen is destroyed first. The repository finds the store
        // on its own, whereas the Drive clean-up takes it as an argument and is skipped without
        // one.
        const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
        detach(repository->cleanupOldProofPhotos(), QStringLiteral("Ops photo clean-up"));
        const std::optional<SessionData> session = m_container.read(sessionProvider);
        const QString store = session && session->storeId ? *session->storeId : QString();
        if (!store.isEmpty()) detach(DriveService::cleanupOldDrivePhotos(appServices(m_container).client(), store), QStringLiteral("Ops Drive clean-up"));
    });
}

OpsConfigScreen::~OpsConfigScreen() = default;

QPushButton *OpsConfigScreen::tabButton(int index) const { return m_tabs.value(index); }
int OpsConfigScreen::currentTab() const { return m_stack->currentIndex(); }

// renderList makes a new button when it draws the tasks, so one that has been hidden is passed
// over. isHidden is false for a button whose page is merely out of view, so the button is found
// from another tab too.
QPushButton *OpsConfigScreen::deleteAllButton() const {
    const auto all = findChildren<QPushButton *>(QStringLiteral("opsDeleteAll"));
    for (QPushButton *b : all)
        if (!b->isHidden()) return b;
    return nullptr;
}

QPushButton *OpsConfigScreen::seedButton(const QString &pack) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsSeed")))
        if (b->property("pack").toString() == pack) return b;
    return nullptr;
}

// Goes by the title stored on the button, so of several templates with the same title the first
// one found is answered.
QPushButton *OpsConfigScreen::editButton(const QString &title) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsEdit")))
        if (b->property("title").toString() == title && !b->isHidden()) return b;
    return nullptr;
}

QPushButton *OpsConfigScreen::deleteButton(const QString &title) const {
    for (QPushButton *b : findChildren<QPushButton *>(QStringLiteral("opsDelete")))
        if (b->property("title").toString() == title && !b->isHidden()) return b;
    return nullptr;
}

// Keeps three things in step: the page shown, the look of the tabs and the add button, which
// belongs to the list page alone. Tab taps and swipes both end here.
void OpsConfigScreen::setTab(int index) {
    m_stack->setCurrentIndex(index);
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setStyleSheet(i == index ? QStringLiteral("QPushButton{color:" THEME_INK ";font-weight:bold;border:none;"
                                                                 "border-bottom:3px solid " THEME_INK ";background:transparent;}")
                                               : QStringLiteral("QPushButton{color:" THEME_TEXT_HINT ";border:none;background:transparent;}"));
    m_add->setVisible(index == 0);
    if (index == 0) placeAddButton();
}

// Puts the button 16 from the right and bottom edges: on a screen of 400 by 700, its 110 by 48 go
// to x = 274, y = 636. No layout does this, so resizeEvent has to call it. Raising keeps it above
// the pages.
void OpsConfigScreen::placeAddButton() {
    m_add->move(width() - m_add->width() - 16, height() - m_add->height() - 16);
    m_add->raise();
}

void OpsConfigScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeAddButton();
}

// The template state is kept in a member because the render methods run without a ref. When the
// roles have no value the last known ones stay, so the headings keep their colours. Both pages are
// redrawn whichever provider changed.
void OpsConfigScreen::build(Ref &ref) {
    m_templates = ref.watch(opsTemplatesProvider);
    const AsyncValue<QList<OpsRoleModel>> &roles = ref.watch(opsStoreRolesProvider);
    if (const auto *r = roles.valueOrNull()) m_roles = *r;
    renderList();
    renderPermission();
    placeAddButton();
}

// Clears the page and rebuilds it for one of three states: no list (the error or a spinner), an
// empty list with an add button of its own, or the tasks grouped by role. The list pointer leads
// into m_templates, which must not be replaced while this runs.
void OpsConfigScreen::renderList() {
    clearLayout(m_listLayout);
    const QList<OpsTaskTemplateModel> *list = m_templates.valueOrNull();
    if (!list) {
        m_listLayout->addWidget(m_templates.hasError() ? label(QStringLiteral("Lỗi: ") + m_templates.errorText(), Palette::alert, TextSize::body) : spinner(),
                                0, Qt::AlignCenter);
        m_listLayout->addStretch();
        return;
    }
    if (list->isEmpty()) {
        m_listLayout->addStretch();
        m_listLayout->addWidget(icon(QStringLiteral("playlist_add"), Palette::textHint, 40), 0, Qt::AlignHCenter);
        m_listLayout->addWidget(label(QStringLiteral("Chưa có công việc"), Palette::ink, TextSize::subtitle, true), 0, Qt::AlignHCenter);
        QLabel *hint = label(QStringLiteral("Thêm thủ công hoặc chọn tab \"Bộ Mẫu\" để nạp nhanh."), Palette::textHint, TextSize::label);
        hint->setAlignment(Qt::AlignCenter);
        m_listLayout->addWidget(hint);
        QPushButton *add = filledButton(QStringLiteral("Thêm công việc"), Palette::ink);
        add->setObjectName(QStringLiteral("opsEmptyAdd"));
        add->setIcon(MaterialIconView::icon(QStringLiteral("add"), Palette::white, 20));
        add->setIconSize(QSize(20, 20));
        add->setMinimumHeight(52);
        connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
        m_listLayout->addWidget(add);
        m_listLayout->addStretch();
        return;
    }
    auto *head = new QHBoxLayout;
    head->addWidget(label(QString::number(list->size()) + QStringLiteral(" mẫu công việc"), Palette::textHint, TextSize::label), 1);
    QPushButton *all = textButton(QStringLiteral("Xoá tất cả"), Palette::alert);
    all->setIcon(MaterialIconView::icon(QStringLiteral("delete_sweep"), Palette::alert, 18));
    all->setObjectName(QStringLiteral("opsDeleteAll"));
    connect(all, &QPushButton::clicked, this, [this] { detach(removeAll(), QStringLiteral("Ops delete all")); });
    head->addWidget(all);
    m_listLayout->addLayout(head);
    // Groups by the heading shown, in the order opsCodeUnitLess gives. Tasks without a role share
    // the key "Tất cả", which is sorted in among the role names and not put last. Within a group
    // the tasks keep the order of the incoming list.
    std::map<QString, QList<OpsTaskTemplateModel>, bool (*)(const QString &, const QString &)> groups(opsCodeUnitLess);
    for (const OpsTaskTemplateModel &t : *list) groups[t.roleName.value_or(QStringLiteral("Tất cả"))] << t;
    for (const auto &[name, items] : groups) {
        // The group knows its role by name alone, so the colour is looked up by name and the first
        // match counts. Without a match hexOrNavy gives ink.
        std::optional<QString> color;
        for (const OpsRoleModel &r : m_roles)
            if (r.name == name) {
                color = r.color;
                break;
            }
        // The heading is rich text, hence the escaping: without it an angle bracket in a role name
        // would be read as the start of a tag.
        QLabel *header = label(QStringLiteral("<span style='color:%1'>●</span> <b>%2</b> &nbsp;<span style='color:" THEME_INK ";"
                                              "background:" THEME_INDIGO_TINT "'>&nbsp;%3 việc&nbsp;</span>")
                                   .arg(hexOrNavy(color), name.toHtmlEscaped())
                                   .arg(items.size()),
                               Palette::ink, TextSize::body);
        header->setTextFormat(Qt::RichText);
        m_listLayout->addWidget(header);
        for (const OpsTaskTemplateModel &t : items) {
            QFrame *c = card();
            auto *row = new QHBoxLayout(c);
            row->setContentsMargins(12, 8, 8, 8);
            row->addWidget(icon(QStringLiteral("check_box"), Palette::ink, 20));
            auto *col = new QVBoxLayout;
            col->addWidget(label(t.title, Palette::ink, TextSize::body, true));
            auto *tags = new QHBoxLayout;
            // Just the exact text "Cuối ca", one of the two forms the input's placeholder
            // suggests, gets violet; a clock time or other wording gets ink.
            if (t.targetTime)
                tags->addWidget(tag(QStringLiteral("schedule"), *t.targetTime,
                                    *t.targetTime == QStringLiteral("Cuối ca") ? Palette::violet : Palette::ink));
            if (t.shiftConfigId) tags->addWidget(tag(QStringLiteral("wb_sunny"), QStringLiteral("Gắn ca"), Palette::caution));
            if (!t.assignedStaffIds.isEmpty())
                tags->addWidget(tag(QStringLiteral("person"), QString::number(t.assignedStaffIds.size()) + QStringLiteral(" NV"), Palette::payrollHoursGreen));
            tags->addStretch();
            col->addLayout(tags);
            row->addLayout(col, 1);
            QPushButton *edit = textButton(QString(), Palette::ink);
            edit->setIcon(MaterialIconView::icon(QStringLiteral("edit"), Palette::ink, 20));
            edit->setToolTip(QStringLiteral("Sửa"));
            edit->setObjectName(QStringLiteral("opsEdit"));
            edit->setProperty("title", t.title);
            QPushButton *del = textButton(QString(), Palette::alert);
            del->setIcon(MaterialIconView::icon(QStringLiteral("delete"), Palette::alert, 20));
            del->setToolTip(QStringLiteral("Xoá"));
            del->setObjectName(QStringLiteral("opsDelete"));
            del->setProperty("title", t.title);
            row->addWidget(edit);
            row->addWidget(del);
            // The handlers hold their own copy of the template, since the next render replaces the
            // list and these rows with it.
            connect(edit, &QPushButton::clicked, this, [this, t] { openForm(t); });
            connect(del, &QPushButton::clicked, this, [this, t] { detach(remove(t), QStringLiteral("Ops delete")); });
            m_listLayout->addWidget(c);
        }
    }
    m_listLayout->addStretch();
}

// Draws the templates by role, with three totals on top. A task with assigned staff is listed
// twice: under its role and again in the last section. It relies on build() having stored the
// templates and roles first.
void OpsConfigScreen::renderPermission() {
    clearLayout(m_permissionLayout);
    const QList<OpsTaskTemplateModel> *list = m_templates.valueOrNull();
    if (!list) {
        if (m_templates.hasError())
            m_permissionLayout->addWidget(label(QStringLiteral("Lỗi: ") + m_templates.errorText(), Palette::alert, TextSize::body), 0, Qt::AlignCenter);
        else
            m_permissionLayout->addWidget(spinner(), 0, Qt::AlignCenter);
        return;
    }
    if (list->isEmpty()) {
        QLabel *msg = label(QStringLiteral("Chưa có mẫu công việc.\nHãy thêm trong tab \"Danh Sách\"."), Palette::textHint, TextSize::body);
        msg->setAlignment(Qt::AlignCenter);
        m_permissionLayout->addStretch();
        m_permissionLayout->addWidget(msg);
        m_permissionLayout->addStretch();
        return;
    }
    // Keyed by role id. A role whose colour cannot be read gets no entry, and the lookup further
    // down then falls back to ink.
    QHash<QString, QColor> colors;
    for (const OpsRoleModel &r : m_roles)
        if (const auto c = opsRoleColor(r.color)) colors.insert(r.id, QColor::fromRgba(*c));
    // A hash has no dependable order, so this list takes each name once, when its group is first
    // made, and is sorted after the loop.
    QList<QString> order;
    QHash<QString, QList<OpsTaskTemplateModel>> groups;
    QList<OpsTaskTemplateModel> assigned;
    QSet<QString> names;
    bool unnamed = false;
    for (const OpsTaskTemplateModel &t : *list) {
        const QString name = t.roleName.value_or(QStringLiteral("Tất cả vai trò"));
        if (!groups.contains(name)) order << name;
        groups[name] << t;
        if (!t.assignedStaffIds.isEmpty()) assigned << t;
        if (t.roleName) names.insert(*t.roleName);
        else unnamed = true;
    }
    std::sort(order.begin(), order.end(), opsCodeUnitLess);
    auto *stats = new QFrame;
    stats->setStyleSheet(QStringLiteral("background:" THEME_INDIGO_TINT ";border-radius:12px;"));
    auto *sh = new QHBoxLayout(stats);
    const auto stat = [&](int value, const QString &text) {
        QLabel *l = label(QStringLiteral("<div align='center'><b style='" THEME_FONT(HEADLINE_SMALL) "'>%1</b><br>%2</div>").arg(value).arg(text), Palette::ink, TextSize::small);
        l->setTextFormat(Qt::RichText);
        l->setObjectName(QStringLiteral("opsStat"));
        sh->addWidget(l, 1);
    };
    stat(int(list->size()), QStringLiteral("Mẫu việc"));
    // Tasks without a role count as one role more: two for Bar, one for Kitchen and one without a
    // role give 2 names plus 1, so 3.
    stat(int(names.size()) + (unnamed ? 1 : 0), QStringLiteral("Vai trò"));
    stat(int(assigned.size()), QStringLiteral("Assign cá nhân"));
    m_permissionLayout->addWidget(stats);
    const auto taskCard = [this](const OpsTaskTemplateModel &t) {
        // A tap anywhere on the card opens the template, as its title does.
        auto *c = new TapFrame;
        c->onTap = [this, t] { openForm(t); };
        c->setObjectName(QStringLiteral("opsPermTask"));
        c->setStyleSheet(QStringLiteral("#opsPermTask{background:white;border:1px solid " THEME_OPS_CARD_BORDER ";border-left:4px solid %1;border-radius:10px;}")
                             .arg(hex(priorityColor(t.priority))));
        auto *col = new QVBoxLayout(c);
        auto *title = new QPushButton(t.title);
        title->setObjectName(QStringLiteral("opsPermOpen"));
        title->setProperty("title", t.title);
        title->setFlat(true);
        title->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-weight:bold;color:" THEME_INK ";border:none;background:transparent;}"));
        // The button takes the mouse press itself, so a tap on the title does not reach the card's
        // onTap and needs its own handler.
        connect(title, &QPushButton::clicked, this, [this, t] { openForm(t); });
        col->addWidget(title);
        // The badges wrap onto further lines on a narrow window.
        auto *badgeBox = new QWidget;
        badgeBox->setObjectName(QStringLiteral("opsPermBadges"));
        badgeBox->setStyleSheet(QStringLiteral("#opsPermBadges{background:white;}"));  // the card's white, not the page's fill
        auto *badges = new FlowLayout(badgeBox, 6);
        badges->setContentsMargins(0, 0, 0, 0);
        if (t.targetTime) badges->addWidget(tag(QStringLiteral("schedule"), *t.targetTime, Palette::opsIndigo));
        if (t.shiftConfigId) badges->addWidget(tag(QStringLiteral("wb_sunny"), QStringLiteral("Gắn ca"), Palette::caution));
        if (t.requiresPhoto) badges->addWidget(tag(QStringLiteral("photo_camera"), QStringLiteral("Ảnh bắt buộc"), Palette::infoBlue));
        if (!t.assignedStaffIds.isEmpty())
            badges->addWidget(tag(QStringLiteral("person"), QString::number(t.assignedStaffIds.size()) + QStringLiteral(" NV"), Palette::payrollHoursGreen));
        if (t.activeDays && !t.activeDays->isEmpty())
            badges->addWidget(tag(QStringLiteral("calendar_today"), QString::number(t.activeDays->size()) + QStringLiteral(" ngày/tuần"), Palette::ink));
        // Normal is the ordinary case and gets no badge; another priority shows its label in its
        // colour.
        if (t.priority != QLatin1String("normal")) badges->addWidget(tag(QStringLiteral("flag"), priorityLabel(t.priority), priorityColor(t.priority)));
        col->addWidget(badgeBox);
        return c;
    };
    // A role's heading: a dot in its colour, the title, and a pill in the colour with the count.
    const auto header = [this](const QString &title, int count, const QColor &color) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("opsPermRoleHeader"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        QLabel *dot = label(QStringLiteral("●"), color, TextSize::body);
        h->addWidget(dot);
        QLabel *name = label(title, Palette::ink, TextSize::body, true);
        name->setObjectName(QStringLiteral("opsPermRoleTitle"));
        h->addWidget(name);
        QLabel *pill = label(QString::number(count) + QStringLiteral(" việc"), color, TextSize::small, true);
        pill->setObjectName(QStringLiteral("opsPermRoleCount"));
        pill->setWordWrap(false);
        pill->setStyleSheet(pill->styleSheet() + QStringLiteral("background:%1;border-radius:9px;padding:1px 8px;").arg(cssRgbaShare(color, 0.12)));
        h->addWidget(pill);
        h->addStretch(1);
        m_permissionLayout->addWidget(row);
    };
    for (const QString &name : order) {
        const QList<OpsTaskTemplateModel> &items = groups[name];
        // A name enters the order list along with its first task, so the group has at least one
        // item. The heading's colour comes from that task's role id: the hint colour for no role,
        // ink for a role with no known colour.
        const OpsTaskTemplateModel &first = items.first();
        const QColor color = !first.storeRoleId ? Palette::textHint : colors.value(*first.storeRoleId, Palette::ink);
        header(name, int(items.size()), color);
        for (const OpsTaskTemplateModel &t : items) m_permissionLayout->addWidget(taskCard(t));
        m_permissionLayout->addSpacing(8);
    }
    if (!assigned.isEmpty()) {
        header(QStringLiteral("Assign cá nhân"), int(assigned.size()), Palette::payrollHoursGreen);
        for (const OpsTaskTemplateModel &t : assigned) m_permissionLayout->addWidget(taskCard(t));
    }
    m_permissionLayout->addStretch();
}

// Opens the sheet for a new task (none given) or for an edit. The save callback holds the
// repository and the container, not the screen, so a save under way does not depend on the screen;
// the container must outlive it.
void OpsConfigScreen::openForm(std::optional<OpsTaskTemplateModel> t) {
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    auto *form = new OpsTemplateForm(m_container, std::move(t), [repository, container](OpsTaskTemplateModel record) {
        // What the coroutine needs is passed as parameters, so it stays in the coroutine's frame
        // across the await. The provider is invalidated after the upsert, so that the reload finds
        // the new row. If the upsert throws, the list is left alone and the error reaches the
        // form's save().
        return [](std::shared_ptr<OpsRepository> repo, ProviderContainer *c, OpsTaskTemplateModel r) -> QCoro::Task<> {
            co_await repo->upsertTemplate(r);
            c->invalidate(opsTemplatesProvider);
        }(repository, container, std::move(record));
    });
    BottomSheetHost::open(this, form);
}

// Asks first, then deactivates the template. It is taken by value because the row that started
// this may be redrawn while the dialog is open.
QCoro::Task<> OpsConfigScreen::remove(OpsTaskTemplateModel t) {
    const AwaitGuard guard(this);
    const QString title = QStringLiteral("Xoá công việc?");
    const QString body = QStringLiteral("Xoá \"") + t.title + QStringLiteral("\"?\nNhật ký cũ sẽ không bị ảnh hưởng.");
    const QString yesText = QStringLiteral("Xoá");
    const bool yes = co_await confirm(this, title, Palette::ink, body, yesText);
    if (!guard || !yes) co_return;
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    // Taken before the await, so that the list is invalidated even if the screen closes while the
    // request runs; just the signal needs the screen. An exception from the repository skips both.
    ProviderContainer *container = &m_container;
    co_await repository->deleteTemplate(t.id);
    container->invalidate(opsTemplatesProvider);
    if (guard) emit deleteFinished();
}

// Follows the steps of remove() for the whole store. The closing message is shown on the screen,
// so the guard is tested before it as well as before the signal.
QCoro::Task<> OpsConfigScreen::removeAll() {
    const AwaitGuard guard(this);
    const QString title = QStringLiteral("Xoá toàn bộ?");
    const QString body = QStringLiteral("Toàn bộ mẫu công việc sẽ bị xoá.\nHành động này không thể hoàn tác.");
    const QString yesText = QStringLiteral("Xoá tất cả");
    const bool yes = co_await confirm(this, title, Palette::alert, body, yesText);
    if (!guard || !yes) co_return;
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    co_await repository->deleteAllTemplates();
    container->invalidate(opsTemplatesProvider);
    if (!guard) co_return;
    SnackBar::show(this, QStringLiteral("Đã xoá toàn bộ mẫu công việc"), SnackBar::Kind::Error);
    emit deleteFinished();
}

// Writes the preset pack and reports with a message, after a failure as well as after a success;
// seedFinished is emitted in both cases as long as the screen exists. One guard watches the screen
// and one the button, since each is touched after the await.
QCoro::Task<> OpsConfigScreen::seed(QString pack, QPushButton *button) {
    const AwaitGuard alive(this);
    QPointer<QPushButton> guard(button);
    button->setProperty("busy", true);
    ButtonSpinner::setBusy(button, true, Palette::white, 16);
    const std::shared_ptr<OpsRepository> repository = m_container.read(opsRepositoryProvider);
    ProviderContainer *container = &m_container;
    QString message;
    bool ok = true;
    try {
        const int n = co_await repository->seedVeltByRole(pack);
        container->invalidate(opsTemplatesProvider);
        message = QStringLiteral("Nạp ") + QString::number(n) + QStringLiteral(" việc cho \"") + pack + QStringLiteral("\" thành công");
    } catch (...) {
        ok = false;
        message = QStringLiteral("Lỗi: ") + errorText(std::current_exception());
    }
    // The button gets its normal look back whatever the outcome; with the busy mark left on, the
    // click handler would refuse further taps.
    if (guard) {
        guard->setProperty("busy", false);
        ButtonSpinner::setBusy(guard, false);
    }
    if (!alive) co_return;
    SnackBar::Appearance look;
    look.background = ok ? Palette::ink : Palette::alert;
    SnackBar::show(this, message, look, SnackBar::kDefaultDuration);
    emit seedFinished();
}
