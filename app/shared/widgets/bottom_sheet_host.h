#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <coroutine>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QScrollArea;

// A modal layer over the whole window of its anchor: a dimmed backdrop that takes every click,
// and one content widget, either a bottom sheet (full width up to 640 px, up to the full height)
// or a centred dialog. The content draws its own panel. It closes once, with a result or
// without one (QVariant()), then deletes itself; content widgets check isOpen() of their host
// after every wait.
class BottomSheetHost : public QWidget {
    Q_OBJECT
public:
    enum class Placement { Bottom, Center };
    struct Options {
        Placement placement = Placement::Bottom;
        bool dismissOnBackdrop = true;  // a tap outside the content closes it without a result
        bool dismissOnEscape = true;
        int dialogWidth = 400;
        int sheetMaxWidth = 640;  // a bottom sheet's widest, centred on a wider window
    };

    // The host takes `content` and shows it at once.
    static BottomSheetHost *open(QWidget *anchor, QWidget *content, Options options);
    static BottomSheetHost *open(QWidget *anchor, QWidget *content) { return open(anchor, content, Options{}); }
    // The host holding `widget`, or nullptr.
    static BottomSheetHost *of(const QWidget *widget);
    // The open hosts over the window of `widget`, bottom to top.
    static QList<BottomSheetHost *> openHosts(QWidget *widget);

    ~BottomSheetHost() override;

    QWidget *content() const { return m_content; }
    bool isOpen() const { return !m_state->done; }
    void finish(const QVariant &result);
    void dismiss() { finish(QVariant()); }
    // While held, neither a tap outside nor Escape closes the host (a running step needs it open).
    void setHeld(bool held) { m_held = held; }
    // Completes with the result once the host has closed (at once when it already has).
    QCoro::Task<QVariant> result();

    // Lays the content out again after it changed its size hint.
    void relayout();

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct State {
        bool done = false;
        QVariant result;
        std::vector<std::coroutine_handle<>> waiters;
        void complete(const QVariant &value);
    };
    BottomSheetHost(QWidget *window, QWidget *content, Options options);
    void fitScrollBar(bool contentFits);

    QWidget *m_content;
    QScrollArea *m_scroll;
    Options m_options;
    bool m_held = false;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
