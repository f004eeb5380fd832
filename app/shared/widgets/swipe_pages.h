#pragma once

#include <QList>
#include <QPointF>
#include <QWidget>
#include <memory>
#include <optional>

class ClockAnimation;
class QMouseEvent;

// Pages side by side, one shown: a change slides them (250 ms), and a horizontal drag on a page
// moves it with the finger and settles on the next page past half the width, or past 48 px when
// quick (300 ms). Drags that start on something that moves sideways itself (text fields, a list
// scrolled sideways, pages of their own) are left to it. Animations run on Clock time.
class SwipePages : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFlingDistance = 48;
    static constexpr int kFlingMs = 300;

    explicit SwipePages(QWidget *parent = nullptr);
    ~SwipePages() override;

    void addPage(QWidget *page);
    int count() const { return int(m_pages.size()); }
    QWidget *page(int index) const { return m_pages.value(index); }
    // The page shown, or being slid to.
    int currentIndex() const { return m_shown; }
    // Slides to `index`; heard as currentChanged, as a swipe's end is.
    void setCurrentIndex(int index);
    bool isAnimating() const;

Q_SIGNALS:
    // A change asked for or swiped to; `settled` follows when the slide has ended.
    void currentChanged(int index);
    void settled(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePages();
    bool followSwipe(QWidget *target, QEvent *event);
    void endSwipe(QWidget *target, QMouseEvent *release);

    QList<QWidget *> m_pages;
    std::unique_ptr<ClockAnimation> m_slide;
    int m_shown = -1;
    int m_leaving = -1;
    int m_settled = -1;

    struct Swipe {
        QPointF start;
        qint64 startMs = 0;
        bool dragging = false;
        int from = 0;        // the page the drag started on
        int neighbour = -1;  // the page being dragged in
        double share = 0;    // how far, 0..1 of the width
    };
    std::optional<Swipe> m_swipe;
};
