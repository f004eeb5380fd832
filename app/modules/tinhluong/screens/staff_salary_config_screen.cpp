/*
 * Shows the salary settings page and its two editors, one for a single person and one for a whole
 * role. The page watches the member's rights and, once the right to manage is there, the roster;
 * each change rebuilds the page as a gate, a spinner, an error, or the tab by role or by person. A
 * card in a tab opens the matching editor, which reads its inputs through salary_form, checks them
 * and the right again, and hands the configurations to saveAndClose. After a successful save the
 * callback given by the page invalidates the configurations and the roster, which brings the new
 * data back to the page. Work that waits for the server holds widgets through QPointer, because an
 * editor can be closed or deleted meanwhile.
 */
#include "modules/tinhluong/screens/staff_salary_config_screen.h"

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/services/postgrest_query.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/app_theme.h"
#include "core/utils/app_error.h"
#include "core/utils/async_tools.h"
#include "core/utils/await_guard.h"
#include "modules/tinhluong/repository/tinhluong_repository.h"
#include "modules/tinhluong/screens/payroll_widgets.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/clock_spinner.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using payroll_ui::label;

namespace {

// The one right this page asks for: build, render and both saves test this same text.
const QString kManage = QStringLiteral("tinhluong.manage_config");
using payroll_ui::kPrimary;
// The read-only rule gives the locked name and the role their own look, so the same sheet serves
// inputs that can and cannot be typed in.
const QString kInput = QStringLiteral("QLineEdit { background: " THEME_FILL_WARM "; border: 1px solid " THEME_BORDER "; border-radius: 10px; min-height: 40px;"
                                      " padding: 0 10px; " THEME_FONT(BODY) " color: " THEME_ON_SURFACE "; }"
                                      " QLineEdit:read-only { background: " THEME_READ_ONLY_FILL "; color: " THEME_PAYROLL_SETTINGS_TEXT "; }");

using payroll_ui::storeOf;

// "read once": while the set loads or after a failure the right counts as missing.
bool mayManage(ProviderContainer &container) {
    const QSet<QString> *set = container.read(userActionPermsProvider).valueOrNull();
    return set && set->contains(kManage);
}

// The object name is the key by which typedTexts finds the input again, so it must match the names
// listed there. The validator limits characters but not the form of a number: "1.2.3" can be typed
// in a decimal field, then reads as 0 and fails the check. It belongs to the input and is deleted
// with it.
QLineEdit *field(const QString &name, const QString &text, bool decimal) {
    auto *e = new QLineEdit(text);
    e->setObjectName(name);
    e->setStyleSheet(kInput);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(decimal ? QStringLiteral("[0-9.]*") : QStringLiteral("[0-9]*")), e));
    e->setInputMethodHints(decimal ? Qt::ImhFormattedNumbersOnly : Qt::ImhDigitsOnly);
    return e;
}

// The input becomes a child of the returned widget. Hiding that widget therefore hides caption and
// input together, which setMode and showOptions rely on.
QWidget *row(const QString &caption, QWidget *input, const QString &hint = {}) {
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    col->addWidget(label(caption, TextSize::label, QStringLiteral(THEME_ON_SURFACE), true));
    // The hint is taken up by line edits alone; the staff picker sets its own placeholder.
    if (auto *e = qobject_cast<QLineEdit *>(input); e && !hint.isEmpty()) e->setPlaceholderText(hint);
    col->addWidget(input);
    return w;
}

// The form's inputs as typed, found by their names inside `form`.
salary_form::Texts typedTexts(const QWidget *form, const QString &mode) {
    // The result of findChild is used without a null test, so a form must hold a line edit for
    // each of the ten names below. Hidden inputs are found as well, since the search goes by
    // parentage and not by visibility.
    const auto text = [form](const char *name) { return form->findChild<QLineEdit *>(QLatin1String(name))->text(); };
    salary_form::Texts t;
    t.mode = mode;
    t.base = text("base");
    t.hourly = text("hourly");
    t.daily = text("daily");
    t.days = text("days");
    t.late = text("late");
    t.otThreshold = text("otThreshold");
    t.otMultiplier = text("otMultiplier");
    t.fixedBonus = text("fixedBonus");
    t.attendanceBonus = text("attendanceBonus");
    t.allowance = text("allowance");
    return t;
}

QLabel *section(const QString &title) {
    QLabel *l = label(title, TextSize::bodyLarge, kPrimary, true);
    l->setContentsMargins(0, 8, 0, 0);
    return l;
}

// The form's values once its checks and the member's right pass; otherwise the first failure is
// shown and nothing is saved.
std::optional<salary_form::Values> checkedValues(QWidget *editor, ProviderContainer &container, const salary_form::Texts &texts) {
    // read is called without a second argument, so an empty late deduction becomes −1 and the
    // check refuses it. A typed 0 passes.
    const salary_form::Values values = salary_form::read(texts);
    const QString problem = salary_form::check(values);
    if (!problem.isEmpty()) {
        SnackBar::show(editor, problem);
        return std::nullopt;
    }
    // The right is read again at the moment of saving, because it may have changed since the
    // editor was opened.
    if (!mayManage(container)) {
        SnackBar::show(editor, QStringLiteral("❌ Bạn không có quyền quản lý cấu hình lương."), SnackBar::Kind::Error);
        return std::nullopt;
    }
    return values;
}

// Both editors save alike: on success the saved action runs, the editor closes and `done` shows;
// on failure the editor stays open with its inputs.
QCoro::Task<> saveAndClose(QPointer<QWidget> editor, QPointer<PrimaryButton> button, QPointer<QWidget> anchor, SupabaseClient *db,
                           QString storeId, QList<StaffSalaryConfig> configs, bool many, std::function<void()> saved, QString done,
                           QString failure) {
    // The parameters are taken by value so that they live in the coroutine for as long as the save
    // takes. The widgets come as QPointer and turn null if they are deleted in that time.
    bool ok = true;
    try {
        // Built inside the try block, so an exception from here is handled like a failed write.
        const StaffSalaryConfigRepo repository(db, storeId);
        if (many) {
            co_await repository.upsertMany(configs);
        } else {
            // A single save needs exactly one entry in `configs`; the list must not be empty, as
            // first() has no fallback.
            const StaffSalaryConfig only = configs.first();
            co_await repository.upsert(only);
        }
    } catch (...) {
        // The technical error goes to the log. The user sees the fixed `failure` text further
        // down, and `ok` carries the outcome there so that the steps after the wait are shared by
        // both results.
        qDebug().noquote() << QStringLiteral("[SalaryConfig] save error: ") + errorText(std::current_exception());
        ok = false;
    }
    // The editor may have been closed or deleted during the wait. Its button and messages must not
    // be touched then, so the coroutine ends here.
    if (!editor || !payroll_ui::editorShown(editor)) co_return;
    // Comes before the failure branch: save() does nothing while the button is loading, so a
    // button left in that state would block another attempt.
    if (button) button->setLoading(false);
    if (!ok) {
        SnackBar::show(editor, failure, SnackBar::Kind::Error);
        co_return;
    }
    // The saved action refreshes the page's data before the editor goes. The closing message is
    // shown on `anchor`, since the editor has just been asked to close and could not keep it on
    // screen.
    if (saved) saved();
    payroll_ui::closeEditor(editor);
    if (anchor) SnackBar::show(anchor, done);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

SalaryFormView::SalaryFormView(const salary_form::Texts &start, QWidget *parent) : QWidget(parent), m_mode(start.mode) {
    // Fills the column from top to bottom: the mode cards, the rates, the bonuses, then the
    // deduction and overtime. Nothing is checked here; the inputs just hold text until texts()
    // collects it.
    setObjectName(QStringLiteral("salaryForm"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(section(QStringLiteral("Chế độ lương")));
    for (const salary_form::Mode &m : salary_form::modes()) {
        auto *card = new QPushButton;
        card->setObjectName(QStringLiteral("mode_") + m.code);
        // setMode compares this property with the chosen code to find the card to mark, so the
        // code need not be taken apart from the object name.
        card->setProperty("code", m.code);
        card->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(12, 6, 12, 6);
        QLabel *mark = label(QString(), TextSize::subtitle, kPrimary);
        mark->setObjectName(QStringLiteral("modeMark"));
        line->addWidget(mark);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        text->addWidget(label(QStringLiteral("[") + m.code + QStringLiteral("] ") + m.name, TextSize::body, QStringLiteral(THEME_ON_SURFACE), true));
        QLabel *d = label(m.description, TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        d->setWordWrap(true);
        text->addWidget(d);
        line->addLayout(text, 1);
        // The labels lie on top of the button. Letting mouse events pass through them makes the
        // whole card react as one button.
        for (QLabel *l : card->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(card, &QPushButton::clicked, this, [this, code = m.code] { setMode(code); });
        col->addWidget(card);
        m_cards << card;
    }
    col->addWidget(section(QStringLiteral("Mức lương")));
    // These three rows are kept as members because setMode shows and hides them. All three inputs
    // get their starting text now, even those the first mode leaves hidden.
    m_hourlyRow = row(QStringLiteral("Đơn giá giờ thường (đ/giờ)"), field(QStringLiteral("hourly"), start.hourly, false));
    m_baseRow = row(QStringLiteral("Lương cơ bản (đ/tháng)"), field(QStringLiteral("base"), start.base, false));
    m_dailyRow = row(QStringLiteral("Đơn giá ngày (đ/ngày)"), field(QStringLiteral("daily"), start.daily, false));
    col->addWidget(m_hourlyRow);
    col->addWidget(m_baseRow);
    col->addWidget(m_dailyRow);
    // The grey 26 is a placeholder and not a value: left empty, the field reads as 0 days and the
    // check refuses it. The hints for the deduction and the overtime inputs work the same way.
    col->addWidget(row(QStringLiteral("Số ngày làm chuẩn trong kỳ"), field(QStringLiteral("days"), start.days, false), QStringLiteral("26")));
    col->addWidget(section(QStringLiteral("Thưởng & phụ cấp")));
    QLabel *note = label(QStringLiteral("Không áp dụng mục nào thì để 0. Các khoản này được cộng một lần cho mỗi kỳ lương."), TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
    note->setWordWrap(true);
    col->addWidget(note);
    col->addWidget(row(QStringLiteral("Thưởng cố định mỗi kỳ (đ)"), field(QStringLiteral("fixedBonus"), start.fixedBonus, false)));
    col->addWidget(row(QStringLiteral("Thưởng đủ ngày công (đ)"), field(QStringLiteral("attendanceBonus"), start.attendanceBonus, false)));
    col->addWidget(row(QStringLiteral("Phụ cấp cố định mỗi kỳ (đ)"), field(QStringLiteral("allowance"), start.allowance, false)));
    col->addWidget(section(QStringLiteral("Khấu trừ & OT")));
    col->addWidget(row(QStringLiteral("Khấu trừ đi muộn (đ/lần)"), field(QStringLiteral("late"), start.late, false), QStringLiteral("50000")));
    col->addWidget(row(QStringLiteral("Ngưỡng OT (giờ/ca)"), field(QStringLiteral("otThreshold"), start.otThreshold, true), QStringLiteral("8.0")));
    col->addWidget(row(QStringLiteral("Hệ số OT (x lương)"), field(QStringLiteral("otMultiplier"), start.otMultiplier, true), QStringLiteral("1.5")));
    col->addWidget(label(QStringLiteral("• Ngày thường: 1.5x • Cuối tuần: 2.0x • Ngày lễ: 3.0x"), TextSize::caption, QStringLiteral(THEME_TEXT_MUTED)));
    // Has to stay last, because setMode goes through the finished cards and uses the three rate
    // rows without testing them for null.
    setMode(m_mode);
}

// Restyles every card on each call, so the previous choice loses its mark without being
// remembered. A code outside M1 to M5 marks no card and hides all three rate rows.
void SalaryFormView::setMode(const QString &code) {
    m_mode = code;
    for (QPushButton *card : m_cards) {
        const bool on = card->property("code").toString() == code;
        card->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: %2; border-radius: 12px; text-align: left; }")
                                .arg(on ? QStringLiteral(THEME_ON_PRIMARY_SUBTLE) : QStringLiteral("white"),
                                     on ? QStringLiteral("2px solid " THEME_PRIMARY) : QStringLiteral("1px solid " THEME_BORDER)));
        payroll_ui::fitCard(card, 56);
        if (auto *mark = card->findChild<QLabel *>(QStringLiteral("modeMark"))) mark->setText(on ? QStringLiteral("◉") : QStringLiteral("○"));
    }
    const bool m1 = code == QLatin1String("M1"), m2 = code == QLatin1String("M2"), m3 = code == QLatin1String("M3"),
               m4 = code == QLatin1String("M4"), m5 = code == QLatin1String("M5");
    // The rows shown are the rates that salary_form::check looks at for the mode: M3 needs base
    // and hourly, so both appear. A hidden row still takes part in texts(): after a switch from M1
    // to M2 the typed hourly rate stays in the form and is saved with the rest.
    m_hourlyRow->setVisible(m1 || m3 || m5);
    m_baseRow->setVisible(m2 || m3 || m5);
    m_dailyRow->setVisible(m4 || m5);
}

// Relies on the "mode_" prefix the constructor gives the cards; an unknown code gives null.
QPushButton *SalaryFormView::modeCard(const QString &code) const { return findChild<QPushButton *>(QStringLiteral("mode_") + code); }
QLineEdit *SalaryFormView::input(const QString &name) const { return findChild<QLineEdit *>(name); }

salary_form::Texts SalaryFormView::texts() const {
    return typedTexts(this, m_mode);
}

// ---------------------------------------------------------------------------------------------

namespace {

QCoro::Task<QList<StaffOption>> readOptions(SupabaseClient *db, QString storeId) {
    // Both preconditions throw before any request is made. loadOptions catches these errors
    // together with those of the query, so all of them end in the same retry state.
    if (storeId.isEmpty()) throw StateError(QStringLiteral("Không tìm thấy store_id."));
    if (!db) throw StateError(QStringLiteral("Không thể kết nối cơ sở dữ liệu server."));
    PostgrestQuery q = db->from(QStringLiteral("store_members"));
    // The nested user_accounts part makes PostgREST return the linked account as an object inside
    // each member's row, which saves a second request for the names.
    q.select(QStringLiteral("user_id, role, user_accounts(display_name)")).eq(QStringLiteral("store_id"), storeId);
    const PostgrestResponse r = co_await q.execute();
    QList<StaffOption> out;
    for (const QJsonValue &v : r.data.toArray()) {
        const QJsonObject row = v.toObject();
        const QString role = row.value(QStringLiteral("role")).toString();
        // Members whose role text is exactly "owner" are left out; a null role is listed.
        if (role == QLatin1String("owner")) continue;
        // A missing account or name falls through to an empty text at each step, so the member
        // stays in the list as "Không tên" instead of being dropped.
        const QString name = row.value(QStringLiteral("user_accounts")).toObject().value(QStringLiteral("display_name")).toString();
        out << StaffOption{row.value(QStringLiteral("user_id")).toString(), name.isEmpty() ? QStringLiteral("Không tên") : name, role};
    }
    // Sorts by the name as displayed, so members without one stand together under "Không tên". The
    // comparison is plain QString order and not that of the Vietnamese alphabet.
    std::sort(out.begin(), out.end(), [](const StaffOption &a, const StaffOption &b) { return a.displayName < b.displayName; });
    co_return out;
}

}  // namespace

// Serves two forms of the sheet. With a configuration the person is fixed and shown in a locked
// field; without one a picker is built, and `member`, if given, is the choice to start with. The
// picker's widgets exist in the second form alone, so their null tests elsewhere tell the two
// apart.
EditSheet::EditSheet(ProviderContainer &container, std::optional<StaffSalaryConfig> config, std::optional<StaffMember> member,
                     std::function<void()> saved, QWidget *parent)
    : QWidget(parent), m_container(container), m_config(std::move(config)), m_saved(std::move(saved)) {
    setObjectName(QStringLiteral("salaryEditSheet"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#salaryEditSheet { background: white; }"));
    // A configuration takes precedence over `member` when both are given, as openEditor does for
    // someone already configured. With neither, m_selected stays empty until choose() sets it, and
    // save() refuses until then.
    if (m_config) m_selected = StaffOption{m_config->userId, m_config->staffName, m_config->role};
    else if (member) m_selected = StaffOption{member->id, member->name, member->role};
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 40);
    auto *inner = new QWidget;
    inner->setMaximumWidth(720);
    auto *col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    outer->addWidget(inner, 1);
    QLabel *title = label(m_config ? QStringLiteral("Chỉnh cấu hình lương") : QStringLiteral("Thêm cấu hình lương"), TextSize::heading, QStringLiteral(THEME_ON_SURFACE), true);
    title->setObjectName(QStringLiteral("editTitle"));
    col->addWidget(title);
    col->addWidget(section(QStringLiteral("Nhân viên")));
    if (m_config) {
        auto *locked = new QLineEdit(m_config->staffName);
        locked->setObjectName(QStringLiteral("lockedStaff"));
        locked->setReadOnly(true);
        locked->setStyleSheet(kInput);
        col->addWidget(row(QStringLiteral("Nhân viên"), locked));
    } else {
        m_optionsMessage = label(QString(), TextSize::label, QStringLiteral(THEME_TEXT_MUTED));
        m_optionsMessage->setObjectName(QStringLiteral("optionsMessage"));
        m_optionsMessage->setWordWrap(true);
        col->addWidget(m_optionsMessage);
        m_optionsSpinner = new ClockSpinner(20, Palette::primary, nullptr, 2);
        m_optionsSpinner->setObjectName(QStringLiteral("optionsLoading"));
        m_optionsSpinner->hide();
        col->addWidget(m_optionsSpinner, 0, Qt::AlignLeft);
        m_optionsRetry = payroll_ui::flatButton(QStringLiteral("Thử lại"), QStringLiteral("optionsRetry"), kPrimary, QStringLiteral("white"));
        connect(m_optionsRetry, &QPushButton::clicked, this, [this] { loadOptions(); });
        col->addWidget(m_optionsRetry, 0, Qt::AlignLeft);
        m_picker = new QComboBox;
        m_picker->setObjectName(QStringLiteral("staffPicker"));
        m_picker->setPlaceholderText(QStringLiteral("Chọn nhân viên từ danh sách"));
        m_picker->setMinimumHeight(40);
        m_picker->setToolTip(QStringLiteral("Chọn nhân viên"));
        // activated fires when the user picks an entry, not when showOptions sets the index in
        // code. Refilling the list therefore cannot overwrite m_selected.
        connect(m_picker, &QComboBox::activated, this, [this](int index) { choose(index); });
        col->addWidget(row(QStringLiteral("👤 Chọn nhân viên"), m_picker));
    }
    // Display only: save() takes the role from m_selected and not from this text, so the two must
    // be changed together, as choose() and loadOptions do.
    m_role = new QLineEdit(m_selected ? m_selected->role : QString());
    m_role->setObjectName(QStringLiteral("roleInput"));
    m_role->setReadOnly(true);
    m_role->setStyleSheet(kInput);
    col->addWidget(row(QStringLiteral("Vai trò / Chức danh (Tự động từ Module Nhân viên)"), m_role, QStringLiteral("Lấy từ Module Nhân viên")));
    m_form = new SalaryFormView(salary_form::forEditor(m_config));
    col->addWidget(m_form);
    m_save = new PrimaryButton(QStringLiteral("Lưu cấu hình"), AppTheme::primary());
    m_save->setObjectName(QStringLiteral("saveConfig"));
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    col->addWidget(m_save);
    showOptions();
    // Runs for a locked person too. There is no picker to fill then, but the loaded list may hold
    // that person's current role.
    loadOptions();
}

void EditSheet::loadOptions() {
    // Set before showOptions so that the spinner replaces the picker and the retry button at once.
    // With the retry button hidden, it cannot start a second load while this one runs.
    m_loadingOptions = true;
    showOptions();
    // The lambda captures nothing on purpose: the lambda object is gone at the end of this
    // statement while its coroutine may still be waiting, so captures would dangle. Arguments are
    // copied into the coroutine and stay valid.
    [](QPointer<EditSheet> self, SupabaseClient *db, QString storeId) -> QCoro::Task<> {
        const AwaitGuard guard(self);
        // Stays empty when the read throws. This keeps a failure apart from a successful read that
        // found nobody, which is an empty list.
        std::optional<QList<StaffOption>> options;
        QString failure;
        try {
            options = co_await readOptions(db, storeId);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Logged before the test for a living sheet, so a failure leaves a trace even when the
        // user has already closed it.
        if (!options) qDebug().noquote() << QStringLiteral("[SalaryConfig] _loadStaffList error: ") + failure;
        // Nothing is drawn for a sheet that is gone or no longer shown. If the object still
        // exists, its flag is reset so that it does not count as loading forever.
        if (!guard || !payroll_ui::editorShown(self)) {
            if (self) self->m_loadingOptions = false;
            co_return;
        }
        self->m_loadingOptions = false;
        if (!options) {
            // The failure is kept as a property on the message label, where showOptions reads it.
            // A sheet with a locked person has no such label, so there the failure appears in the
            // log alone and the form stays usable.
            if (self->m_optionsMessage) self->m_optionsMessage->setProperty("failed", true);
            self->showOptions();
            co_return;
        }
        self->m_options = *options;
        // Clears the mark of an earlier failed attempt; otherwise showOptions would go on offering
        // the retry button after a good load.
        if (self->m_optionsMessage) self->m_optionsMessage->setProperty("failed", false);
        if (self->m_selected) {
            // If the selected person is in the list, the loaded entry takes the place of the one
            // from the opening data, and save() then writes the name and role it holds. Someone
            // not in the list, such as an owner, keeps the earlier entry.
            const auto found = std::find(self->m_options.begin(), self->m_options.end(), *self->m_selected);
            if (found != self->m_options.end()) self->m_selected = *found;
            self->m_role->setText(self->m_selected->role);
        }
        self->showOptions();
    }(this, appServices(m_container).client(), storeOf(m_container));
}

void EditSheet::showOptions() {
    // No picker means the person is locked, and none of the widgets below exist.
    if (!m_picker) return;
    const bool failed = m_optionsMessage->property("failed").toBool();
    m_optionsRetry->setVisible(!m_loadingOptions && failed);
    m_optionsSpinner->setVisible(m_loadingOptions);
    // The states are tested in order: loading, failed, empty, then the filled list. Loading comes
    // before failed because the "failed" property keeps its old value during a retry. Each branch
    // sets both the message and the picker, so nothing is left over from the state before.
    if (m_loadingOptions) {
        m_optionsMessage->hide();
        m_picker->setVisible(false);
        return;
    }
    if (failed) {
        m_optionsMessage->setText(QStringLiteral("Không thể tải danh sách nhân viên."));
        m_optionsMessage->setStyleSheet(QStringLiteral("color: " THEME_ERROR "; " THEME_FONT(LABEL)));
        m_optionsMessage->show();
        m_picker->setVisible(false);
        return;
    }
    // Undoes the red that an earlier failure may have left on the same label.
    m_optionsMessage->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED "; " THEME_FONT(LABEL)));
    if (m_options.isEmpty()) {
        m_optionsMessage->setText(QStringLiteral("Không có nhân viên nào chưa được cấu hình."));
        m_optionsMessage->show();
        m_picker->setVisible(false);
        return;
    }
    m_optionsMessage->hide();
    // Cleared first, because this method can run again with the list already filled and would
    // otherwise add each person twice.
    m_picker->clear();
    int current = -1;
    for (int i = 0; i < m_options.size(); ++i) {
        const StaffOption &o = m_options.at(i);
        // Entries go in exactly in the order of m_options, and choose() depends on that: it takes
        // the picker's index as an index into the list.
        m_picker->addItem(o.role.isEmpty() ? o.displayName : o.displayName + QStringLiteral("  ·  ") + roleLabel(o.role), o.userId);
        if (m_selected && *m_selected == o) current = i;
    }
    // Stays −1 when nobody is selected or the selected person is not listed. The picker then shows
    // its placeholder instead of jumping to the first person.
    m_picker->setCurrentIndex(current);
    m_picker->setVisible(true);
    if (QWidget *box = m_picker->parentWidget()) box->setVisible(true);
}

void EditSheet::choose(int index) {
    // Guards the lookup below against −1 and against an index the current list does not have.
    if (index < 0 || index >= m_options.size()) return;
    m_selected = m_options.at(index);
    m_role->setText(m_selected->role);
}

void EditSheet::save() {
    // A second click while a save is running is ignored, so the same form is not written twice at
    // once.
    if (m_save->isLoading()) return;
    if (!m_selected) {
        SnackBar::show(this, QStringLiteral("Vui lòng chọn nhân viên"));
        return;
    }
    const std::optional<salary_form::Values> values = checkedValues(this, m_container, m_form->texts());
    // checkedValues has already told the user what is wrong.
    if (!values) return;
    const StaffSalaryConfig config = salary_form::toConfig(*values, m_selected->userId, m_selected->displayName, m_selected->role);
    // Set just before the save starts. saveAndClose releases the button again, which matters on
    // failure, where the sheet stays open for another try.
    m_save->setLoading(true);
    // Passes a list of one with `many` false, which selects the single upsert. The sheet's window
    // serves as the place for the final message, because the sheet itself closes first.
    detach(saveAndClose(this, m_save, window(), appServices(m_container).client(), storeOf(m_container), {config}, false, m_saved,
                 QStringLiteral("Đã lưu cấu hình lương ✅"), QStringLiteral("Không thể lưu cấu hình. Vui lòng thử lại.")),
           QStringLiteral("SalaryConfig"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// A numbered section of the policy editor: a white rounded box with a thin border, its bold
// title, the grey subtitle and then its content.
class EditorSection : public QFrame {
public:
    EditorSection(const QString &title, const QString &subtitle, const QString &name) {
        setObjectName(name);
        setAttribute(Qt::WA_StyledBackground);
        // The selector names this one object, so the border and the rounding are not inherited by
        // the labels and inputs inside. It needs the object name set above, and names must differ
        // between sections.
        setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid " THEME_PAYROLL_SETTINGS_BORDER "; border-radius: 14px; }").arg(name));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(14, 12, 14, 14);
        m_column->setSpacing(8);
        QLabel *t = label(title, TextSize::bodyLarge, QStringLiteral(THEME_ON_SURFACE), true);
        t->setObjectName(QStringLiteral("sectionTitle"));
        m_column->addWidget(t);
        QLabel *sub = label(subtitle, TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        sub->setObjectName(QStringLiteral("sectionSubtitle"));
        sub->setWordWrap(true);
        m_column->addWidget(sub);
    }
    // This is the same column that already holds the title and the subtitle, so whatever is added
    // lands below them.
    QVBoxLayout *content() const { return m_column; }

private:
    QVBoxLayout *m_column;
};

}  // namespace

// Lays out a fixed head, a scrolling middle with five numbered sections and a fixed save button
// below. The starting values come from the first configured member of the role. `items` is the
// role's group as it was when the editor opened, and both the counts on the scope buttons and the
// later save work from that copy.
PolicyEditor::PolicyEditor(ProviderContainer &container, QString roleKey, QList<SalaryRosterItem> items, std::function<void()> saved,
                           QWidget *parent)
    : QWidget(parent), m_container(container), m_roleKey(std::move(roleKey)), m_items(std::move(items)), m_saved(std::move(saved)) {
    setObjectName(QStringLiteral("policyEditor"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#policyEditor { background: " THEME_SURFACE "; }"));
    const salary_form::Texts start = salary_form::forPolicy(m_items);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 20);
    outer->setSpacing(12);

    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    // The role as the directory stores it, not the group's lower-cased key.
    m_title = label(QStringLiteral("Chính sách · ") + roleLabel(m_items.isEmpty() ? m_roleKey : m_items.first().member.role), TextSize::heading, QStringLiteral(THEME_ON_SURFACE), true);
    m_title->setObjectName(QStringLiteral("policyTitle"));
    titles->addWidget(m_title);
    QLabel *line = label(QStringLiteral("Một thiết lập rõ ràng cho những người cùng vị trí"), TextSize::label, QStringLiteral(THEME_TEXT_MUTED));
    line->setObjectName(QStringLiteral("policySubtitle"));
    line->setWordWrap(true);
    titles->addWidget(line);
    head->addLayout(titles, 1);
    m_close = new QPushButton;
    m_close->setObjectName(QStringLiteral("policyClose"));
    m_close->setToolTip(QStringLiteral("Đóng"));
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(40, 40);
    m_close->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_PAYROLL_SETTINGS_FILL "; border: none; border-radius: 20px; }"));
    setIconOnly(m_close, QStringLiteral("close"), Palette::payrollSettingsText, 20);
    connect(m_close, &QPushButton::clicked, this, [this] { payroll_ui::closeEditor(this); });
    head->addWidget(m_close, 0, Qt::AlignTop);
    outer->addLayout(head);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("policySections"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("policySectionsBody"));
    body->setStyleSheet(QStringLiteral("#policySectionsBody { background: " THEME_SURFACE "; }"));
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 8);
    col->setSpacing(12);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *scopeSection = new EditorSection(QStringLiteral("1. Phạm vi áp dụng"),
                                           QStringLiteral("Mặc định chỉ bổ sung người chưa có cấu hình, không đụng vào thiết lập riêng."),
                                           QStringLiteral("policySection_1"));
    // Counted with the same function that save() uses to choose its targets, so the number on the
    // button is the number of people who will be written. With 5 members of whom 3 are configured
    // the buttons read 2 and 5.
    const qsizetype unconfigured = selectPolicyTargets(m_items, PolicyApplyScope::unconfiguredOnly).size();
    // Both scope buttons are made without colours, because setScope styles them at the end of the
    // constructor and on each change.
    m_unconfigured = payroll_ui::flatButton(QStringLiteral("Chưa cấu hình (") + QString::number(unconfigured) + QLatin1Char(')'),
                                            QStringLiteral("scopeUnconfigured"), QString(), QString());
    m_all = payroll_ui::flatButton(QStringLiteral("Tất cả (") + QString::number(m_items.size()) + QLatin1Char(')'), QStringLiteral("scopeAll"), QString(),
                                   QString());
    connect(m_unconfigured, &QPushButton::clicked, this, [this] { setScope(PolicyApplyScope::unconfiguredOnly); });
    connect(m_all, &QPushButton::clicked, this, [this] { setScope(PolicyApplyScope::all); });
    auto *segments = new QFrame;
    segments->setObjectName(QStringLiteral("scopeSwitch"));
    segments->setAttribute(Qt::WA_StyledBackground);
    segments->setStyleSheet(QStringLiteral("#scopeSwitch { background: " THEME_PAYROLL_SETTINGS_FILL "; border-radius: 12px; }"));
    auto *scopes = new QHBoxLayout(segments);
    scopes->setContentsMargins(3, 3, 3, 3);
    scopes->setSpacing(3);
    scopes->addWidget(m_unconfigured, 1);
    scopes->addWidget(m_all, 1);
    scopeSection->content()->addWidget(segments);
    m_scopeNote = label(QString(), TextSize::small, QString(), true);
    m_scopeNote->setObjectName(QStringLiteral("scopeNote"));
    scopeSection->content()->addWidget(m_scopeNote);
    col->addWidget(scopeSection);

    auto *modeSection = new EditorSection(QStringLiteral("2. Cách tính thu nhập chính"),
                                          QStringLiteral("Chọn mẫu gần nhất. “Tùy chỉnh” cho phép kết hợp nhiều thành phần."),
                                          QStringLiteral("policySection_2"));
    auto *chipBox = new QWidget;
    auto *chips = new FlowLayout(chipBox, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    for (const salary_form::Mode &m : salary_form::modes()) {
        auto *chip = new ChoiceChip(m.code + QStringLiteral(" · ") + modeLabel(m.code), QColor(kPrimary));
        chip->setObjectName(QStringLiteral("modeChip_") + m.code);
        chip->setProperty("code", m.code);
        connect(chip, &QAbstractButton::clicked, this, [this, code = m.code] { setMode(code); });
        chips->addWidget(chip);
        // The list must hold nothing but ChoiceChip objects: setMode casts its entries back to
        // that type without a check.
        m_chips << chip;
    }
    modeSection->content()->addWidget(chipBox);
    // Kept as members so that setMode can hide the rates the mode does not use; the number of days
    // below applies to all modes and stays visible.
    m_baseRow = row(QStringLiteral("Lương cố định mỗi tháng (đ)"), field(QStringLiteral("base"), start.base, false));
    m_hourlyRow = row(QStringLiteral("Đơn giá giờ thường (đ/giờ)"), field(QStringLiteral("hourly"), start.hourly, false));
    m_dailyRow = row(QStringLiteral("Đơn giá ngày (đ/ngày)"), field(QStringLiteral("daily"), start.daily, false));
    modeSection->content()->addWidget(m_baseRow);
    modeSection->content()->addWidget(m_hourlyRow);
    modeSection->content()->addWidget(m_dailyRow);
    modeSection->content()->addWidget(row(QStringLiteral("Số ngày công chuẩn trong kỳ"), field(QStringLiteral("days"), start.days, false)));
    col->addWidget(modeSection);

    auto *otSection = new EditorSection(QStringLiteral("3. Tăng ca (OT)"), QStringLiteral("OT bắt đầu sau ngưỡng giờ của một ca và được nhân theo hệ số."),
                                        QStringLiteral("policySection_3"));
    otSection->content()->addWidget(row(QStringLiteral("Ngưỡng bắt đầu OT (giờ/ca)"), field(QStringLiteral("otThreshold"), start.otThreshold, true)));
    otSection->content()->addWidget(row(QStringLiteral("Hệ số OT (ví dụ 1.5)"), field(QStringLiteral("otMultiplier"), start.otMultiplier, true)));
    col->addWidget(otSection);

    auto *bonusSection = new EditorSection(QStringLiteral("4. Thưởng & phụ cấp"),
                                           QStringLiteral("Để 0 nếu không dùng. Các khoản này cộng một lần trong mỗi kỳ lương."),
                                           QStringLiteral("policySection_4"));
    bonusSection->content()->addWidget(row(QStringLiteral("Thưởng cố định mỗi kỳ (đ)"), field(QStringLiteral("fixedBonus"), start.fixedBonus, false)));
    bonusSection->content()->addWidget(
        row(QStringLiteral("Thưởng đủ ngày công (đ)"), field(QStringLiteral("attendanceBonus"), start.attendanceBonus, false)));
    bonusSection->content()->addWidget(row(QStringLiteral("Phụ cấp cố định mỗi kỳ (đ)"), field(QStringLiteral("allowance"), start.allowance, false)));
    col->addWidget(bonusSection);

    auto *lateSection = new EditorSection(QStringLiteral("5. Khấu trừ"), QStringLiteral("Khoản trừ cho mỗi lần đi muộn đã được xác nhận."),
                                          QStringLiteral("policySection_5"));
    lateSection->content()->addWidget(row(QStringLiteral("Khấu trừ đi muộn (đ/lần)"), field(QStringLiteral("late"), start.late, false)));
    col->addWidget(lateSection);
    col->addStretch(1);

    // Created without a text, since the wording depends on the scope and setScope fills it in.
    m_save = new PrimaryButton(QString(), AppTheme::primary());
    m_save->setObjectName(QStringLiteral("applyPolicy"));
    m_save->setLeadingIcon(QStringLiteral("save"));
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    outer->addWidget(m_save);
    // Both calls must come after all the widgets are built: setMode uses the chips and the rate
    // rows, setScope the two buttons, the note and the save button. The narrower scope is the
    // starting choice, so overwriting existing configurations takes a deliberate click.
    setMode(start.mode);
    setScope(PolicyApplyScope::unconfiguredOnly);
}

QPushButton *PolicyEditor::scopeButton(PolicyApplyScope scope) const { return scope == PolicyApplyScope::all ? m_all : m_unconfigured; }

QAbstractButton *PolicyEditor::modeChip(const QString &code) const {
    // Gives null for a code that has no chip.
    for (QAbstractButton *chip : m_chips)
        if (chip->property("code").toString() == code) return chip;
    return nullptr;
}

QLineEdit *PolicyEditor::input(const QString &name) const { return findChild<QLineEdit *>(name); }

void PolicyEditor::setMode(const QString &code) {
    m_mode = code;
    for (QAbstractButton *chip : m_chips) static_cast<ChoiceChip *>(chip)->setSelected(chip->property("code").toString() == code);
    // Fields the mode hides keep their text and are written all the same.
    const bool m1 = code == QLatin1String("M1"), m2 = code == QLatin1String("M2"), m3 = code == QLatin1String("M3"),
               m4 = code == QLatin1String("M4"), m5 = code == QLatin1String("M5");
    // Follows the same table as the personal form: M2 shows the base alone, M3 base and hourly, M5
    // all three. An unknown code hides them all.
    m_baseRow->setVisible(m2 || m3 || m5);
    m_hourlyRow->setVisible(m1 || m3 || m5);
    m_dailyRow->setVisible(m4 || m5);
}

salary_form::Texts PolicyEditor::texts() const {
    return typedTexts(this, m_mode);
}

void PolicyEditor::setScope(PolicyApplyScope scope) {
    // save() reads this field when it chooses its targets, so the buttons, the note and the button
    // text below must always change together with it.
    m_scope = scope;
    // Both buttons are restyled each time, which takes the highlight off the one chosen before.
    for (QPushButton *b : {m_all, m_unconfigured}) {
        const bool on = b == scopeButton(scope);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                                        " min-height: 38px; " THEME_FONT_WEIGHTED(LABEL, STRONG) " padding: 0 10px; }")
                             .arg(on ? kPrimary : QStringLiteral("transparent"), on ? QStringLiteral("white") : QStringLiteral(THEME_PAYROLL_SETTINGS_TEXT)));
    }
    const bool all = scope == PolicyApplyScope::all;
    m_scopeNote->setText(all ? QStringLiteral("⚠ Sẽ ghi đè các thiết lập riêng đang có.") : QStringLiteral("✓ An toàn — giữ nguyên các thiết lập riêng."));
    m_scopeNote->setStyleSheet(QStringLiteral("color: %1; " THEME_FONT_WEIGHTED(SMALL, STRONG) " background: transparent;")
                                   .arg(all ? QStringLiteral(THEME_ERROR) : QStringLiteral(THEME_SUCCESS)));
    // "&&": a single "&" would mark a shortcut and vanish from the label.
    m_save->setText(all ? QStringLiteral("Ghi đè && áp dụng cho tất cả") : QStringLiteral("Áp dụng cho người chưa cấu hình"));
}

void PolicyEditor::save() {
    if (m_save->isLoading()) return;
    // With 0 as the fallback an empty late deduction passes the check and is stored as no
    // deduction.
    const salary_form::Values values = salary_form::read(texts(), 0);
    // One message for every check.
    if (!salary_form::check(values).isEmpty()) {
        SnackBar::show(this, QStringLiteral("Hãy kiểm tra mức lương, ngày công, ngưỡng OT, hệ số OT và khấu trừ."), SnackBar::Kind::Error);
        return;
    }
    if (!mayManage(m_container)) {
        SnackBar::show(this, QStringLiteral("❌ Bạn không có quyền quản lý cấu hình lương."), SnackBar::Kind::Error);
        return;
    }
    // An empty result is possible with the narrower scope when the whole role is already
    // configured. It is caught here, before the button starts loading and before a request with
    // nothing in it.
    const QList<SalaryRosterItem> targets = selectPolicyTargets(m_items, m_scope);
    if (targets.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Không có nhân viên nào cần áp dụng."));
        return;
    }
    QList<StaffSalaryConfig> configs;
    // The same values go to each target, combined with that member's own id, name and role: three
    // targets give three configurations that differ in those fields alone.
    for (const SalaryRosterItem &t : targets) configs << salary_form::toConfig(values, t.member.id, t.member.name, t.member.role);
    m_save->setLoading(true);
    // `configs` is copied and not moved, because the message in the same call reads its size and
    // the order in which arguments are evaluated is not fixed. `many` is true here, which selects
    // the bulk write even for a single target.
    detach(saveAndClose(this, m_save, window(), appServices(m_container).client(), storeOf(m_container), configs, true, m_saved,
                 QStringLiteral("Đã áp dụng chính sách cho ") + QString::number(configs.size()) + QStringLiteral(" nhân viên."),
                 QStringLiteral("Không thể lưu chính sách. Vui lòng thử lại.")),
           QStringLiteral("SalaryConfig"));
}

// ---------------------------------------------------------------------------------------------

namespace {

// Puts `cells` into `grid` in `columns` columns of equal width.
void placeInGrid(QGridLayout *grid, const QList<QWidget *> &cells, int columns) {
    // Taking a cell out of the layout neither deletes nor hides it; it is just placed anew below.
    // Cells not yet in the grid pass through this step unchanged.
    for (QWidget *cell : cells) grid->removeWidget(cell);
    // A QGridLayout does not forget columns it once had. After going from 3 columns to 1, the two
    // empty ones would keep their stretch and with it their share of the width.
    for (int i = 0; i < grid->columnCount(); ++i) grid->setColumnStretch(i, 0);
    // Fills row by row: with 3 columns the cell at index 4 lands in row 1, column 1. `columns`
    // must be at least 1, which rosterColumns guarantees.
    for (int i = 0; i < cells.size(); ++i) grid->addWidget(cells[i], i / columns, i % columns);
    for (int i = 0; i < columns; ++i) grid->setColumnStretch(i, 1);
}

QGridLayout *rosterGrid(QVBoxLayout *into, int margin, int spacing) {
    auto *grid = new QGridLayout;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    // Keeps the rows together at the top when there is more height than they need.
    grid->setAlignment(Qt::AlignTop);
    into->addLayout(grid);
    return grid;
}

QString avatarLetter(const QString &name) { return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(); }

}  // namespace

// The search field and the filter chips are built once and stay; render() replaces just the cards.
// That is why the field keeps its text and focus while the list changes with each typed character.
EmployeeTabView::EmployeeTabView(std::function<void(const SalaryRosterItem &)> edit, QWidget *parent) : QWidget(parent), m_edit(std::move(edit)) {
    setObjectName(QStringLiteral("employeeTabView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("employeeSearch"));
    m_search->setPlaceholderText(QStringLiteral("Tìm tên, vị trí hoặc số điện thoại"));
    m_search->setStyleSheet(kInput);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { render(); });
    col->addWidget(m_search);
    auto *chips = new QHBoxLayout;
    // The index is the meaning of the chip: 0 shows everyone, 1 the configured, 2 those without a
    // configuration. The names, the counts and the tests in render() all depend on this order.
    for (int i = 0; i < 3; ++i) {
        auto *chip = new QPushButton;
        chip->setObjectName(QStringLiteral("employeeFilter_") + QString::number(i));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, i] {
            m_filter = i;
            render();
        });
        chips->addWidget(chip);
        m_chips << chip;
    }
    chips->addStretch(1);
    col->addLayout(chips);
    m_grid = rosterGrid(col, 16, 14);
    col->addStretch(1);
}

// Replaces the data but leaves the search text and the chosen filter as they are, so the new
// roster is shown through the same filter.
void EmployeeTabView::setRoster(const QList<SalaryRosterItem> &roster) {
    m_roster = roster;
    render();
}

// The lower bounds are included: 1000 gives 3 columns, 999 and 620 give 2, 619 gives 1. Both tabs
// use it, so they break at the same widths.
int rosterColumns(int width) { return width >= 1000 ? 3 : width >= 620 ? 2 : 1; }


void EmployeeTabView::render() {
    int configured = 0;
    for (const SalaryRosterItem &i : m_roster)
        if (i.config) ++configured;
    // Counted over the whole roster and not over the search result. With 5 members and 3
    // configured the chips read 5, 3 and 2 whatever is typed in the field.
    const QList<int> counts{int(m_roster.size()), configured, int(m_roster.size()) - configured};
    const QStringList names{QStringLiteral("Tất cả ("), QStringLiteral("Đã cấu hình ("), QStringLiteral("Chưa cấu hình (")};
    for (int i = 0; i < 3; ++i) {
        const bool on = i == m_filter;
        m_chips.at(i)->setText(names.at(i) + QString::number(counts.at(i)) + QStringLiteral(")"));
        m_chips.at(i)->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                                                    " min-height: 30px; padding: 0 12px; " THEME_FONT_WEIGHTED(SMALL, STRONG) " }")
                                         .arg(on ? kPrimary : QStringLiteral("white"), on ? QStringLiteral("white") : QStringLiteral(THEME_ON_SURFACE),
                                              on ? kPrimary : QStringLiteral(THEME_BORDER)));
    }
    // The list of cards is emptied together with the grid, because its pointers belong to the
    // cards being removed and place() would otherwise lay them out again.
    clearLayout(m_grid);
    m_rows.clear();
    // An empty query, or one of spaces alone, matches everybody.
    const QString query = m_search->text().trimmed().toLower();
    QList<SalaryRosterItem> shown;
    for (const SalaryRosterItem &item : m_roster) {
        if (m_filter == 1 && !item.config) continue;
        if (m_filter == 2 && item.config) continue;
        // A member is dropped when none of the three texts contains the query. The role is
        // compared by its display text, so typing "bếp" finds someone whose stored role is
        // "kitchen".
        if (!query.isEmpty() && !item.member.name.toLower().contains(query) && !roleLabel(item.member.role).toLower().contains(query) &&
            !item.member.phone.contains(query))
            continue;
        shown << item;
    }
    // Code-unit order of the names, as typed.
    std::stable_sort(shown.begin(), shown.end(), [](const SalaryRosterItem &a, const SalaryRosterItem &b) { return a.member.name < b.member.name; });
    for (const SalaryRosterItem &item : shown) {
        auto *b = new QPushButton;
        b->setObjectName(QStringLiteral("employee_") + item.member.id);
        b->setProperty("memberName", item.member.name);
        b->setCursor(Qt::PointingHandCursor);
        // Agrees with the style sheet below: 140 for the content plus a border of 1 at the top and
        // at the bottom make 142. Change the three numbers together.
        b->setFixedHeight(142);
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 14px; text-align: left;"
                                        " min-height: 140px; max-height: 140px; }"
                                        " QPushButton:pressed { background: " THEME_FILL_WARM "; }")
                             .arg(item.config ? QStringLiteral(THEME_DIVIDER) : QStringLiteral(THEME_PAYROLL_UNCONFIGURED)));
        auto *col = new QVBoxLayout(b);
        col->setContentsMargins(14, 12, 14, 12);
        col->setSpacing(6);
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        QLabel *avatar = label(avatarLetter(item.member.name), TextSize::titleLarge, QStringLiteral("white"), true);
        avatar->setObjectName(QStringLiteral("employeeAvatar"));
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFixedSize(44, 44);
        // Appended to the existing sheet, since setting a new one would throw away the colour and
        // font that label() was asked for.
        avatar->setStyleSheet(avatar->styleSheet() + QStringLiteral(" background: %1; border-radius: 22px;").arg(kPrimary));
        top->addWidget(avatar, 0, Qt::AlignTop);
        auto *who = new QVBoxLayout;
        who->setSpacing(2);
        auto *name = new ElidedLabel;
        name->setObjectName(QStringLiteral("employeeName"));
        name->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " background: transparent;"));
        name->setFullText(item.member.name);
        who->addWidget(name);
        QLabel *role = label(roleLabel(item.member.role), TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        role->setObjectName(QStringLiteral("employeeRole"));
        who->addWidget(role);
        top->addLayout(who, 1);
        col->addLayout(top);
        col->addStretch(1);
        // A configured member shows the mode and an invitation to edit, others an invitation to
        // set a rate. The configuration is read in the first case alone, as it does not exist in
        // the second.
        QLabel *state = item.config ? label(modeLabel(item.config->salaryMode) + QStringLiteral(" · Chạm để chỉnh sửa"), TextSize::small, QStringLiteral(THEME_SUCCESS), true)
                                    : label(QStringLiteral("Chạm để thiết lập mức lương"), TextSize::small, QStringLiteral(THEME_WARNING), true);
        state->setObjectName(QStringLiteral("employeeState"));
        col->addWidget(state);
        // As on the mode cards, a click on a text has to count as a click on the card.
        for (QLabel *l : b->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The item is captured by copy: `shown` is gone when this method returns, long before a
        // click arrives.
        connect(b, &QPushButton::clicked, this, [this, item] {
            if (m_edit) m_edit(item);
        });
        m_rows << b;
    }
    // No real layout has 0 columns, so this forces place() to run. The new cards are not in the
    // grid yet, and with the old count still set an unchanged width would leave them out.
    m_columns = 0;
    place();
}

void EmployeeTabView::place() {
    const int columns = rosterColumns(width());
    // Most resizes end here. Going from 700 to 900 pixels stays at 2 columns, and the grid
    // stretches the cards without being rebuilt.
    if (columns == m_columns) return;
    m_columns = columns;
    placeInGrid(m_grid, QList<QWidget *>(m_rows.begin(), m_rows.end()), columns);
}

void EmployeeTabView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// Holds nothing but the grid of role cards. The tab writes nothing itself: a card's button hands
// the role and its members to `open`.
PolicyTabView::PolicyTabView(std::function<void(const QString &, const QList<SalaryRosterItem> &)> open, QWidget *parent)
    : QWidget(parent), m_open(std::move(open)) {
    setObjectName(QStringLiteral("policyTabView"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_grid = rosterGrid(col, 20, 16);
    col->addStretch(1);
}

QString policyStatusText(PolicyStatus status) {
    // Without a default case the compiler can warn when a status is added but not handled here;
    // the empty text below covers a value outside the enum.
    switch (status) {
    case PolicyStatus::unconfigured: return QStringLiteral("Chưa thiết lập");
    case PolicyStatus::synchronized: return QStringLiteral("Đồng bộ");
    case PolicyStatus::mixed: return QStringLiteral("Nhiều thiết lập");
    }
    return {};
}

// Rebuilds all cards from the roster given. The roster itself is not kept: each card's button
// holds the members of its own role.
void PolicyTabView::setRoster(const QList<SalaryRosterItem> &roster) {
    clearLayout(m_grid);
    m_cards.clear();
    // One group per role text exactly as stored, in roster order inside.
    QStringList order;
    // The hash gives no dependable order, so `order` records each role when it is first met.
    QHash<QString, QList<SalaryRosterItem>> byRole;
    for (const SalaryRosterItem &i : roster) {
        if (!byRole.contains(i.member.role)) order << i.member.role;
        byRole[i.member.role] << i;
    }
    // Sorted by display text and not by stored role. Two stored spellings such as "manager" and
    // "Manager" are separate groups with the same label, and the stable sort keeps them in the
    // order the roster named them.
    std::stable_sort(order.begin(), order.end(), [](const QString &a, const QString &b) { return roleLabel(a) < roleLabel(b); });
    for (const QString &role : order) {
        const QList<SalaryRosterItem> items = byRole.value(role);
        QList<StaffSalaryConfig> configs;
        for (const SalaryRosterItem &i : items)
            if (i.config) configs << *i.config;
        // Gets the size of the whole group next to the configurations found, so members without
        // one keep the role from counting as synchronized.
        const PolicyStatus status = determinePolicyStatus(configs, int(items.size()));
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("policyCard"));
        card->setProperty("role", role);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setFixedHeight(224);
        card->setStyleSheet(QStringLiteral("#policyCard { background: white; border: 1px solid " THEME_DIVIDER "; border-radius: 16px; }"));
        auto *col = new QVBoxLayout(card);
        col->setContentsMargins(16, 14, 16, 14);
        col->setSpacing(8);
        auto *top = new QHBoxLayout;
        auto *title = new ElidedLabel;
        title->setObjectName(QStringLiteral("policyTitle"));
        title->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE "; " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " background: transparent;"));
        title->setFullText(roleLabel(role));
        top->addWidget(title, 1);
        // Text and fill colours are chosen by the same three-way split, which keeps the badge
        // readable; a new status needs an entry in both.
        const QString tone = status == PolicyStatus::synchronized ? QStringLiteral(THEME_SUCCESS)
                             : status == PolicyStatus::mixed      ? QStringLiteral(THEME_PAYROLL_MIXED)
                                                                  : QStringLiteral(THEME_GREY_TEXT);
        const QString fill = status == PolicyStatus::synchronized ? QStringLiteral(THEME_SUCCESS_TINT)
                             : status == PolicyStatus::mixed      ? QStringLiteral(THEME_PENDING_TINT)
                                                                  : QStringLiteral(THEME_PAYROLL_NEUTRAL_FILL);
        QLabel *badge = label(policyStatusText(status), TextSize::small, tone, true);
        badge->setObjectName(QStringLiteral("policyStatus"));
        badge->setProperty("tone", tone);
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: %1; border-radius: 10px; padding: 3px 10px;").arg(fill));
        top->addWidget(badge, 0, Qt::AlignTop);
        col->addLayout(top);
        // Four members with three configured read 4, 3 and 1. The badge then says mixed even if
        // the three have the same settings.
        const int n = int(items.size()), c = int(configs.size());
        QLabel *count = label(QString::number(n) + QStringLiteral(" nhân viên · ") + QString::number(c) + QStringLiteral(" đã cấu hình / ") +
                                  QString::number(n - c) + QStringLiteral(" chưa cấu hình"),
                              TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
        count->setObjectName(QStringLiteral("policyCount"));
        count->setWordWrap(true);
        col->addWidget(count);
        // first() may be read here because determinePolicyStatus reports synchronized for a
        // non-empty list alone. Since all settings are then equal, any entry would name the right
        // mode.
        const QString modeText = status == PolicyStatus::synchronized ? QStringLiteral("Cách tính: ") + modeLabel(configs.first().salaryMode)
                                 : status == PolicyStatus::mixed ? QStringLiteral("Các nhân viên đang dùng nhiều cách tính khác nhau.")
                                                                 : QStringLiteral("Chưa có cách tính, OT, thưởng hoặc khấu trừ.");
        QLabel *mode = label(modeText, TextSize::label, QStringLiteral(THEME_ON_SURFACE));
        mode->setObjectName(QStringLiteral("policyMode"));
        mode->setWordWrap(true);
        col->addWidget(mode);
        col->addStretch(1);
        // A role with an empty text gets "none" in the object name, so its button still has a name
        // to be found by.
        QPushButton *open = payroll_ui::flatButton(QStringLiteral("⚙  Thiết lập chính sách"), QStringLiteral("policy_") + (role.isEmpty() ? QStringLiteral("none") : role),
                                                   kPrimary, QStringLiteral("white"));
        col->addWidget(open);
        // Role and members are copied into the handler, so the click passes on the group as this
        // card showed it.
        connect(open, &QPushButton::clicked, this, [this, role, items] {
            if (m_open) m_open(role, items);
        });
        m_cards << card;
    }
    // Forces a new layout for the same reason as in the employee tab: the fresh cards still have
    // to enter the grid.
    m_columns = 0;
    place();
}

void PolicyTabView::place() {
    const int columns = rosterColumns(width());
    if (columns == m_columns) return;
    m_columns = columns;
    placeInGrid(m_grid, m_cards, columns);
}

void PolicyTabView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

// ---------------------------------------------------------------------------------------------

StaffSalaryConfigScreen::StaffSalaryConfigScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("StaffSalaryConfigScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#StaffSalaryConfigScreen { background: " THEME_SURFACE "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Holds the bar and the scrolling content as one widget, so render() can hide it as a whole
    // and put the permission gate in its place.
    m_page = new QWidget;
    auto *page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *bar = new payroll_ui::PageBar(QStringLiteral("Cấu hình lương"), QStringLiteral("Thiết lập chính sách & chế độ lương"), true);
    connect(bar, &payroll_ui::PageBar::backPressed, this, [this] { payroll_ui::closePage(this); });
    m_refresh = payroll_ui::flatButton(QStringLiteral("⟳"), QStringLiteral("configRefresh"), QStringLiteral("transparent"), QStringLiteral("white"));
    m_refresh->setToolTip(QStringLiteral("Làm mới"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { reloadRoster(); });
    bar->addTrailing(m_refresh);
    page->addWidget(bar);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("configBody"));
    body->setStyleSheet(QStringLiteral("#configBody { background: " THEME_SURFACE "; }"));
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(0, 0, 0, 24);
    auto *content = new QWidget;
    // Limits the content on very wide windows. The tabs measure their own width and not the
    // window's, so this cap and the side margins are what rosterColumns gets to see.
    content->setMaximumWidth(1200);
    m_body = new QVBoxLayout(content);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(10);
    centre->addWidget(content, 1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);
    outer->addWidget(m_page);
    // Created last, because build() ends in render(), which needs m_page, m_body and the outer
    // layout to exist.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { build(ref); }, m_container);
}

// Defined here, where ProviderView is a complete type, because deleting the object held by m_view
// needs its full definition.
StaffSalaryConfigScreen::~StaffSalaryConfigScreen() = default;

void StaffSalaryConfigScreen::build(Ref &ref) {
    // Watching the rights makes this method run again when they change, so the page opens or
    // closes without being reopened.
    m_perms = ref.watch(userActionPermsProvider);
    const QSet<QString> *set = m_perms.valueOrNull();
    // The roster is watched only with the right in place, so a member without it starts no roster
    // read from this page. m_roster may then keep an older value, but render() stops at the gate
    // before looking at it.
    if (set && set->contains(kManage)) m_roster = ref.watch(salaryRosterProvider);
    render();
}

void StaffSalaryConfigScreen::reloadRoster() {
    // Both providers are dropped together, as the editors' saved callbacks also do, so that the
    // configurations and the roster are read afresh.
    m_container.invalidate(staffSalaryConfigsProvider);
    m_container.invalidate(salaryRosterProvider);
}

void StaffSalaryConfigScreen::setView(int view) {
    // Clicking the current segment must do nothing: render() would build a new tab and lose the
    // search text typed in the old one.
    if (view == m_selectedView) return;
    m_selectedView = view;
    render();
}

void StaffSalaryConfigScreen::render() {
    // Hidden at once because deleteLater removes the gate only when control is back in the event
    // loop; until then it would stand beside the page or a new gate. The delay also matters when
    // the call comes from a click inside the gate.
    if (m_gate) {
        m_gate->hide();
        m_gate->deleteLater();
        m_gate = nullptr;
    }
    const QSet<QString> *set = m_perms.valueOrNull();
    // Rights still loading, failed to load or lacking this entry all lead here. The gate receives
    // m_perms itself and not just a yes or no.
    if (!set || !set->contains(kManage)) {
        m_page->hide();
        m_gate = payroll_ui::permissionGate(m_perms, kManage, QStringLiteral("Cấu hình lương"),
                                            QStringLiteral("Bạn không có quyền quản lý cấu hình lương"), this, m_container);
        layout()->addWidget(m_gate);
        return;
    }
    m_page->show();
    clearLayout(m_body);
    // These pointers refer to widgets that the line above has just cleared away. They stay null in
    // the branches that do not build them, so they must be tested before use.
    m_badge = m_empty = nullptr;
    m_segments.clear();
    m_employees = nullptr;
    m_policies = nullptr;
    const QList<SalaryRosterItem> *roster = m_roster.valueOrNull();
    if (!roster) {
        // The error is looked at only when there is no roster value; with neither, the roster
        // counts as still loading.
        if (m_roster.hasError()) {
            ProviderContainer *container = &m_container;
            m_body->addWidget(new payroll_ui::ErrorView(QStringLiteral("Không thể tải danh sách cấu hình. Vui lòng thử lại."),
                                                        [container] { container->invalidate(staffSalaryConfigsProvider); }));
        } else {
            m_body->addWidget(payroll_ui::spinner(QStringLiteral("rosterLoading")));
        }
        return;
    }
    int configured = 0;
    for (const SalaryRosterItem &i : *roster)
        if (i.config) ++configured;
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("policyBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#policyBand { background: white; border-bottom: 1px solid " THEME_DIVIDER "; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(16, 14, 16, 14);
    auto *bandText = new QVBoxLayout;
    bandText->addWidget(label(QStringLiteral("Trung tâm chính sách lương"), TextSize::title, QStringLiteral(THEME_ON_SURFACE), true));
    QLabel *sub = label(QStringLiteral("Thiết lập chung theo vị trí trước, tinh chỉnh riêng cho từng nhân viên sau."), TextSize::small, QStringLiteral(THEME_TEXT_MUTED));
    sub->setWordWrap(true);
    bandText->addWidget(sub);
    bandRow->addLayout(bandText, 1);
    // An empty roster is excluded by name, since 0 of 0 would otherwise count as complete. 3/3 is
    // complete, 2/3 is not.
    const bool complete = !roster->isEmpty() && configured == roster->size();
    auto *badgeBox = new QFrame;
    badgeBox->setObjectName(QStringLiteral("coverageBadge"));
    badgeBox->setAttribute(Qt::WA_StyledBackground);
    badgeBox->setProperty("complete", complete);
    badgeBox->setStyleSheet(QStringLiteral("#coverageBadge { background: %1; border-radius: 12px; }")
                                .arg(complete ? QStringLiteral(THEME_SUCCESS_TINT) : QStringLiteral(THEME_PENDING_TINT)));
    auto *badgeCol = new QVBoxLayout(badgeBox);
    badgeCol->setContentsMargins(12, 6, 12, 6);
    badgeCol->setSpacing(0);
    const QString tone = complete ? QStringLiteral(THEME_SUCCESS) : QStringLiteral(THEME_PAYROLL_MIXED);
    m_badge = label(QString::number(configured) + QLatin1Char('/') + QString::number(roster->size()), TextSize::titleLarge, tone, true);
    m_badge->setObjectName(QStringLiteral("coverageCount"));
    m_badge->setProperty("tone", tone);
    m_badge->setAlignment(Qt::AlignCenter);
    badgeCol->addWidget(m_badge);
    QLabel *cap = label(QStringLiteral("đã cấu hình"), TextSize::caption, tone);
    cap->setAlignment(Qt::AlignCenter);
    badgeCol->addWidget(cap);
    bandRow->addWidget(badgeBox);
    m_body->addWidget(band);

    auto *segRow = new QHBoxLayout;
    segRow->addStretch(1);
    const QStringList segTexts{QStringLiteral("👥 Theo vị trí"), QStringLiteral("👤 Theo nhân viên")};
    // The index is also the value of m_selectedView: 0 is the tab by role, 1 the tab by person.
    // The branch further down tests for 1, so the order of the texts must not change by itself.
    for (int i = 0; i < 2; ++i) {
        auto *b = new QPushButton(segTexts.at(i));
        b->setObjectName(QStringLiteral("segment_") + QString::number(i));
        b->setCursor(Qt::PointingHandCursor);
        const bool on = i == m_selectedView;
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid " THEME_PRIMARY "; min-height: 36px; min-width: 150px;"
                                        " " THEME_FONT_WEIGHTED(LABEL, STRONG) " border-radius: 10px; }")
                             .arg(on ? kPrimary : QStringLiteral("white"), on ? QStringLiteral("white") : kPrimary));
        connect(b, &QPushButton::clicked, this, [this, i] { setView(i); });
        segRow->addWidget(b);
        m_segments << b;
    }
    segRow->addStretch(1);
    m_body->addLayout(segRow);
    auto *rule = new QFrame;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: " THEME_DIVIDER ";"));
    m_body->addWidget(rule);

    auto *content = new QWidget;
    auto *cc = new QVBoxLayout(content);
    cc->setContentsMargins(16, 4, 16, 0);
    // Comes before the choice of a tab, so with no members both segments lead to the same message.
    if (roster->isEmpty()) {
        QLabel *icon = label(QStringLiteral("👥"), TextSize::jumbo, QStringLiteral(THEME_BUSY_TEXT));
        icon->setAlignment(Qt::AlignCenter);
        cc->addWidget(icon);
        m_empty = label(QStringLiteral("Chưa có nhân viên để thiết lập lương"), TextSize::body, QStringLiteral(THEME_TEXT_MUTED));
        m_empty->setObjectName(QStringLiteral("rosterEmpty"));
        m_empty->setAlignment(Qt::AlignCenter);
        cc->addWidget(m_empty);
    } else if (m_selectedView == 1) {
        // Just the selected tab is built, and anew on each render. Its search text therefore
        // starts empty after a change of view or a refreshed roster.
        m_employees = new EmployeeTabView([this](const SalaryRosterItem &item) { openEditor(item); });
        m_employees->setRoster(*roster);
        cc->addWidget(m_employees);
    } else {
        m_policies = new PolicyTabView([this](const QString &role, const QList<SalaryRosterItem> &items) { openPolicy(role, items); });
        m_policies->setRoster(*roster);
        cc->addWidget(m_policies);
    }
    m_body->addWidget(content);
    m_body->addStretch(1);
}

void StaffSalaryConfigScreen::openEditor(const SalaryRosterItem &item) {
    // The callback captures the container and not this page, because it runs after a wait, when
    // the page may already be gone. The container has to live longer than the save.
    ProviderContainer *container = &m_container;
    // Passes the configuration and the member. For someone not yet configured the first is empty,
    // and the editor opens with its picker and this member as the starting choice.
    auto *editor = new EditSheet(m_container, item.config, item.member, [container] {
        container->invalidate(staffSalaryConfigsProvider);
        container->invalidate(salaryRosterProvider);
    });
    payroll_ui::showResponsiveEditor(this, editor, 560);
}

void StaffSalaryConfigScreen::openPolicy(const QString &roleKey, const QList<SalaryRosterItem> &items) {
    ProviderContainer *container = &m_container;
    // The editor takes over the group as the card captured it, so a roster that arrives while it
    // is open changes neither its counts nor its targets. After a save the callback refreshes the
    // same two providers as for a single person.
    auto *editor = new PolicyEditor(m_container, roleKey, items, [container] {
        container->invalidate(staffSalaryConfigsProvider);
        container->invalidate(salaryRosterProvider);
    });
    payroll_ui::showResponsiveEditor(this, editor, 620);
}
