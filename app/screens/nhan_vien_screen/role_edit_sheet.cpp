/*
 * Builds and drives the bottom sheet on which a store role is created or edited. The constructor
 * lays out the fixed widgets and some empty holders once; after that, input changes the shared
 * state (name, icon, colour, modules, suggestion, error) and render() redraws the holders from it.
 * A redraw clears the very chips, tiles and boxes that were tapped, so their handlers leave it to
 * the event queue. Saving hands a copy of the state to a coroutine, which writes the role and then
 * either closes the sheet and calls the caller back, or shows the failure and leaves the sheet
 * open.
 */
#include "screens/nhan_vien_screen/role_edit_sheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/models/color_text.h"
#include "core/providers/container/provider_container.h"
#include "core/services/staff_service.h"
#include "core/services/staff_sync_broadcasts.h"
#include "core/services/store_role_service.h"
#include "core/services/app_services.h"
#include "core/services/supabase_client.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/nhan_vien_screen/nhan_vien_rules.h"
#include "screens/nhan_vien_screen/nhan_vien_widgets.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/material_icon_view.h"

using namespace nhan_vien;

namespace {

// QSlider holds whole numbers, so a saturation of 0.355 stands at 355 and the finest step is
// 0.001. Writing to the sliders and reading from them must use this same constant.
constexpr int kScale = 1000;  // slider units per unit of saturation and lightness

// The new slider has no parent and stands at its minimum: the sheet's layout gives it an owner and
// takeSliders() its place. `gradient` goes into the style sheet as it is, so it has to be a valid
// Qt background value.
QSlider *slider(const QString &name, int min, int max, const QString &gradient) {
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setStyleSheet(QStringLiteral("QSlider::groove:horizontal { height:12px; border-radius:6px; background:%1; }"
                                    " QSlider::handle:horizontal { width:18px; margin:-4px 0; border-radius:9px; background:white;"
                                    " border:1px solid " THEME_NEUTRAL_BORDER_STRONG "; }")
                         .arg(gradient));
    return s;
}

}  // namespace

// An empty `role` means a new role, a filled one an edit of that role. `roles` is the store's
// present list for the name checks and may include the role being edited. `onSaved` runs after a
// successful save, once the sheet has been told to close.
RoleEditSheet *RoleEditSheet::open(QWidget *anchor, ProviderContainer &container, QString storeId, std::optional<StoreRole> role,
                                   QList<StoreRole> roles, std::function<void()> onSaved) {
    auto *sheet = new RoleEditSheet(container, std::move(storeId), std::move(role), std::move(roles), std::move(onSaved));
    BottomSheetHost::open(anchor, sheet);
    return sheet;
}

RoleEditSheet::RoleEditSheet(ProviderContainer &container, QString storeId, std::optional<StoreRole> role,
                             QList<StoreRole> roles, std::function<void()> onSaved)
    : m_container(container), m_storeId(std::move(storeId)), m_role(std::move(role)), m_roles(std::move(roles)),
      m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("roleEditSheet"));
    setDraggable(0.9, 0.5, 0.95);
    // Without a role the header's defaults stand: the badge icon, the colour 0x1C2151 and no
    // modules. This comes before the widgets, because the sliders and the save button below take
    // their look from m_color.
    if (m_role) {
        m_icon = m_role->icon;
        m_color = storedColour(m_role->colorValue());
        m_modules = m_role->modules;
    }
    column()->addWidget(text(m_role ? QStringLiteral("Chỉnh sửa vai trò") : QStringLiteral("Tạo vai trò mới"), TextSize::heading, Palette::ink, true));
    column()->addWidget(text(QStringLiteral("Tên vai trò"), TextSize::label, Palette::ink, true));
    // The text goes in through the constructor, before textChanged is connected. A change
    // signalled this early would call render() while the labels and layouts it fills are still
    // null.
    m_name = new QLineEdit(m_role ? m_role->name : QString());
    m_name->setObjectName(QStringLiteral("roleNameField"));
    m_name->setPlaceholderText(QStringLiteral("VD: Barista, Lễ tân, Kế toán, Thu ngân..."));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { min-height:40px; border:1px solid " THEME_BORDER "; border-radius:10px; padding:0 10px; " THEME_FONT(BODY) " background:white; }"));
    column()->addWidget(m_name);
    // An existing name raised no change signal, so it is matched once by hand. A new role starts
    // without a suggestion.
    if (!m_name->text().trimmed().isEmpty()) m_suggestion = matchedSuggestion(m_name->text());
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_error.clear();
        // A match replaces the remembered suggestion, but a text that matches nothing leaves it.
        // If a name matches suggestion 2 and is then reworded into one of the user's own, index 2
        // stays and the recognition box goes on giving its advice.
        if (const std::optional<int> m = matchedSuggestion(t)) m_suggestion = m;
        render();
    });
    // The empty layout marks a place in the column. render() clears and refills it there, so the
    // order of the sections never changes; m_recognition and m_moduleRows work the same way.
    m_suggestions = new QVBoxLayout;
    column()->addLayout(m_suggestions);
    m_recognition = new QVBoxLayout;
    column()->addLayout(m_recognition);
    m_errorLabel = text(QString(), TextSize::small, Palette::danger);
    m_errorLabel->setObjectName(QStringLiteral("roleEditError"));
    m_errorLabel->setWordWrap(true);
    column()->addWidget(m_errorLabel);
    column()->addWidget(text(QStringLiteral("Biểu tượng"), TextSize::label, Palette::ink, true));
    m_iconGrid = new QWidget;
    // Given the widget as its parent, the layout becomes that widget's own, and renderIcons()
    // finds it again through m_iconGrid->layout().
    new FlowLayout(m_iconGrid, 8);
    column()->addWidget(m_iconGrid);
    column()->addWidget(text(QStringLiteral("Màu vai trò"), TextSize::label, Palette::ink, true));
    m_preview = text(QString(), TextSize::displaySmall, Qt::white, true);
    m_preview->setObjectName(QStringLiteral("roleColorPreview"));
    m_preview->setFixedSize(60, 60);
    m_preview->setAlignment(Qt::AlignCenter);
    column()->addWidget(m_preview);
    column()->addWidget(text(QStringLiteral("Màu sắc (H)"), TextSize::small, Palette::textHint));
    // Hue runs in whole degrees. 0 and 360 are the same red, which is why the gradient starts and
    // ends with one colour.
    m_hue = slider(QStringLiteral("hueSlider"), 0, 360,
                   QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 #E61919, stop:0.17 #E6E619, stop:0.33 #19E619,"
                                  " stop:0.5 #19E6E6, stop:0.67 #1919E6, stop:0.83 #E619E6, stop:1 #E61919)"));
    column()->addWidget(m_hue);
    column()->addWidget(text(QStringLiteral("Độ bão hoà (S)"), TextSize::small, Palette::textHint));
    m_sat = slider(QStringLiteral("saturationSlider"), 0, kScale, QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 " THEME_NEUTRAL_HINT ", stop:1 " THEME_INK ")"));
    column()->addWidget(m_sat);
    column()->addWidget(text(QStringLiteral("Độ sáng (L)"), TextSize::small, Palette::textHint));
    // Runs from 100 to 900, that is lightness 0.1 to 0.9. Pure black and pure white, where a
    // colour loses its hue, stay out of the slider's reach.
    m_lit = slider(QStringLiteral("lightnessSlider"), kScale / 10, kScale * 9 / 10,
                   QStringLiteral("qlineargradient(x1:0,y1:0,x2:1,y2:0, stop:0 black, stop:0.5 " THEME_INK_BAND_END_DEEP ", stop:1 white)"));
    column()->addWidget(m_lit);
    // Needs all three sliders to exist. render() does not place them, so code that sets m_color by
    // itself has to call this again, as applySuggestion() does.
    takeSliders();
    for (QSlider *s : {m_hue, m_sat, m_lit}) connect(s, &QSlider::sliderMoved, this, [this] { onSlider(); });
    column()->addWidget(text(QStringLiteral("Quyền truy cập module"), TextSize::label, Palette::ink, true));
    m_moduleRows = new QVBoxLayout;
    column()->addLayout(m_moduleRows);
    // Made without a label: updateSave() gives it the text, colour and enabled state at each
    // render().
    m_save = flatButton(QString(), m_color, 46, true);
    m_save->setObjectName(QStringLiteral("roleEditSave"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    column()->addWidget(m_save);
    // The first fill of the holders. It stays last because it reaches the error label, the preview
    // and the save button made above.
    render();
}

QString RoleEditSheet::errorText() const { return m_error; }

// Finds the lines by the object name that renderRecognition() gives them, so a line added there
// needs the same name to be included. isHidden() asks about the label itself, so the text can be
// read while the sheet is not on screen.
QString RoleEditSheet::recognitionText() const {
    QStringList out;
    for (QLabel *l : findChildren<QLabel *>(QStringLiteral("recognitionLine")))
        if (!l->isHidden()) out << l->text();
    return out.join(QLatin1Char('\n'));
}

// The sliders show the colour's own hue and saturation; a lightness outside their 0.1 to 0.9
// stands at the nearer end, and the colour stays as it is until a slider moves.
void RoleEditSheet::takeSliders() {
    float h = 0, s = 0, l = 0;
    m_color.getHslF(&h, &s, &l);
    // While blocked, setValue() cannot signal a move. Otherwise the rounded slider values could be
    // read back into m_color and shift the exact colour the role came with.
    const QSignalBlocker b1(m_hue), b2(m_sat), b3(m_lit);
    // QColor reports a hue of -1 for greys, black and white, which have none; the slider then
    // stands at 0. A hue of 0.5 stands at 180.
    m_hue->setValue(h < 0 ? 0 : int(std::lround(h * 360)));
    m_sat->setValue(int(std::lround(s * kScale)));
    m_lit->setValue(int(std::lround(sliderLightness(l) * kScale)));
}

void RoleEditSheet::onSlider() {
    m_color = QColor::fromHslF(float(m_hue->value()) / 360.0f, float(m_sat->value()) / kScale, float(m_lit->value()) / kScale);
    render();
}

// Replaces name, icon, colour and modules together, whatever the user had set before. `index` is a
// position in roleSuggestions() and has to be in range, since at() does not accept any other.
void RoleEditSheet::applySuggestion(int index) {
    const RoleSuggestion &s = roleSuggestions().at(index);
    // When the text differs, this runs the textChanged handler at once, and so a render() with the
    // old icon, colour and modules. The render() at the end shows the finished state.
    m_name->setText(s.name);
    m_icon = s.icon;
    m_color = storedColour(colorFromText(s.color, 0xFF1C2151));
    takeSliders();
    m_modules = s.modules;
    // Set after setText(), whose handler may have stored a match of its own; the chosen index
    // wins.
    m_suggestion = index;
    m_error.clear();
    render();
}

// Gives back the first other role with this name, so that a caller can quote it as it is stored.
// `name` is only lower-cased here, so callers trim it first.
std::optional<StoreRole> RoleEditSheet::duplicate(const QString &name) const {
    for (const StoreRole &r : m_roles) {
        // A role being edited may keep its own name, so it is skipped by id. A new role is
        // compared with the whole list.
        if (m_role && r.id == m_role->id) continue;
        if (norm(r.name) == name.toLower()) return r;
    }
    return std::nullopt;
}

// Redraws what depends on the state but leaves the name field and the sliders alone, so a cursor
// or a drag in them survives.
void RoleEditSheet::render() {
    renderSuggestions();
    renderRecognition();
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    renderIcons();
    // An icon key that the editor does not offer is drawn as the badge, yet m_icon keeps it.
    // Saving without picking a tile passes the stored key on unchanged.
    m_preview->setPixmap(MaterialIconView::pixmap(iconName(editorIconKeys().contains(m_icon) ? m_icon : QStringLiteral("badge")), Palette::white, 32, 2.0));
    m_preview->setStyleSheet(QStringLiteral("background:%1; border-radius:14px; color:white; " THEME_FONT(DISPLAY_SMALL)).arg(m_color.name()));
    renderModules();
    updateSave();
}

void RoleEditSheet::renderSuggestions() {
    clearLayout(m_suggestions);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("suggestionPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#suggestionPanel { background:" THEME_PAGE_WARM "; border-radius:12px; }"));
    auto *v = new QVBoxLayout(panel);
    auto *head = new QHBoxLayout;
    head->addWidget(text(QStringLiteral("✨ Đề xuất vai trò F&B thực tế"), TextSize::label, Palette::ink, true), 1);
    head->addWidget(text(QStringLiteral("1-chạm thiết lập"), TextSize::caption, Palette::textHint));
    v->addLayout(head);
    const QList<RoleSuggestion> &all = roleSuggestions();
    // Headings come in the order in which the categories first appear, and a group need not stand
    // together in the list: A, B, A gives the two headings A and B.
    QStringList categories;
    for (const RoleSuggestion &s : all)
        if (!categories.contains(s.category)) categories << s.category;
    const QString typed = norm(m_name->text());
    for (const QString &category : categories) {
        v->addWidget(text(category, TextSize::caption, Palette::textHint, true));
        auto *wrap = new QWidget;
        auto *flow = new FlowLayout(wrap, 7);
        // Goes through the whole list for each heading, so that i remains the index
        // applySuggestion() expects.
        for (int i = 0; i < all.size(); ++i) {
            const RoleSuggestion &s = all[i];
            if (s.category != category) continue;
            const QColor c = storedColour(colorFromText(s.color, 0xFF1C2151));
            const bool selected = typed == norm(s.name);
            // The role being edited counts here too, unlike in duplicate(). The mark only says
            // that the store has such a role; the chip can still be tapped.
            const bool existing = std::any_of(m_roles.begin(), m_roles.end(), [&](const StoreRole &r) { return norm(r.name) == norm(s.name); });
            auto *chip = new QPushButton(s.name + (existing ? QStringLiteral("  ✓ Đã có") : QString()));
            chip->setObjectName(QStringLiteral("suggestionChip"));
            chip->setIcon(MaterialIconView::icon(iconName(s.icon), existing && !selected ? Palette::neutralTextMid : c, 16));
            chip->setIconSize(QSize(16, 16));
            chip->setProperty("iconName", iconName(s.icon));
            chip->setProperty("suggestionName", s.name);
            chip->setProperty("selected", selected);
            chip->setProperty("existing", existing);
            QString look;
            // A chip that is both selected and existing takes the selected look; its text still
            // carries the tick.
            if (selected) look = QStringLiteral("background:%1; border:2px solid %2; color:%2; font-weight:bold;").arg(cssRgbaShareFloor(c, 0.15), c.name());
            else if (existing) look = QStringLiteral("background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER_STRONG "; color:" THEME_NEUTRAL_TEXT_MID ";");
            else look = QStringLiteral("background:%1; border:1px solid %2; color:%2;").arg(cssRgbaShareFloor(c, 0.06), c.name());
            chip->setStyleSheet(QStringLiteral("QPushButton { min-height:30px; max-height:30px; padding:0 10px; border-radius:15px; %1 }").arg(look));
            // applySuggestion() redraws this panel and with it clears the chip whose click is
            // still being handled, so it waits for the event loop.
            connect(chip, &QPushButton::clicked, this, [this, i] {
                const QPointer<RoleEditSheet> self(this);
                QMetaObject::invokeMethod(this, [self, i] { if (self) self->applySuggestion(i); }, Qt::QueuedConnection);
            });
            flow->addWidget(chip);
        }
        v->addWidget(wrap);
    }
    m_suggestions->addWidget(panel);
}

// Shows one of three results, tested in this order: the owner role, a name already taken, a usable
// name. The first two refuse the name and offer no suggestion; they are also cases in which
// updateSave() disables the button.
void RoleEditSheet::renderRecognition() {
    clearLayout(m_recognition);
    const QString n = m_name->text().trimmed();
    if (n.isEmpty()) return;
    const QString k = StaffService::canonicalRole(n);
    const CanonicalInfo info = canonicalInfo(n);
    // A fresh match counts only while no suggestion has been remembered.
    const std::optional<int> s = m_suggestion ? m_suggestion : matchedSuggestion(n);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("recognitionBox"));
    auto *v = new QVBoxLayout(box);
    const auto line = [v](const QString &t, const QColor &c, bool bold = false) {
        QLabel *l = text(t, bold ? TextSize::label : TextSize::small, c, bold);
        l->setObjectName(QStringLiteral("recognitionLine"));
        l->setWordWrap(true);
        v->addWidget(l);
        return l;
    };
    if (info.owner) {
        box->setStyleSheet(QStringLiteral("QFrame#recognitionBox { background:" THEME_DANGER_TINT "; border:1px solid " THEME_DANGER_BORDER "; border-radius:12px; }"));
        line(QStringLiteral("⛔ Không thể tạo vai trò \"Chủ quán\" (owner)"), Palette::danger, true);
        line(QStringLiteral("Vai trò \"Chủ quán\" là quyền tối cao của chủ sở hữu tài khoản, được hệ thống quản lý bất biến và không thể tạo hoặc chỉnh sửa qua danh mục này."),
             Palette::danger);
    } else if (const std::optional<StoreRole> dup = duplicate(n)) {
        box->setStyleSheet(QStringLiteral("QFrame#recognitionBox { background:" THEME_DANGER_TINT "; border:1px solid " THEME_DANGER_BORDER "; border-radius:12px; }"));
        line(QStringLiteral("⚠️ Trùng lặp: Tên vai trò \"") + dup->name + QStringLiteral("\" đã tồn tại"), Palette::danger, true);
        line(QStringLiteral("Quán đã có vai trò mang tên \"") + dup->name + QStringLiteral("\". Vui lòng đặt tên khác để phân biệt."), Palette::danger);
    } else {
        const QColor accent = s ? storedColour(colorFromText(roleSuggestions().at(*s).color, 0xFF1C2151)) : Palette::ink;
        box->setStyleSheet(QStringLiteral("QFrame#recognitionBox { background:%1; border:1px solid %2; border-radius:12px; }")
                               .arg(cssRgbaShareFloor(accent, 0.06), cssRgbaShareFloor(accent, 0.4)));
        line((info.standard ? QStringLiteral("⚡ Nhận diện chuẩn: ") + info.label
                            : QStringLiteral("✨ Nhận diện: Vai trò mở rộng riêng")) +
                 QStringLiteral("   mã: ") + k,
             accent, true);
        line(info.description, Palette::textHint);
        if (s) {
            const RoleSuggestion &sg = roleSuggestions().at(*s);
            line(QStringLiteral("💡 Mô tả công việc & Trách nhiệm (") + sg.name + QStringLiteral("):"), accent, true);
            line(sg.jobDescription, Palette::neutralTextDark);
            QStringList tags;
            for (const QString &m : sg.modules) {
                // A key without a catalogue entry is shown as the key itself.
                QString label = m;
                for (const StaffService::ModuleInfo &i : StaffService::moduleCatalogue())
                    if (i.key == m) label = i.label;
                tags << label;
            }
            line(QStringLiteral("Module gợi ý: ") + tags.join(QStringLiteral(" · ")), Palette::textHint);
        }
        // Roles with different names can share one canonical code. That is allowed, so this is a
        // notice and does not stop the save.
        if (info.standard && !info.owner) {
            for (const StoreRole &r : m_roles) {
                if (m_role && r.id == m_role->id) continue;
                if (r.canonicalRole() != k) continue;
                line(QStringLiteral("⚠ Lưu ý: Quán đã có vai trò \"") + r.name + QStringLiteral("\" cùng mã [") + k +
                         QStringLiteral("]. Hai vai trò này sẽ cùng chia sẻ quyền hạn nghiệp vụ chuẩn."),
                     Palette::cautionDark);
                // The notice names just the first such role in the list.
                break;
            }
        }
        if (s) {
            const RoleSuggestion &sg = roleSuggestions().at(*s);
            // Equal sizes, with each of our modules found in the suggestion, mean the same set as
            // long as no key repeats, so order does not matter: {a, b} matches {b, a}. The button
            // appears when modules, colour or icon differ and goes once the suggestion is applied.
            const bool holds = m_modules.size() == sg.modules.size() &&
                               std::all_of(m_modules.begin(), m_modules.end(), [&](const QString &m) { return sg.modules.contains(m); }) &&
                               m_color == storedColour(colorFromText(sg.color, 0xFF1C2151)) && m_icon == sg.icon;
            if (!holds) {
                auto *apply = flatButton(QStringLiteral("✨ Áp dụng toàn bộ cấu hình gợi ý cho ") + sg.name, accent, 32);
                apply->setObjectName(QStringLiteral("applySuggestion"));
                const int index = *s;
                connect(apply, &QPushButton::clicked, this, [this, index] {
                    const QPointer<RoleEditSheet> self(this);
                    QMetaObject::invokeMethod(this, [self, index] { if (self) self->applySuggestion(index); }, Qt::QueuedConnection);
                });
                v->addWidget(apply);
            }
        }
    }
    m_recognition->addWidget(box);
}

void RoleEditSheet::renderIcons() {
    QLayout *flow = m_iconGrid->layout();
    clearLayout(flow);
    for (const QString &key : editorIconKeys()) {
        const bool chosen = key == m_icon;
        auto *tile = new QPushButton;
        tile->setObjectName(QStringLiteral("iconTile"));
        setIconOnly(tile, iconName(key), chosen ? m_color : Palette::textSecondary, 22);
        tile->setProperty("iconKey", key);
        tile->setProperty("selected", chosen);
        tile->setFixedWidth(44);
        tile->setStyleSheet(chosen ? QStringLiteral("QPushButton { min-height:44px; max-height:44px; min-width:44px; max-width:44px; border-radius:10px;"
                                                    " background:%1; border:2px solid %2; " THEME_FONT(TITLE_LARGE) " }")
                                         .arg(cssRgbaShareFloor(m_color, 0.15), m_color.name())
                                   : QStringLiteral("QPushButton { min-height:44px; max-height:44px; min-width:44px; max-width:44px; border-radius:10px;"
                                                    " background:" THEME_NEUTRAL_FILL "; border:1px solid " THEME_NEUTRAL_BORDER "; " THEME_FONT(TITLE_LARGE) " }"));
        connect(tile, &QPushButton::clicked, this, [this, key] {
            m_icon = key;
            // m_icon is already set; just the redraw waits, because it clears the grid in which
            // the tapped tile sits.
            const QPointer<RoleEditSheet> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->render(); }, Qt::QueuedConnection);
        });
        flow->addWidget(tile);
    }
}

// The rows follow the catalogue. A key in m_modules that the catalogue lacks gets no box, stays in
// the list and is saved with the others.
void RoleEditSheet::renderModules() {
    clearLayout(m_moduleRows);
    for (const StaffService::ModuleInfo &m : StaffService::moduleCatalogue()) {
        auto *box = new QCheckBox(m.label);
        box->setObjectName(QStringLiteral("moduleCheck"));
        box->setProperty("moduleKey", m.key);
        // Set before toggled is connected, so that filling in the box does not count as a tap and
        // start another render().
        box->setChecked(m_modules.contains(m.key));
        box->setStyleSheet(QStringLiteral("QCheckBox { " THEME_FONT(BODY) " min-height:30px; color:%1; }")
                               .arg(box->isChecked() ? m_color.name() : QStringLiteral(THEME_NEUTRAL_TEXT_DARK)));
        const QString key = m.key;
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            // Keeps a key from entering twice, which would upset the size comparison in
            // renderRecognition().
            if (on && !m_modules.contains(key)) m_modules << key;
            if (!on) m_modules.removeAll(key);
            const QPointer<RoleEditSheet> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->render(); }, Qt::QueuedConnection);
        });
        m_moduleRows->addWidget(box);
    }
}

void RoleEditSheet::updateSave() {
    const QString n = m_name->text().trimmed();
    const CanonicalInfo info = canonicalInfo(n);
    const QString k = StaffService::canonicalRole(n);
    const QString base = m_role ? QStringLiteral("Lưu thay đổi") : QStringLiteral("Tạo vai trò");
    // The label is changed with the busy state off, and m_saving is then applied again.
    ButtonSpinner::setBusy(m_save, false);
    m_save->setText(!n.isEmpty() && info.standard ? base + QStringLiteral(" [") + k + QStringLiteral("]") : base);
    ButtonSpinner::setBusy(m_save, m_saving);
    m_save->setStyleSheet(flatButtonStyle(m_color, 46, true));
    // Follows setBusy(), so this line has the last word on whether the button can be pressed. A
    // running save, a blank name, the owner role and a taken name each disable it.
    m_save->setEnabled(!m_saving && !n.isEmpty() && !info.owner && !duplicate(n));
}

void RoleEditSheet::save() {
    const QString n = m_name->text().trimmed();
    if (n.isEmpty()) m_error = QStringLiteral("Vui lòng nhập tên vai trò");
    else if (canonicalInfo(n).owner) m_error = QStringLiteral("Không thể tạo hoặc gán vai trò Chủ quán (owner)");
    else if (const std::optional<StoreRole> dup = duplicate(n))
        m_error = QStringLiteral("Tên vai trò \"") + dup->name + QStringLiteral("\" đã tồn tại trong quán");
    if (!m_error.isEmpty()) {
        render();
        return;
    }
    // With this set, render() disables the save button, so a second save cannot start on top of
    // the first.
    m_saving = true;
    render();
    // The lambda captures nothing, because captures would die with the lambda while the coroutine
    // still runs; parameters are copied into the coroutine's frame. What is saved is therefore a
    // snapshot, and edits made meanwhile are not sent.
    [](QPointer<RoleEditSheet> self, SupabaseClient *client, QString storeId, std::optional<StoreRole> role, QString name,
       QString icon, QString color, QStringList modules) -> QCoro::Task<> {
        QString failure;
        const AwaitGuard guard(self);
        const AwaitGuard clientAlive(client);
        try {
            const StoreRoleService roles(client);
            if (role) {
                co_await roles.updateRole(modules, role->id, name, icon, color);
                // The role is saved; a client that went meanwhile cannot tell the other devices.
                if (clientAlive) co_await StaffSyncBroadcasts::broadcastPermsChanged(client, name, storeId);
                // A rename is announced under both names: from A to B, first B and then A.
                if (clientAlive && role->name != name)
                    co_await StaffSyncBroadcasts::broadcastPermsChanged(client, role->name, storeId);
            } else {
                co_await roles.createRole(color, icon, modules, name, storeId);
            }
        } catch (...) {
            // The leading :: picks the free function. Inside this class the plain name means the
            // sheet's own errorText(), which takes no argument.
            failure = QStringLiteral("Exception: ") + ::errorText(std::current_exception());
        }
        // The sheet may have been destroyed or closed during the awaits, so both are checked
        // before a member is touched.
        if (!guard || !self->stillShown()) co_return;
        self->m_saving = false;
        if (!failure.isEmpty()) {
            self->m_error = failure;
            self->render();
            co_return;
        }
        // Copied out first, because closing may destroy the sheet and m_onSaved with it.
        const std::function<void()> saved = self->m_onSaved;
        self->closeSheet();
        if (saved) saved();
    }(this, appServices(m_container).client(), m_storeId, m_role, n, m_icon, colorHex(m_color), m_modules);
}
