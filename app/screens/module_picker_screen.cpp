/*
 * Offers the dashboard modules that are not active yet as a grid of cards and switches one on when
 * it is pressed. A card asks the screen for the single activation slot, waits out its press
 * animation, then calls add, which has the repository activate the module. Success turns the card
 * green and starts a timer that closes the page and reports the key; refusal shows a message and
 * frees the slot. The screen's m_busy and m_closing decide whether a card may start, while each
 * card keeps its own m_busy against repeated presses. Coroutines here can outlive their widgets,
 * so they check for that after each wait before touching members.
 */
#include "screens/module_picker_screen.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "core/providers/container/provider_scope.h"
#include "core/repositories/module_repository.h"
#include "core/theme/palette.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "screens/dashboard_screen.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/snack_bar.h"
#include "core/utils/async_tools.h"

using namespace std::chrono_literals;

const QString ModulePickerScreen::kRefusedText =
    QStringLiteral("Chưa bật được module. Vui lòng thử lại sau.");

namespace {

using screen_style::kGridPadding;
constexpr int kGridSpacing = 14;

// Converts pixels to points at 96 dots per inch: 16 px becomes 12 pt.
QFont pixelFont(double px, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Noto Sans")});
    font.setPointSizeF(px * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

// Darkens for a factor below 1 and leaves alpha alone: a channel of 200 at 0.75 gives 150. The
// factor must stay within 0 to 1, since a larger one could push a channel past 255.
QColor scaled(const QColor &c, double factor) {
    return QColor(qRound(c.red() * factor), qRound(c.green() * factor), qRound(c.blue() * factor), c.alpha());
}

// Linear blend per channel, alpha included: t = 0 gives a, t = 1 gives b, and 100 towards 200 at
// 0.25 gives 125.
QColor mix(const QColor &a, const QColor &b, double t) {
    auto lerp = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// One offered module: press to 0.94, then the activation the picker runs; green only once the
// module is on.
class PickerCard : public QWidget {
public:
    using OnAdd = std::function<QCoro::Task<bool>()>;
    using MayStart = std::function<bool()>;

    // Each tween repaints the card as its value moves. The index delays the entrance by 70 ms per
    // card, so the cards appear one after another; the fourth (index 3) starts after 210 ms.
    PickerCard(ModuleTileData data, int index, OnAdd onAdd, MayStart mayStart, QWidget *parent)
        : QWidget(parent), m_data(std::move(data)), m_onAdd(std::move(onAdd)), m_mayStart(std::move(mayStart)),
          m_press([this] { update(); }), m_added([this] { update(); }), m_enter([this] { update(); }) {
        setObjectName(QStringLiteral("pickerCard:") + m_data.id);
        setCursor(Qt::PointingHandCursor);
        m_enter.animate(1.0, 300ms, QEasingCurve::OutCubic, std::chrono::milliseconds(index * 70));
    }
    // run() holds its own share of this flag, so it can still read it after the card is gone.
    ~PickerCard() override { *m_alive = false; }

    bool isAdded() const { return m_isAdded; }
    bool isBusy() const { return m_busy; }

protected:
    // m_down is set only for an accepted press, so the release handler ignores releases that
    // belong to no press.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton || m_isAdded || m_busy) return;
        m_down = true;
        m_press.animate(1.0, 100ms, QEasingCurve::OutCubic);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!m_down) return;
        m_down = false;
        const bool inside = rect().contains(event->position().toPoint());
        // m_mayStart must stay last in this condition: it claims the screen's slot as a side
        // effect, and only run() leads to add, which frees it. Asked earlier, a release outside
        // the card would take the slot and block the other cards.
        if (!inside || m_isAdded || m_busy || (m_mayStart && !m_mayStart())) {
            m_press.animate(0.0, 100ms, QEasingCurve::OutCubic);
            return;
        }
        // The task is not awaited; it runs up to its first wait here and continues from the event
        // loop.
        run();
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const double enter = m_enter.value();
        p.setOpacity(enter);
        QRectF face = QRectF(rect()).adjusted(6, 6, -6, -10);
        // The card slides up by a fifth of its height while it fades in, reaching its place when
        // enter is 1.
        p.translate(0, (1.0 - enter) * face.height() * 0.2);
        const double s = 1.0 - 0.06 * m_press.value();
        // Scaling between the two translations keeps the centre fixed, so the card shrinks evenly
        // on all sides.
        p.translate(face.center());
        p.scale(s, s);
        p.translate(-face.center());

        const double green = m_added.value();
        const QColor top = mix(m_data.color, Palette::success, green);
        const QColor bottom = mix(scaled(m_data.color, 0.75), Palette::successDark, green);
        QColor shadow = mix(m_data.color, Palette::success, green);
        const double radius = 22;
        p.setPen(Qt::NoPen);
        // A soft shadow from five stacked rounded rectangles, widest and faintest first. Before
        // the card turns green, the outermost has alpha 0.4 * 0.2 * 0.2 = 0.016 and the innermost
        // 0.08; their overlap makes the shadow densest next to the card.
        for (int i = 5; i >= 1; --i) {
            shadow.setAlphaF(float((0.40 + 0.15 * green) * 0.2 * (1.0 - (i - 1) / 5.0)));
            p.setBrush(shadow);
            const double spread = i * 1.5;
            p.drawRoundedRect(face.adjusted(-spread, -spread + 5, spread, spread + 5), radius + spread, radius + spread);
        }
        QPainterPath shape;
        shape.addRoundedRect(face, radius, radius);
        QLinearGradient gradient(face.topLeft(), face.bottomRight());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        p.fillPath(shape, gradient);

        const double pad = 14;
        const double box = 44;
        const QRectF iconBox(face.left() + pad, face.top() + pad, box, box);
        p.setBrush(Qt::white);
        p.drawRoundedRect(iconBox, 13, 13);
        const QRectF glyph(iconBox.center() - QPointF(13, 13), QSizeF(26, 26));
        // Icon and texts switch at once with m_isAdded, while the background blends over the 250
        // ms of m_added.
        MaterialIcons::paint(p, m_isAdded ? QStringLiteral("check") : m_data.icon, glyph, m_isAdded ? Palette::success : m_data.color);

        // The pill, top right.
        const QString pillText = m_isAdded ? QStringLiteral("Đã thêm") : QStringLiteral("Thêm");
        const QFont pillFont = pixelFont(12.5, QFont::Bold);
        const QFontMetricsF pillMetrics(pillFont);
        const double pillH = 26;
        // Room for 8 px on the left, the 16 px icon, a 2 px gap, the text and 8 px on the right.
        // The text therefore starts at 26 px, and its rectangle is 4 px wider than measured to
        // avoid clipping.
        const double pillW = pillMetrics.horizontalAdvance(pillText) + 16 + 18;
        const QRectF pill(face.right() - pad - pillW, face.top() + pad, pillW, pillH);
        p.setBrush(Palette::translucent(Palette::white, 56));
        p.drawRoundedRect(pill, pillH / 2, pillH / 2);
        MaterialIcons::paint(p, m_isAdded ? QStringLiteral("check") : QStringLiteral("add"),
                             QRectF(pill.left() + 8, pill.center().y() - 8, 16, 16), Qt::white);
        p.setPen(Qt::white);
        p.setFont(pillFont);
        p.drawText(QRectF(pill.left() + 26, pill.top(), pill.width() - 30, pill.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   pillText);

        const double textWidth = face.width() - 2 * pad;
        const QFont titleFont = pixelFont(16, QFont::Bold);
        const QFont subtitleFont = pixelFont(12.5, QFont::Normal);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF subMetrics(subtitleFont);
        // The texts are stacked upwards from the bottom edge, the title 3 px above the subtitle.
        // drawText takes a baseline at a point, hence the ascent added to each top below.
        const double subtitleTop = face.bottom() - pad - subMetrics.height();
        const double titleTop = subtitleTop - 3 - titleMetrics.height();
        p.setFont(titleFont);
        p.setPen(Qt::white);
        p.drawText(QPointF(face.left() + pad, titleTop + titleMetrics.ascent()),
                   titleMetrics.elidedText(m_data.title, Qt::ElideRight, textWidth));
        p.setFont(subtitleFont);
        p.setPen(Palette::translucent(Palette::white, 217));
        const QString subtitle = m_isAdded ? QStringLiteral("Đã thêm vào dashboard!") : m_data.subtitle;
        p.drawText(QPointF(face.left() + pad, subtitleTop + subMetrics.ascent()),
                   subMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
    }

private:
    // Runs one activation from the accepted release to the final look. Every wait may end after
    // the card was destroyed, so the local copy of the flag is tested before any member is used.
    QCoro::Task<> run() {
        std::shared_ptr<bool> alive = m_alive;
        const AwaitGuard guard(this);
        // Set before the first wait, so presses during the whole run are ignored. It is cleared
        // after either answer; after success m_isAdded takes over the blocking.
        m_busy = true;
        // The medium and heavy haptic ticks have no desktop counterpart; their timing stays.
        m_press.animate(0.0, 100ms, QEasingCurve::OutCubic, 100ms);
        co_await sleepFor(ModulePickerScreen::kHeavyTickAfter);
        if (!*alive) co_return;
        co_await sleepFor(ModulePickerScreen::kActivateAfter);
        if (!*alive) co_return;
        if (!guard) co_return;
        const bool on = co_await m_onAdd();
        if (!*alive) co_return;
        if (!guard) co_return;
        m_busy = false;
        // A refused card just returns to its normal look and can be pressed again; the message is
        // shown by add.
        if (on) {
            m_isAdded = true;
            m_added.animate(1.0, 250ms, QEasingCurve::OutCubic);
        }
        update();
    }

    ModuleTileData m_data;
    OnAdd m_onAdd;
    MayStart m_mayStart;
    TileTween m_press;
    TileTween m_added;
    TileTween m_enter;
    bool m_down = false;
    bool m_busy = false;
    bool m_isAdded = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Paints the gradient itself, corner to corner, so it follows the height that collapseHeader sets.
class PickerHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Palette::primary);
        g.setColorAt(1, Palette::pickerBandEnd);
        p.fillRect(rect(), g);
    }
};

class IconLabel : public QWidget {
public:
    IconLabel(QString name, QColor color, int size, QWidget *parent)
        : QWidget(parent), m_name(std::move(name)), m_color(std::move(color)) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        MaterialIcons::paint(p, m_name, QRectF(rect()), m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

}  // namespace

// Builds the header, the card grid and the empty state, then creates one card per offered module.
// The offer is worked out once, here, from the active ids passed in.
ModulePickerScreen::ModulePickerScreen(ProviderContainer &container, QStringList activeIds, QWidget *parent)
    : QWidget(parent), m_container(container) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("modulePickerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ModulePickerScreen { background: " THEME_DASHBOARD_BACKGROUND "; }"));
    // Catalogue order becomes card order. This has to run before the header is built, because
    // headerLine() counts m_offered.
    for (const ModuleTileData &entry : DashboardScreen::tileCatalogue())
        if (!activeIds.contains(entry.id)) m_offered << entry.id;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new PickerHeader(this);
    m_header->setObjectName(QStringLiteral("pickerHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(8, 6, 20, 14);
    headerColumn->setSpacing(0);
    auto *back = new QPushButton(m_header);
    back->setObjectName(QStringLiteral("pickerBackButton"));
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedSize(44, 44);
    back->setToolTip(QStringLiteral("Quay lại"));
    back->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 22px; }"
                                       "QPushButton:hover { background: " THEME_ALPHA(THEME_WHITE, 0.12) "; }"));
    auto *backIcon = new IconLabel(QStringLiteral("arrow_back"), Qt::white, 26, back);
    // The icon lies on top of the button and would otherwise take its clicks. 26 px in a 44 px
    // button leaves 9 px on each side.
    backIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    backIcon->move(9, 9);
    // An empty key means leaving without adding anything, so moduleAdded is not emitted.
    connect(back, &QPushButton::clicked, this, [this] { close(QString()); });
    headerColumn->addWidget(back, 0, Qt::AlignLeft);
    headerColumn->addStretch(1);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 0, 0, 0);
    titleRow->setSpacing(12);
    m_headerIcon = new IconLabel(QStringLiteral("add_chart"), Qt::white, 34, m_header);
    titleRow->addWidget(m_headerIcon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Thêm Modules"), m_header);
    title->setFont(pixelFont(24, QFont::Black));
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_headerLine = new QLabel(headerLine(), m_header);
    m_headerLine->setObjectName(QStringLiteral("pickerHeaderLine"));
    m_headerLine->setFont(pixelFont(13.5, QFont::Medium));
    m_headerLine->setStyleSheet(QStringLiteral("color: " THEME_ALPHA(THEME_WHITE, 0.78) "; background: transparent;"));
    texts->addWidget(title);
    texts->addWidget(m_headerLine);
    titleRow->addLayout(texts, 1);
    headerColumn->addLayout(titleRow);
    column->addWidget(m_header);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("pickerGrid"));
    m_grid->setStyleSheet(QStringLiteral("#pickerGrid { background: " THEME_DASHBOARD_BACKGROUND "; }"));
    m_scroll->setWidget(m_grid);
    m_grid->installEventFilter(this);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { collapseHeader(v); });

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("pickerEmptyState"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(10);
    // One part of the spare height goes above and two parts below, which puts the message above
    // the middle.
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new IconLabel(QStringLiteral("check_circle"), Palette::success, 76, m_empty), 0, Qt::AlignHCenter);
    auto *allOn = new QLabel(QStringLiteral("Tất cả bật rồi! 🎉"), m_empty);
    allOn->setFont(pixelFont(20, QFont::Bold));
    allOn->setStyleSheet(QStringLiteral("color: " THEME_ON_SURFACE ";"));
    emptyColumn->addWidget(allOn, 0, Qt::AlignHCenter);
    auto *nothingLeft = new QLabel(QStringLiteral("Không còn module nào để thêm"), m_empty);
    nothingLeft->setFont(pixelFont(14, QFont::Normal));
    nothingLeft->setStyleSheet(QStringLiteral("color: " THEME_DASHBOARD_LOCK_TEXT ";"));
    emptyColumn->addWidget(nothingLeft, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(2);
    column->addWidget(m_empty, 1);

    // Exactly one of the grid and the empty state is shown; both share the same place in the
    // column.
    const bool empty = m_offered.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);

    for (int i = 0; i < m_offered.size(); ++i) {
        const QString key = m_offered.at(i);
        auto *card = new PickerCard(
            *DashboardScreen::tileData(key), i, [this, key] { return add(key); },
            [this] {
                // One activation at a time: a second card waits for the first to settle.
                if (m_busy || m_closing) return false;
                // Claimed at the release, before the card's waits, because add runs only after
                // them; a second card could otherwise start in between. add frees it once the
                // repository has answered.
                m_busy = true;
                return true;
            },
            m_grid);
        m_cards << card;
    }
    // A first placement with whatever width the grid has now; the resize handlers correct it
    // later.
    layoutCards();
}

// The timer's callback uses this screen, so it must not fire after the screen is gone.
ModulePickerScreen::~ModulePickerScreen() {
    if (m_popTimer) m_popTimer->cancel();
}

QString ModulePickerScreen::headerLine() const {
    return QString::number(m_offered.size()) + QStringLiteral(" tính năng có thể thêm");
}

// Finds a card by the object name its constructor sets and gives nullptr for a key that is not
// offered.
QWidget *ModulePickerScreen::cardFor(const QString &key) const {
    return m_grid->findChild<QWidget *>(QStringLiteral("pickerCard:") + key, Qt::FindDirectChildrenOnly);
}

bool ModulePickerScreen::isCardAdded(const QString &key) const {
    // The cast is sound because only PickerCard objects carry that name prefix in the grid. A null
    // result stays null and reads as not added.
    auto *card = static_cast<PickerCard *>(cardFor(key));
    return card && card->isAdded();
}

// isHidden rather than isVisible, which would be false as long as the page itself is not on
// screen.
bool ModulePickerScreen::isEmptyStateShown() const { return !m_empty->isHidden(); }

int ModulePickerScreen::columns() const { return columnsForWidth(width()); }

// The bounds are exclusive: 600 gives 2 columns, 601 gives 4 and 1200 still gives 5. Three columns
// never occur.
int ModulePickerScreen::columnsForWidth(int width) {
    if (width > 1200) return 6;
    if (width > 900) return 5;
    if (width > 600) return 4;
    return 2;
}

// Width divided by height: above 1 the cards are wider than tall, and the two-column layout at
// 0.88 makes them taller than wide.
double ModulePickerScreen::aspectForColumns(int columns) {
    if (columns >= 5) return 1.2;
    if (columns == 4) return 1.15;
    return 0.88;
}

void ModulePickerScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The column count follows the page's width, not the grid's, so a page resize needs its own
    // pass besides the one in eventFilter.
    layoutCards();
}

bool ModulePickerScreen::eventFilter(QObject *watched, QEvent *event) {
    // The grid learns its width only after the page's layout ran.
    if (watched == m_grid && event->type() == QEvent::Resize) layoutCards();
    return QWidget::eventFilter(watched, event);
}

// Places the cards by hand, row by row. With 640 px available and 4 columns, the three gaps take
// 42, so a card is 598 / 4 = 149 wide and 149 / 1.15 = 129 high. The floor of 60 px keeps cards
// from vanishing while the grid is still very narrow.
void ModulePickerScreen::layoutCards() {
    const int cols = columns();
    const double aspect = aspectForColumns(cols);
    const int available = std::max(0, m_grid->width() - 2 * kGridPadding);
    const int cardW = std::max(60, (available - (cols - 1) * kGridSpacing) / cols);
    const int cardH = int(cardW / aspect);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / cols;
        const int col = i % cols;
        m_cards.at(i)->setGeometry(kGridPadding + col * (cardW + kGridSpacing), kGridPadding + row * (cardH + kGridSpacing),
                                   cardW, cardH);
    }
    // Rounds up: 9 cards in 4 columns give (9 + 3) / 4 = 3 rows. No cards give 0 rows, where the
    // max below stops the gap count from becoming -1.
    const int rows = (int(m_cards.size()) + cols - 1) / cols;
    // The cards are in no layout, so this minimum is what tells the scroll area how far to scroll.
    // It may resize the grid and lead back here through eventFilter; the same widths then yield
    // the same figures.
    m_grid->setMinimumHeight(2 * kGridPadding + rows * cardH + std::max(0, rows - 1) * kGridSpacing);
}

// The header loses one pixel per pixel scrolled, down to its collapsed height. The count line and
// icon disappear at 96 px or less, leaving the back button and title.
void ModulePickerScreen::collapseHeader(int scrolled) {
    const int height = std::max(kCollapsedHeaderHeight, kHeaderHeight - scrolled);
    m_header->setFixedHeight(height);
    const bool roomy = height > 96;
    m_headerLine->setVisible(roomy);
    m_headerIcon->setVisible(roomy);
}

// The key is taken by value so that it lives in the coroutine across the wait. Returns whether the
// module is on, which decides the card's final look.
QCoro::Task<bool> ModulePickerScreen::add(QString key) {
    const AwaitGuard guard(this);
    const std::shared_ptr<ModuleRepository> repository = m_container.read(moduleRepositoryProvider);
    const bool on = co_await repository->activate(key);
    // The screen may have gone during the wait; then only the answer is passed on and no member is
    // touched.
    if (!guard) co_return on;
    // Freed for both answers. After success m_closing, set below without a wait in between, keeps
    // the other cards from starting.
    m_busy = false;
    if (!on) {
        SnackBar::show(this, kRefusedText, SnackBar::Kind::Error);
        co_return false;
    }
    // The green card shows for a moment before the page leaves with the key.
    m_closing = true;
    m_popTimer = Clock::singleShot(kAddedShownFor, [this, key] {
        // The timer has fired, so its handle is dropped first and the destructor has nothing left
        // to cancel.
        m_popTimer.reset();
        close(key);
    });
    co_return true;
}

// Leaves the page, both for the back button and after a successful add. Setting m_closing first
// stops cards from starting while it goes.
void ModulePickerScreen::close(const QString &addedKey) {
    m_closing = true;
    // Emitted before the pop, while the page is still in place.
    if (!addedKey.isEmpty()) emit moduleAdded(addedKey);
    AppNavigator *nav = AppNavigator::of(this);
    // Pops only if this page is on top and another route lies beneath it, so neither a different
    // page nor the last one is removed.
    if (nav && nav->currentPage() == this && nav->routeNames().size() > 1) {
        nav->pop();
    } else if (isWindow()) {
        // Used when the screen stands as its own window. Deletion is deferred because this can run
        // inside the click handler of the back button, a child of the screen.
        deleteLater();
    }
}
