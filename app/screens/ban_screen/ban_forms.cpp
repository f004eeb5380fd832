/*
 * Builds three bottom sheets: one to create or edit a zone, one to create or edit tables, and one
 * to open a table for a number of guests. Each constructor lays out the widgets and ends with a
 * repaint method, restyle or refresh, that derives the look from the member fields; click handlers
 * change a field and then call it. The two edit forms store nothing themselves but hand their
 * values, or a delete request, to closeSheet. The open sheet instead awaits a callback, stays busy
 * meanwhile, and closes with the session or remains open for another try.
 */
#include "screens/ban_screen/ban_forms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/await_guard.h"
#include "screens/ban_screen/ban_floor_logic.h"
#include "screens/ban_screen/ban_style.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/clamped_label.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/look_fade.h"
#include "shared/widgets/snack_bar.h"
#include "shared/widgets/button_spinner.h"

using namespace ban_floor;
using namespace ban_style;

namespace {

// The field is made without a parent; the layout it is added to gives it one, and with that an
// owner.
QLineEdit *textField(const QString &placeholder) {
    auto *field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(QStringLiteral("QLineEdit { border:1px solid " THEME_FIELD_BORDER_SEARCH "; border-radius:10px; padding:8px 12px;"
                                        " " THEME_FONT(BODY_LARGE) " min-height:24px; }"));
    return field;
}

// A square of 48: the style sheet pins the height and setFixedWidth the width.
QPushButton *counterButton(const QString &sign) {
    QPushButton *b = ban_widgets::button(sign, Palette::stepFill, Palette::ink, 48);
    b->setFixedWidth(48);
    return b;
}

}  // namespace

namespace ban_widgets {

// The height is set as both minimum and maximum, so a layout can't stretch the button. A border is
// drawn only for a colour with some alpha, so the default transparent one takes no width.
QPushButton *button(const QString &text, const QColor &fill, const QColor &textColor, int height, const QColor &border) {
    auto *b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    // Each arg call fills the lowest markers still open: three colours for %1 to %3, the height
    // for %4, the border width for %5 and the disabled colours for %6 and %7. Reordering the calls
    // would mix them up.
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:%5px solid %3; border-radius:10px;"
                                    " " THEME_FONT_WEIGHTED(BODY, EMPHASIS) " padding:0 12px; min-height:%4px; max-height:%4px; }"
                                    " QPushButton:disabled { background:%6; color:%7; }")
                         .arg(cssRgba(fill), cssRgba(textColor), cssRgba(border))
                         .arg(height)
                         .arg(border.alpha() ? 1.5 : 0)
                         .arg(cssRgba(faded(fill, 0.45)), cssRgba(faded(textColor, 0.7))));
    return b;
}

QLabel *label(const QString &text, int pixelSize, const QColor &color, int weight) {
    auto *l = new QLabel(text);
    // The sheet is a bare list of declarations ending in a semicolon, because callers append their
    // own. A background added later overrides the transparent one.
    l->setStyleSheet(QStringLiteral("color:%1; %2 background:transparent;").arg(cssRgba(color), fontCss(pixelSize, weight)));
    return l;
}

}  // namespace ban_widgets

using ban_widgets::button;
using ban_widgets::label;

// ---------------------------------------------------------------------------------------------
// Zone form

const QList<int> ZoneFormSheet::kIconCodes{58136, 57767, 59380, 59448, 58732, 58709, 58652, 57562, 57370, 57862};
// Fully opaque ARGB values, the first being the colour of a new zone. They must differ from each
// other, since swatch() and restyle() identify a swatch by its value alone.
const QList<quint32> ZoneFormSheet::kPalette{0xFF1C2151, 0xFFFF6B35, 0xFF22C55E, 0xFF3B82F6, 0xFFA855F7,
                                               0xFF14B8A6, 0xFFF43F5E, 0xFF64748B, 0xFFD97706, 0xFF059669};

ZoneFormSheet::ZoneFormSheet(std::optional<BanZoneModel> zone, QWidget *parent)
    : SheetPanel(parent),
      m_color(zone ? zone->colorValue : kPalette.first()),
      m_iconCode(zone ? zone->iconCode : kIconCodes.first()),
      m_edit(zone.has_value()) {
    // Editing starts from the zone's own icon and colour, creating from the first entry of each
    // list. A stored value that is in neither list marks no tile or swatch, but it stays selected
    // and is saved unless the user picks another.
    setObjectName(QStringLiteral("zoneFormSheet"));
    QVBoxLayout *col = column();
    col->addWidget(label(m_edit ? QStringLiteral("Sửa khu vực") : QStringLiteral("Thêm khu vực"), TextSize::headlineSmall, Palette::ink, 700));
    m_name = textField(QStringLiteral("Tên khu vực"));
    if (zone) m_name->setText(zone->name);
    col->addWidget(m_name);
    col->addWidget(label(QStringLiteral("Biểu tượng"), TextSize::label, faded(Palette::ink, 0.7), 600));
    auto *tiles = new QWidget;
    auto *flow = new FlowLayout(tiles, 8);
    // Removes the layout's default margins so that the tiles line up with the field and labels
    // around them.
    flow->setContentsMargins(0, 0, 0, 0);
    for (int code : kIconCodes) {
        QPushButton *tile = button(_zoneIconForCode(code), Qt::white, Palette::ink, 44);
        tile->setFixedWidth(44);
        // The code travels with the button, so restyle and iconTile can tell the tiles apart
        // without a second list.
        tile->setProperty("iconCode", code);
        // The code is captured by value because the loop variable is gone by the time of a tap.
        connect(tile, &QPushButton::clicked, this, [this, code] {
            m_iconCode = code;
            restyle();
        });
        flow->addWidget(tile);
        m_tiles << tile;
    }
    col->addWidget(tiles);
    col->addWidget(label(QStringLiteral("Màu sắc"), TextSize::label, faded(Palette::ink, 0.7), 600));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(6);
    for (quint32 argb : kPalette) {
        QPushButton *s = button(QString(), zoneColor(argb), Qt::white, 36);
        // Read back by restyle and swatch, as the icon code is for tiles.
        s->setProperty("argb", argb);
        connect(s, &QPushButton::clicked, this, [this, argb] {
            m_color = argb;
            restyle();
        });
        // Equal stretch factors share the row's width evenly among the swatches.
        swatches->addWidget(s, 1);
        m_swatches << s;
    }
    col->addLayout(swatches);
    auto *buttons = new QHBoxLayout;
    // Only an existing zone can be deleted; for a new one m_delete stays null, and so does what
    // deleteButton() returns.
    if (m_edit) {
        m_delete = button(QStringLiteral("Xoá khu"), Qt::white, Palette::alert, 48, Palette::alert);
        // Only reports the wish to delete. Removing the zone is up to whoever receives the result.
        connect(m_delete, &QPushButton::clicked, this, [this] { closeSheet(QVariantMap{{QStringLiteral("delete"), true}}); });
        buttons->addWidget(m_delete, 1);
    }
    // Left without a style here, since restyle draws it in the chosen colour.
    m_save = new QPushButton(m_edit ? QStringLiteral("Lưu") : QStringLiteral("Thêm khu vực"));
    connect(m_save, &QPushButton::clicked, this, &ZoneFormSheet::save);
    // Beside the delete button the save button takes two thirds of the stretch; alone it fills the
    // row.
    buttons->addWidget(m_save, m_edit ? 2 : 1);
    col->addLayout(buttons);
    // Must come last: restyle uses m_save without a null check, and the header gives that pointer
    // no initial value.
    restyle();
}

// Null when no tile carries the code, so the caller has to check.
QPushButton *ZoneFormSheet::iconTile(int code) const {
    for (QPushButton *t : m_tiles)
        if (t->property("iconCode").toInt() == code) return t;
    return nullptr;
}

QPushButton *ZoneFormSheet::swatch(quint32 argb) const {
    for (QPushButton *s : m_swatches)
        if (s->property("argb").toUInt() == argb) return s;
    return nullptr;
}

// Repaints everything that depends on the chosen icon and colour. The colour reaches beyond the
// swatches to the marked tile and the save button, so either choice redraws the whole set.
void ZoneFormSheet::restyle() {
    const QColor selected = zoneColor(m_color);
    for (QPushButton *t : m_tiles) {
        const bool on = t->property("iconCode").toInt() == m_iconCode;
        // The marked tile gets a 15% tint, a 2 px border and the icon in the zone's colour; the
        // others stay white with a thin ink border.
        t->setStyleSheet(QStringLiteral("QPushButton { background:%1; border:%2px solid %3; border-radius:10px; " THEME_FONT(HEADLINE_SMALL) ""
                                        " min-height:44px; max-height:44px; padding:0; color:%4; }")
                             .arg(cssRgba(on ? faded(selected, 0.15) : QColor(Qt::white)))
                             .arg(on ? 2 : 1)
                             .arg(cssRgba(on ? selected : faded(Palette::ink, 0.15)), cssRgba(on ? selected : Palette::ink)));
        t->setChecked(on);
    }
    for (QPushButton *s : m_swatches) {
        const quint32 argb = s->property("argb").toUInt();
        const bool on = argb == m_color;
        // A swatch keeps its own colour whether chosen or not, so the choice is shown by the tick
        // and a 3 px white frame instead.
        s->setText(on ? QStringLiteral("✓") : QString());
        s->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:%2px solid white; border-radius:10px;"
                                        " " THEME_FONT_WEIGHTED(SUBTITLE, STRONG) " min-height:36px; max-height:36px; padding:0; }")
                             .arg(cssRgba(zoneColor(argb)))
                             .arg(on ? 3 : 0));
    }
    m_save->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:10px;"
                                         " " THEME_FONT_WEIGHTED(BODY_LARGE, STRONG) " min-height:48px; max-height:48px; }")
                              .arg(cssRgba(selected)));
}

void ZoneFormSheet::save() {
    const QString name = m_name->text().trimmed();
    // A blank name leaves the sheet open with no message. TableFormSheet::save differs here: it
    // fills in a default name.
    if (name.isEmpty()) return;
    // The colour leaves as text such as "#1C2151", without alpha, while the icon stays a number.
    closeSheet(QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("color"), _colorToHex(m_color)},
                           {QStringLiteral("iconCode"), m_iconCode}});
}

// ---------------------------------------------------------------------------------------------
// Table form

TableFormSheet::TableFormSheet(QList<BanZoneModel> zones, QString zoneId, std::optional<BanTableModel> table,
                                 QWidget *parent)
    : SheetPanel(parent), m_zones(std::move(zones)), m_zoneId(table ? table->zoneId : zoneId), m_edit(table.has_value()) {
    // When editing, the table's own zone wins over the zoneId argument, which only preselects the
    // zone of a new table.
    setObjectName(QStringLiteral("tableFormSheet"));
    // A new table keeps the 4 seats set in the header.
    if (table) m_capacity = table->capacity;
    QVBoxLayout *col = column();
    col->addWidget(label(m_edit ? QStringLiteral("Sửa bàn") : QStringLiteral("Thêm bàn"), TextSize::headlineSmall, Palette::ink, 700));
    // The label stays above the field once a name is typed, and over a prefilled one.
    QLabel *nameLabel = label(QStringLiteral("Tên bàn (vd: Bàn 1, Bàn VIP)"), TextSize::label, faded(Palette::ink, 0.7), 600);
    nameLabel->setObjectName(QStringLiteral("tableNameLabel"));
    col->addWidget(nameLabel);
    m_name = textField(QStringLiteral("Tên bàn (vd: Bàn 1, Bàn VIP)"));
    if (table) m_name->setText(table->name);
    // Connected after the name is filled in. Otherwise setText would run refresh before
    // m_seatsLabel exists, and refresh uses that label without a check.
    connect(m_name, &QLineEdit::textChanged, this, &TableFormSheet::refresh);
    col->addWidget(m_name);
    col->addWidget(label(QStringLiteral("Khu vực"), TextSize::label, faded(Palette::ink, 0.7), 600));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const BanZoneModel &z : m_zones) {
        QPushButton *chip = button(_zoneIconForCode(z.iconCode) + QLatin1Char(' ') + z.name, Qt::white, Palette::ink, 36);
        // The handler outlives the loop, so it needs its own copy of the id and not a reference to
        // z.
        const QString id = z.id;
        connect(chip, &QPushButton::clicked, this, [this, id] {
            m_zoneId = id;
            refresh();
        });
        flow->addWidget(chip);
        // Keeps the id beside the chip, for refresh to compare with m_zoneId and for zoneChip to
        // search.
        m_zoneChips << qMakePair(z.id, chip);
    }
    col->addWidget(chips);
    // Batch controls exist only for new tables. When editing, their pointers stay null and m_quick
    // stays empty, which is why refresh tests m_batchLabel and m_preview before use.
    if (!m_edit) {
        auto *head = new QHBoxLayout;
        head->addWidget(label(QStringLiteral("Số lượng bàn"), TextSize::label, faded(Palette::ink, 0.7), 600));
        QLabel *badge = label(QStringLiteral("Tiết kiệm thời gian!"), TextSize::caption, Qt::white, 700);
        // Appended so that this background replaces the transparent one already in the label's
        // style.
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background:" THEME_ACCENT "; border-radius:6px; padding:2px 6px;"));
        head->addWidget(badge);
        head->addStretch();
        col->addLayout(head);
        // At most two lines: a batch of many tables ends in "…".
        m_preview = new ClampedLabel(QString(), 2);
        m_preview->setObjectName(QStringLiteral("tableBatchPreview"));
        m_preview->setStyleSheet(QStringLiteral("color:%1; " THEME_FONT(SMALL) " background:transparent;").arg(cssRgba(faded(Palette::ink, 0.6))));
        col->addWidget(m_preview);
        auto *counter = new QHBoxLayout;
        m_batchMinus = counterButton(QStringLiteral("−"));
        m_batchPlus = counterButton(QStringLiteral("+"));
        m_batchLabel = label(QString(), TextSize::displaySmall, Palette::ink, 800);
        m_batchLabel->setAlignment(Qt::AlignCenter);
        connect(m_batchMinus, &QPushButton::clicked, this, [this] {
            // A batch never drops below one table; at 1 a tap just repaints the same state.
            if (m_batch > 1) --m_batch;
            refresh();
        });
        connect(m_batchPlus, &QPushButton::clicked, this, [this] {
            // Counting up may pass 30, the largest quick count. From there, as with 4 or 6, no
            // quick button is marked.
            ++m_batch;
            refresh();
        });
        counter->addStretch();
        counter->addWidget(m_batchMinus);
        counter->addWidget(m_batchLabel);
        counter->addWidget(m_batchPlus);
        counter->addStretch();
        col->addLayout(counter);
        auto *quick = new QHBoxLayout;
        quick->setSpacing(6);
        // Shortcuts that set the count outright, so the stepper goes on from there: a tap on 10
        // and then on plus gives 11.
        for (int n : {1, 2, 3, 5, 10, 15, 20, 30}) {
            QPushButton *q = button(QString::number(n), Qt::white, Palette::ink, 36);
            connect(q, &QPushButton::clicked, this, [this, n] {
                m_batch = n;
                refresh();
            });
            quick->addWidget(q, 1);
            // Pairs the number with its button so that refresh can mark the one equal to m_batch.
            m_quick << qMakePair(n, q);
        }
        col->addLayout(quick);
    }
    auto *seats = new QHBoxLayout;
    seats->addWidget(label(QStringLiteral("Số chỗ ngồi"), TextSize::body, Palette::ink, 600));
    seats->addStretch();
    m_seatsMinus = counterButton(QStringLiteral("−"));
    m_seatsPlus = counterButton(QStringLiteral("+"));
    m_seatsLabel = label(QString(), TextSize::titleLarge, Palette::ink, 800);
    // Room for wider numbers, so the plus and minus buttons hold their place when 9 becomes 10.
    m_seatsLabel->setMinimumWidth(36);
    m_seatsLabel->setAlignment(Qt::AlignCenter);
    connect(m_seatsMinus, &QPushButton::clicked, this, [this] {
        // A table has at least one seat.
        if (m_capacity > 1) --m_capacity;
        refresh();
    });
    connect(m_seatsPlus, &QPushButton::clicked, this, [this] {
        ++m_capacity;
        refresh();
    });
    seats->addWidget(m_seatsMinus);
    seats->addWidget(m_seatsLabel);
    seats->addWidget(m_seatsPlus);
    col->addLayout(seats);
    auto *buttons = new QHBoxLayout;
    if (m_edit) {
        m_delete = button(QStringLiteral("Xoá bàn"), Qt::white, Palette::alert, 48, Palette::alert);
        // Sends the same map as the zone form's delete, without the table's id: the receiver must
        // know which table it opened the sheet for.
        connect(m_delete, &QPushButton::clicked, this, [this] { closeSheet(QVariantMap{{QStringLiteral("delete"), true}}); });
        buttons->addWidget(m_delete, 1);
    }
    m_save = button(m_edit ? QStringLiteral("Lưu") : QStringLiteral("Thêm bàn"), Palette::ink, Qt::white, 48);
    connect(m_save, &QPushButton::clicked, this, &TableFormSheet::save);
    buttons->addWidget(m_save, m_edit ? 2 : 1);
    col->addLayout(buttons);
    // Runs once all widgets exist and fills the labels, which were created empty.
    refresh();
}

// Null for an id that is not among the zones passed in.
QPushButton *TableFormSheet::zoneChip(const QString &zoneId) const {
    for (const auto &[id, chip] : m_zoneChips)
        if (id == zoneId) return chip;
    return nullptr;
}

// Null for a number without a shortcut, and for any number while editing, since no quick buttons
// are made then.
QPushButton *TableFormSheet::quickCount(int count) const {
    for (const auto &[n, b] : m_quick)
        if (n == count) return b;
    return nullptr;
}

// The one place where zone, counts and name become visible. It runs after each tap on a chip or
// counter and on each change of the name, because the preview quotes the name.
void TableFormSheet::refresh() {
    for (const auto &[id, chip] : m_zoneChips) {
        // The chips were built from m_zones, which does not change afterwards, so the id is found
        // and zoneFor's fallback is not used.
        const BanZoneModel zone = zoneFor(m_zones, id);
        const QColor c = zoneColor(zone.colorValue);
        const bool on = id == m_zoneId;
        // The chosen chip is filled with its zone's colour and has white text; the others swap
        // that for a 10% tint with coloured text.
        chip->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:none; border-radius:18px;"
                                           " " THEME_FONT_WEIGHTED(LABEL, EMPHASIS) " padding:0 14px; min-height:36px; max-height:36px; }")
                                .arg(cssRgba(on ? c : faded(c, 0.1)), cssRgba(on ? QColor(Qt::white) : c)));
    }
    for (const auto &[n, b] : m_quick) {
        const bool on = n == m_batch;
        // A change of the chosen count eases over 150 ms.
        fadeToStyleSheet(b,
                         QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; border-radius:8px;"
                                        " " THEME_FONT_WEIGHTED(LABEL, STRONG) " padding:0; min-height:36px; max-height:36px; }")
                             .arg(cssRgba(on ? Palette::ink : QColor(Qt::white)), cssRgba(on ? QColor(Qt::white) : Palette::ink), cssRgba(faded(Palette::ink, 0.2))),
                         kQuickCountChange);
    }
    if (m_batchLabel) m_batchLabel->setText(QString::number(m_batch) + QStringLiteral("\nbàn"));
    if (m_preview) {
        // Uses the same default for a blank name as save does, so the preview matches the result:
        // blank with a count of 3 shows "Bàn 1", "Bàn 2" and "Bàn 3".
        const QString base = m_name->text().trimmed().isEmpty() ? QStringLiteral("Bàn") : m_name->text().trimmed();
        m_preview->setFullText(batchPreview(base, m_batch));
        QFont f = m_preview->font();
        // Italics go with the list of numbered names; the hint shown for a single table stays
        // upright.
        f.setItalic(m_batch > 1);
        m_preview->setFont(f);
    }
    m_seatsLabel->setText(QString::number(m_capacity));
}

// Without a zone nothing happens and the sheet stays open, as a table must belong to one. A blank
// name is no obstacle, since it becomes "Bàn".
void TableFormSheet::save() {
    if (m_zoneId.isEmpty()) return;
    const QString name = m_name->text().trimmed().isEmpty() ? QStringLiteral("Bàn") : m_name->text().trimmed();
    // Sends the base name and the count, not the finished names, so a batch has still to be
    // numbered by the receiver. An edit reports a count of 1, and the shape is fixed to "rect".
    closeSheet(QVariantMap{{QStringLiteral("name"), name},
                           {QStringLiteral("zoneId"), m_zoneId},
                           {QStringLiteral("capacity"), m_capacity},
                           {QStringLiteral("shape"), QStringLiteral("rect")},
                           {QStringLiteral("batchCount"), m_edit ? 1 : m_batch}});
}

// ---------------------------------------------------------------------------------------------
// Open-table sheet

OpenTableSheet::OpenTableSheet(BanTableModel table, BanZoneModel zone, OnOpen onOpen, QWidget *parent)
    : SheetPanel(parent), m_table(std::move(table)), m_zone(std::move(zone)), m_onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("openTableSheet"));
    // Reads m_table and m_zone from here on, because the constructor's arguments have been moved
    // from.
    const QColor c = zoneColor(m_zone.colorValue);
    QVBoxLayout *col = column();
    QLabel *head = label(_zoneIconForCode(m_zone.iconCode) + QLatin1Char(' ') + m_zone.name + QStringLiteral(" · ") + m_table.name,
                         TextSize::bodyLarge, c, 700);
    // The added rules turn the label into a pill, tinted with 10% of the zone's colour.
    head->setStyleSheet(head->styleSheet() + QStringLiteral("background:%1; border-radius:14px; padding:6px 12px;").arg(cssRgba(faded(c, 0.1))));
    col->addWidget(head, 0, Qt::AlignLeft);
    col->addWidget(label(QStringLiteral("Số khách"), TextSize::body, faded(Palette::ink, 0.7), 600));
    auto *counter = new QHBoxLayout;
    m_minus = counterButton(QStringLiteral("−"));
    m_plus = counterButton(QStringLiteral("+"));
    m_count = label(QString(), TextSize::heroSmall, Palette::ink, 800);
    // Keeps both counter buttons in place while the number changes width.
    m_count->setMinimumWidth(80);
    m_count->setAlignment(Qt::AlignCenter);
    connect(m_minus, &QPushButton::clicked, this, [this] {
        // The count is frozen while the table is being opened, because the callback has already
        // been given the number. It never goes below one guest.
        if (!m_busy && m_guests > 1) --m_guests;
        refresh();
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        // The table's capacity is no limit: the hint below names it and says that chairs can be
        // added.
        if (!m_busy) ++m_guests;
        refresh();
    });
    counter->addStretch();
    counter->addWidget(m_minus);
    counter->addWidget(m_count);
    counter->addWidget(m_plus);
    counter->addStretch();
    col->addLayout(counter);
    QLabel *hint = label(QStringLiteral("Sức chứa tiêu chuẩn: ") + QString::number(m_table.capacity) +
                             QStringLiteral(" người (Có thể thêm ghế)"),
                         TextSize::small, faded(Palette::ink, 0.55));
    hint->setAlignment(Qt::AlignCenter);
    col->addWidget(hint);
    m_open = button(QStringLiteral("Mở bàn"), c, Qt::white, 52);
    connect(m_open, &QPushButton::clicked, this, &OpenTableSheet::open);
    col->addWidget(m_open);
    // Made a child of the sheet but left out of its layout, so it can lie over the other widgets.
    // In return, refresh has to size it by hand.
    m_veil = new QWidget(this);
    m_veil->setStyleSheet(QStringLiteral("background:" THEME_ALPHA(THEME_SHADE, 140) "; border-radius:16px;"));
    auto *veilCol = new QVBoxLayout(m_veil);
    veilCol->addWidget(label(QStringLiteral("Đang mở bàn..."), TextSize::bodyLarge, Qt::white, 600), 0, Qt::AlignCenter);
    // Hidden until refresh finds the sheet busy.
    m_veil->hide();
    refresh();
}

// Shows the guest count and the busy state together: while busy the open button is off and
// spinning and the veil covers the sheet.
void OpenTableSheet::refresh() {
    m_count->setText(QString::number(m_guests));
    m_open->setEnabled(!m_busy);
    ButtonSpinner::setBusy(m_open, m_busy);
    // No layout tracks the veil, so it takes the sheet's current size at each refresh.
    m_veil->setGeometry(rect());
    m_veil->setVisible(m_busy);
    // Brings the veil above its siblings, which would otherwise be drawn over it if they were
    // raised or added later.
    if (m_busy) m_veil->raise();
}

// The busy flag is set before run starts, so a second tap returns at once and the callback is not
// called twice for one opening. The task is not awaited here, so run deals with failures itself.
void OpenTableSheet::open() {
    if (m_busy) return;
    m_busy = true;
    refresh();
    run();
}

// Awaits the callback, then takes one of three ways out: silently if the sheet is gone, by closing
// with the session, or by reporting the error and letting the user try again.
QCoro::Task<> OpenTableSheet::run() {
    const AwaitGuard guard(this);
    // The error is carried out of the catch block and handled below, so the try covers the
    // callback alone and a throw from closeSheet would not count as a failed opening.
    std::exception_ptr failure;
    std::optional<BanSessionModel> session;
    try {
        // Called inside the try, so an exception thrown before the first suspension is caught as
        // well.
        QCoro::Task<BanSessionModel> call = m_onOpen(m_guests);
        session = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // The sheet may have been destroyed during the wait, so this test has to come before any use
    // of a member.
    if (!guard) co_return;
    if (session) {
        // A sheet that was dismissed during the wait still exists but is not closed a second time;
        // the session is then not delivered through it.
        if (stillShown()) closeSheet(QVariant::fromValue(*session));
        co_return;
    }
    // Logged before the visibility test, so a failure leaves a trace even when the user has
    // dismissed the sheet.
    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Mở bàn thất bại: ") + errorText(failure), errorText(failure));
    if (!stillShown()) co_return;
    // Lifts the veil and enables the button again with the guest count unchanged, so one tap
    // repeats the attempt.
    m_busy = false;
    refresh();
    SnackBar::show(this, QStringLiteral("Mở bàn thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
}
