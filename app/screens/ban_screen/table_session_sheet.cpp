/*
 * Draws the sheets around one table's running session: its ordered lines, a picker that moves or
 * merges the session, a menu that gathers a draft order, and the option panel of one drafted
 * product. Provider watches bring in rows and menu; the rebuild methods then throw the list
 * widgets away and draw them again from member state, so state has to be changed before a redraw
 * and list widgets must not be kept across one. The option panel hands a changed copy of its draft
 * line to the menu sheet, which stores it and redraws. Writes run in coroutines that check a guard
 * after each wait, since the sheet may be gone by then, and a successful write invalidates the
 * providers whose data it changed.
 */
#include "screens/ban_screen/table_session_sheet.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/await_guard.h"
#include "screens/ban_screen/send_kitchen_button.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "core/clock/clock.h"
#include "core/models/topping_portions.h"
#include "core/providers/app_providers.h"
#include "core/providers/ban_lookup_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_view.h"
#include "core/providers/container/ref.h"
#include "core/repositories/ban_repository.h"
#include "core/repositories/kitchen_unsent.h"
#include "core/services/qt_http_client.h"
#include "core/services/supabase_client.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/utils/app_error.h"
#include "core/utils/app_logger.h"
#include "core/utils/canonical_json.h"
#include "core/utils/money_formatter.h"
#include "core/utils/string_utils.h"
#include "modules/quick_notes/quick_notes.h"
#include "platform/haptics.h"
#include "screens/ban_screen/ban_forms.h"
#include "screens/ban_screen/ban_style.h"
#include "screens/ban_screen/ban_providers.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/button_spinner.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/cart_animation_helper.h"
#include "shared/widgets/clock_animation.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/css_colour.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/network_image.h"
#include "shared/widgets/snack_bar.h"

using namespace ban_floor;
using namespace std::chrono_literals;
using namespace ban_style;
using ban_widgets::button;
using ban_widgets::label;

namespace {

struct StatusLook {
    QString text;
    QColor color;
};

// A status outside the four named here, an empty or unknown one included, falls through to the
// "Chưa gửi" look, so a new kitchen state needs its own case or its lines will read as unsent.
StatusLook statusLook(const QString &status) {
    if (status == kitchen_state::daGui) return {QStringLiteral("➤ Đã gửi"), Palette::infoBlue};
    if (status == kitchen_state::dangLam) return {QStringLiteral("🔥 Đang làm"), Palette::caution};
    if (status == kitchen_state::xong) return {QStringLiteral("✔ Bếp xong"), Palette::positiveBright};
    if (status == kitchen_state::huy) return {QStringLiteral("✖ Đã huỷ"), Palette::alert};
    return {QStringLiteral("🕒 Chưa gửi"), Palette::slateText};
}

// True while the kitchen holds the line in one of its three live stages; unsent and cancelled give
// false. lineCard uses the answer to show a plain count in place of the − and + buttons and to
// thin the border from 2px to 1px.
bool isSent(const QString &status) {
    return status == kitchen_state::daGui || status == kitchen_state::dangLam || status == kitchen_state::xong;
}

// The rule names both QPushButton and QLabel so that one style suits either kind of chip. The text
// colour goes through name(), which writes #RRGGBB and loses any alpha, so pass an opaque text
// colour; the fill takes the other route and may be faint.
QString chipStyle(const QColor &fill, const QColor &text) {
    return QStringLiteral("QPushButton, QLabel { background:%1; color:%2; border:none; border-radius:12px;"
                          " " THEME_FONT_WEIGHTED(SMALL, EMPHASIS) " padding:0 10px; min-height:26px; max-height:26px; }")
        .arg(cssRgba(fill), text.name());
}

// The chips of the modifiers text of a line of `lineQuantity`; none for text that is not a list
// of objects.
QStringList modifierChips(const std::optional<QString> &json, double lineQuantity) {
    if (!json) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
    if (!doc.isArray()) return {};
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        // One entry that is not an object rejects the whole text: the chips gathered so far are
        // dropped too, so a half-read list is not shown as if it were complete.
        if (!v.isObject()) return {};
        const QJsonObject e = v.toObject();
        const QString name = e.value(QStringLiteral("name")).toString();
        if (e.value(QStringLiteral("type")).toString() == QLatin1String("topping")) {
            // The portions are worked out from the entry together with the line's quantity; no
            // answer counts as 1. One portion shows the bare name, three show "🥗 name ×3".
            const qint64 qty = qint64(toppingPortions(e, lineQuantity).value_or(1));
            // lineCard chooses the chip's colours by testing for this 🥗 at the start, so the mark
            // has to be changed in both places together.
            out << QStringLiteral("🥗 ") + name + (qty >= 2 ? QStringLiteral(" ×") + QString::number(qty) : QString());
        } else {
            out << QStringLiteral("✨ ") + name;
        }
    }
    return out;
}

// The scroll area takes ownership of `content` and stretches it to its own width. The content's
// stylesheet is replaced by a transparent background, so a style set on it before this call is
// lost.
QScrollArea *scrolled(QWidget *content) {
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    area->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    content->setStyleSheet(QStringLiteral("background:transparent;"));
    return area;
}

// The dark veil over the whole picker while a move runs: it takes every tap, so neither the
// tables nor the chips nor the handle can change what is being moved.
class MoveVeil : public QWidget {
public:
    // The veil is a child of the sheet but sits in none of its layouts, so it has to size itself:
    // the first geometry is set by hand, and the filter installed on the sheet follows later
    // resizes. raise() puts it above the children that are already there.
    explicit MoveVeil(QWidget *sheet) : QWidget(sheet) {
        setObjectName(QStringLiteral("transferVeil"));
        // With no background filled in, the corners outside the rounded path of paintEvent stay
        // see-through.
        setAttribute(Qt::WA_NoSystemBackground);
        auto *v = new QVBoxLayout(this);
        v->addStretch();
        v->addWidget(new ClockSpinner(36, Qt::white, this), 0, Qt::AlignHCenter);
        QLabel *text = label(QStringLiteral("Đang chuyển bàn..."), TextSize::bodyLarge, Qt::white, 600);
        text->setObjectName(QStringLiteral("transferVeilText"));
        v->addWidget(text, 0, Qt::AlignHCenter);
        v->addStretch();
        sheet->installEventFilter(this);
        setGeometry(sheet->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // False lets the event go on, so the sheet still handles its own resize.
        return false;
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The rectangle reaches 24 px below the widget, which puts its two lower round corners out
        // of view; only the upper two are seen as curves.
        shape.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 24), 24, 24);  // the sheet's curved top
        p.fillPath(shape, Palette::translucent(Palette::shade, 115));
    }
    // An accepted press stops here. QWidget's own handler would ignore it, and Qt would then offer
    // it to the sheet underneath.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Transfer and merge picker

TransferTableSheet::TransferTableSheet(ProviderContainer &container, QString fromTableId, QString fromTableName,
                                         QMap<QString, BanSessionModel> activeSessions, bool isMerge, OnConfirm onConfirm,
                                         QWidget *parent)
    : SheetPanel(parent),
      m_container(container),
      m_fromId(std::move(fromTableId)),
      m_fromName(std::move(fromTableName)),
      m_sessions(std::move(activeSessions)),
      m_merge(isMerge),
      m_onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("transferTableSheet"));
    setDraggable(0.75, 0.75, 0.75);
    const QColor accent = m_merge ? Palette::infoBright : Palette::caution;
    QVBoxLayout *col = column();
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *modeIcon = new MaterialIconView(m_merge ? QStringLiteral("call_merge") : QStringLiteral("swap_horiz"), accent, 24);
    modeIcon->setObjectName(QStringLiteral("transferModeIcon"));
    modeIcon->setFixedSize(24, 24);
    head->addWidget(modeIcon);
    QLabel *title = label(m_merge ? QStringLiteral("Gộp bàn") : QStringLiteral("Chuyển bàn"), TextSize::headlineSmall, accent, 700);
    title->setObjectName(QStringLiteral("transferTitle"));
    head->addWidget(title);
    head->addStretch();
    QPushButton *close = button(QString(), Qt::transparent, Palette::ink, 36);
    setIconOnly(close, QStringLiteral("close"), Palette::ink, 22);
    // While a move runs the cross does nothing; setBusy holds the host for the ways out that do
    // not pass through this button.
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_busy) closeSheet();
    });
    head->addWidget(close);
    col->addLayout(head);
    col->addWidget(label(QStringLiteral("Từ: ") + m_fromName, TextSize::label, faded(Palette::ink, 0.6)));
    m_body = new QWidget;
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_body, 1);
    // This one button lasts as long as the sheet. rebuild() only restyles it, so the connection
    // made here stays good, unlike those of the tiles and filter chips, which are made again on
    // each redraw.
    m_confirm = button(QStringLiteral("Chọn bàn đích"), Palette::neutralHint, Qt::white, 52);
    connect(m_confirm, &QPushButton::clicked, this, &TransferTableSheet::confirm);
    col->addWidget(m_confirm);
    // Drawing comes first: m_loaded is still false, so this shows the spinner while load() waits
    // for its answers. It writes to m_bodyColumn and m_confirm, which therefore have to exist by
    // now.
    rebuild();
    load();
}

// Fetches tables and zones, then redraws once with both. The results are held in locals until the
// guard has been checked, because the picker can be closed during either wait and its members
// would be gone.
QCoro::Task<> TransferTableSheet::load() {
    const AwaitGuard guard(this);
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    QList<BanTableModel> tables;
    QList<BanZoneModel> zones;
    try {
        // A QCoro task starts running when it is created, so both requests are under way before
        // the first is awaited and the total wait is about that of the slower one.
        QCoro::Task<QList<BanTableModel>> t = repo->getAllTables();
        QCoro::Task<QList<BanZoneModel>> z = repo->getZones();
        tables = co_await std::move(t);
        zones = co_await std::move(z);
    } catch (...) {
        // If either request fails both lists are emptied, so the picker never shows zones without
        // tables. It then counts as loaded and ends on the note that there is no other table.
        tables.clear();
        zones.clear();
    }
    if (!guard) co_return;
    m_tables = tables;
    m_zones = zones;
    m_loaded = true;
    rebuild();
}

// Tiles are kept by table name, and just for the tables the present filter shows; any other name
// gives nullptr.
QPushButton *TransferTableSheet::tile(const QString &tableName) const { return m_tiles.value(tableName); }

// A move needs a free table, so an occupied one is refused with a note and the earlier choice
// stays. A merge accepts occupied and free tables alike. Occupied means listed in the sessions
// that were handed over when the picker was opened.
void TransferTableSheet::choose(const QString &tableId, const QString &tableName) {
    if (m_busy) return;  // the table being moved to stays the chosen one
    if (!m_merge && m_sessions.contains(tableId)) {
        SnackBar::Appearance look;
        look.background = Palette::caution;
        SnackBar::show(this, QStringLiteral("⚠️ Bàn ") + tableName + QStringLiteral(" đang có khách, không thể chuyển sang."), look,
                       std::chrono::milliseconds(2000));
        return;
    }
    m_chosen = qMakePair(tableId, tableName);
    rebuild();
}

// Redraws the body from the loaded lists, the filter and the choice, then brings the lasting
// confirm button up to date. Changing the filter leaves m_chosen alone, so the button can go on
// naming a table whose tile the filter now hides.
void TransferTableSheet::rebuild() {
    clearLayout(m_bodyColumn);
    m_tiles.clear();
    const QColor accent = m_merge ? Palette::infoBright : Palette::caution;
    if (!m_loaded) {
        auto *spinner = new ClockSpinner(32, Palette::ink, nullptr, 3);
        spinner->setObjectName(QStringLiteral("transferLoading"));
        m_bodyColumn->addStretch();
        m_bodyColumn->addWidget(spinner, 0, Qt::AlignCenter);
        m_bodyColumn->addStretch();
    } else {
        if (!m_zones.isEmpty()) {
            auto *chips = new QHBoxLayout;
            // The first of each pair is the value kept in m_filter, the second the label. The
            // entry for all zones uses its own label as its value, and the test that gathers the
            // candidates compares with that same text, so the two must be changed together.
            QList<QPair<QString, QString>> filters{{QStringLiteral("Tất cả"), QStringLiteral("Tất cả")}};
            for (const BanZoneModel &z : m_zones) filters << qMakePair(z.id, z.name);
            for (const auto &[value, text] : filters) {
                const bool on = value == m_filter;
                QPushButton *chip = button(text, on ? Palette::ink : QColor(Qt::white), on ? QColor(Qt::white) : Palette::ink, 32, faded(Palette::ink, 0.2));
                // `filters` is gone when this method returns while the click comes later, so the
                // handler keeps its own copy of the value.
                const QString v = value;
                connect(chip, &QPushButton::clicked, this, [this, v] {
                    if (m_filter == v) return;
                    m_filter = v;
                    rebuild();
                });
                chips->addWidget(chip);
            }
            chips->addStretch();
            m_bodyColumn->addLayout(chips);
        }
        QList<BanTableModel> candidates;
        for (const BanTableModel &t : m_tables)
            if (t.id != m_fromId && (m_filter == QStringLiteral("Tất cả") || t.zoneId == m_filter)) candidates << t;
        std::sort(candidates.begin(), candidates.end(), [](const BanTableModel &a, const BanTableModel &b) {
            return ban_repository::compareNatural(a.name, b.name) < 0;
        });
        if (candidates.isEmpty()) {
            auto *noneIcon = new MaterialIconView(QStringLiteral("table_restaurant"), faded(Palette::ink, 0.35), 40);
            noneIcon->setObjectName(QStringLiteral("transferNoTablesIcon"));
            noneIcon->setFixedSize(40, 40);
            m_bodyColumn->addSpacing(24);
            m_bodyColumn->addWidget(noneIcon, 0, Qt::AlignHCenter);
            QLabel *none = label(QStringLiteral("Không có bàn nào khác ở phân khu này"), TextSize::body, faded(Palette::ink, 0.6));
            none->setObjectName(QStringLiteral("transferNoTables"));
            m_bodyColumn->addWidget(none, 0, Qt::AlignHCenter);
        } else {
            auto *grid = new QWidget;
            auto *flow = new FlowLayout(grid, 8);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const BanTableModel &t : candidates) {
                const bool chosen = m_chosen && m_chosen->first == t.id;
                const bool occupied = m_sessions.contains(t.id);
                // Later tests win: a free table is white, an occupied one takes a tint, and the
                // chosen one takes the accent for fill and border whether it is occupied or not.
                QColor fill = Qt::white, border = faded(Palette::ink, 0.15);
                if (occupied) {
                    fill = m_merge ? Palette::infoStrongTint : Palette::tableSessionFill;
                    if (m_merge) border = faded(Palette::infoBright, 0.35);
                }
                if (chosen) fill = border = accent;
                QPushButton *tile = button(QString(), fill, Palette::ink, 56, border);
                // The name on its line; a served table adds its mark below and a small icon in
                // the top-right corner, both in the mode's colour (white on the chosen tile).
                auto *lines = new QVBoxLayout(tile);
                lines->setContentsMargins(12, 6, 8, 6);
                lines->setSpacing(1);
                auto *top = new QHBoxLayout;
                top->setSpacing(6);
                QLabel *nameLine = label(t.name, TextSize::bodyLarge, chosen ? QColor(Qt::white) : Palette::ink, 700);
                nameLine->setObjectName(QStringLiteral("transferTileName"));
                top->addWidget(nameLine);
                top->addStretch();
                lines->addLayout(top);
                if (occupied) {
                    const QColor mark = chosen ? QColor(Qt::white) : m_merge ? Palette::infoBright : Palette::alert;
                    const QString iconName = m_merge ? QStringLiteral("call_merge") : QStringLiteral("people");
                    auto *corner = new MaterialIconView(iconName, mark, 14);
                    corner->setObjectName(QStringLiteral("transferTileCorner"));
                    corner->setFixedSize(14, 14);
                    top->addWidget(corner, 0, Qt::AlignTop);
                    auto *second = new QHBoxLayout;
                    second->setSpacing(3);
                    auto *front = new MaterialIconView(iconName, mark, 13);
                    front->setObjectName(QStringLiteral("transferTileMarkIcon"));
                    front->setFixedSize(13, 13);
                    second->addWidget(front, 0, Qt::AlignVCenter);
                    QLabel *text = label(m_merge ? QStringLiteral("🔗 Gộp món") : QStringLiteral("Có khách"), TextSize::small, mark, 600);
                    text->setObjectName(QStringLiteral("transferTileMark"));
                    second->addWidget(text);
                    second->addStretch();
                    lines->addLayout(second);
                }
                // Takes the labels and icons laid over the button out of mouse handling, so that
                // press, release and hover reach the tile itself. It has to come after the last of
                // them has been added.
                for (QWidget *part : tile->findChildren<QWidget *>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
                // A button measures itself by its own text, which is empty here, so the width
                // comes from the layout inside it: 96 at least, more for a long name.
                tile->setMinimumWidth(std::max(96, lines->sizeHint().width()));
                // The button has no text of its own, so the table's name is given here for screen
                // readers.
                tile->setAccessibleName(t.name);
                // The thicker border is made by replacing an exact piece of text in the button's
                // style. If button() came to write its border differently, the replacement would
                // quietly change nothing and only the shadow would be left.
                if (chosen) {
                    // The chosen table stands out: a thicker accent border and a soft shadow.
                    tile->setStyleSheet(tile->styleSheet().replace(QStringLiteral("border:1.5px solid"), QStringLiteral("border:2.5px solid")));
                    auto *shadow = new QGraphicsDropShadowEffect(tile);
                    shadow->setBlurRadius(14);
                    shadow->setOffset(0, 3);
                    shadow->setColor(faded(accent, 0.35));
                    tile->setGraphicsEffect(shadow);
                }
                const QString id = t.id, name = t.name;
                connect(tile, &QPushButton::clicked, this, [this, id, name] { choose(id, name); });
                flow->addWidget(tile);
                m_tiles.insert(t.name, tile);
            }
            m_bodyColumn->addWidget(grid);
        }
        m_bodyColumn->addStretch();
    }
    QString text = QStringLiteral("Chọn bàn đích");
    if (m_chosen)
        text = m_merge ? QStringLiteral("Gộp ") + m_fromName + QStringLiteral(" vào ") + m_chosen->second
                       : QStringLiteral("Chuyển sang ") + m_chosen->second;
    // A throwaway button, made just to borrow its style and text; it is put in no layout and so is
    // deleted by hand below. Swapping m_confirm for it instead would lose the click connection of
    // the constructor.
    QPushButton *fresh = button(text, m_chosen ? accent : Palette::neutralHint, Qt::white, 52);
    m_confirm->setStyleSheet(fresh->styleSheet());
    // A check icon before the label; while the move runs both give way to a small white spinner.
    ButtonSpinner::setBusy(m_confirm, false);
    // Icon and text are set between the two spinner calls, so they land on a plain button and the
    // spinner, if the move still runs, is put over the label of now and not an older one.
    setButtonIcon(m_confirm, QStringLiteral("check"), Qt::white, 20);
    m_confirm->setIconSize(QSize(20, 20));
    m_confirm->setText(fresh->text());
    ButtonSpinner::setBusy(m_confirm, m_busy);
    delete fresh;
    // confirm() tests the same two conditions again, so a call that does not come through the
    // button is held to them as well.
    m_confirm->setEnabled(m_chosen.has_value() && !m_busy);
}

void TransferTableSheet::confirm() {
    if (!m_chosen || m_busy) return;
    Haptics::mediumImpact();
    // The veil goes up and the host is held before the request starts, so there is no moment in
    // which the choice could still change while its move is running.
    setBusy(true);
    runConfirm();
}

// Switches the whole picker between choosing and moving. Each setBusy(true) needs a setBusy(false)
// if the picker is to stay open afterwards, as the host is held in between.
void TransferTableSheet::setBusy(bool busy) {
    m_busy = busy;
    // While the move runs the picker stays: no tap outside, no Escape, no drag closes it.
    if (BottomSheetHost *h = host()) h->setHeld(busy);
    // The old veil goes first, so a repeated call cannot stack two. rebuild() comes last because
    // the confirm button's spinner and enabled state follow m_busy; the new tiles go into m_body,
    // beneath the veil.
    delete m_veil;
    m_veil = busy ? new MoveVeil(this) : nullptr;
    rebuild();
}

// Runs the caller's move for the chosen table and then closes one sheet at the most. On failure
// the picker stays open with its choice, so the same move can be tried again with one tap.
QCoro::Task<> TransferTableSheet::runConfirm() {
    const AwaitGuard guard(this);
    BottomSheetHost *host = this->host();
    // The sheet under this one is looked up before the wait, because the picker and its host may
    // be gone afterwards. The hosts are taken from bottom to top: with the session sheet at 0 and
    // the picker at 1, `below` is the session sheet; a picker at 0 has nothing below it. The
    // QPointer turns null if that sheet is destroyed meanwhile.
    QPointer<QWidget> below;
    if (host) {
        const QList<BottomSheetHost *> hosts = BottomSheetHost::openHosts(host);
        const qsizetype at = hosts.indexOf(host);
        if (at > 0) below = hosts[at - 1];
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<> call = m_onConfirm(m_chosen->first);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // When the callback has closed the picker itself, as the one from moveTable does while its
    // sheet is up, the first test fails and the session sheet below is dismissed instead; the
    // session it showed now belongs to another table.
    if (!failure) {
        // The top route closes once: this picker, or the sheet below it when the caller already
        // closed the picker.
        if (guard && stillShown()) closeSheet();
        else if (auto *b = qobject_cast<BottomSheetHost *>(below.data()); b && b->isOpen()) b->dismiss();
        co_return;
    }
    // Logged before the guard is tested, since nothing here needs the picker: a failure is on
    // record even when the picker is already gone.
    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Chuyển bàn thất bại: ") + errorText(failure), errorText(failure));
    if (!guard || !stillShown()) co_return;
    SnackBar::show(this, QStringLiteral("Chuyển bàn thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error);
    setBusy(false);
}

// ---------------------------------------------------------------------------------------------
// Session sheet

TableSessionSheet::TableSessionSheet(ProviderContainer &container, BanTableModel table, BanSessionModel session,
                                       BanZoneModel zone, bool openAddItems, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_table(std::move(table)), m_session(std::move(session)), m_zone(std::move(zone)) {
    setObjectName(QStringLiteral("tableSessionSheet"));
    setDraggable(0.85, 0.85, 0.85);
    QVBoxLayout *col = column();
    const QColor zc = zoneColor(m_zone.colorValue);
    auto *head = new QHBoxLayout;
    QLabel *name = label(m_table.name, TextSize::subtitle, Qt::white, 700);
    name->setStyleSheet(name->styleSheet() + QStringLiteral("background:%1; border-radius:12px; padding:4px 12px;").arg(zc.name()));
    head->addWidget(name);
    head->addWidget(label(QString::number(m_session.guestCount) + QStringLiteral(" khách"), TextSize::body, faded(Palette::ink, 0.7), 600));
    head->addStretch();
    col->addLayout(head);
    auto *actions = new QHBoxLayout;
    // The order matters: the connections below and rebuild() reach these chips by position, 0 for
    // moving, 1 for merging and 2 for cancelling the table.
    for (const QString &text : {QStringLiteral("⇄ Chuyển"), QStringLiteral("🔗 Gộp bàn"), QStringLiteral("✖ Huỷ bàn")}) {
        QPushButton *chip = button(text, faded(Palette::ink, 0.06), text.contains(QStringLiteral("Huỷ")) ? Palette::alert : Palette::ink, 34);
        actions->addWidget(chip);
        m_actions << chip;
    }
    actions->addStretch();
    connect(m_actions[0], &QPushButton::clicked, this, [this] { _transferTable(); });
    connect(m_actions[1], &QPushButton::clicked, this, [this] { _mergeTable(); });
    // The callbacks are public members filled in by the owner, possibly after construction, so
    // they are looked at when the click comes and not here.
    connect(m_actions[2], &QPushButton::clicked, this, [this] {
        if (onCancelSession) onCancelSession();
    });
    col->addLayout(actions);
    m_listBox = new QWidget;
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    col->addWidget(scrolled(m_listBox), 1);
    const QString sessionId = m_session.id;
    // Watches the session's rows and the store's options. Rows are asked for before the error, so
    // a refresh that fails while earlier rows are still at hand goes on showing those rows.
    m_view = std::make_unique<ProviderView>(
        [this, sessionId](Ref &ref) {
            const AsyncValue<QList<BanSessionItemModel>> &rows = ref.watch(sessionItemsProvider(sessionId));
            const AsyncValue<StoreModifierMap> &mods = ref.watch(storeModifiersProvider);
            // The presets are gathered before the rows are passed on: onRows redraws at once, and
            // lineCard reads m_presets by product id while it does.
            m_presets.clear();
            if (const StoreModifierMap *map = mods.valueOrNull())
                for (const QString &pid : map->order) m_presets.insert(pid, quick_notes::notePresetsFor(map->of(pid)));
            if (const QList<BanSessionItemModel> *list = rows.valueOrNull()) {
                m_loadFailed = false;
                onRows(*list);
            } else if (rows.hasError()) {
                // Logged once for a run of failures. A later success resets m_loadFailed, so the
                // next run is logged again.
                if (!m_loadFailed)
                    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Tải món trong bàn thất bại: ") + errorText(rows.error()),
                                     errorText(rows.error()));
                m_loadFailed = true;
                rebuild();
            } else {
                rebuild();
            }
        },
        container);
    // An answer about a line can change which unsent lines count as overdue without new rows
    // arriving. The count is compared with the one on screen, and the list is redrawn only when
    // they differ.
    m_lineAnswers = BanRepository::lineAnswers(sessionId).listen([this](const QString &) {
        if (m_settled || !m_rows) return;
        if (overdueUnsentItems(m_display.lines, Clock::now()).size() != m_overdueCount) rebuild();
    });
    if (openAddItems) {
        QPointer<TableSessionSheet> self(this);
        // After the sheet's first frame: queued behind its own showing.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && self->stillShown()) self->_addItems();
            },
            Qt::QueuedConnection);
    }
}

// Both watches call back into this sheet and end in rebuild(), so they are stopped here, before
// the members and child widgets they use are destroyed.
TableSessionSheet::~TableSessionSheet() {
    m_lineAnswers.cancel();
    m_view.reset();
}

void TableSessionSheet::onRows(const QList<BanSessionItemModel> &rows) {
    // A settled table keeps showing what was billed until the sheet closes.
    if (m_settled) return;
    // m_rows holds the rows as stored, m_display the lines grouped from them. The two must come
    // from the same list: rowsOf, editedNotes and notesSaved translate ids from one to the other.
    m_rows = rows;
    m_display = buildDisplayLines(rows);
    rebuild();
}

// Sets rows and lines directly, since the flag raised here makes onRows drop whatever the provider
// brings later. The listener for line answers stops at the same flag.
void TableSessionSheet::setSettledItems(const QList<BanSessionItemModel> &lines) {
    m_settled = true;
    m_rows = lines;
    m_display = buildDisplayLines(lines);
    rebuild();
}

// One displayed line can stand for several stored rows; this gives those rows in the order of
// m_rows. It is empty before the first rows arrive and for a line that is not displayed.
QList<BanSessionItemModel> TableSessionSheet::rowsOf(const BanSessionItemModel &line) const {
    QList<BanSessionItemModel> out;
    if (!m_rows) return out;
    const QStringList ids = m_display.groupRowIds.value(line.id);
    for (const BanSessionItemModel &row : *m_rows)
        if (ids.contains(row.id)) out << row;
    return out;
}

// Pending notes are kept by displayed line, while the answer is keyed by stored row. If rows r1
// and r2 are shown as one line with the pending note "ít rau", both r1 and r2 come back with "ít
// rau". A row outside any group stands for itself.
QHash<QString, QString> TableSessionSheet::editedNotes() const {
    QHash<QString, QString> out;
    if (!m_rows) return out;
    for (const BanSessionItemModel &row : *m_rows) {
        const QString key = m_display.rowGroupId.value(row.id, row.id);
        if (m_pendingNoteIds.contains(key)) out.insert(row.id, noteText(key));
    }
    return out;
}

// The counterpart of editedNotes: takes row ids and maps each back to its displayed line. Once a
// line is no longer pending, lineCard shows the stored note again in place of the typed one.
void TableSessionSheet::notesSaved(const QStringList &lineIds) {
    for (const QString &id : lineIds) m_pendingNoteIds.remove(m_display.rowGroupId.value(id, id));
}

// Covers the sheet and holds its host while the table is being cancelled. The hold lasts until
// setCancelling(false), so a failed cancel has to call that or the sheet cannot be closed.
void TableSessionSheet::setCancelling(bool on) {
    m_cancelling = on;
    if (BottomSheetHost *h = host()) h->setHeld(on);
    if (!on) {
        delete m_overlay;
        m_overlay = nullptr;
        return;
    }
    // A second call with `on` keeps the overlay that is already up.
    if (m_overlay) return;
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("cancelOverlay"));
    m_overlay->setAttribute(Qt::WA_StyledBackground);
    m_overlay->setStyleSheet(QStringLiteral("#cancelOverlay { background: " THEME_ALPHA(THEME_SHADE, 140) "; border-top-left-radius: 24px;"
                                            " border-top-right-radius: 24px; }"));
    auto *c = new QVBoxLayout(m_overlay);
    c->addStretch();
    auto *spinner = new ClockSpinner(28, Palette::white, m_overlay, 3);
    spinner->setObjectName(QStringLiteral("cancelSpinner"));
    c->addWidget(spinner, 0, Qt::AlignCenter);
    QLabel *cancelling = label(QStringLiteral("Đang huỷ bàn..."), TextSize::subtitle, Qt::white, 700);
    cancelling->setAlignment(Qt::AlignCenter);
    cancelling->setStyleSheet(cancelling->styleSheet() + QStringLiteral("background: transparent;"));
    c->addWidget(cancelling);
    c->addStretch();
    // The overlay is in no layout. It gets its size here, and resizeEvent keeps it equal to the
    // sheet's.
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
}

void TableSessionSheet::resizeEvent(QResizeEvent *event) {
    SheetPanel::resizeEvent(event);
    if (m_overlay) m_overlay->setGeometry(rect());
}

// The field on screen wins. m_noteTexts answers for a line whose field is not drawn just now, such
// as while the loading spinner or the failure note stands in for the list.
QString TableSessionSheet::noteText(const QString &lineId) const {
    if (QLineEdit *f = m_noteFields.value(lineId)) return f->text();
    return m_noteTexts.value(lineId);
}

// Compares the end of the text because many buttons begin with a symbol: "Chuyển" finds "⇄
// Chuyển". The first match in child order is returned, or nullptr if there is none.
QPushButton *TableSessionSheet::actionButton(const QString &text) const {
    for (QPushButton *b : findChildren<QPushButton *>())
        if (b->text().endsWith(text)) return b;
    return nullptr;
}

// Dividing the units by kScale is a whole-number division, so a fraction of a quantity is cut off
// in the "x" part, while the money after it comes from linesTotal on the full line.
QStringList TableSessionSheet::lineTexts() const {
    QStringList out;
    for (const BanSessionItemModel &l : m_display.lines)
        out << l.productName + QStringLiteral(" x") + QString::number(l.quantity.units() / Decimal::kScale) + QStringLiteral(" = ") +
                   moneyText(linesTotal({l}));
    return out;
}

// Both lookups give an empty answer for an unknown key, so a line that is not drawn or a text that
// is no preset ends as nullptr.
QPushButton *TableSessionSheet::quickNoteChip(const QString &lineId, const QString &text) const {
    return m_chips.value(lineId).value(text);
}

// Redraws the list from m_rows and m_display in one of four states: load failed, not loaded yet,
// empty, or lines with total and buttons. Typed notes are copied to m_noteTexts first, because
// their fields disappear with the old list.
void TableSessionSheet::rebuild() {
    // A note being typed keeps its text across the rebuild.
    for (auto it = m_noteFields.constBegin(); it != m_noteFields.constEnd(); ++it)
        if (it.value()) m_noteTexts.insert(it.key(), it.value()->text());
    QString focusedLine;
    for (auto it = m_noteFields.constBegin(); it != m_noteFields.constEnd(); ++it)
        if (it.value() && it.value()->hasFocus()) focusedLine = it.key();
    // Nothing is lost by leaving here: the new rows are already in m_rows and m_display, and the
    // next rebuild that finds no note field focused will draw them.
    if (!focusedLine.isEmpty()) return;  // never pull a field out from under the person typing
    clearLayout(m_list);
    // These members point to widgets of the list just cleared, so they are reset before any of the
    // early returns below; otherwise the accessors could hand out widgets that are gone.
    m_noteFields.clear();
    m_chips.clear();
    m_totalLabel = nullptr;
    m_emptyShown = false;
    m_overdueCount = 0;
    if (m_loadFailed) {
        m_list->addWidget(label(QStringLiteral("Tải món thất bại. Hãy chụp lại báo chủ app."), TextSize::body, Palette::alert, 600), 0, Qt::AlignCenter);
        return;
    }
    // No value means that nothing has arrived yet. An empty list is a real answer and gets the
    // invitation card below instead of the spinner.
    if (!m_rows) {
        auto *spinner = new ClockSpinner(24, Palette::ink, nullptr, 3);
        spinner->setObjectName(QStringLiteral("sessionLinesLoading"));
        m_list->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    if (m_rows->isEmpty()) {
        m_emptyShown = true;
        auto *card = new QWidget;
        card->setStyleSheet(QStringLiteral("background:white; border-radius:16px;"));
        auto *c = new QVBoxLayout(card);
        for (QLabel *l : {label(QStringLiteral("🍽️"), TextSize::hero, Palette::ink), label(QStringLiteral("Chưa có món nào được chọn"), TextSize::title, Palette::ink, 700),
                          label(QStringLiteral("Bấm Gọi món bên dưới để thêm món ăn và thức uống thơm ngon cho khách nhé!"), TextSize::label,
                                faded(Palette::ink, 0.6))}) {
            l->setAlignment(Qt::AlignCenter);
            l->setWordWrap(true);
            c->addWidget(l);
        }
        QPushButton *add = button(QStringLiteral("+ Gọi món ngay"), zoneColor(m_zone.colorValue), Qt::white, 46);
        connect(add, &QPushButton::clicked, this, [this] { _addItems(); });
        c->addWidget(add);
        m_list->addWidget(card);
        m_list->addStretch();
        return;
    }
    for (const BanSessionItemModel &line : m_display.lines) m_list->addWidget(lineCard(line));
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_BORDER ";"));
    m_list->addWidget(divider);
    const Decimal total = linesTotal(m_display.lines);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(label(QStringLiteral("TỔNG CỘNG"), TextSize::body, faded(Palette::ink, 0.7), 700));
    totalRow->addStretch();
    m_totalLabel = label(moneyText(total), TextSize::headlineLarge, Palette::ink, 800);
    m_totalLabel->setObjectName(QStringLiteral("sessionTotal"));
    totalRow->addWidget(m_totalLabel);
    m_list->addLayout(totalRow);
    const QList<BanSessionItemModel> overdue = overdueUnsentItems(m_display.lines, Clock::now());
    // Kept for the listener in the constructor, which redraws only when a fresh count differs from
    // this one.
    m_overdueCount = int(overdue.size());
    if (!overdue.isEmpty()) {
        _logUnsentOverdueOnce(m_table.name, m_session.id, overdue);
        QLabel *banner = label(QStringLiteral("⚠ ") + QString::number(overdue.size()) +
                                   QStringLiteral(" món CHƯA gửi bếp quá 3 phút — bấm \"Gửi bếp\" để bếp làm."),
                               TextSize::label, Qt::white, 700);
        banner->setWordWrap(true);
        banner->setStyleSheet(banner->styleSheet() + QStringLiteral("background:" THEME_ALERT "; border-radius:10px; padding:8px 12px;"));
        m_list->addWidget(banner);
    }
    auto *bar = new QHBoxLayout;
    QPushButton *add = button(QStringLiteral("+ Thêm món"), Qt::white, Palette::ink, 48, faded(Palette::ink, 0.3));
    connect(add, &QPushButton::clicked, this, [this] { _addItems(); });
    bar->addWidget(add, 1);
    // Counted over the stored rows, not over the grouped lines, and the same m_rows is what the
    // button's callback sends.
    const qint64 units = unsentUnits(*m_rows);
    // The button's callback can run after this sheet is gone, so it holds a QPointer. If the
    // sheet, the owner's callback or the rows are missing, it returns a task that ends at once.
    // m_rows is read at the press, so rows that came in since this redraw are sent too.
    QPointer<TableSessionSheet> sheet(this);
    auto *send = new SendKitchenButton(
        m_container, units,
        [sheet]() -> QCoro::Task<> {
            if (!sheet || !sheet->onSendToKitchen || !sheet->m_rows) return []() -> QCoro::Task<> { co_return; }();
            return sheet->onSendToKitchen(*sheet->m_rows);
        },
        m_table.name, m_session.id);
    if (!onSendToKitchen) send->setEnabled(false);
    bar->addWidget(send, 1);
    m_list->addLayout(bar);
    QPushButton *pay = button(QStringLiteral("💳 Thanh toán"), zoneColor(m_zone.colorValue), Qt::white, 52);
    pay->setObjectName(QStringLiteral("checkoutButton"));
    // A bill of zero cannot go to checkout, and neither can any bill while the owner has set no
    // callback.
    pay->setEnabled(total > 0 && bool(onOpenCheckout));
    // Lines and total are read at the click, both from the present m_display, so the two handed to
    // checkout belong together.
    connect(pay, &QPushButton::clicked, this, [this] {
        if (onOpenCheckout) onOpenCheckout(m_display.lines, linesTotal(m_display.lines));
    });
    m_list->addWidget(pay);
    m_actions[2]->setEnabled(bool(onCancelSession));
    m_list->addStretch();
}

// Draws one displayed line. The handlers hold the line by value, because m_display may have been
// rebuilt by the time they run. Field and preset chips are entered in m_noteFields and m_chips,
// which rebuild() empties before it calls this.
QWidget *TableSessionSheet::lineCard(const BanSessionItemModel &line) {
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("sessionLine"));
    const bool sent = isSent(line.kitchenStatus);
    card->setStyleSheet(QStringLiteral("#sessionLine { background:white; border:%1px solid %2; border-radius:14px; }")
                            .arg(sent ? 1 : 2)
                            .arg(sent ? QStringLiteral(THEME_QUIET_RULE) : QStringLiteral(THEME_TABLE_FIELD_BORDER)));
    auto *c = new QVBoxLayout(card);
    c->setContentsMargins(12, 10, 12, 10);
    c->setSpacing(6);
    auto *first = new QHBoxLayout;
    QLabel *name = label(line.productName, TextSize::bodyLarge, Palette::ink, 700);
    name->setWordWrap(true);
    first->addWidget(name, 1);
    first->addWidget(label(moneyText(linesTotal({line})), TextSize::bodyLarge, Palette::ink, 800));
    c->addLayout(first);
    QString second = fmtVnd(line.unitPrice);
    if (line.addedBy && !line.addedBy->trimmed().isEmpty()) second += QStringLiteral(" · ") + *line.addedBy;
    c->addWidget(label(second, TextSize::small, faded(Palette::ink, 0.55)));
    auto *third = new QHBoxLayout;
    const StatusLook look = statusLook(line.kitchenStatus);
    QLabel *dot = label(look.text, TextSize::small, look.color, 700);
    dot->setStyleSheet(chipStyle(faded(look.color, 0.08), look.color));
    third->addWidget(dot);
    const qint64 whole = line.quantity.units() / Decimal::kScale;
    if (sent) {
        third->addWidget(label(QStringLiteral("x") + QString::number(line.quantity.roundToWhole()), TextSize::body, Palette::ink, 700));
    } else {
        QPushButton *minus = button(QStringLiteral("−"), faded(Palette::ink, 0.06), Palette::ink, 32);
        minus->setFixedWidth(36);
        QPushButton *plus = button(QStringLiteral("+"), faded(Palette::ink, 0.06), Palette::ink, 32);
        plus->setFixedWidth(36);
        // At one whole unit "−" means removing the line, so the button then needs onRemoveItem as
        // well. With 3 units it asks for 2 through onUpdateItemQty; with 1 it calls onRemoveItem.
        minus->setEnabled(bool(onUpdateItemQty) && (whole > 1 || bool(onRemoveItem)));
        plus->setEnabled(bool(onUpdateItemQty));
        // The handlers count from `whole`, the units shown when the card was drawn. They change
        // nothing on screen themselves; a new number appears once the owner's update comes back as
        // new rows.
        connect(plus, &QPushButton::clicked, this, [this, line, whole] {
            Haptics::selectionClick();
            if (onUpdateItemQty) onUpdateItemQty(line, int(whole + 1));
        });
        connect(minus, &QPushButton::clicked, this, [this, line, whole] {
            Haptics::selectionClick();
            if (whole > 1) {
                if (onUpdateItemQty) onUpdateItemQty(line, int(whole - 1));
            } else if (onRemoveItem) {
                onRemoveItem(line);
            }
        });
        third->addWidget(minus);
        QLabel *qty = label(QString::number(line.quantity.roundToWhole()), TextSize::bodyLarge, Palette::ink, 800);
        qty->setMinimumWidth(24);
        qty->setAlignment(Qt::AlignCenter);
        third->addWidget(qty);
        third->addWidget(plus);
    }
    third->addStretch();
    QPushButton *bin = button(QStringLiteral("🗑"), faded(Palette::alert, 0.08), Palette::alert, 32);
    bin->setFixedWidth(40);
    bin->setObjectName(QStringLiteral("removeLineButton"));
    bin->setEnabled(bool(onRemoveItem));
    connect(bin, &QPushButton::clicked, this, [this, line] {
        if (onRemoveItem) onRemoveItem(line);
    });
    third->addWidget(bin);
    c->addLayout(third);
    const QStringList mods = modifierChips(line.modifiersJson, line.quantity.toDouble());
    if (!mods.isEmpty()) {
        auto *box = new QWidget;
        auto *flow = new FlowLayout(box, 6);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString &m : mods) {
            QLabel *chip = label(m, TextSize::small, Palette::ink);
            chip->setStyleSheet(m.startsWith(QStringLiteral("🥗")) ? chipStyle(faded(Palette::accent, 0.12), Palette::accent)
                                                                    : chipStyle(faded(Palette::ink, 0.06), Palette::ink));
            flow->addWidget(chip);
        }
        c->addWidget(box);
    }
    // A line with no quantity left, or a negative one, gets neither a note field nor preset chips.
    if (line.quantity > 0) {
        auto *note = new QLineEdit;
        note->setPlaceholderText(QStringLiteral("Ghi chú cho nhà bếp (vd: ít rau, không hành...)"));
        // An edit that is not saved yet wins over the stored note. Both conditions are needed:
        // m_noteTexts keeps text for lines long since saved, and the pending mark tells which of
        // it still counts.
        note->setText(m_noteTexts.contains(line.id) && m_pendingNoteIds.contains(line.id) ? m_noteTexts.value(line.id)
                                                                                            : line.note.value_or(QString()));
        note->setStyleSheet(QStringLiteral("QLineEdit { border:none; border-bottom:1px solid " THEME_QUIET_RULE "; " THEME_FONT(LABEL) " padding:4px;"
                                           " background:transparent; } QLineEdit:focus { border-bottom:1px solid " THEME_INK "; }"));
        const QString id = line.id;
        // textEdited is sent for typing and not for setText(), so filling the field above does not
        // mark the line as edited.
        connect(note, &QLineEdit::textEdited, this, [this, id] { m_pendingNoteIds.insert(id); });
        // editingFinished comes on Enter and also when the field loses focus. The pending test
        // keeps a field that was merely visited from writing to the database.
        connect(note, &QLineEdit::editingFinished, this, [this, line, note] {
            if (!m_pendingNoteIds.contains(line.id)) return;
            _updateItemNote(line, note->text());
        });
        c->addWidget(note);
        m_noteFields.insert(line.id, note);
        const QStringList presets = m_presets.value(line.productId);
        if (!presets.isEmpty()) {
            auto *row = new QHBoxLayout;
            for (const QString &p : presets) {
                // A preset counts as chosen when its text occurs anywhere in the note, typed by
                // hand or tapped.
                const bool on = note->text().contains(p);
                QPushButton *chip = button(p, on ? Palette::ink : faded(Palette::ink, 0.06), on ? QColor(Qt::white) : Palette::ink, 28);
                connect(chip, &QPushButton::clicked, this, [this, line, note, p] {
                    Haptics::selectionClick();
                    const QString next = toggleQuickNote(note->text(), p);
                    // setText() sends no textEdited, so the pending mark is set by hand. Text and
                    // mark must both be in place before rebuild(), since the new field and the
                    // chips' colours are made from them.
                    note->setText(next);
                    m_noteTexts.insert(line.id, next);
                    m_pendingNoteIds.insert(line.id);
                    _updateItemNote(line, next);
                    rebuild();
                });
                row->addWidget(chip);
                m_chips[line.id].insert(p, chip);
            }
            row->addStretch();
            c->addLayout(row);
        }
    }
    return card;
}

// Saves one displayed line's note to the stored rows behind it. The arguments are taken by value
// because the coroutine goes on after its caller's objects are gone. Text that is blank after
// trimming is stored as null.
QCoro::Task<> TableSessionSheet::_updateItemNote(BanSessionItemModel line, QString text) {
    const AwaitGuard guard(this);
    const QString trimmedText = text.trimmed();
    const QJsonValue value = trimmedText.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmedText);
    QStringList rows = m_display.groupRowIds.value(line.id);
    // A line without a group stands for itself, so the update never goes out with an empty list of
    // ids.
    if (rows.isEmpty()) rows << line.id;
    QJsonArray ids;
    for (const QString &r : rows) ids << r;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    // Copied out while the sheet surely exists: the last step needs the container and the session
    // id even if the sheet has been closed during the waits. The weak lifetime token tells whether
    // the container itself is still there.
    ProviderContainer *container = &m_container;
    std::weak_ptr<void> alive = m_container.lifetime();
    const QString sessionId = m_session.id;
    try {
        co_await repo->updateLineNotes(ids, value);
        // Cleared only after the save has succeeded, so a failed save leaves the typed text
        // pending and on screen.
        if (guard) m_pendingNoteIds.remove(line.id);
        // A line that has left the unsent state has its note on a kitchen ticket as well. That
        // second update has its own try, because the note on the line is already saved and a
        // ticket failure should be logged apart from it.
        if (line.kitchenStatus != kitchen_state::chuaGui) {
            try {
                co_await repo->updateTicketLineNotes(ids, value);
            } catch (...) {
                AppLogger::error(QStringLiteral("order"), QStringLiteral("Dong bo ghi chu sang phieu bep that bai: ") +
                                                              errorText(std::current_exception()));
            }
        }
    } catch (...) {
        const QString err = errorText(std::current_exception());
        AppLogger::error(QStringLiteral("order"),
                         QStringLiteral("Luu ghi chu mon ") + line.productName + QStringLiteral(" that bai: ") + err, err);
    }
    // Reached after success and failure alike. It asks for the container's lifetime and not the
    // sheet's, as the rows may be shown elsewhere after this sheet has closed.
    if (!alive.expired()) container->invalidate(sessionItemsProvider(sessionId));
}

QCoro::Task<> TableSessionSheet::_addItems() {
    const AwaitGuard guard(this);
    auto *sheet = new AddItemsSheet(m_container, m_session.id);
    BottomSheetHost *host = BottomSheetHost::open(this, sheet);
    co_await host->result();
    // There is nothing to refresh here: AddItemsSheet invalidates this session's rows itself once
    // its lines are stored.
    if (!guard) co_return;
    (void)this;
}

// Opens the picker for a move or a merge and hands it the callback that does the work. The
// sessions are read once, so the picker's occupied marks and the merge target below rest on the
// same snapshot.
QCoro::Task<> TableSessionSheet::moveTable(bool merge) {
    QPointer<TableSessionSheet> self(this);
    const AwaitGuard guard(this);
    const AsyncValue<QMap<QString, BanSessionModel>> &now = m_container.read(activeSessionsProvider);
    const QMap<QString, BanSessionModel> sessions = now.valueOrNull() ? *now.valueOrNull() : QMap<QString, BanSessionModel>();
    ProviderContainer *container = &m_container;
    std::weak_ptr<void> alive = m_container.lifetime();
    const QString sessionId = m_session.id;
    // Declared before `pick` and filled after it: the picker needs the callback to be built, and
    // the callback needs the picker to close it. Passing the address of this variable breaks the
    // circle.
    QPointer<TransferTableSheet> picker;
    // The outer lambda just passes its captures on as arguments to a coroutine that captures
    // nothing. Captures live in the lambda object, which may be destroyed while the coroutine
    // waits; parameters are copied into the coroutine's own frame and last as long as it does.
    auto pick = [container, alive, sessionId, sessions, merge, self, &picker](QString tableId) -> QCoro::Task<> {
        return [](ProviderContainer *container, std::weak_ptr<void> alive, QString sessionId, QMap<QString, BanSessionModel> sessions,
                  bool merge, QPointer<TableSessionSheet> self, QPointer<TransferTableSheet> *picker, QString tableId) -> QCoro::Task<> {
            std::shared_ptr<BanRepository> repo = container->read(banRepositoryProvider);
            const AwaitGuard guard(self);
            if (merge) {
                // Stays empty for a table without a session; the merge then gets the table's id
                // alone.
                std::optional<QString> target;
                if (sessions.contains(tableId)) target = sessions.value(tableId).id;
                co_await repo->mergeSession(sessionId, target, tableId);
            } else {
                co_await repo->transferSession(sessionId, tableId);
            }
            if (alive.expired()) co_return;
            // Done before the sheet is checked, so the floor is refreshed even if the sheet was
            // closed during the move.
            container->invalidate(activeSessionsProvider);
            // The target's card shows the joined lines at once, not after its next poll.
            if (merge && sessions.contains(tableId)) container->invalidate(sessionItemsProvider(sessions.value(tableId).id));
            if (!guard || !self->stillShown()) co_return;
            if (*picker && (*picker)->stillShown()) (*picker)->closeSheet();
            SnackBar::Appearance look;
            look.background = Palette::positiveBright;
            look.icon = QStringLiteral("check_circle");
            SnackBar::show(self, merge ? QStringLiteral("Gộp bàn thành công!") : QStringLiteral("Chuyển bàn thành công!"), look,
                           SnackBar::kDefaultDuration);
        }(container, alive, sessionId, sessions, merge, self, &picker, tableId);
    };
    picker = new TransferTableSheet(m_container, m_table.id, m_table.name, sessions, merge, pick);
    BottomSheetHost *host = BottomSheetHost::open(this, picker);
    co_await host->result();
}

// ---------------------------------------------------------------------------------------------
// Add-items sheet

namespace {

const QString kQuickNoteGroup = QStringLiteral("Ghi chú nhanh");

// A missing or unreadable amount counts as Decimal(), so one bad row cannot spoil the whole sum.
Decimal jsonMoney(const QJsonObject &row, const QString &key) { return Decimal::fromJson(row.value(key)).value_or(Decimal()); }

// Kept apart because options are priced for each unit and toppings once for the line. With 3
// units, an option of 5000 adds 15000, while one portion of a 5000 topping adds 5000.
struct DraftSums {
    Decimal perUnit;       // base price and options
    Decimal toppingTotal;  // toppings for the whole line
};

bool isTopping(const QJsonValue &v) { return v.toObject().value(QStringLiteral("type")).toString() == QLatin1String("topping"); }

DraftSums sumsOf(const AddItemsSheet::DraftLine &line) {
    DraftSums s{line.basePrice, Decimal()};
    for (const QJsonValue &v : line.modifiers) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("type")).toString() == QLatin1String("topping")) {
            // A topping without a "qty" counts as one portion. The price is added once per
            // portion, which keeps the sum in Decimal throughout; zero or fewer portions add
            // nothing.
            const qint64 qty = qint64(e.value(QStringLiteral("qty")).toDouble(1));
            for (qint64 i = 0; i < qty; ++i) s.toppingTotal += jsonMoney(e, QStringLiteral("price"));
        } else {
            s.perUnit += jsonMoney(e, QStringLiteral("price_adjust"));
        }
    }
    return s;
}

// Base 30000 with an option of 5000 and two portions of a 10000 topping, at 2 units: the toppings
// give 20000, then 35000 is added twice, 90000 in all. Just the whole units of the quantity are
// counted.
Decimal lineTotal(const AddItemsSheet::DraftLine &line) {
    const DraftSums s = sumsOf(line);
    Decimal total = s.toppingTotal;
    const qint64 whole = line.quantity.units() / Decimal::kScale;
    for (qint64 i = 0; i < whole; ++i) total += s.perUnit;
    return total;
}

}  // namespace

// Spreads the toppings over the units to get a single price: 35000 per unit with 20000 of toppings
// on 2 units gives 45000. The division cuts off a remainder, so lineTotal is the exact sum. Below
// one whole unit there is nothing to divide by, and the price goes without toppings.
Decimal AddItemsSheet::DraftLine::unitPrice() const {
    const DraftSums s = sumsOf(*this);
    const qint64 q = quantity.units() / Decimal::kScale;
    return q > 0 ? s.perUnit + Decimal::fromUnits(s.toppingTotal.units() / q) : s.perUnit;
}

// Builds the lasting parts once; rebuildProducts and updateBar later refill or restyle them. The
// key made here goes out with the request of runConfirm and is replaced whenever the draft
// changes.
AddItemsSheet::AddItemsSheet(ProviderContainer &container, QString sessionId, QWidget *parent)
    : SheetPanel(parent), m_container(container), m_sessionId(std::move(sessionId)), m_key(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    setObjectName(QStringLiteral("addItemsSheet"));
    setDraggable(0.85, 0.5, 0.95);
    QVBoxLayout *col = column();
    col->addWidget(label(QStringLiteral("Gọi món"), TextSize::headlineSmall, Palette::ink, 700));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Tìm sản phẩm, thức uống..."));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border:1px solid " THEME_FIELD_BORDER_SEARCH "; border-radius:10px; padding:8px 12px; " THEME_FONT(BODY_LARGE) " }"));
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuildProducts(); });
    col->addWidget(m_search);
    m_chipRow = new QWidget;
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    QScrollArea *chipScroll = scrolled(m_chipRow);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(40);
    col->addWidget(chipScroll);
    auto *products = new QWidget;
    m_productList = new QVBoxLayout(products);
    m_productList->setContentsMargins(0, 0, 0, 0);
    col->addWidget(scrolled(products), 1);
    m_bar = new QWidget;
    auto *barColumn = new QVBoxLayout(m_bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    m_summary = new QWidget;
    auto *summary = new QHBoxLayout(m_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->addWidget(label(QStringLiteral("🧾"), TextSize::subtitle, Palette::ink));
    m_countBadge = label(QString(), TextSize::label, Qt::white, 800);
    m_countBadge->setObjectName(QStringLiteral("draftCount"));
    m_countBadge->setStyleSheet(m_countBadge->styleSheet() + QStringLiteral("background:" THEME_ACCENT "; border-radius:10px; padding:2px 10px;"));
    summary->addWidget(m_countBadge);
    m_previewChip = button(QStringLiteral("Xem chi tiết"), faded(Palette::ink, 0.06), Palette::ink, 30);
    connect(m_previewChip, &QPushButton::clicked, this, [this] { _showDraftCartPreview(); });
    summary->addWidget(m_previewChip);
    summary->addStretch();
    m_totalLabel = label(QString(), TextSize::subtitle, Palette::ink, 800);
    m_totalLabel->setObjectName(QStringLiteral("draftTotal"));
    summary->addWidget(m_totalLabel);
    barColumn->addWidget(m_summary);
    m_confirm = button(QStringLiteral("Quay lại Bàn"), Palette::neutralHint, Qt::white, 52);
    m_confirm->setObjectName(QStringLiteral("addItemsConfirm"));
    m_pulseAnimation = std::make_unique<ClockAnimation>(250ms, QEasingCurve::Linear, [this] {
        // Up to 1.05 in the first 150 ms (easing out), back to 1 in the last 100 ms.
        const double t = m_pulseAnimation->value() * 250.0;
        // `t` is the time in milliseconds. At 75 the first part is half done and OutCubic gives
        // 0.875, so the scale is 1.04375; at 200 the way back is half done and the scale is 1.025.
        m_confirmScale = t < 150.0 ? 1.0 + 0.05 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t / 150.0)
                                   : 1.05 - 0.05 * std::min(1.0, (t - 150.0) / 100.0);
        // A null rectangle means that no resting place is noted, so there is nothing to scale
        // from.
        if (m_confirmRest.isNull()) return;
        // Scaled from the resting size and not from the present one; otherwise each frame would
        // enlarge the frame before it.
        const QSizeF size = QSizeF(m_confirmRest.size()) * m_confirmScale;
        QRectF r(QPointF(), size);
        r.moveCenter(QRectF(m_confirmRest).center());
        m_confirm->setGeometry(r.toAlignedRect());
        // The last frame puts the exact resting geometry back and forgets it, so the next pulse
        // takes it afresh from the layout.
        if (!m_pulseAnimation->isRunning()) {
            m_confirm->setGeometry(m_confirmRest);
            m_confirmRest = QRect();
        }
    });
    connect(m_confirm, &QPushButton::clicked, this, &AddItemsSheet::confirm);
    barColumn->addWidget(m_confirm);
    col->addWidget(m_bar);
    m_menuText = label(QString(), TextSize::body, faded(Palette::ink, 0.7), 600);
    m_menuText->setAlignment(Qt::AlignCenter);
    m_menuText->setWordWrap(true);
    // Positions 3 and 4 here depend on what was added to the column before, so a new widget higher
    // up means adjusting both.
    col->insertWidget(3, m_menuText);
    m_menuSpinner = new ClockSpinner(32, Palette::ink, nullptr, 3);
    m_menuSpinner->setObjectName(QStringLiteral("addItemsLoading"));
    col->insertWidget(4, m_menuSpinner, 1, Qt::AlignCenter);
    // Created last, because its first run may already draw into the list, the chip row and the bar
    // built above.
    m_view = std::make_unique<ProviderView>(
        [this](Ref &ref) {
            const AsyncValue<QList<ProductModel>> &v = ref.watch(posProductsProvider);
            const AsyncValue<StoreModifierMap> &mods = ref.watch(storeModifiersProvider);
            const MenuState before = m_menu;
            const QList<ProductModel> products = m_products;
            // While there is neither a list nor an error, m_menu and m_products stay as they were,
            // so a reload does not blank a menu already on screen.
            if (const QList<ProductModel> *list = v.valueOrNull()) {
                m_products = *list;
                m_menu = MenuState::Loaded;
            } else if (v.hasError()) {
                if (m_menu != MenuState::Failed)
                    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Tải thực đơn thất bại: ") + errorText(v.error()));
                m_menu = MenuState::Failed;
            }
            // The menu and the options are polled again and again; the tiles and panels are
            // drawn again only for a real change, so a tap is never lost to a redraw.
            std::optional<StoreModifierMap> options;
            if (const StoreModifierMap *m = mods.valueOrNull()) options = *m;
            // m_drawnOnce lets the first run through even though nothing differs yet; without it
            // the spinner and the bar would not be given their starting state.
            if (m_drawnOnce && before == m_menu && products == m_products && options == m_drawnOptions) return;
            m_drawnOnce = true;
            m_drawnOptions = std::move(options);
            rebuildProducts();
        },
        container);
}

// The watches lead to rebuildProducts(), so they are ended before the members and widgets it uses
// are destroyed.
AddItemsSheet::~AddItemsSheet() {
    m_toppingWatches.clear();
    m_view.reset();
}

// Measures the window and not the sheet: 519 wide is compact, 520 is not.
bool AddItemsSheet::isCompact() const { return window()->width() < 520; }

void AddItemsSheet::resizeEvent(QResizeEvent *event) {
    SheetPanel::resizeEvent(event);
    // Redraws only when a resize crosses the compact limit. m_drawnCompact is empty until a loaded
    // menu has been drawn, so resizes before that are passed over.
    if (m_drawnCompact && *m_drawnCompact != isCompact()) rebuildProducts();
}

bool AddItemsSheet::eventFilter(QObject *watched, QEvent *event) {
    // A filter sees the release before the button does, and the button sends clicked() while it
    // handles that release. So the point noted here belongs to the very tap whose handler reads
    // it.
    if (event->type() == QEvent::MouseButtonRelease) m_lastRelease = static_cast<QMouseEvent *>(event)->globalPosition();
    return SheetPanel::eventFilter(watched, event);
}

// The landing point of the flying dot in global coordinates: the middle of the confirm button or,
// while that is not visible, a point 40 px above the middle of the window's lower edge.
QPointF AddItemsSheet::_getBottomBarOffset() const {
    if (m_confirm && m_confirm->isVisible() && m_confirm->width() > 0) {
        const QRect r = m_confirm->rect();
        return QPointF(m_confirm->mapToGlobal(QPoint(0, 0))) + QPointF(r.width() / 2.0, r.height() / 2.0);
    }
    const QWidget *w = window();
    return QPointF(w->mapToGlobal(QPoint(0, 0))) + QPointF(w->width() / 2.0, w->height() - 40.0);
}

void AddItemsSheet::pulseConfirm() {
    ++m_pulse;
    // Taken only when no pulse is running. In the middle of one the button is already enlarged,
    // and that size would become the new resting size, so quick taps would make the button grow.
    if (!m_pulseAnimation->isRunning()) m_confirmRest = m_confirm->geometry();
    m_pulseAnimation->animate(0.0, 1.0);
}

// Bytes are kept by address for as long as the sheet lives, so a redraw shows pictures without
// asking again. While a fetch is under way, a second tile with the same address just waits: the
// fetch serves every tile listed in m_pictureWidgets at its end.
void AddItemsSheet::showPicture(NetworkImage *image, const QString &url) {
    if (const auto it = m_pictureBytes.constFind(url); it != m_pictureBytes.cend()) {
        image->showBytes(*it);
        return;
    }
    if (m_fetching.contains(url)) return;
    m_fetching.insert(url);
    QPointer<AddItemsSheet> self(this);
    // A plain client: the picture host is outside the back end and gets none of its headers.
    auto fetch = [](QPointer<AddItemsSheet> sheet, QString address) -> QCoro::Task<> {
        HttpRequest request;
        request.url = QUrl(address);
        request.timeout = 15s;
        QByteArray bytes;
        try {
            HttpClientPtr http = std::make_shared<QtHttpClient>();
            const HttpResponse response = co_await http->send(request);
            if (response.statusCode == 200) bytes = response.body;
        } catch (...) {
        }
        if (!sheet) co_return;
        sheet->m_fetching.remove(address);
        // A failed fetch, or a status other than 200, is stored as empty bytes. The address then
        // counts as known and is not asked for on each redraw.
        sheet->m_pictureBytes.insert(address, bytes);
        // The tiles are looked up now and not remembered from the start, since they may have been
        // redrawn during the fetch.
        for (auto it = sheet->m_pictureWidgets.cbegin(); it != sheet->m_pictureWidgets.cend(); ++it)
            if (it.value()->property("pictureUrl").toString() == address) it.value()->showBytes(bytes);
    };
    fetch(self, url);
}

QPushButton *AddItemsSheet::productButton(const QString &name) const { return m_productButtons.value(name); }

// Goes through the products and not the hash, so the names come in the menu's order.
QStringList AddItemsSheet::listedNames() const {
    QStringList out;
    for (const ProductModel &p : m_products)
        if (m_productButtons.contains(p.name)) out << p.name;
    return out;
}

Decimal AddItemsSheet::draftTotal() const {
    Decimal t;
    for (const DraftLine &l : m_draft) t += lineTotal(l);
    return t;
}

// The stock figure counts only for a product with a minimum above zero. With minStock 5 and
// stockQty 0 it is out; with minStock 0 and stockQty 0 it is still on offer. isAvailable false is
// enough by itself.
bool AddItemsSheet::isOutOfStock(const ProductModel &product) {
    return !product.isAvailable || (product.minStock > 0 && product.stockQty <= 0);
}

// Redraws category chips, tiles and bar from the menu, the draft, the open panels and the search
// text. Draft and open panels are kept by product id and not in widgets, so they carry over from
// one drawing to the next.
void AddItemsSheet::rebuildProducts() {
    // Read after the lookups have settled: reading them while one rebuilds would be a cycle.
    if (m_repriceDue) QTimer::singleShot(0, this, [this] { applyFreshPrices(); });
    // The list keeps its place: a tap low in the list redraws it, and the finger stays put.
    QScrollArea *scroll = nullptr;
    for (QWidget *w = m_productList->parentWidget(); w && !scroll; w = w->parentWidget()) scroll = qobject_cast<QScrollArea *>(w);
    const int offset = scroll ? scroll->verticalScrollBar()->value() : 0;
    if (scroll && offset > 0) {
        QPointer<QScrollArea> area(scroll);
        // Put off by one turn of the event loop: the new tiles have not been laid out yet, and
        // until then the scroll bar's range may be too short for the old position.
        QTimer::singleShot(0, scroll, [area, offset] {
            if (area) area->verticalScrollBar()->setValue(offset);
        });
    }
    clearLayout(m_productList);
    m_productButtons.clear();
    m_tiles.clear();
    m_nameAreas.clear();
    m_priceLines.clear();
    m_skuChips.clear();
    m_badges.clear();
    m_pictureWidgets.clear();
    m_panelToggles.clear();
    m_panels.clear();
    // Without a loaded menu the list stays empty, and updateBar shows the spinner or the failure
    // text in its place.
    if (m_menu != MenuState::Loaded) {
        updateBar();
        return;
    }
    // The chips come from the whole offered list; fewer than two categories show none.
    QStringList categories;
    for (const ProductModel &p : m_products) {
        // A missing and an empty category both become "Khác", here and in the filter below. The
        // two must agree, or the chip would find no products.
        const QString c = p.category && !p.category->isEmpty() ? *p.category : QStringLiteral("Khác");
        if (!categories.contains(c)) categories << c;
    }
    std::sort(categories.begin(), categories.end(), [](const QString &a, const QString &b) { return a < b; });
    clearLayout(m_chipRow->layout());
    m_categoryChips.clear();
    // Two parents up from the chip row is its scroll area, with the viewport in between. Hiding
    // the row alone would leave the area's fixed 40 px standing empty.
    m_chipRow->parentWidget()->parentWidget()->setVisible(categories.size() >= 2);
    if (categories.size() >= 2) {
        // Added after the sort so that it stays in front. The same text is the value m_category is
        // compared with below.
        categories.prepend(QStringLiteral("Tất cả"));
        for (const QString &c : categories) {
            const bool on = c == m_category;
            QPushButton *chip = button(c, on ? Palette::ink : QColor(Qt::white), on ? QColor(Qt::white) : Palette::ink, 32, faded(Palette::ink, 0.2));
            connect(chip, &QPushButton::clicked, this, [this, c] {
                Haptics::selectionClick();
                m_category = c;
                rebuildProducts();
            });
            m_chipRow->layout()->addWidget(chip);
            m_categoryChips.insert(c, chip);
        }
        static_cast<QHBoxLayout *>(m_chipRow->layout())->addStretch();
    }
    const QString query = m_search->text().trimmed();
    // Read and not watched here: the watch in the constructor is what calls this method when the
    // options change.
    const StoreModifierMap *mods = m_container.read(storeModifiersProvider).valueOrNull();
    const bool compact = isCompact();
    m_drawnCompact = compact;
    for (const ProductModel &p : m_products) {
        // A search covers every category; without one the selected chip decides.
        const QString category = p.category && !p.category->isEmpty() ? *p.category : QStringLiteral("Khác");
        if (query.isEmpty() && m_category != QStringLiteral("Tất cả") && category != m_category) continue;
        if (!query.isEmpty() && !containsSearch(p.name, query) && !(p.sku && !p.sku->isEmpty() && containsSearch(*p.sku, query))) continue;
        m_productList->addWidget(productTileFor(p, mods ? mods->of(p.id) : QJsonArray(), compact));
    }
    // Counts the tiles just drawn. An empty menu gets no note, since this one is about a search or
    // a chip that matched nothing.
    if (m_productButtons.isEmpty() && !m_products.isEmpty())
        m_productList->addWidget(label(QStringLiteral("🔍\nKhông tìm thấy sản phẩm phù hợp"), TextSize::body, faded(Palette::ink, 0.6)), 0, Qt::AlignCenter);
    m_productList->addStretch();
    updateBar();
}

QWidget *AddItemsSheet::productTileFor(const ProductModel &p, const QJsonArray &optionRows, bool compact) {
    const bool out = isOutOfStock(p);
    int at = -1;
    for (int i = 0; i < m_draft.size(); ++i)
        if (m_draft[i].productId == p.id) at = i;
    const qint64 q = at >= 0 ? m_draft[at].quantity.units() / Decimal::kScale : 0;
    // Being expanded is not enough: a product without a unit in the draft shows no panel. So
    // `open` also guarantees that `at` is a valid index where the panel is made.
    const bool open = q >= 1 && m_expanded.contains(p.id);
    // Only options count on the price line; toppings are for the whole line, not a unit.
    const Decimal surcharge = at >= 0 ? sumsOf(m_draft[at]).perUnit - m_draft[at].basePrice : Decimal();
    const bool withPicture = p.imageUrl && !p.imageUrl->isEmpty();
    const QString productId = p.id;
    const ProductModel product = p;

    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("productTile"));
    tile->setStyleSheet(QStringLiteral("#productTile { background:%1; border:%2px solid %3; border-radius:12px; }")
                            .arg(cssRgba(q > 0 ? faded(Palette::ink, 0.05) : QColor(Qt::white)), q > 0 ? QStringLiteral("2") : QStringLiteral("1"),
                                 cssRgba(q > 0 ? Palette::ink : faded(Palette::ink, 0.12))));
    // Dimmed but still tappable: a tap goes to _addItemWithCheck, which asks before it adds the
    // first unit.
    if (out) {
        auto *dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.75);
        tile->setGraphicsEffect(dim);
    }
    auto *c = new QVBoxLayout(tile);
    c->setContentsMargins(8, 8, 8, 8);
    c->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    if (withPicture) {
        auto *image = new NetworkImage;
        image->setFixedSize(58, 58);
        image->setRadius(10);
        image->setBrokenText(QStringLiteral("🍽"));
        // The address travels with the widget, so that a finished fetch can find the tiles waiting
        // for it. It is set, and the widget entered in the map, before showPicture is called.
        image->setProperty("pictureUrl", *p.imageUrl);
        m_pictureWidgets.insert(p.name, image);
        showPicture(image, *p.imageUrl);
        row->addWidget(image, 0, Qt::AlignVCenter);
    }

    // The name and price area: a tap adds the first unit, later ones open or close the panel.
    auto *area = new QPushButton;
    area->setObjectName(QStringLiteral("productNameArea"));
    area->setFlat(true);
    area->setCursor(Qt::PointingHandCursor);
    area->setStyleSheet(QStringLiteral("QPushButton { background:transparent; border:none; min-height:0px; padding:0px; text-align:left; }"));
    auto *texts = new QVBoxLayout(area);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    QLabel *name = label(p.name, TextSize::bodyLarge, Palette::ink, 700);
    name->setWordWrap(true);
    first->addWidget(name);
    if (out) {
        QLabel *badge = label(QStringLiteral("TẠM HẾT"), TextSize::tiny, Palette::alert, 800);
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral("background:%1; border-radius:6px; padding:1px 6px;").arg(cssRgba(faded(Palette::alert, 0.1))));
        first->addWidget(badge, 0, Qt::AlignVCenter);
        m_badges.insert(p.name, badge);
    }
    first->addStretch();
    texts->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    // Without a surcharge the line is the price alone. With a price of 30000 and options of 5000,
    // a compact tile shows 35000, while a wide one shows both parts and their sum.
    QString price;
    if (surcharge <= Decimal()) price = moneyText(p.sellPrice);
    else if (compact && q >= 1) price = moneyText(p.sellPrice + surcharge);
    else price = moneyText(p.sellPrice) + QStringLiteral(" +") + moneyText(surcharge) + QStringLiteral(" = ") + moneyText(p.sellPrice + surcharge);
    QLabel *priceLabel = label(price, TextSize::body, surcharge > Decimal() ? Palette::accent : faded(Palette::ink, 0.8), 700);
    priceLabel->setObjectName(QStringLiteral("productPriceLine"));
    second->addWidget(priceLabel);
    m_priceLines.insert(p.name, priceLabel);
    auto makeToggle = [this, productId, open](bool withText) {
        const QString text = open ? QStringLiteral("Thu gọn") : QStringLiteral("Tùy chọn");
        QPushButton *toggle = button(withText ? text : (open ? QStringLiteral("▴") : QStringLiteral("▾")), faded(Palette::accent, 0.1), Palette::accent, 28);
        toggle->setObjectName(QStringLiteral("optionPanelToggle"));
        toggle->setToolTip(text);
        connect(toggle, &QPushButton::clicked, this, [this, productId] { togglePanel(productId); });
        return toggle;
    };
    // On a compact window the toggle of a drafted product stands on the price line and takes the
    // place of the SKU. On a wide one it stands beside the − and + buttons further down.
    if (compact && q >= 1) {
        QPushButton *toggle = makeToggle(!withPicture);
        second->addWidget(toggle);
        m_panelToggles.insert(p.name, toggle);
    }
    if (p.sku && !p.sku->isEmpty() && !(compact && q >= 1)) {
        QLabel *sku = label(*p.sku, TextSize::caption, faded(Palette::ink, 0.65), 600);
        sku->setObjectName(QStringLiteral("productSku"));
        sku->setStyleSheet(sku->styleSheet() + QStringLiteral("background:%1; border-radius:6px; padding:1px 6px;").arg(cssRgba(faded(Palette::ink, 0.07))));
        second->addWidget(sku);
        m_skuChips.insert(p.name, sku);
    }
    second->addStretch();
    texts->addLayout(second);
    // Labels only: the toggle that may sit on the price line is a button and has to keep its own
    // clicks.
    for (QLabel *l : area->findChildren<QLabel *>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A button's own size hint does not count a layout put inside it, so the height is taken from
    // the texts, with at least 58 to match the picture or 44 without one.
    area->setMinimumHeight(std::max(withPicture ? 58 : 44, texts->sizeHint().height()));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(area, &QPushButton::clicked, this, [this, product, productId] {
        bool inDraft = false;
        for (const DraftLine &d : m_draft) inDraft = inDraft || d.productId == productId;
        if (inDraft) togglePanel(productId);
        else _addItemWithCheck(product);
    });
    row->addWidget(area, 1);
    m_nameAreas.insert(p.name, area);

    auto *trailing = new QWidget;
    auto *t = new QHBoxLayout(trailing);
    t->setContentsMargins(0, 0, 0, 0);
    t->setSpacing(6);
    t->addStretch();
    if (compact) trailing->setFixedWidth(96);
    // The + buttons pass the point of release and so get the flying dot. The name area passes
    // none, and _addItemWithCheck then leaves the flight out.
    auto flyingAdd = [this, product] { _addItemWithCheck(product, m_lastRelease); };
    if (q == 0) {
        QPushButton *add = button(QStringLiteral("+"), out ? Palette::accent : Palette::ink, Qt::white, 36);
        add->setObjectName(QStringLiteral("productAdd"));
        add->setFixedWidth(36);
        add->setStyleSheet(add->styleSheet() + QStringLiteral("QPushButton { border-radius:18px; " THEME_FONT_WEIGHTED(HEADLINE_SMALL, HEAVY) " }"));
        add->installEventFilter(this);
        connect(add, &QPushButton::clicked, this, flyingAdd);
        t->addWidget(add);
        // Every tile enters one button here, this + or the one beside the count. listedNames() and
        // the nothing-found note rely on that to tell which products are on screen.
        m_productButtons.insert(p.name, add);
    } else {
        if (!compact) {
            QPushButton *toggle = makeToggle(true);
            t->addWidget(toggle);
            m_panelToggles.insert(p.name, toggle);
        }
        QPushButton *minus = button(QStringLiteral("−"), faded(Palette::ink, 0.06), Palette::ink, 30);
        minus->setFixedWidth(30);
        // Leaves the loop with the call itself, because changeQuantity may take the entry out of
        // the list being walked.
        connect(minus, &QPushButton::clicked, this, [this, productId] {
            for (int i = 0; i < m_draft.size(); ++i)
                if (m_draft[i].productId == productId) return changeQuantity(i, -1);
        });
        QLabel *count = label(QString::number(q), TextSize::bodyLarge, Palette::ink, 800);
        count->setObjectName(QStringLiteral("productQuantity"));
        count->setAlignment(Qt::AlignCenter);
        count->setMinimumWidth(22);
        QPushButton *plus = button(QStringLiteral("+"), Palette::ink, Qt::white, 30);
        plus->setObjectName(QStringLiteral("productPlus"));
        plus->setFixedWidth(30);
        plus->installEventFilter(this);
        connect(plus, &QPushButton::clicked, this, flyingAdd);
        t->addWidget(minus);
        t->addWidget(count);
        t->addWidget(plus);
        m_productButtons.insert(p.name, plus);
    }
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    c->addLayout(row);

    if (open) {
        const AsyncValue<QList<QJsonObject>> &toppings = m_container.read(productToppingLinksProvider(productId));
        // Stays empty while the toppings have not arrived, and the panel then draws no topping
        // section. The watch set by togglePanel redraws the list when they come.
        std::optional<QList<QJsonObject>> list;
        if (const QList<QJsonObject> *l = toppings.valueOrNull()) list = *l;
        // The panel returns a whole changed line. Its place is looked up by product id, since an
        // index from drawing time could by then point at another product.
        auto *panel = new ProductOptionPanel(m_draft[at], optionRows, list, [this, productId](DraftLine changed) {
            for (int i = 0; i < m_draft.size(); ++i)
                if (m_draft[i].productId == productId) {
                    m_draft[i] = std::move(changed);
                    draftChanged();
                    return;
                }
        });
        c->addWidget(panel);
        m_panels.insert(p.name, panel);
    }
    m_tiles.insert(p.name, tile);
    return tile;
}

void AddItemsSheet::togglePanel(const QString &productId) {
    Haptics::selectionClick();
    // remove() tells whether the product was open, so this one test does both halves of the
    // switch.
    if (!m_expanded.remove(productId)) {
        m_expanded.insert(productId);
        // The first opening asks for the product's toppings.
        watchToppings(productId);
    }
    rebuildProducts();
}

// Adds one unit from a tap. The product is taken by value, because the menu may be replaced while
// the question about a sold-out dish is up.
QCoro::Task<> AddItemsSheet::_addItemWithCheck(ProductModel product, std::optional<QPointF> tapAt) {
    QPointer<AddItemsSheet> self(this);
    const AwaitGuard guard(this);
    int at = -1;
    for (int i = 0; i < m_draft.size(); ++i)
        if (m_draft[i].productId == product.id) at = i;
    if (at < 0 && isOutOfStock(product)) {
        // Asked for the first unit only; a second tap while it is up adds nothing.
        if (m_asking) co_return;
        // The dialog's answer may take a while, and this mark stops a second dialog for as long.
        // It is cleared on either answer.
        m_asking = true;
        auto *dialog = new DialogPanel(QStringLiteral("Món tạm hết"));
        dialog->setObjectName(QStringLiteral("outOfStockDialog"));
        dialog->addParagraph(QStringLiteral("Món \"") + product.name + QStringLiteral("\" hiện đang tạm hết. Bạn có chắc chắn muốn thêm vào bàn?"));
        QPushButton *no = dialog->addAction(QStringLiteral("Hủy"));
        QPushButton *yes = dialog->addAction(QStringLiteral("Vẫn thêm"), DialogPanel::ActionStyle::Filled);
        BottomSheetHost::Options options;
        options.placement = BottomSheetHost::Placement::Center;
        BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
        connect(no, &QPushButton::clicked, host, [host] { host->finish(false); });
        connect(yes, &QPushButton::clicked, host, [host] { host->finish(true); });
        const QVariant answer = co_await host->result();
        if (!guard) co_return;
        m_asking = false;
        if (!answer.toBool() || !stillShown()) co_return;
        // The draft may have changed while the dialog was up, so the product's place is looked up
        // again.
        for (int i = 0; i < m_draft.size(); ++i)
            if (m_draft[i].productId == product.id) at = i;
    }
    if (at >= 0) changeQuantity(at, 1);
    else addToDraft(DraftLine{product.id, product.name, product.sellPrice, 1, QString(), {}});
    if (!tapAt) {
        Haptics::lightImpact();
        co_return;
    }
    // Both points are global and are turned into the window's coordinates for the flight. The
    // flight starts from a remembered point and not from the button, as the change above has
    // already redrawn the tiles. Pulse and haptic wait for the landing, by which time the sheet
    // may be closed.
    QWidget *w = window();
    CartAnimationHelper::runFlyAnimation(this, w->mapFromGlobal(*tapAt), w->mapFromGlobal(_getBottomBarOffset()), Palette::ink, [self] {
        if (!self || !self->stillShown()) return;
        self->pulseConfirm();
        Haptics::lightImpact();
    });
}

QPushButton *AddItemsSheet::panelToggle(const QString &productName) const { return m_panelToggles.value(productName); }

ProductOptionPanel *AddItemsSheet::optionPanel(const QString &productName) const { return m_panels.value(productName); }

void AddItemsSheet::addToDraft(DraftLine line) {
    // A product taken down to nothing with "−" comes back with its note and toppings.
    const auto kept = m_kept.find(line.productId);
    // changeQuantity keeps a line here with its toppings but without its options, so the options
    // start afresh. A note already on the new line wins over the kept one. The entry is used up,
    // so it cannot be added twice.
    if (kept != m_kept.end()) {
        if (line.note.isEmpty()) line.note = kept->note;
        for (const QJsonValue &v : kept->modifiers)
            if (v.toObject().value(QStringLiteral("type")).toString() == QLatin1String("topping")) line.modifiers.append(v);
        m_kept.erase(kept);
    }
    m_draft << std::move(line);
    draftChanged();
}

void AddItemsSheet::watchToppings(const QString &productId) {
    // One watch for each product, held until the sheet closes; closing and opening its panel again
    // does not add another.
    if (m_toppingWatches.count(productId)) return;
    QPointer<AddItemsSheet> self(this);
    m_toppingWatches[productId] = std::make_unique<ProviderSubscription>(m_container.listen(
        productToppingLinksProvider(productId), [self](const AsyncValue<QList<QJsonObject>> &, const AsyncValue<QList<QJsonObject>> &) {
            // Drawn once the lookup has settled: a redraw reads it, which inside its own rebuild
            // (an invalidation after a price refusal) would be a cycle.
            QTimer::singleShot(0, self, [self] {
                if (self) self->rebuildProducts();
            });
        }));
}

// Adds `by` to a line's quantity; an index outside the draft does nothing. Going from 1 by −1
// reaches 0, so the line leaves the draft, its panel counts as closed, and its note and toppings
// go to m_kept for addToDraft.
void AddItemsSheet::changeQuantity(int index, int by) {
    if (index < 0 || index >= m_draft.size()) return;
    if (by < 0) Haptics::selectionClick();
    Decimal q = m_draft[index].quantity + Decimal(by);
    if (q <= 0) {
        DraftLine gone = m_draft.takeAt(index);
        m_expanded.remove(gone.productId);
        QJsonArray toppings;
        for (const QJsonValue &v : gone.modifiers)
            if (v.toObject().value(QStringLiteral("type")).toString() == QLatin1String("topping")) toppings.append(v);
        gone.modifiers = toppings;
        m_kept.insert(gone.productId, gone);
    } else {
        m_draft[index].quantity = q;
    }
    draftChanged();
}

// Forgets the line for good: unlike going down to nothing with "−", it clears m_kept too, so
// adding the product again starts without note or toppings. The product id is read before the line
// is removed.
void AddItemsSheet::removeLine(int index) {
    if (index < 0 || index >= m_draft.size()) return;
    Haptics::selectionClick();
    m_expanded.remove(m_draft[index].productId);
    m_kept.remove(m_draft[index].productId);
    m_draft.removeAt(index);
    draftChanged();
}

void AddItemsSheet::draftChanged() {
    // A changed draft is a new request: a retry of the old one may not answer for it.
    m_key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rebuildProducts();
}

QString AddItemsSheet::menuText() const { return m_menu == MenuState::Loaded ? QString() : m_menuText->text(); }

// Counts units and not lines: a line of 2 and a line of 3 make 5.
qint64 AddItemsSheet::itemCount() const {
    qint64 n = 0;
    for (const DraftLine &d : m_draft) n += d.quantity.units() / Decimal::kScale;
    return n;
}

void AddItemsSheet::updateBar() {
    // The bar and the chips belong to a loaded menu only.
    const bool loaded = m_menu == MenuState::Loaded;
    m_bar->setVisible(loaded);
    m_menuText->setVisible(m_menu == MenuState::Failed);
    m_menuText->setText(m_menu == MenuState::Failed ? QStringLiteral("Tải thực đơn thất bại. Hãy chụp lại báo chủ app.") : QString());
    m_menuSpinner->setVisible(m_menu == MenuState::Loading);
    // Goes up to the scroll area as rebuildProducts does. That method returns early without a
    // loaded menu, so hiding the chips is left to this call.
    if (!loaded) m_chipRow->parentWidget()->parentWidget()->hide();
    const qint64 n = itemCount();
    m_summary->setVisible(n >= 1);
    m_countBadge->setText(QString::number(n) + QStringLiteral(" món"));
    m_totalLabel->setText(QStringLiteral("Tổng: ") + moneyText(draftTotal()));
    // Another borrowed look, in three cases: busy, something to add, or nothing drafted, when the
    // button only leads back to the table. Text and style are copied and the button is deleted, so
    // m_confirm keeps its connection and its geometry.
    QPushButton *look = m_busy ? button(QString(), faded(Palette::accent, 0.6), Qt::white, 52)
                        : n    ? button(QStringLiteral("Xác nhận • Thêm %1 món").arg(n), Palette::accent, Qt::white, 52)
                               : button(QStringLiteral("Quay lại Bàn"), Palette::neutralHint, Qt::white, 52);
    ButtonSpinner::setBusy(m_confirm, false);
    m_confirm->setText(look->text());
    m_confirm->setStyleSheet(look->styleSheet());
    m_confirm->setEnabled(!m_busy);
    ButtonSpinner::setBusy(m_confirm, m_busy, Palette::white, 20);
    delete look;
}

// Shows the draft as it is at this moment. The preview does not follow later changes; deleting a
// line closes it and opens a new one.
void AddItemsSheet::_showDraftCartPreview() {
    auto *preview = new SheetPanel;
    preview->setObjectName(QStringLiteral("draftPreviewSheet"));
    preview->setDraggable(0.5, 0.3, 0.85);
    QVBoxLayout *col = preview->column();
    auto *head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("🛒 Chi tiết món đã chọn"), TextSize::title, Palette::ink, 700));
    head->addStretch();
    head->addWidget(label(QString::number(itemCount()) + QStringLiteral(" món"), TextSize::body, Palette::accent, 700));
    col->addLayout(head);
    if (m_draft.isEmpty()) col->addWidget(label(QStringLiteral("Chưa có món nào được chọn"), TextSize::body, faded(Palette::ink, 0.6)), 0, Qt::AlignCenter);
    QPointer<AddItemsSheet> self(this);
    for (int i = 0; i < m_draft.size(); ++i) {
        const DraftLine &line = m_draft[i];
        auto *row = new QHBoxLayout;
        QLabel *qty = label(QString::number(line.quantity.units() / Decimal::kScale) + QStringLiteral("x"), TextSize::label, Qt::white, 800);
        qty->setStyleSheet(qty->styleSheet() + QStringLiteral("background:" THEME_INK "; border-radius:8px; padding:2px 8px;"));
        row->addWidget(qty, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        // runConfirm refuses the whole draft if one product is missing from the menu, so the
        // marked line has to be deleted here before the rest can go through.
        bool offered = false;
        for (const ProductModel &p : m_products) offered = offered || p.id == line.productId;
        // A dish gone from the menu keeps its remembered name, marked, until it is deleted here.
        texts->addWidget(label(line.productName + (offered ? QString() : QStringLiteral(" (không còn bán)")), TextSize::body, offered ? Palette::ink : Palette::alert, 700));
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips, 4);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QJsonValue &v : line.modifiers) {
            const QJsonObject e = v.toObject();
            const bool topping = e.value(QStringLiteral("type")).toString() == QLatin1String("topping");
            const QString name = e.value(QStringLiteral("name")).toString();
            QLabel *chip = topping ? label(QStringLiteral("+") + QString::number(e.value(QStringLiteral("qty")).toInt(1)) + QLatin1Char(' ') +
                                               (name.isEmpty() ? QStringLiteral("Topping") : name),
                                           TextSize::caption, Palette::positiveBright, 600)
                                   : label(name, TextSize::caption, Palette::accent, 600);
            flow->addWidget(chip);
        }
        if (!line.note.isEmpty()) flow->addWidget(label(QStringLiteral("📝 ") + line.note, TextSize::caption, faded(Palette::ink, 0.6)));
        texts->addWidget(chips);
        row->addLayout(texts, 1);
        QPushButton *bin = button(QStringLiteral("🗑"), faded(Palette::alert, 0.08), Palette::alert, 30);
        bin->setFixedWidth(38);
        bin->setObjectName(QStringLiteral("previewDelete"));
        const QString productId = line.productId;
        connect(bin, &QPushButton::clicked, preview, [self, preview, productId] {
            // The preview closes first, since its rows no longer match once the line is gone. The
            // line is found by product id because earlier deletions shift the indexes. The preview
            // opened afterwards may be empty and then says that nothing is chosen.
            preview->closeSheet();
            if (!self) return;
            for (int k = 0; k < self->m_draft.size(); ++k)
                if (self->m_draft[k].productId == productId) self->removeLine(k);
            self->_showDraftCartPreview();
        });
        row->addWidget(bin, 0, Qt::AlignTop);
        col->addLayout(row);
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color:" THEME_NEUTRAL_BORDER ";"));
        col->addWidget(divider);
    }
    col->addStretch();
    BottomSheetHost::open(this, preview);
}

void AddItemsSheet::confirm() {
    // With an empty draft the button reads "Quay lại Bàn", and pressing it just closes the sheet.
    if (m_draft.isEmpty()) {
        closeSheet();
        return;
    }
    if (m_busy) return;
    // Set before the request starts, so a second press returns above and the same draft is not
    // sent twice at once.
    m_busy = true;
    updateBar();
    runConfirm();
}

// Checks the draft against the menu, notes which rows exist, adds the lines, logs them and puts
// the member's name on the new rows. An error in the first three steps ends in the failure note;
// the sheet closes only on success.
QCoro::Task<> AddItemsSheet::runConfirm() {
    const AwaitGuard guard(this);
    ProviderContainer *container = &m_container;
    std::weak_ptr<void> alive = m_container.lifetime();
    const QString sessionId = m_sessionId;
    // After a failure an unchanged draft is sent again under the same key, while any change made
    // through draftChanged gives a new one.
    const QString key = m_key;
    std::shared_ptr<BanRepository> repo = m_container.read(banRepositoryProvider);
    SupabaseClient *client = appServices(m_container).client();
    const std::optional<SessionData> signedIn = m_container.read(sessionProvider);
    std::exception_ptr failure;
    try {
        QList<BanDraftLine> lines;
        QJsonArray names;
        QJsonArray productIds;
        Decimal total;
        // This loop runs before the first wait, so it may read m_draft and m_products directly.
        // What the later steps need of the draft is collected here in locals.
        for (const DraftLine &d : m_draft) {
            bool offered = false;
            for (const ProductModel &p : m_products) offered = offered || p.id == d.productId;
            // Thrown before anything is sent, so one missing product stops the whole draft and no
            // part of it is stored.
            if (!offered) throw AppException(QStringLiteral("Món ") + d.productName + QStringLiteral(" không còn trong thực đơn"));
            const QString note = d.note.trimmed();
            lines << BanDraftLine{d.productId,
                                  d.productName,
                                  d.unitPrice(),
                                  d.quantity,
                                  note.isEmpty() ? std::nullopt : std::optional<QString>(note),
                                  ProductOptionPanel::modifiersText(d.modifiers)};
            names << d.productName + QStringLiteral(" x") + QString::number(d.quantity.toDouble(), 'f', 1);
            productIds << d.productId;
            total += lineTotal(d);
        }
        // The rows already there: only rows this confirmation creates get this member's name.
        QJsonArray before;
        {
            // Has to come before the lines are added: read afterwards, the new rows would be among
            // those taken for old ones.
            PostgrestQuery q = client->from(QStringLiteral("ban_session_items"));
            q.select(QStringLiteral("id")).eq(QStringLiteral("session_id"), sessionId);
            const PostgrestResponse r = co_await q.execute();
            for (const QJsonValue &row : r.data.toArray()) before << row.toObject().value(QStringLiteral("id"));
        }
        QCoro::Task<> add = repo->addSessionItems(lines, sessionId, key);
        co_await std::move(add);
        AppLogger::ActionFields fields;
        fields.sessionId = sessionId;
        fields.lines = int(lines.size());
        fields.total = Decimal::fromWhole(total.roundToWhole());
        fields.extra = QJsonObject{{QStringLiteral("item_names"), names}};
        AppLogger::action(QStringLiteral("add_items"), QStringLiteral("Thêm món"), fields);
        if (signedIn && !signedIn->displayName.trimmed().isEmpty()) {
            // Has its own try because the lines are already stored by now. A failure here must not
            // be reported as a failed order, or the member would add the dishes a second time.
            try {
                co_await repo->stampAddedBy(sessionId, signedIn->displayName, productIds, before);
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[BanScreen] Error updating added_by: ") + errorText(std::current_exception());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Tied to the container and not to the sheet, so the table's list is refreshed even if
        // this sheet was closed while the request ran.
        if (!alive.expired()) container->invalidate(sessionItemsProvider(sessionId));
        Haptics::lightImpact();
        if (guard && stillShown()) closeSheet();
        co_return;
    }
    AppLogger::error(QStringLiteral("ban_screen"), QStringLiteral("Thêm món thất bại: ") + errorText(failure), errorText(failure));
    if (!guard || !stillShown()) co_return;
    // Cleared before the note is shown, so the button works again and the draft, which is still
    // there, can be sent once more.
    m_busy = false;
    updateBar();
    try {
        // Thrown again just to sort it by type: a refused price reloads the prices and shows the
        // refusal's own words, and anything else falls through to the general note below.
        std::rethrow_exception(failure);
    } catch (const BanPriceRefused &refused) {
        reloadPrices();
        SnackBar::show(this, refused.message(), SnackBar::Kind::Error, std::chrono::milliseconds(6000));
        co_return;
    } catch (...) {
    }
    SnackBar::show(this, QStringLiteral("Thêm món thất bại. Hãy chụp lại báo chủ app."), SnackBar::Kind::Error,
                   std::chrono::milliseconds(6000));
}

void AddItemsSheet::reloadPrices() {
    // Raised before the providers are invalidated, since the redraw that fresh data brings looks
    // at this flag to decide whether the draft needs new prices.
    m_repriceDue = true;
    m_container.invalidate(posProductsProvider);
    m_container.invalidate(storeModifiersProvider);
    for (const DraftLine &line : std::as_const(m_draft)) {
        bool toppings = false;
        for (const QJsonValue &v : line.modifiers) toppings = toppings || isTopping(v);
        // Only lines that carry a topping need their topping prices read again.
        if (!toppings) continue;
        // Without a watch the reloaded toppings would bring no redraw, and so no pass of
        // applyFreshPrices for them.
        watchToppings(line.productId);
        m_container.read(banLookupsProvider)->forgetToppings(line.productId);
        m_container.invalidate(productToppingLinksProvider(line.productId));
    }
}

// Brings the draft's prices up to the menu, options and toppings now loaded. What is not found
// there keeps its old value, so data still on its way does no harm. Each line is worked on as a
// copy and replaced only if something differs.
void AddItemsSheet::applyFreshPrices() {
    const StoreModifierMap *options = m_container.read(storeModifiersProvider).valueOrNull();
    bool changed = false;
    for (DraftLine &line : m_draft) {
        DraftLine fresh = line;
        for (const ProductModel &p : std::as_const(m_products))
            if (p.id == line.productId) fresh.basePrice = p.sellPrice;
        const QList<QJsonObject> *toppings = m_container.read(productToppingLinksProvider(line.productId)).valueOrNull();
        const QJsonArray optionRows = options ? options->of(line.productId) : QJsonArray();
        for (qsizetype k = 0; k < fresh.modifiers.size(); ++k) {
            QJsonObject e = fresh.modifiers[k].toObject();
            const QString id = e.value(QStringLiteral("id")).toString();
            if (isTopping(e)) {
                for (const QJsonObject &t : toppings ? *toppings : QList<QJsonObject>()) {
                    if (t.value(QStringLiteral("id")).toString() != id) continue;
                    const QJsonValue price = t.value(QStringLiteral("sell_price"));
                    // The price may arrive as a number or as text; either way a number is stored.
                    // Only price and name are replaced, so the chosen portions and the unit stay.
                    e.insert(QStringLiteral("price"), price.isDouble() ? price.toDouble() : price.toString().toDouble());
                    e.insert(QStringLiteral("name"), t.value(QStringLiteral("name")).toString());
                }
            } else {
                for (const QJsonValue &row : optionRows)
                    if (row.toObject().value(QStringLiteral("id")).toString() == id) e = row.toObject();
            }
            fresh.modifiers[k] = e;
        }
        if (fresh == line) continue;
        line = std::move(fresh);
        changed = true;
    }
    if (changed) updateBar();
}

// ---------------------------------------------------------------------------------------------
// Product option panel

AddItemsSheet::DraftLine ProductOptionPanel::toggledOption(AddItemsSheet::DraftLine line, const QJsonArray &optionRows,
                                                             const QString &optionId) {
    // Splits the line into chosen option ids and toppings, flips the one id, and puts the list
    // together again. As options are taken from optionRows, tapping C and then A still gives A, C,
    // and a chosen option that is no longer among the rows drops out.
    QSet<QString> chosen;
    QJsonArray toppings;
    for (const QJsonValue &v : line.modifiers) {
        if (isTopping(v)) toppings.append(v);
        else chosen.insert(v.toObject().value(QStringLiteral("id")).toString());
    }
    // remove() is false if the id was not chosen, so the same statement both clears and sets it.
    if (!chosen.remove(optionId)) chosen.insert(optionId);
    // Options first, in the order of the product's rows, then the toppings as they were added.
    QJsonArray next;
    for (const QJsonValue &row : optionRows)
        if (chosen.contains(row.toObject().value(QStringLiteral("id")).toString())) next.append(row);
    for (const QJsonValue &t : toppings) next.append(t);
    line.modifiers = next;
    return line;
}

// 0 means that the topping is not on the line; an entry without a "qty" counts as one portion.
int ProductOptionPanel::toppingPortions(const AddItemsSheet::DraftLine &line, const QString &toppingId) {
    for (const QJsonValue &v : line.modifiers)
        if (isTopping(v) && v.toObject().value(QStringLiteral("id")).toString() == toppingId)
            return v.toObject().value(QStringLiteral("qty")).toInt(1);
    return 0;
}

std::optional<QString> ProductOptionPanel::modifiersText(const QJsonArray &modifiers) {
    // A line without modifiers carries no text at all, not the text of an empty list.
    if (modifiers.isEmpty()) return std::nullopt;
    // Qt's objects sort their keys: a topping is written with its keys in their own order; an
    // option goes as it was read.
    JsonArray out;
    for (const QJsonValue &v : modifiers) {
        const QJsonObject e = v.toObject();
        if (!isTopping(v)) {
            out.push_back(JsonValue::fromQJson(v));
            continue;
        }
        JsonObject topping;
        for (const char *key : {"type", "id", "name", "price", "qty", "unit"})
            topping.insert(QLatin1String(key), JsonValue::fromQJson(e.value(QLatin1String(key))));
        out.push_back(std::move(topping));
    }
    return QString::fromUtf8(CanonicalJson::write(out));
}

// Returns the line with `by` portions more or fewer of one topping. From 2, one less gives 1; one
// less again gives 0 and takes the entry out. Fewer of a topping that is not on the line changes
// nothing.
AddItemsSheet::DraftLine ProductOptionPanel::changedTopping(AddItemsSheet::DraftLine line, const QJsonObject &topping, int by) {
    const QString id = topping.value(QStringLiteral("id")).toString();
    for (qsizetype k = 0; k < line.modifiers.size(); ++k) {
        if (!isTopping(line.modifiers[k])) continue;
        QJsonObject e = line.modifiers[k].toObject();
        if (e.value(QStringLiteral("id")).toString() != id) continue;
        const int qty = e.value(QStringLiteral("qty")).toInt(1) + by;
        if (qty <= 0) {
            // The loop is left right after this, so the shifted indexes are not used again.
            line.modifiers.removeAt(k);
        } else {
            e.insert(QStringLiteral("qty"), qty);
            line.modifiers[k] = e;
        }
        return line;
    }
    if (by <= 0) return line;
    const QJsonValue price = topping.value(QStringLiteral("sell_price"));
    const QJsonValue unit = topping.value(QStringLiteral("unit"));
    // The first portion copies name, price and unit into the line, so its sums no longer need the
    // topping list. "price" here is the list's "sell_price", the key sumsOf reads; a missing unit
    // becomes "phần".
    line.modifiers.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("topping")},
                                      {QStringLiteral("id"), id},
                                      {QStringLiteral("name"), topping.value(QStringLiteral("name")).toString()},
                                      {QStringLiteral("price"), price.isDouble() ? price.toDouble() : price.toString().toDouble()},
                                      {QStringLiteral("qty"), by},
                                      {QStringLiteral("unit"), unit.isString() && !unit.toString().isEmpty() ? unit.toString()
                                                                                                            : QStringLiteral("phần")}});
    return line;
}

ProductOptionPanel::ProductOptionPanel(AddItemsSheet::DraftLine line, QJsonArray optionRows, std::optional<QList<QJsonObject>> toppings,
                                         OnChange onChange, QWidget *parent)
    : QWidget(parent), m_line(std::move(line)), m_onChange(std::move(onChange)) {
    // Draws one state of the line and does not change m_line afterwards. Each tap works out a
    // changed copy and sends it to the sheet, which stores it and draws a new panel.
    setObjectName(QStringLiteral("productOptionPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 6, 0, 0);
    col->setSpacing(6);
    QPointer<ProductOptionPanel> self(this);
    // The callback makes the sheet redraw, which replaces this very panel, so sending has to be
    // the last thing a handler does.
    auto send = [self](AddItemsSheet::DraftLine next) {
        if (!self || !self->m_onChange) return;
        Haptics::selectionClick();
        // The sheet draws this panel again from the changed line.
        self->m_onChange(std::move(next));
    };
    // Toppings that have not arrived and a product that has none look the same here: no section is
    // drawn.
    if (toppings && !toppings->isEmpty()) {
        col->addWidget(label(QStringLiteral("🥗 Topping tùy chọn"), TextSize::label, Palette::ink, 700));
        for (const QJsonObject &t : *toppings) {
            const QString name = t.value(QStringLiteral("name")).toString();
            const int n = toppingPortions(m_line, t.value(QStringLiteral("id")).toString());
            auto *row = new QHBoxLayout;
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(label(name, TextSize::label, n > 0 ? Palette::accent : Palette::ink, 600));
            const QString unit = t.value(QStringLiteral("unit")).toString();
            texts->addWidget(label(QStringLiteral("+") + moneyText(jsonMoney(t, QStringLiteral("sell_price"))) + QStringLiteral("/") +
                                       (unit.isEmpty() ? QStringLiteral("phần") : unit),
                                   TextSize::caption, faded(Palette::ink, 0.55)));
            row->addLayout(texts, 1);
            if (n > 0) {
                QPushButton *minus = button(QStringLiteral("−"), faded(Palette::accent, 0.1), Palette::accent, 28);
                minus->setFixedWidth(32);
                connect(minus, &QPushButton::clicked, this, [this, t, send] { send(changedTopping(m_line, t, -1)); });
                row->addWidget(minus);
                row->addWidget(label(QString::number(n), TextSize::label, Palette::accent, 800));
                m_minus.insert(name, minus);
            }
            QPushButton *plus = button(QStringLiteral("+"), n > 0 ? Palette::accent : faded(Palette::accent, 0.1), n > 0 ? QColor(Qt::white) : Palette::accent, 28);
            plus->setFixedWidth(32);
            connect(plus, &QPushButton::clicked, this, [this, t, send] { send(changedTopping(m_line, t, 1)); });
            row->addWidget(plus);
            m_plus.insert(name, plus);
            col->addLayout(row);
        }
    }
    // Options by group, in the order of their first row; quick notes are not options.
    QStringList groups;
    QHash<QString, QList<QJsonObject>> byGroup;
    for (const QJsonValue &v : optionRows) {
        const QJsonObject row = v.toObject();
        const QString g = row.value(QStringLiteral("group_name")).toString();
        if (g == quick_notes::kGroup) continue;
        // Options without a group gather under "Mặc định". Its heading is seen only when there are
        // two or more groups.
        const QString group = g.isEmpty() ? QStringLiteral("Mặc định") : g;
        if (!byGroup.contains(group)) groups << group;
        byGroup[group] << row;
    }
    QSet<QString> chosen;
    for (const QJsonValue &v : m_line.modifiers)
        if (!isTopping(v)) chosen.insert(v.toObject().value(QStringLiteral("id")).toString());
    if (!groups.isEmpty()) {
        col->addWidget(label(QStringLiteral("✨ Tùy chọn hương vị"), TextSize::label, Palette::ink, 700));
        for (const QString &group : groups) {
            if (groups.size() >= 2) {
                col->addWidget(label(group, TextSize::caption, faded(Palette::ink, 0.6), 700));
                m_groups << group;
            }
            auto *box = new QWidget;
            auto *flow = new FlowLayout(box, 6);
            flow->setContentsMargins(0, 0, 0, 0);
            for (const QJsonObject &row : byGroup.value(group)) {
                const QString id = row.value(QStringLiteral("id")).toString();
                const QString name = row.value(QStringLiteral("name")).toString();
                const Decimal adjust = jsonMoney(row, QStringLiteral("price_adjust"));
                const bool on = chosen.contains(id);
                QPushButton *chip = button(adjust > 0 ? name + QStringLiteral(" +") + moneyText(adjust) : name, on ? Palette::accent : QColor(Qt::white),
                                           on ? QColor(Qt::white) : Palette::ink, 30, faded(Palette::ink, 0.15));
                // The handler takes the whole list of rows along, since toggledOption needs it to
                // put the chosen options in order.
                connect(chip, &QPushButton::clicked, this, [this, optionRows, id, send] { send(toggledOption(m_line, optionRows, id)); });
                flow->addWidget(chip);
                m_options.insert(name, chip);
            }
            col->addWidget(box);
        }
    }
    auto *notes = new QWidget;
    auto *nl = new QHBoxLayout(notes);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->setSpacing(6);
    for (const QString &text : quick_notes::notePresetsFor(optionRows)) {
        // The same rule as on the table's own lines: a preset is on when its text occurs anywhere
        // in the note. The tap then adds or removes it through toggleQuickNote on a copy.
        const bool on = m_line.note.contains(text);
        QPushButton *chip = button(text, on ? Palette::accent : faded(Palette::ink, 0.06), on ? QColor(Qt::white) : Palette::ink, 30);
        connect(chip, &QPushButton::clicked, this, [this, text, send] {
            AddItemsSheet::DraftLine next = m_line;
            next.note = toggleQuickNote(next.note, text);
            send(next);
        });
        nl->addWidget(chip);
        m_quick.insert(text, chip);
    }
    m_noteChip = button(QStringLiteral("✎ Ghi chú"), faded(Palette::ink, 0.06), Palette::ink, 30);
    connect(m_noteChip, &QPushButton::clicked, this, [this] { openNoteDialog(); });
    nl->addWidget(m_noteChip);
    nl->addStretch();
    QScrollArea *noteScroll = scrolled(notes);
    noteScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    noteScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    noteScroll->setFixedHeight(40);
    col->addWidget(noteScroll);
    if (!m_line.note.isEmpty()) {
        m_note = label(QStringLiteral("📝 ") + m_line.note, TextSize::small, Palette::accent);
        m_note->setWordWrap(true);
        col->addWidget(m_note);
    }
}

// Gives the text as shown, 📝 included. Without a note the label is not made, and the answer is
// empty.
QString ProductOptionPanel::noteText() const { return m_note ? m_note->text() : QString(); }

QCoro::Task<> ProductOptionPanel::openNoteDialog() {
    const AwaitGuard guard(this);
    auto *dialog = new DialogPanel(QStringLiteral("Ghi chú cho ") + m_line.productName);
    dialog->setObjectName(QStringLiteral("lineNoteDialog"));
    auto *field = new QLineEdit(m_line.note);
    field->setObjectName(QStringLiteral("lineNoteField"));
    field->setPlaceholderText(QStringLiteral("vd: ít rau, không cay..."));
    dialog->body()->addWidget(field);
    QPushButton *cancel = dialog->addAction(QStringLiteral("Huỷ"));
    QPushButton *save = dialog->addAction(QStringLiteral("Lưu"), DialogPanel::ActionStyle::Filled);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    BottomSheetHost *host = BottomSheetHost::open(this, dialog, options);
    field->setFocus();
    connect(cancel, &QPushButton::clicked, host, [host] { host->dismiss(); });
    connect(save, &QPushButton::clicked, host, [host, field] { host->finish(field->text().trimmed()); });
    const QVariant saved = co_await host->result();
    // An invalid result means that the dialog was left without saving, and the note stays. An
    // empty text that was saved is valid and clears the note.
    if (!guard || !saved.isValid() || !m_onChange) co_return;
    AddItemsSheet::DraftLine next = m_line;
    next.note = saved.toString();
    m_onChange(std::move(next));
}
