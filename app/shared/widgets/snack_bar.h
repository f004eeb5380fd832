#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

#include "core/clock/clock.h"

class StatusMessage;

// A floating message near the bottom of the window, above every page and sheet. A new one
// replaces the one showing; each goes away after its duration (Clock time).
class SnackBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind {
        Normal,   // dark grey: confirmations and notices
        Error,    // red: refusals and failures
        Success,  // green: a finished action a screen marks green
        Accent,   // the sign-in screen's orange
    };
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};
    // A message of its kind with an optional white icon before the text. A screen with its own shade
    // of the kind (the floor's brighter red) names that role as the background; left unset, the
    // background is the kind's role.
    struct Appearance {
        QColor background;
        QString icon;  // a named icon, none when empty
        int iconSize = 16;
        int gap = 8;
        int pixelSize = 14;
        bool busy = false;  // a small white progress indicator before the text, for work still running
        Kind kind = Kind::Normal;
    };

    // Shown over the window of `anchor`.
    static SnackBar *show(QWidget *anchor, const QString &text, Kind kind = Kind::Normal,
                          std::chrono::milliseconds duration = kDefaultDuration);
    static SnackBar *show(QWidget *anchor, const QString &text, const Appearance &appearance,
                          std::chrono::milliseconds duration);
    // The snack bar showing over the window of `widget`, or nullptr.
    static SnackBar *current(QWidget *widget);

    QString text() const;
    // A white text button after the message (it runs `onTap`, then the bar goes away).
    class QPushButton *addAction(const QString &text, std::function<void()> onTap);
    // A white cross that closes the bar.
    class QPushButton *addCloseButton();
    // Sits above `widgets` (those shown) rather than over them, so the controls the message
    // points to stay in reach.
    void keepClearOf(const QList<QWidget *> &widgets);
    Kind kind() const { return m_appearance.kind; }
    std::chrono::milliseconds duration() const { return m_duration; }
    static QColor colorOf(Kind kind);
    const Appearance &appearance() const { return m_appearance; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, const Appearance &appearance, std::chrono::milliseconds duration);
    void place();
    void expire();

    StatusMessage *m_message;
    Appearance m_appearance;
    std::chrono::milliseconds m_duration;
    ClockTimerPtr m_timer;
    QList<QPointer<QWidget>> m_clearOf;
};
