#pragma once

#include <QAbstractButton>
#include <QEasingCurve>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include "core/clock/clock.h"

class QGraphicsOpacityEffect;

// The pieces of the onboarding pages. Every animation runs on Clock time: a widget is told how
// far along it is by the screen's one timeline, so tests step through it without sleeping.

// One child that fades in and slides up into place (`slide` pixels below to start).
class OnboardingReveal : public QWidget {
    Q_OBJECT
public:
    OnboardingReveal(QWidget *child, int slide, QWidget *parent = nullptr);
    // 0 hidden below, 1 in place.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QWidget *m_child;
    QGraphicsOpacityEffect *m_fade;
    int m_slide;
    double m_progress = 1;
};

// A picture that scales in about its centre: the application icon (rounded square) or the
// success mark (a green check on a pale green disc).
class OnboardingBadge : public QWidget {
    Q_OBJECT
public:
    enum class Kind { AppIcon, SuccessMark };
    OnboardingBadge(Kind kind, int size, QWidget *parent = nullptr);
    void setScale(double scale);
    void setOpacity(double opacity);
    double scale() const { return m_scale; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    QPixmap m_image;
    double m_scale = 1;
    double m_opacity = 1;
};

// A rounded pill with a short label (the welcome page's features).
class OnboardingFeaturePill : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFeaturePill(const QString &label, QWidget *parent = nullptr);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// Lays its children out in rows, centred, wrapping where the width ends.
class OnboardingWrap : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingWrap(QWidget *parent = nullptr) : QWidget(parent) {}
    void addItem(QWidget *item);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool apply) const;
    QList<QWidget *> m_items;
};

// Three page dots: the current one wide (24 against 8) and in the accent colour, width and
// colour running over 300 ms.
class OnboardingPageDots : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPageDots(QWidget *parent = nullptr);
    ~OnboardingPageDots() override;
    void setCurrent(int index);
    double dotWidth(int index) const;
    QSize sizeHint() const override { return {24 + 2 * 8 + 2 * 8, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_current = 0;
    int m_previous = 0;
    qint64 m_startMs = 0;
    double m_t = 1;
    ClockTimerPtr m_timer;
};

// The main button: its label and a forward arrow, or a small progress circle while loading.
class OnboardingButton : public QAbstractButton {
    Q_OBJECT
public:
    OnboardingButton(const QString &label, QColor fill, QColor ink, QWidget *parent = nullptr);
    ~OnboardingButton() override;
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_ink;
    bool m_loading = false;
    ClockTimerPtr m_spin;
};

// The three pages side by side; only the buttons move them (no swiping). `offset` 1.5 shows
// half of the second page and half of the third.
class OnboardingPager : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPager(QWidget *parent = nullptr);
    ~OnboardingPager() override;
    void addPage(QWidget *page);
    QWidget *page(int index) const { return m_pages.value(index); }
    // Runs from where it is to `index` over `duration` with an ease-in-out curve.
    void animateTo(int index, std::chrono::milliseconds duration);
    double offset() const { return m_offset; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QList<QWidget *> m_pages;
    double m_offset = 0;
    ClockTimerPtr m_timer;
};
