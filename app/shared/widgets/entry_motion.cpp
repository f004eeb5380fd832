/*
 * Lets a widget fade in while its contents slide into place. playEntry gives the widget an
 * EntryRunner child, which on each tick shifts the layout's margins and sets the opacity, then
 * puts back the margins and any drop shadow and deletes itself. The runner is found again by its
 * object name, so no separate table of running entries is kept. EntryLedger remembers by key when
 * an entry first began, so a widget built anew under the same key carries on instead of starting
 * over.
 */
#include "shared/widgets/entry_motion.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/clock/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr const char *kRunnerName = "entryMotion";
constexpr const char *kPlayedProperty = "entryMotionPlayed";

struct ShadowLook {
    QColor color;
    QPointF offset;
    qreal blur = 0;
};

// Lives as a child of the widget it moves, so it goes with it.
class EntryRunner : public QObject {
public:
    EntryRunner(QWidget *widget, const EntryMotion &motion) : QObject(widget), m_widget(widget), m_motion(motion) {
        setObjectName(QString::fromLatin1(kRunnerName));
        // A start in the future is the delay still to wait; one in the past skips ahead. With a
        // delay of 100 and 250 elapsed the start lies 150 ms back, half of a 300 ms run.
        m_startMs = Clock::nowMs() + (motion.delay - motion.elapsed).count();
        // A widget holds one graphics effect and setGraphicsEffect deletes the one before, so the
        // shadow's values are copied before the fade replaces it.
        if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect()))
            m_shadow = ShadowLook{shadow->color(), shadow->offset(), shadow->blurRadius()};
        if (widget->layout()) m_base = widget->layout()->contentsMargins();
        auto *fade = new QGraphicsOpacityEffect(widget);
        fade->setOpacity(0.0);
        widget->setGraphicsEffect(fade);
        m_timer = Clock::periodic(16ms, [this] { step(); });
        // Applies the first state at once, so the widget is not seen in its final place before the
        // first tick.
        step();
    }
    ~EntryRunner() override {
        if (m_timer) m_timer->cancel();
    }

    // Ends where it stands: the widget is left as it was before the entry.
    void finish() {
        if (m_timer) m_timer->cancel();
        m_timer.reset();
        apply(1.0, 1.0);
    }

    double progress() const { return m_done ? 1.0 : m_motion.curve.valueForProgress(raw(m_motion.duration)); }
    double fadeProgress() const {
        if (m_done) return 1.0;
        // A fadeFor of 0 means the fade lasts as long as the slide.
        return m_motion.curve.valueForProgress(raw(m_motion.fadeFor.count() > 0 ? m_motion.fadeFor : m_motion.duration));
    }

private:
    double raw(std::chrono::milliseconds length) const {
        // At least 1 ms, so a zero duration does not divide by zero. The clamp below holds the
        // progress at 0 during the delay.
        const double duration = std::max<double>(1.0, double(length.count()));
        return std::clamp(double(Clock::nowMs() - m_startMs) / duration, 0.0, 1.0);
    }

    void step() {
        apply(progress(), fadeProgress());
        if (m_done) {
            if (m_timer) m_timer->cancel();
            m_timer.reset();
            // Deferred, because this runs inside the runner's own timer callback or constructor.
            deleteLater();
        }
    }

    // `v` how far the slide has come, `shown` the fade.
    void apply(double v, double shown) {
        if (!m_widget || m_done) return;
        if (QLayout *layout = m_widget->layout()) {
            // With a rise of 0.1, a height of 200 and v at 0.25 this is 15 px: the top margin
            // grows by 15 and the bottom one shrinks by as much, but not below 0.
            const int dy = int(std::lround((1.0 - v) * m_motion.rise * m_widget->height()));
            const int dx = int(std::lround((1.0 - v) * m_motion.fromLeft * m_widget->width()));
            layout->setContentsMargins(m_base.left() + dx, m_base.top() + dy, std::max(0, m_base.right() - dx),
                                       std::max(0, m_base.bottom() - dy));
        }
        // Slide and fade may differ in length; the original look comes back only when both have
        // arrived.
        if (v < 1.0 || shown < 1.0) {
            if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_widget->graphicsEffect())) fade->setOpacity(shown);
            return;
        }
        m_done = true;
        if (m_shadow) {
            auto *shadow = new QGraphicsDropShadowEffect(m_widget);
            shadow->setColor(m_shadow->color);
            shadow->setOffset(m_shadow->offset);
            shadow->setBlurRadius(m_shadow->blur);
            m_widget->setGraphicsEffect(shadow);
        } else {
            m_widget->setGraphicsEffect(nullptr);
        }
    }

    QPointer<QWidget> m_widget;
    EntryMotion m_motion;
    qint64 m_startMs = 0;
    QMargins m_base;
    std::optional<ShadowLook> m_shadow;
    ClockTimerPtr m_timer;
    bool m_done = false;
};

EntryRunner *runnerOf(const QWidget *widget) {
    if (!widget) return nullptr;
    // The cast rests on the name alone, so no other direct child may carry it. Looking at direct
    // children only keeps a nested widget's runner from being taken for this one's.
    return static_cast<EntryRunner *>(widget->findChild<QObject *>(QString::fromLatin1(kRunnerName), Qt::FindDirectChildrenOnly));
}

void finishEntry(QWidget *widget) {
    if (EntryRunner *runner = runnerOf(widget)) {
        runner->finish();
        // deleteLater leaves the old runner in place for a while; without its name runnerOf cannot
        // find it instead of a new one.
        runner->setObjectName(QString());
        runner->deleteLater();
    }
}

}  // namespace

void playEntry(QWidget *widget, const EntryMotion &motion) {
    if (!widget) return;
    // Must come before the new runner, which would otherwise record the shifted margins as the
    // base and find the fade where the shadow was.
    finishEntry(widget);
    // lastEntry reads these seven values back by position, so order and count must match there.
    // They stay on the widget after the runner is gone.
    widget->setProperty(kPlayedProperty, QVariantList{qlonglong(motion.duration.count()), qlonglong(motion.delay.count()), motion.rise,
                                                      motion.fromLeft, int(motion.curve.type()), qlonglong(motion.elapsed.count()),
                                                      qlonglong(motion.fadeFor.count())});
    new EntryRunner(widget, motion);
}

std::optional<EntryMotion> lastEntry(const QWidget *widget) {
    const QVariantList played = widget ? widget->property(kPlayedProperty).toList() : QVariantList();
    if (played.size() != 7) return std::nullopt;
    return EntryMotion{.duration = std::chrono::milliseconds(played.at(0).toLongLong()),
                       .delay = std::chrono::milliseconds(played.at(1).toLongLong()),
                       .rise = played.at(2).toDouble(),
                       .fromLeft = played.at(3).toDouble(),
                       .curve = QEasingCurve(QEasingCurve::Type(played.at(4).toInt())),
                       .elapsed = std::chrono::milliseconds(played.at(5).toLongLong()),
                       .fadeFor = std::chrono::milliseconds(played.at(6).toLongLong())};
}

double entryProgress(const QWidget *widget) {
    const EntryRunner *runner = runnerOf(widget);
    return runner ? runner->progress() : 1.0;
}

void finishEntries(QWidget *root) {
    if (!root) return;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren leaves out the root itself.
    widgets.prepend(root);
    for (QWidget *w : widgets) finishEntry(w);
}

void EntryLedger::enter(QWidget *widget, const QString &key, EntryMotion motion) {
    const qint64 now = Clock::nowMs();
    const auto started = m_started.constFind(key);
    if (started == m_started.cend()) {
        m_started.insert(key, now);
        playEntry(widget, motion);
        return;
    }
    // First entered at 1000 and again at 1120, the elapsed time is 120. With a delay of 50 and a
    // duration of 300 that is below 350, so the entry resumes 70 ms into its slide; from 350 on
    // the widget is simply left in place.
    motion.elapsed = std::chrono::milliseconds(now - *started);
    if (motion.elapsed < motion.delay + motion.duration) playEntry(widget, motion);
}
