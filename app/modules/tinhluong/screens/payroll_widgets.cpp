/*
 * Builds the shared parts of the payroll screens: styled labels and buttons, a scrolling page
 * body, the page bar, the permission and error pages, and the ways to show a page or an editor.
 * The builder functions hand back widgets that mostly have no parent yet, so the caller has to
 * place them in a layout. Pages go through pushPage and closePage, which use the navigator around
 * the widget and fall back to covering the window. Editors go through showResponsiveEditor, which
 * puts them in a side panel or a bottom sheet depending on the window's width. closeEditor and
 * editorShown find that holder again from the editor alone, by way of its parents, so the editor
 * must stay inside the holder it was given.
 */
#include "modules/tinhluong/screens/payroll_widgets.h"

#include <memory>

#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/clock_spinner.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/pull_to_refresh.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/providers/session_provider.h"
#include "core/providers/user_action_perms_provider.h"
#include "shared/widgets/app_navigator.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/sheet_panel.h"

namespace payroll_ui {

// Gives an empty string both when nobody is signed in and when the session has no store, so a
// caller can't tell the two apart from the result.
QString storeOf(ProviderContainer &container) {
    const std::optional<SessionData> &session = container.read(sessionProvider);
    return session ? session->storeId.value_or(QString()) : QString();
}

QLabel *label(const QString &text, int pixelSize, const QString &color, bool bold, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    // All three values go in with one arg() call, so a percent sign inside one of them is not
    // taken for a placeholder. Setting another style sheet on the label later replaces colour,
    // size and weight together.
    l->setStyleSheet(QStringLiteral("color: %1; %2 %3 background: transparent;")
                         .arg(color, fontCss(pixelSize), bold ? QStringLiteral("font-weight: 700;") : QString()));
    return l;
}

QPushButton *flatButton(const QString &text, const QString &name, const QString &fill, const QString &color) {
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    // The theme macros are string literals joined at compile time; only fill and text colour are
    // filled in at run time. The disabled rule changes the text colour alone, so a disabled button
    // keeps its fill.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; font-weight: 700; " THEME_FONT(LABEL) " border: none;"
                                    " border-radius: 10px; min-height: 38px; padding: 0 14px; }"
                                    " QPushButton:disabled { color: " THEME_BUSY_TEXT "; }")
                         .arg(fill, color));
    return b;
}

QWidget *icon(const QString &iconName, const QString &color, int size, const QString &name) {
    auto *view = new MaterialIconView(iconName, QColor(color), size);
    if (!name.isEmpty()) view->setObjectName(name);
    return view;
}

void leadIcon(QPushButton *button, const QString &iconName, const QString &color, int size) {
    setButtonIcon(button, iconName, QColor(color), size);
    // Set explicitly because a button otherwise scales its icon to the style's default size,
    // whatever size the icon was made for.
    button->setIconSize(QSize(size, size));
}

// A push button takes its size from its text and icon, not from a layout placed inside it, so the
// height is measured here. Call it after the card's content is in place: the hint is read once,
// and later additions don't raise the height.
void fitCard(QPushButton *card, int least) {
    const int height = std::max(least, card->layout() ? card->layout()->sizeHint().height() : least);
    card->setMinimumHeight(height);
    // The rule is appended, so the card's existing sheet must already be made of selector blocks;
    // bare declarations would not parse together with it. A style sheet's min-height counts the
    // content without border and padding, hence the smaller number: with least 64 and a hint of
    // 80, height is 80 and the rule says 78px.
    card->setStyleSheet(card->styleSheet() + QStringLiteral(" QPushButton { min-height: %1px; }").arg(height - 2));
}

// The caller fills the returned column; the scroll area itself is already in `outer`, where it
// takes the spare height. `name` becomes part of a style selector, so it must be a valid
// identifier. `onPull` must hold a function, as it is called without a check.
ScrollBody scrollBody(QVBoxLayout *outer, const QString &name, const QString &background, std::function<void()> onPull) {
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    body->setObjectName(name + QStringLiteral("Body"));
    body->setStyleSheet(QStringLiteral("#%1Body { background: %2; }").arg(name, background));
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(16, 14, 16, 40);
    auto *content = new QWidget;
    // Keeps lines readable on wide windows; the layout centres what it can't stretch. In a 1600 px
    // viewport the margins leave 1568, so the content gets 1200 with 184 free on each side.
    content->setMaximumWidth(1200);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    centre->addWidget(content, 1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // The pull belongs to the scroll area and goes with it.
    auto pull = std::make_shared<QPointer<PullToRefresh>>();
    *pull = new PullToRefresh(scroll, [pull, onPull = std::move(onPull)] {
        onPull();
        // Comes as soon as onPull returns, so it doesn't wait for a load that onPull merely
        // starts.
        if (*pull) (*pull)->finish();
    });
    return ScrollBody{scroll, column};
}

QPushButton *refreshButton(const QString &name) {
    auto *b = new QPushButton;
    b->setObjectName(name);
    setIconOnly(b, QStringLiteral("refresh"), Palette::white, 24);
    b->setToolTip(QStringLiteral("Làm mới"));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) " min-width: 36px;"
                                    " min-height: 36px; }"));
    return b;
}

QWidget *spinner(const QString &name, bool onDark) {
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *box = new QVBoxLayout(w);
    auto *ring = new ClockSpinner(32, onDark ? QColor(Qt::white) : Palette::primary, nullptr, 3);
    // Equal stretches above and below keep the ring in the middle of whatever height the widget
    // gets.
    box->addStretch(1);
    box->addWidget(ring, 0, Qt::AlignCenter);
    box->addStretch(1);
    return w;
}

PageBar::PageBar(const QString &title, const QString &subtitle, bool withBack, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("payrollPageBar"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#payrollPageBar { background: " THEME_PRIMARY "; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 12, 8);
    if (withBack) {
        m_back = new QPushButton(QStringLiteral("←"));
        m_back->setObjectName(QStringLiteral("pageBack"));
        m_back->setToolTip(QStringLiteral("Quay lại"));
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; " THEME_FONT(HEADLINE_SMALL) ""
                                             " min-width: 36px; min-height: 36px; }"));
        connect(m_back, &QPushButton::clicked, this, &PageBar::backPressed);
        row->addWidget(m_back);
    }
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    // One line: a long title is cut with "…" rather than pushing the actions out of the bar.
    auto *titleLine = new ElidedLabel;
    titleLine->setStyleSheet(QStringLiteral("color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG) " background: transparent;"));
    titleLine->setFullText(title);
    m_title = titleLine;
    m_title->setObjectName(QStringLiteral("pageTitle"));
    col->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        QLabel *sub = label(subtitle, TextSize::small, QStringLiteral(THEME_ON_PRIMARY_MUTED));
        sub->setObjectName(QStringLiteral("pageSubtitle"));
        col->addWidget(sub);
    }
    // The stretch gives the titles all the width the other items leave, which holds the trailing
    // widgets at the right edge.
    row->addLayout(col, 1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(4);
    row->addLayout(m_trailing);
}

void PageBar::addTrailing(QWidget *widget) { m_trailing->addWidget(widget); }

void PageBar::clearTrailing() { clearLayout(m_trailing); }

// Returns nullptr when the permission is held, which tells the caller to show the screen itself.
// Otherwise it returns a spinner while nothing is known, a refusal when the loaded set lacks the
// key, or an error page with a retry. The result is a snapshot of `perms`: nothing here updates
// it, so the caller must ask again when the value changes.
QWidget *permissionGate(const AsyncValue<QSet<QString>> &perms, const QString &key, const QString &title, const QString &refusal,
                        QWidget *screen, ProviderContainer &container) {
    // Back closes the whole screen and not just the gate page, and the screen may be gone by the
    // time of the click. The container is held by a plain pointer, so it must outlive the returned
    // page.
    QPointer<QWidget> alive(screen);
    ProviderContainer *providers = &container;
    const auto back = [alive] {
        if (alive) closePage(alive);
    };
    const auto retry = [providers] { providers->invalidate(userActionPermsProvider); };
    const QSet<QString> *set = perms.valueOrNull();
    if (set && set->contains(key)) return nullptr;
    // An error counts only when there is no set; a set that is present has already decided the
    // matter, or goes on to the refusal page below.
    if (!set && !perms.hasError()) return spinner(QStringLiteral("permissionLoading"));
    auto *page = new QWidget;
    page->setObjectName(set ? QStringLiteral("permissionRefused") : QStringLiteral("permissionError"));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    auto *bar = new PageBar(title, QString(), true);
    QObject::connect(bar, &PageBar::backPressed, page, back);
    col->addWidget(bar);
    col->addStretch(1);
    QLabel *text = set ? label(refusal, TextSize::bodyLarge, QStringLiteral(THEME_TEXT_MUTED)) : label(QStringLiteral("Không thể kiểm tra quyền truy cập"), TextSize::bodyLarge, QStringLiteral(THEME_ERROR), true);
    text->setObjectName(QStringLiteral("gateText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *backButton = flatButton(QStringLiteral("Quay lại"), QStringLiteral("gateBack"), QStringLiteral(THEME_DIVIDER), QStringLiteral(THEME_ON_SURFACE));
    QObject::connect(backButton, &QPushButton::clicked, page, back);
    buttons->addWidget(backButton);
    if (!set) {
        QPushButton *again = flatButton(QStringLiteral("Thử lại"), QStringLiteral("gateRetry"), QStringLiteral(THEME_PRIMARY), QStringLiteral("white"));
        QObject::connect(again, &QPushButton::clicked, page, retry);
        buttons->addWidget(again);
    }
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(2);
    return page;
}

ErrorView::ErrorView(const QString &message, std::function<void()> retry, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("payrollErrorView"));
    auto *col = new QVBoxLayout(this);
    col->addStretch(1);
    QLabel *text = label(message, TextSize::body, QStringLiteral(THEME_ERROR));
    text->setObjectName(QStringLiteral("errorText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    m_retry = flatButton(QStringLiteral("Thử lại"), QStringLiteral("errorRetry"), QStringLiteral(THEME_PRIMARY), QStringLiteral("white"));
    // The view is the connection's context, so the retry can't run after the view is destroyed.
    connect(m_retry, &QPushButton::clicked, this, std::move(retry));
    col->addWidget(m_retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
}

void pushPage(QWidget *from, QWidget *page, const QString &route) {
    if (AppNavigator *nav = AppNavigator::of(from)) {
        nav->pushPage(page, route);
        return;
    }
    // No navigator (a screen shown on its own): the page covers the window until it closes.
    QWidget *window = from->window();
    // setParent hides the widget, which is why show() is needed below, and raise() puts it above
    // the window's other children.
    page->setParent(window);
    page->setAttribute(Qt::WA_StyledBackground);
    // Without a background of its own the page would let the window's content show through; a page
    // that brings a style sheet keeps it.
    if (page->styleSheet().isEmpty()) page->setStyleSheet(QStringLiteral("background: " THEME_SURFACE ";"));
    page->setGeometry(window->rect());
    page->show();
    page->raise();
}

void closePage(QWidget *page) {
    if (AppNavigator *nav = AppNavigator::of(page)) {
        // Only the page on top is popped. Asking to close a page that lies under another does
        // nothing, instead of removing the wrong one.
        if (nav->currentPage() == page) nav->pop();
        return;
    }
    page->hide();
    // Deferred because the call may come from a button inside this very page, whose click is still
    // being handled.
    page->deleteLater();
}

// ---------------------------------------------------------------------------------------------

SidePanelHost::SidePanelHost(QWidget *window, QWidget *content, int width) : QWidget(window), m_content(content), m_width(width) {
    setObjectName(QStringLiteral("payrollSidePanelHost"));
    setFocusPolicy(Qt::StrongFocus);
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("payrollSidePanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#payrollSidePanel { background: white; border-top-left-radius: 16px;"
                                        " border-bottom-left-radius: 16px; }"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, so the editor is destroyed together with
    // this host.
    scroll->setWidget(content);
    col->addWidget(scroll);
    // The host is no part of the window's layout, so it has to watch the window's resizes to go on
    // covering it.
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    // Escape reaches keyPressEvent only while the focus is here or on a child that passes the key
    // on.
    setFocus();
    // Comes after setGeometry because the panel's place is worked out from the host's own size.
    place(true);
}

void SidePanelHost::place(bool animate) {
    auto *panel = findChild<QFrame *>(QStringLiteral("payrollSidePanel"), Qt::FindDirectChildrenOnly);
    if (!panel) return;
    // In a 1000 px wide host a 480 px panel ends at x = 520 and slides in from x = 1000, just past
    // the right edge. In a host of 400 px it is cut to 400 and fills the width.
    const int w = std::min(m_width, width());
    const QRect end(width() - w, 0, w, height());
    if (!animate) {
        panel->setGeometry(end);
        return;
    }
    panel->setGeometry(end.translated(w, 0));
    auto *slide = new QPropertyAnimation(panel, "geometry", panel);
    slide->setDuration(250);
    slide->setStartValue(end.translated(w, 0));
    slide->setEndValue(end);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void SidePanelHost::close() {
    // The host lives on until the event loop deletes it, so a second close can still arrive; the
    // flag keeps `closed` from being emitted twice.
    if (m_closed) return;
    m_closed = true;
    hide();
    // Emitted before the deletion is scheduled, so handlers still find the host and its editor
    // alive.
    emit closed();
    deleteLater();
}

bool SidePanelHost::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The window already has its new size when the event gets here. The panel then jumps to
        // its place without a slide, and the event is passed on so that the window handles it as
        // well.
        setGeometry(parentWidget()->rect());
        place(false);
    }
    return QWidget::eventFilter(watched, event);
}

void SidePanelHost::mousePressEvent(QMouseEvent *event) {
    auto *panel = findChild<QFrame *>(QStringLiteral("payrollSidePanel"), Qt::FindDirectChildrenOnly);
    // Presses that the panel's children and the panel itself ignore travel up to the host, so the
    // position has to be tested; otherwise a press on an empty spot of the panel would close it.
    if (panel && !panel->geometry().contains(event->position().toPoint())) close();
}

void SidePanelHost::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(event);
}

void SidePanelHost::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Palette::translucent(Palette::shade, 90));
}

// The holder is chosen once, from the window's width at the time of the call; a width of exactly
// kSidePanelFrom already gives the side panel. `width` matters only there, and `onClosed` may be
// empty.
void showResponsiveEditor(QWidget *anchor, QWidget *editor, int width, std::function<void()> onClosed) {
    QWidget *window = anchor->window();
    if (window->width() >= kSidePanelFrom) {
        auto *host = new SidePanelHost(window, editor, width);
        if (onClosed) QObject::connect(host, &SidePanelHost::closed, host, onClosed);
        return;
    }
    auto *sheet = new SheetPanel;
    sheet->setObjectName(QStringLiteral("payrollEditorSheet"));
    sheet->setDraggable(0.9, 0.5, 0.95);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(editor);
    sheet->column()->setContentsMargins(0, 28, 0, 0);
    sheet->column()->addWidget(scroll);
    BottomSheetHost *host = BottomSheetHost::open(anchor, sheet);
    // The sheet's result is dropped, so `onClosed` learns that the editor has closed but not how.
    if (onClosed) QObject::connect(host, &BottomSheetHost::finished, host, [onClosed](const QVariant &) { onClosed(); });
}

namespace {

template <class T>
T *holder(const QWidget *editor) {
    // The host is not the editor's direct parent: the chain runs editor, viewport, scroll area,
    // panel, SidePanelHost. The nearest match wins, and a null editor gives nullptr.
    for (QWidget *p = editor ? editor->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *h = qobject_cast<T *>(p)) return h;
    return nullptr;
}

}  // namespace

// The side panel is looked for first, then the bottom sheet. An editor that sits in neither is
// left as it is.
void closeEditor(QWidget *editor) {
    if (auto *side = holder<SidePanelHost>(editor)) side->close();
    else if (BottomSheetHost *host = BottomSheetHost::of(editor)) host->dismiss();
}

bool editorShown(const QWidget *editor) {
    // Finding a holder is not enough, since a closed one stays the editor's ancestor until it is
    // deleted; so the holder is asked for its state.
    if (auto *side = holder<SidePanelHost>(editor)) return side->isOpen();
    if (BottomSheetHost *host = BottomSheetHost::of(editor)) return host->isOpen();
    return false;
}

}  // namespace payroll_ui
