/*
 * Eases a change of look by grabbing the widget as it is, making the change at once beneath, and
 * laying the picture on top as a child that fades out. fadeLookOnceShown() puts this off until the
 * widget's Show event, and fadeToStyleSheet() uses it for style sheets. The overlay is found again
 * by its object name, and the last duration is kept as a property on the widget, so no table of
 * widgets is needed.
 */
#include "shared/widgets/look_fade.h"

#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include "shared/widgets/clock_animation.h"

namespace {

const char kOldLookName[] = "fadeLookOldLook";
const char kFadeForProperty[] = "fadeLookFor";

// The old look over its widget, fading from fully shown to gone.
class OldLook : public QWidget {
public:
    OldLook(QWidget *over, const QPixmap &picture, std::chrono::milliseconds duration)
        : QWidget(over), m_picture(picture), m_fade(duration, QEasingCurve(QEasingCurve::Linear), [this] { step(); }) {
        setObjectName(QString::fromLatin1(kOldLookName));
        // Clicks go through to the widget, which already works in its new look.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Set once: the overlay does not follow a resize during the fade.
        setGeometry(over->rect());
        show();
        raise();
        m_fade.animate(0.0, 1.0);
    }

    // A hidden overlay counts as gone even though its deletion is still pending.
    double left() const { return isHidden() ? 0.0 : 1.0 - m_fade.value(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setOpacity(left());
        p.drawPixmap(0, 0, m_picture);
    }

private:
    // Runs on each tick of the fade; once that has stopped, the overlay hides at once and is
    // deleted from the event loop, not from within its own animation's callback.
    void step() {
        update();
        if (m_fade.isRunning()) return;
        hide();
        deleteLater();
    }

    QPixmap m_picture;
    ClockAnimation m_fade;
};

// The cast rests on the name alone, so no other child may carry it. Overlays already hidden and
// awaiting deletion are passed over.
OldLook *oldLookOf(const QWidget *widget) {
    for (QObject *child : widget->children())
        if (child->objectName() == QLatin1String(kOldLookName) && !static_cast<QWidget *>(child)->isHidden())
            return static_cast<OldLook *>(child);
    return nullptr;
}

}  // namespace

void fadeLook(QWidget *widget, std::chrono::milliseconds over, const std::function<void()> &change) {
    if (!widget) return;
    // With nothing on screen to fade, or no time to do it in, the change is made directly and the
    // recorded duration stays as it was. A null widget, by contrast, drops the change.
    if (!widget->isVisible() || widget->size().isEmpty() || over.count() <= 0) {
        change();
        return;
    }
    // Taken with a change still under way in it, so a second change starts from what shows.
    const QPixmap before = widget->grab();
    // The old overlay is already part of the picture, so it goes before the new one comes;
    // otherwise two would lie on top of each other.
    if (OldLook *old = oldLookOf(widget)) {
        old->hide();
        old->deleteLater();
    }
    change();
    widget->setProperty(kFadeForProperty, qlonglong(over.count()));
    new OldLook(widget, before, over);
}

namespace {

// Waits for its widget to show, then eases the change in.
class ChangeOnceShown : public QObject {
public:
    ChangeOnceShown(QWidget *widget, std::chrono::milliseconds over, std::function<void()> change)
        : QObject(widget), m_widget(widget), m_over(over), m_change(std::move(change)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_widget && event->type() == QEvent::Show) {
            // Removed at the first Show, so hiding and showing the widget again does not repeat
            // the change.
            m_widget->removeEventFilter(this);
            // Once laid out and drawn in the look it was built with.
            QTimer::singleShot(0, this, [this] {
                fadeLook(m_widget, m_over, m_change);
                deleteLater();
            });
        }
        // The event is only watched; the widget still gets it.
        return false;
    }

private:
    QWidget *m_widget;
    std::chrono::milliseconds m_over;
    std::function<void()> m_change;
};

}  // namespace

void fadeLookOnceShown(QWidget *widget, std::chrono::milliseconds over, std::function<void()> change) {
    if (!widget) return;
    if (over.count() <= 0) {
        change();
        return;
    }
    // Set already while waiting, so lastLookFade() reports the length before the fade begins.
    widget->setProperty(kFadeForProperty, qlonglong(over.count()));
    new ChangeOnceShown(widget, over, std::move(change));
}

std::optional<std::chrono::milliseconds> lastLookFade(const QWidget *widget) {
    const QVariant v = widget ? widget->property(kFadeForProperty) : QVariant();
    if (!v.isValid()) return std::nullopt;
    return std::chrono::milliseconds(v.toLongLong());
}

void fadeToStyleSheet(QWidget *widget, const QString &styleSheet, std::chrono::milliseconds over) {
    if (!widget || widget->styleSheet() == styleSheet) return;
    // Capturing the style sheet by reference holds because fadeLook() runs the change before it
    // returns.
    fadeLook(widget, over, [widget, &styleSheet] { widget->setStyleSheet(styleSheet); });
}

double oldLookLeft(const QWidget *widget) {
    const OldLook *old = widget ? oldLookOf(widget) : nullptr;
    return old ? old->left() : 0.0;
}
