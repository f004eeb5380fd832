#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "core/clock/clock.h"

class QAbstractScrollArea;

// Wraps a scrolling page and lays a band of `color` behind the system status bar once the page
// is scrolled (150 ms fade), letting every click through. Only the page's own vertical scrolling
// counts, not horizontal or nested scrolling. Without a status bar (desktop windows, inset 0)
// only the page shows.
class StatusBarScrim : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFade{150};

    StatusBarScrim(const QColor &color, QWidget *child, QWidget *parent = nullptr);
    ~StatusBarScrim() override;

    QWidget *child() const { return m_child; }
    QColor color() const { return m_color; }
    // The status bar's height; platforms that draw under it report it here.
    void setTopInset(int inset);
    int topInset() const { return m_inset; }
    bool isScrolled() const { return m_scrolled; }
    // 0 (hidden) to 1 (shown); always 0 without a top inset.
    double bandOpacity() const;
    QWidget *band() const { return m_band; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void watchScrolling();
    void setScrolled(bool scrolled);
    void placeChildren();

    QColor m_color;
    QWidget *m_child;
    QWidget *m_band;
    QPointer<QAbstractScrollArea> m_scrollArea;
    int m_inset = 0;
    bool m_scrolled = false;
    double m_fadeFrom = 0;
    double m_fadeTo = 0;
    qint64 m_fadeStartMs = 0;
    ClockTimerPtr m_fadeFrames;
};
