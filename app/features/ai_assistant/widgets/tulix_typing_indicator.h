#pragma once

#include <QWidget>

#include "core/clock/clock.h"

// Three orange dots in a white rounded box, each growing from half to full size and back in an
// endless loop, 150 ms after the one before it (Clock time).
class TulixTypingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TulixTypingIndicator(QWidget *parent = nullptr);
    ~TulixTypingIndicator() override;
    QSize sizeHint() const override { return {72, 36}; }

    // The size of dot `index` (0 to 2) as a share of its full size, `elapsedMs` after it started.
    static double dotScale(int index, qint64 elapsedMs);
    double dotScaleNow(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    qint64 m_startMs;
    ClockTimerPtr m_timer;
};
