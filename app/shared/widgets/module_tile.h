#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "core/clock/clock.h"

class QPainter;

// The description of one home-grid tile; the home dashboard owns the catalogue of them.
struct ModuleTileData {
    QString id;        // module key
    QString title;
    QString subtitle;  // one short line under the title
    QString icon;      // Material icon name ("storefront", "print", ...)
    QColor color;      // opaque base colour
    std::optional<QString> badge;  // an emoji the dashboard may show; not drawn by the tiles
    QString route;     // what the dashboard opens for the tile
    int titleLines = 1;  // 1 or 2
};

// Material icons drawn from the Material Icons font of Debian's fonts-material-design-icons-iconfont
// by ligature name; without the font, the name's first letter, so a tile never shows a blank.
class MaterialIcons {
public:
    MaterialIcons() = delete;
    static bool available();
    static void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
};

// A number eased from one value to another on Clock time (tests step through it without
// sleeping); `onTick` runs on every 16 ms frame while it moves.
class TileTween {
public:
    explicit TileTween(std::function<void()> onTick, double initial = 0.0);
    ~TileTween();
    TileTween(const TileTween &) = delete;
    TileTween &operator=(const TileTween &) = delete;

    void animate(double to, std::chrono::milliseconds duration, QEasingCurve curve = QEasingCurve::Linear,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0), std::function<void()> onDone = {});
    // Stops and jumps to `value`.
    void set(double value);
    double value() const;
    double target() const { return m_to; }
    bool isRunning() const { return m_frames != nullptr || m_delay != nullptr; }

private:
    void start();
    void frame();

    std::function<void()> m_onTick;
    std::function<void()> m_onDone;
    double m_from;
    double m_to;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
    QEasingCurve m_curve;
    ClockTimerPtr m_frames;
    ClockTimerPtr m_delay;
};

// One large coloured tile of the home grid: a press that shrinks it with a ripple from the
// finger, then `tapped` 160 ms later; in edit mode it jiggles, takes no taps and shows a remove
// badge that emits `removeRequested`. Mouse events it does not take in edit mode go to the parent
// (the grid's drag to reorder).
class ModuleTile : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTapDelay{160};
    static constexpr std::chrono::milliseconds kJiggleCycle{380};
    static constexpr std::chrono::milliseconds kPressedFor{250};
    static constexpr int kMargin = 12;  // room for the shadow, the jiggle and the badge

    ModuleTile(ModuleTileData data, bool editing, bool evenIndex, QWidget *parent = nullptr);
    ~ModuleTile() override;

    const ModuleTileData &data() const { return m_data; }
    bool editing() const { return m_editing; }
    void setEditing(bool editing);
    bool evenIndex() const { return m_evenIndex; }
    void setEvenIndex(bool even);
    // A tile just added to the grid comes in: it grows from 0.6 over 500 ms (elastic), fades in
    // over 250 ms and rises from a fifth of its height below over 380 ms (ease-out cubic).
    void playEntrance();
    static constexpr std::chrono::milliseconds kEntranceFor{500};
    static constexpr std::chrono::milliseconds kEntranceFadeFor{250};
    static constexpr std::chrono::milliseconds kEntranceRiseFor{380};
    // A tile switched off leaves: it shrinks to 0.6 over 550 ms (ease-in back), fades out over
    // 450 ms and sinks by a fifth of its height over 550 ms (ease-in).
    void playExit();
    static constexpr std::chrono::milliseconds kExitFor{550};
    static constexpr std::chrono::milliseconds kExitFadeFor{450};
    // The tile's opacity and its downward offset in pixels, while it comes in or leaves.
    double opacity() const { return m_exitFade.value() * m_entranceFade.value(); }
    double sink() const;

    // The jiggle cycle's value t (0 to 1) and the angle drawn now, in radians.
    double jiggleValue() const;
    double rotation() const;
    double scale() const;
    bool isPressed() const { return m_pressed; }
    // The remove badge in widget coordinates (edit mode only).
    QRectF removeBadgeRect() const;
    QRectF faceRect() const;

    // The face colours: HSL lightness + 0.22 and saturation + 0.05, or lightness - 0.18.
    static QColor lighten(const QColor &color);
    static QColor darken(const QColor &color);

    // The ripple circle at `progress` (none at 0 or below), from `origin` (the centre when the
    // origin is not finite).
    struct Ripple {
        QPointF center;
        double radius = 0;
        double opacity = 0;
    };
    static std::optional<Ripple> rippleAt(double progress, QPointF origin, QSizeF size);

    QSize sizeHint() const override { return {180, 180}; }

Q_SIGNALS:
    void tapped();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void startJiggle();
    void stopJiggle();
    void cancelGesture();
    bool large() const;

    ModuleTileData m_data;
    bool m_editing;
    bool m_evenIndex;
    TileTween m_press;    // 0 = full size, 1 = pressed in
    TileTween m_ripple;   // 0..1
    TileTween m_overlay;  // the pressed layer's opacity factor
    TileTween m_badge;    // the badge's pop-in scale
    TileTween m_settle;   // the jiggle's way back to rest
    TileTween m_entrance;
    TileTween m_entranceFade;
    TileTween m_entranceRise;  // share of the face's height
    TileTween m_exitScale;
    TileTween m_exitFade;
    TileTween m_exitSink;  // share of the face's height
    bool m_pressed = false;
    bool m_gesture = false;
    bool m_badgeDown = false;
    bool m_jiggleStarted = false;
    QPointF m_tapPosition;
    qint64 m_jiggleStartMs = 0;
    ClockTimerPtr m_jiggleFrames;
    ClockTimerPtr m_unpressTimer;
    ClockTimerPtr m_tapTimer;
};

// The last tile of the grid in edit mode: a white card with a plus and "Thêm".
class AddModuleTile : public QWidget {
    Q_OBJECT
public:
    explicit AddModuleTile(QWidget *parent = nullptr);
    ~AddModuleTile() override;
    bool isPressed() const { return m_pressed; }
    QSize sizeHint() const override { return {180, 180}; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
    TileTween m_press;
    TileTween m_scaleIn;
    TileTween m_fadeIn;
};
