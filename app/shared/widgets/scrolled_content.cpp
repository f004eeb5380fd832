#include "shared/widgets/scrolled_content.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace {

const char kKeeperName[] = "mvScrollPlaceKeeper";

// The place a list is to show again once its range reaches it; gone once it has, or once the
// person (or a scroll into view) moves the list.
class PlaceKeeper : public QObject {
public:
    PlaceKeeper(QScrollArea *area, int place) : QObject(area), m_bar(area->verticalScrollBar()), m_place(place) {
        setObjectName(QLatin1String(kKeeperName));
        connect(m_bar, &QScrollBar::rangeChanged, this, [this] { giveBack(); });
        connect(m_bar, &QAbstractSlider::actionTriggered, this, [this] { drop(); });
        // A range that changes tells this first, so a value cut down to a shorter range is cut here.
        connect(m_bar, &QScrollBar::valueChanged, this, [this] {
            if (!m_giving) drop();
        });
    }
    int place() const { return m_place; }
    void giveBack() {
        m_giving = true;
        m_bar->setValue(m_place);
        m_giving = false;
        if (m_bar->value() == m_place) drop();
    }

private:
    void drop() {
        setObjectName(QString());  // no longer the place waiting
        disconnect(m_bar, nullptr, this, nullptr);
        deleteLater();
    }
    QPointer<QScrollBar> m_bar;
    int m_place;
    bool m_giving = false;
};

}  // namespace

void replaceScrolledContent(QScrollArea *area, QWidget *content) {
    // A place still waiting for its range is the one the person left; the bar shows it cut short.
    auto *waiting = area->findChild<PlaceKeeper *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly);
    const int place = waiting ? waiting->place() : area->verticalScrollBar()->value();
    delete waiting;
    if (QWidget *old = area->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    area->setWidget(content);
    if (place > 0) (new PlaceKeeper(area, place))->giveBack();
}
