#pragma once

#include <QFrame>
#include <QSet>

#include "core/clock/clock.h"
#include "core/repositories/kitchen_repository.h"

class QVBoxLayout;

namespace kitchen {

// "THÔNG BÁO SỬA ĐƠN": the cancellations of lines on the board, until a cook taps "Đã hiểu ✓"
// or 30 seconds after the list last changed in size.
class VoidNoticeBanner : public QFrame {
    Q_OBJECT
public:
    explicit VoidNoticeBanner(QWidget *parent = nullptr);
    ~VoidNoticeBanner() override;
    void setNotices(const QList<VoidNoticeModel> &notices);
    QList<VoidNoticeModel> visibleNotices() const;
    void acknowledge();

private:
    void schedule();
    void rebuild();

    QList<VoidNoticeModel> m_notices;
    bool m_created = false;
    QSet<QString> m_dismissed;
    ClockTimerPtr m_autoDismiss;
    QVBoxLayout *m_column;
};

}  // namespace kitchen
