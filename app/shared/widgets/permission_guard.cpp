/*
 * Wraps a control and blocks mouse and keyboard while the member lacks a permission. A
 * ProviderView re-evaluates the permission and hands the answer to apply(), which sets opacity,
 * shield and visibility. The mouse is stopped by a transparent shield lying over the child, the
 * keyboard by an event filter on the child and its descendant widgets. Both routes end in
 * showRefusal() when the behavior is blockWithToast.
 */
#include "shared/widgets/permission_guard.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/providers/container/provider_view.h"
#include "core/providers/user_action_perms_provider.h"
#include "core/theme/palette.h"
#include "platform/haptics.h"
#include "shared/widgets/snack_bar.h"

using namespace std::chrono_literals;

// Lies over the whole child while the key is missing: it takes every press, painted pixels or
// not, so nothing reaches the control; for blockWithToast a tap on it explains the refusal.
class PermissionGuard::TapShield : public QWidget {
public:
    // Paints nothing and has no background, so the dimmed child stays visible beneath. It starts
    // hidden until apply() finds the key missing.
    explicit TapShield(PermissionGuard *guard) : QWidget(guard), m_guard(guard) {
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    // Accepting the event keeps it from travelling on to the guard and its parents.
    void mousePressEvent(QMouseEvent *event) override {
        m_pressed = true;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        event->accept();
        // Only a press and release both inside count as a tap; dragging off the control before
        // letting go explains nothing.
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        if (tap && m_guard->behavior() == PermissionBehavior::blockWithToast) m_guard->showRefusal();
    }
    // By default a double click is handled as another press. Absorbing it here leaves m_pressed
    // false for the second release, so a double click shows one refusal, not two.
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }

private:
    PermissionGuard *m_guard;
    bool m_pressed = false;
};

QString toString(PermissionBehavior behavior) {
    switch (behavior) {
    case PermissionBehavior::hide:
        return QStringLiteral("PermissionBehavior.hide");
    case PermissionBehavior::disable:
        return QStringLiteral("PermissionBehavior.disable");
    case PermissionBehavior::blockWithToast:
        break;
    }
    return QStringLiteral("PermissionBehavior.blockWithToast");
}

// The shield is a child of the guard but stays out of the layout, since it must overlap the
// control; its geometry is set by hand.
PermissionGuard::PermissionGuard(QString actionKey, QWidget *child, PermissionBehavior behavior,
                                 QString deniedMessage, ProviderContainer &container, QWidget *parent)
    : QWidget(parent),
      m_actionKey(std::move(actionKey)),
      m_child(child),
      m_behavior(behavior),
      m_deniedMessage(std::move(deniedMessage)),
      m_shield(new TapShield(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child) {
        layout->addWidget(m_child);
        watchKeys(m_child);
    }
    // Created last because its callback runs apply(), which needs the child and the shield in
    // place.
    m_view = std::make_unique<ProviderView>([this](Ref &ref) { apply(PermissionRef(ref).canDo(m_actionKey)); },
                                            container);
}

// The view goes first, as its callback captures this and must not run on a guard being torn down.
PermissionGuard::~PermissionGuard() { m_view.reset(); }

double PermissionGuard::childOpacity() const { return m_opacity ? m_opacity->opacity() : 1.0; }

// Safe to call repeatedly: an unchanged answer returns early. m_applied lets the very first answer
// through even when it is false, which equals the initial m_granted; otherwise a missing key would
// never be enforced.
void PermissionGuard::apply(bool granted) {
    if (m_applied && granted == m_granted) return;
    m_applied = true;
    m_granted = granted;
    const bool greyed = !granted && m_behavior != PermissionBehavior::hide;
    if (m_child) {
        if (greyed) {
            if (!m_opacity) {
                m_opacity = new QGraphicsOpacityEffect(m_child);
                m_child->setGraphicsEffect(m_opacity);  // the child owns it from here
            }
            m_opacity->setOpacity(m_behavior == PermissionBehavior::disable ? kDisabledOpacity : kBlockedOpacity);
        } else if (m_opacity) {
            m_child->setGraphicsEffect(nullptr);  // deletes the effect
            m_opacity = nullptr;
        }
    }
    m_shield->setVisible(greyed);
    if (greyed) {
        // resizeEvent() keeps the shield in step from here on; raise() puts it above the child,
        // without which presses would land on the control.
        m_shield->setGeometry(rect());
        m_shield->raise();
    }
    // A hidden guard leaves its row as if it were not there; only a guard that hid itself shows
    // itself again (showing a guard not yet placed in a window would open a window of its own).
    const bool hide = !granted && m_behavior == PermissionBehavior::hide;
    if (hide && !m_hidden) {
        m_hidden = true;
        setVisible(false);
    } else if (!hide && m_hidden) {
        m_hidden = false;
        setVisible(true);
    }
}

void PermissionGuard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_shield->setGeometry(rect());
}

// Key events go to the focused widget, which may sit deep inside the child, so the filter is
// installed on the whole widget tree and not just at its top.
void PermissionGuard::watchKeys(QObject *object) {
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType()) watchKeys(child);
}

bool PermissionGuard::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ChildAdded) {
        // A child added later is watched as well, and through its own filter so are widgets added
        // to it. It may still be under construction at this point, so only its QObject side is
        // used.
        QObject *added = static_cast<QChildEvent *>(event)->child();
        if (added && added->isWidgetType()) watchKeys(added);
        return false;
    }
    // With hide there is no visible control to guard, so events pass untouched.
    if (m_granted || m_behavior == PermissionBehavior::hide) return false;
    switch (event->type()) {
    case QEvent::Shortcut:
        if (m_behavior == PermissionBehavior::blockWithToast) showRefusal();
        return true;
    // Releases are swallowed too, because a Qt button clicks when Space is released, not when it
    // is pressed.
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Moving on and leaving stay open; every other key would act on the control.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape) return false;
        const bool activates = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
                               key->key() == Qt::Key_Enter || key->key() == Qt::Key_Select;
        // Holding Enter sends repeated presses, but only the first shows the message. Keys that
        // would not activate a control, such as letters, are swallowed silently.
        if (event->type() == QEvent::KeyPress && activates && !key->isAutoRepeat() &&
            m_behavior == PermissionBehavior::blockWithToast)
            showRefusal();
        return true;
    }
    default:
        return false;
    }
}

void PermissionGuard::showRefusal() {
    Haptics::mediumImpact();
    SnackBar::Appearance appearance;
    appearance.kind = SnackBar::Kind::Error;
    appearance.icon = QStringLiteral("lock_outline");
    appearance.iconSize = 16;
    appearance.gap = 8;
    appearance.pixelSize = 13;
    SnackBar::show(this, m_deniedMessage, appearance, 2s);
}
