#include "screens/kitchen_screen/kitchen_board_views.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <chrono>

#include "platform/haptics.h"
#include "screens/kitchen_screen/kitchen_board_logic.h"
#include "screens/kitchen_screen/kitchen_widgets_common.h"
#include "shared/widgets/module_tile.h"

using namespace std::chrono_literals;

namespace kitchen {

// ---------------------------------------------------------------------------------------------

CardList::CardList(ProviderContainer &container, int spacing, QMargins margins, QWidget *parent)
    : QWidget(parent), m_container(&container) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; } QScrollBar:vertical { width:6px;"
                                           " background:transparent; } QScrollBar::handle:vertical { background:rgba(255,255,255,40);"
                                           " border-radius:3px; }"));
    auto *inner = new QWidget;
    inner->setStyleSheet(QStringLiteral("background:transparent;"));
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(margins);
    m_column->setSpacing(spacing);
    m_column->addStretch(1);
    m_scroll->setWidget(inner);
    outer->addWidget(m_scroll);
}

void CardList::setEmptyView(QWidget *empty) {
    m_empty = empty;
    static_cast<QVBoxLayout *>(layout())->addWidget(empty);
    empty->hide();
}

void CardList::setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                          const QSet<QString> &lateIds) {
    QHash<QString, TicketCard *> next;
    QList<TicketCard *> order;
    for (const TicketWithItems &t : tickets) {
        const QString status = statusOf(t);
        const bool late = lateIds.contains(t.ticket.id);
        TicketCard *card = m_cards.take(t.ticket.id);
        if (card) card->update(t, status, late);
        else card = new TicketCard(*m_container, t, status, onAction, late);
        next.insert(t.ticket.id, card);
        order.append(card);
    }
    for (TicketCard *gone : std::as_const(m_cards)) delete gone;
    m_cards = next;
    // The cards keep their widgets; only their places in the column follow the list.
    if (order != m_order) {
        for (int i = 0; i < order.size(); ++i) {
            const int at = m_column->indexOf(order[i]);
            if (at != i) {
                if (at >= 0) m_column->removeWidget(order[i]);
                m_column->insertWidget(i, order[i]);
                order[i]->show();
            }
        }
    }
    m_order = order;
    const bool empty = order.isEmpty();
    m_scroll->setVisible(!empty || !m_empty);
    if (m_empty) m_empty->setVisible(empty);
}

// ---------------------------------------------------------------------------------------------

namespace {
QWidget *emptyBlock(const QString &icon, const QColor &iconColor, int iconSize, const QString &text, int px) {
    auto *w = new QWidget;
    auto *c = new QVBoxLayout(w);
    c->addStretch(1);
    c->addWidget(new KitchenIcon(icon, iconColor, iconSize), 0, Qt::AlignHCenter);
    c->addSpacing(iconSize > 40 ? 12 : 10);
    auto *l = textLabel(text, QColor(255, 255, 255, 61), px, 500);
    l->setObjectName(QStringLiteral("emptyText"));
    c->addWidget(l, 0, Qt::AlignHCenter);
    c->addStretch(1);
    return w;
}
}  // namespace

KanbanColumn::KanbanColumn(ProviderContainer &container, QString title, QString icon, QColor color, QWidget *parent)
    : QFrame(parent), m_color(color) {
    setObjectName(QStringLiteral("kanbanColumn"));
    setStyleSheet(QStringLiteral("#kanbanColumn { background:%1; border:1.2px solid %2; border-radius:16px; }")
                      .arg(rgba(color, 0.08), rgba(color, 0.25)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("columnHeader"));
    header->setStyleSheet(QStringLiteral("#columnHeader { background:%1; border:none; border-bottom:1px solid %2;"
                                         " border-top-left-radius:15px; border-top-right-radius:15px; }")
                              .arg(rgba(color, 0.15), rgba(color, 0.20)));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);
    row->addWidget(new KitchenIcon(icon, color, 18));
    auto *t = textLabel(title, Qt::white, 14, 800);
    t->setObjectName(QStringLiteral("columnTitle"));
    row->addWidget(t, 1);
    m_count = textLabel(QStringLiteral("0"), Qt::white, 13, 900);
    m_count->setObjectName(QStringLiteral("columnCount"));
    row->addWidget(m_count);
    column->addWidget(header);
    m_list = new CardList(container, 8, QMargins(8, 8, 8, 8));
    m_list->setEmptyView(emptyBlock(icon, QColor(color.red(), color.green(), color.blue(), 64), 36, QStringLiteral("Trống"), 13));
    column->addWidget(m_list, 1);
    setTickets({}, false, {}, {}, {});
}

void KanbanColumn::setTickets(const QList<TicketWithItems> &tickets, bool highlight, const StatusOf &statusOf,
                              const TicketAction &onAction, const QSet<QString> &lateIds) {
    m_list->setTickets(tickets, statusOf ? statusOf : StatusOf([](const TicketWithItems &t) { return t.ticket.status; }),
                       onAction, lateIds);
    const QString count = QString::number(tickets.size());
    if (m_count->text() != count || m_highlight != highlight || !m_count->property("styled").toBool()) {
        m_count->setProperty("styled", true);
        m_highlight = highlight;
        m_count->setText(count);
        m_count->setStyleSheet(QStringLiteral("color:white; font-size:13px; font-weight:900; background:%1;"
                                              " border-radius:12px; padding:4px 10px;")
                                   .arg(rgba(m_color, highlight ? 0.9 : 0.3)));
    }
}

// ---------------------------------------------------------------------------------------------

TicketList::TicketList(ProviderContainer &container, QString emptyIcon, QString emptyText, QWidget *parent) : QWidget(parent) {
    auto *c = new QVBoxLayout(this);
    c->setContentsMargins(0, 0, 0, 0);
    m_list = new CardList(container, 0, QMargins(16, 12, 16, 100));
    m_list->setEmptyView(emptyBlock(emptyIcon, QColor(255, 255, 255, 31), 48, emptyText, 15));
    c->addWidget(m_list);
    m_list->setTickets({}, {}, {}, {});
}

void TicketList::setTickets(const QList<TicketWithItems> &tickets, const StatusOf &statusOf, const TicketAction &onAction,
                            const QSet<QString> &lateIds) {
    m_list->setTickets(tickets, statusOf, onAction, lateIds);
}

// ---------------------------------------------------------------------------------------------

TabWithBadge::TabWithBadge(QString icon, QString label, QColor color, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_label(std::move(label)), m_color(std::move(color)) {
    setFixedHeight(50);
    setMinimumWidth(60);
    setCursor(Qt::PointingHandCursor);
}

void TabWithBadge::mousePressEvent(QMouseEvent *e) { e->accept(); }

void TabWithBadge::set(int count, bool highlight, bool selected) {
    if (count == m_countValue && highlight == m_highlight && selected == m_selected) return;
    m_countValue = count;
    m_highlight = highlight;
    m_selected = selected;
    QWidget::update();
}

void TabWithBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = m_selected ? QColor(Qt::white) : QColor(255, 255, 255, 97);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(m_selected ? QFont::ExtraBold : QFont::Medium);
    QFont pf = font();
    pf.setPixelSize(11);
    pf.setWeight(QFont::ExtraBold);
    const QString countText = QString::number(m_countValue);
    const int pillW = m_countValue > 0 ? QFontMetrics(pf).horizontalAdvance(countText) + 12 : 0;
    const int fixed = 16 + 5 + (pillW ? 5 + pillW : 0);
    const int room = std::max(0, width() - 12 - fixed);
    const QFontMetrics fm(f);
    const QString label = fm.elidedText(m_label, Qt::ElideRight, room);
    const int total = fixed + fm.horizontalAdvance(label);
    int x = (width() - total) / 2;
    const int cy = height() / 2;
    MaterialIcons::paint(p, m_icon, QRectF(x, cy - 8, 16, 16), fg);
    x += 21;
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRect(x, 0, fm.horizontalAdvance(label) + 1, height()), Qt::AlignVCenter, label);
    x += fm.horizontalAdvance(label) + 5;
    if (m_countValue > 0) {
        const QRectF pill(x, cy - 9, pillW, 18);
        if (m_highlight) {
            QColor glow = m_color;
            glow.setAlphaF(0.5);
            for (int i = 4; i > 0; --i) {
                glow.setAlphaF(0.12 * (5 - i));
                p.setBrush(glow);
                p.setPen(Qt::NoPen);
                p.drawRoundedRect(pill.adjusted(-i, -i, i, i), 10 + i, 10 + i);
            }
        }
        QColor bg = m_color;
        bg.setAlphaF(m_highlight ? 1.0 : 0.8);
        p.setBrush(bg);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(pf);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, countText);
    }
    if (m_selected) p.fillRect(QRect(0, height() - 3, width(), 3), colors::accent);
}

// ---------------------------------------------------------------------------------------------

BlinkingBadge::BlinkingBadge(int count, bool blink, QWidget *parent) : QWidget(parent), m_count(count), m_blink(blink) {
    setObjectName(QStringLiteral("blinkingBadge"));
    if (m_blink) start();
}

BlinkingBadge::~BlinkingBadge() { stop(); }

void BlinkingBadge::set(int count, bool blink) {
    m_count = count;
    if (blink && !m_timer) {
        m_blink = true;
        start();
    } else if (!blink && m_timer) {
        m_blink = false;
        stop();
        m_opacity = 0.35;
        m_startPhase = 600;
    }
    m_blink = blink;
    updateGeometry();
    update();
}

void BlinkingBadge::start() {
    m_startedAt = Clock::nowMs();
    QPointer<BlinkingBadge> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (self) self->tick();
    });
    tick();
}

void BlinkingBadge::stop() {
    if (m_timer) m_timer->cancel();
    m_timer.reset();
}

void BlinkingBadge::tick() {
    const double phase = std::fmod(m_startPhase + double(Clock::nowMs() - m_startedAt), 1200.0);
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    const double t = phase < 600 ? phase / 600.0 : (1200.0 - phase) / 600.0;
    m_opacity = 1.0 - 0.65 * curve.valueForProgress(t);
    update();
}

QSize BlinkingBadge::sizeHint() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::ExtraBold);
    return QSize(8 + 12 + 13 + 4 + QFontMetrics(f).horizontalAdvance(text()) + 12 + 6, 32);
}

void BlinkingBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_opacity);
    const QRectF pill(3, (height() - 26) / 2.0, width() - 11, 26);
    if (m_blink) {
        for (int i = 5; i > 0; --i) {
            QColor glow = colors::red;
            glow.setAlphaF(0.08 * (6 - i));
            p.setBrush(glow);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(pill.adjusted(-i, -i, i, i), 13 + i, 13 + i);
        }
    }
    p.setBrush(colors::red);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pill, 13, 13);
    MaterialIcons::paint(p, QStringLiteral("notifications_active"), QRectF(pill.left() + 12, pill.center().y() - 6.5, 13, 13),
                         Qt::white);
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::ExtraBold);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(pill.left() + 29, pill.top(), pill.width() - 29, pill.height()), Qt::AlignVCenter, text());
}

// ---------------------------------------------------------------------------------------------

namespace {
struct Chip {
    const char *value;
    const char *icon;
    const char16_t *label;
    QColor color;
};
const Chip kChips[] = {
    {"all", "restaurant_menu", u"Tất cả", colors::grey},
    {"nong", "outdoor_grill", u"Bếp nóng", colors::accent},
    {"nuoc", "local_drink", u"Bếp nước", colors::blue},
};

class ChipWidget : public QWidget {
public:
    ChipWidget(const Chip &chip, std::function<void()> onTap) : m_chip(chip), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("stationChip_") + QLatin1String(chip.value));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_StyledBackground);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 7, 12, 7);
        row->setSpacing(6);
        m_icon = new KitchenIcon(QLatin1String(chip.icon), chip.color, 14);
        row->addWidget(m_icon);
        m_label = new QLabel(QString::fromUtf16(chip.label));
        row->addWidget(m_label);
        setSelected(false);
    }
    void setSelected(bool selected) {
        const QColor c = m_chip.color;
        setStyleSheet(selected ? QStringLiteral("#%1 { background:%2; border:1.5px solid %3; border-radius:16px; }")
                                     .arg(objectName(), rgba(c, 0.18), rgba(c, 0.7))
                               : QStringLiteral("#%1 { background:rgba(255,255,255,10); border:1px solid rgba(255,255,255,26);"
                                                " border-radius:16px; }")
                                     .arg(objectName()));
        m_label->setStyleSheet(QStringLiteral("color:%1; font-size:12px; font-weight:%2; background:transparent; border:none;")
                                   .arg(selected ? rgba(c) : QStringLiteral("rgba(255,255,255,97)"))
                                   .arg(selected ? 800 : 500));
        delete m_icon;
        m_icon = new KitchenIcon(QLatin1String(m_chip.icon), selected ? c : QColor(255, 255, 255, 97), 14);
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_icon);
    }

protected:
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override {
        if (rect().contains(e->position().toPoint())) m_onTap();
    }

private:
    Chip m_chip;
    std::function<void()> m_onTap;
    KitchenIcon *m_icon;
    QLabel *m_label;
};
}  // namespace

StationFilterBar::StationFilterBar(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("stationFilterBar"));
    setStyleSheet(QStringLiteral("#stationFilterBar { background:#1A2233; border:none; border-bottom:1px solid rgba(255,255,255,15); }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    for (const Chip &c : kChips) {
        const QString value = QLatin1String(c.value);
        auto *chip = new ChipWidget(c, [this, value] { tap(value); });
        m_chips.insert(value, chip);
        row->addWidget(chip);
    }
    row->addStretch(1);
    setSelected(kAll);
}

void StationFilterBar::setSelected(const QString &value) {
    if (value == m_selected) return;
    m_selected = value;
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
        static_cast<ChipWidget *>(it.value())->setSelected(it.key() == value);
}

void StationFilterBar::tap(const QString &value) {
    Haptics::selectionClick();
    emit changed(value);
}

// ---------------------------------------------------------------------------------------------

EmptyKitchenState::EmptyKitchenState(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyKitchenState"));
    auto *c = new QVBoxLayout(this);
    c->addStretch(1);
    auto *circle = new QLabel(QStringLiteral("🍳"));
    circle->setFixedSize(90, 90);
    circle->setAlignment(Qt::AlignCenter);
    circle->setStyleSheet(QStringLiteral("background:%1; border-radius:45px; font-size:44px;").arg(rgba(colors::accent, 0.10)));
    c->addWidget(circle, 0, Qt::AlignHCenter);
    c->addSpacing(20);
    c->addWidget(textLabel(QStringLiteral("Bếp đang yên tĩnh"), Qt::white, 22, 800), 0, Qt::AlignHCenter);
    c->addSpacing(8);
    auto *text = textLabel(QStringLiteral("Chưa có phiếu bếp nào.\nCác phiếu mới sẽ hiện ngay khi nhân viên gửi bếp."),
                           QColor(255, 255, 255, 97), 14, 400);
    text->setAlignment(Qt::AlignCenter);
    c->addWidget(text, 0, Qt::AlignHCenter);
    c->addStretch(1);
}

}  // namespace kitchen
