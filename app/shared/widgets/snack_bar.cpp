/*
 * Shows a short message as a direct child of the anchor's window and keeps it placed as that
 * window changes. show() retires the bar already there, builds and places the new one, then starts
 * a timer that ends in expire(), which the bar's buttons reach too. The object name doubles as
 * state: current() finds bars by it, and expire() clears it so that a bar waiting for deletion no
 * longer counts.
 */
#include "shared/widgets/snack_bar.h"

#include <QEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/status_message.h"
#include "shared/widgets/clock_spinner.h"

namespace {
const char kSnackBarName[] = "mvSnackBar";
constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
}  // namespace

QColor SnackBar::colorOf(Kind kind) {
    switch (kind) {
    case Kind::Error:
        return Palette::error;
    case Kind::Success:
        return Palette::success;
    case Kind::Accent:
        return Palette::accent;
    case Kind::Normal:
        break;
    }
    return Palette::snackNeutral;
}

SnackBar::SnackBar(QWidget *window, const QString &text, const Appearance &appearance, std::chrono::milliseconds duration)
    : QFrame(window), m_message(new StatusMessage(this)), m_appearance(appearance), m_duration(duration) {
    // An invalid colour means the caller set none. It is filled in here, so appearance() reports
    // the colour really used.
    if (!m_appearance.background.isValid()) m_appearance.background = colorOf(m_appearance.kind);
    setObjectName(QLatin1String(kSnackBarName));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                      .arg(QLatin1String(kSnackBarName), m_appearance.background.name()));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(appearance.gap);
    if (!appearance.icon.isEmpty()) {
        auto *icon = new QLabel(this);
        setIconPixmap(icon, appearance.icon, Qt::white, appearance.iconSize);
        icon->setFixedSize(appearance.iconSize, appearance.iconSize);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    if (appearance.busy) {
        auto *spinner = new ClockSpinner(appearance.iconSize, Palette::white, this, 2);
        spinner->setObjectName(QStringLiteral("snackBarSpinner"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    m_message->setColor(Qt::white);
    m_message->setPixelSize(appearance.pixelSize);
    m_message->setText(text);
    row->addWidget(m_message, 1);
    // The bar watches its window for two things: a resize, which moves the bar, and new children,
    // which would otherwise cover it.
    window->installEventFilter(this);
}

SnackBar *SnackBar::show(QWidget *anchor, const QString &text, Kind kind, std::chrono::milliseconds duration) {
    Appearance appearance;
    appearance.kind = kind;
    return show(anchor, text, appearance, duration);
}

SnackBar *SnackBar::show(QWidget *anchor, const QString &text, const Appearance &appearance,
                         std::chrono::milliseconds duration) {
    if (!anchor) return nullptr;
    QWidget *window = anchor->window();
    if (SnackBar *old = current(window)) old->expire();
    auto *bar = new SnackBar(window, text, appearance, duration);
    bar->place();
    // Qualified because the static show() overloads hide the inherited one.
    bar->QFrame::show();
    bar->raise();
    // The window may be destroyed before the timer fires and take the bar with it, so the callback
    // holds a guarded pointer.
    QPointer<SnackBar> guard(bar);
    bar->m_timer = Clock::singleShot(duration, [guard] {
        if (guard) guard->expire();
    });
    return bar;
}

SnackBar *SnackBar::current(QWidget *widget) {
    if (!widget) return nullptr;
    QWidget *window = widget->window();
    const auto bars = window->findChildren<SnackBar *>(QLatin1String(kSnackBarName), Qt::FindDirectChildrenOnly);
    // Goes from the last child back, to meet the topmost bar first. Children of a hidden window
    // are never visible, so there the name alone decides.
    for (auto it = bars.rbegin(); it != bars.rend(); ++it)
        if ((*it)->isVisible() || !window->isVisible()) return *it;
    return nullptr;
}

QString SnackBar::text() const { return m_message->text(); }

// Deletion is deferred because this can run inside a click on the bar's own button. A second call
// before then does no harm.
void SnackBar::expire() {
    if (m_timer) m_timer->cancel();
    setObjectName(QString());  // no longer found as the current one
    hide();
    deleteLater();
}

QPushButton *SnackBar::addAction(const QString &text, std::function<void()> onTap) {
    auto *b = new QPushButton(text, this);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background:transparent; color:white; border:none; font-weight:800;"
                                    " " THEME_FONT(BODY) " min-height:28px; max-height:28px; padding:0 8px; }"));
    QPointer<SnackBar> self(this);
    // onTap may close the window and destroy the bar, hence the check before expire().
    connect(b, &QPushButton::clicked, this, [self, onTap = std::move(onTap)] {
        if (onTap) onTap();
        if (self) self->expire();
    });
    layout()->addWidget(b);
    // The button takes width from the message, which may now wrap onto more lines, so the bar is
    // measured again.
    place();
    return b;
}

QPushButton *SnackBar::addCloseButton() {
    QPushButton *close = addAction(QString(), {});
    setIconOnly(close, QStringLiteral("close"), Palette::white, 18);
    return close;
}

void SnackBar::place() {
    QWidget *window = parentWidget();
    if (!window) return;
    // A window 400 wide gives a bar of 368; one 1000 wide gives 560, centred at x = 220.
    const int width = qMin(window->width() - 2 * kMargin, kMaxWidth);
    // Wrapped text makes the height depend on the width. A layout without that dependence returns
    // no positive height, and the size hint serves instead.
    const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    QRect at((window->width() - width) / 2, window->height() - height - kMargin, width, height);
    QRect kept;
    // The united rectangle also covers any gaps between the widgets. Those destroyed, hidden or in
    // another window are left out.
    for (const QPointer<QWidget> &w : m_clearOf)
        if (w && w->isVisible() && w->window() == window->window()) kept |= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    // QRect's bottom is inclusive, hence the -1. With kept.top() at 700 and a height of 48, the
    // bar covers 636 to 683 and leaves 16 px free. The max() keeps the bar's top at least 16 px
    // inside the window, even if it then overlaps the widgets.
    if (at.intersects(kept)) at.moveBottom(std::max(height + kMargin, kept.top() - kMargin) - 1);
    setGeometry(at);
}

void SnackBar::keepClearOf(const QList<QWidget *> &widgets) {
    m_clearOf.clear();
    for (QWidget *w : widgets) m_clearOf << QPointer<QWidget>(w);
    place();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // The name check keeps an expired bar from raising itself above its successor.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded && objectName() == QLatin1String(kSnackBarName))
        raise();
    return QFrame::eventFilter(watched, event);
}
