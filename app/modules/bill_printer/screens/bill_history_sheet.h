#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/bill_printer/models/bill_template_history.h"
#include "shared/widgets/sheet_panel.h"

class ClockAnimation;
class ProviderContainer;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// One recorded design: the header row opens it; open, it shows the receipt and its two actions.
// Opening or closing turns the arrow over 200 ms and grows or shrinks the card, border
// included, over 220 ms, on the Clock.
class BillHistoryCard : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kArrowTurn{200};
    static constexpr std::chrono::milliseconds kResize{220};

    BillHistoryCard(ProviderContainer &container, BillTemplateSnapshot snapshot, bool expanded, QWidget *parent = nullptr);
    ~BillHistoryCard() override;
    const BillTemplateSnapshot &snapshot() const { return m_snapshot; }
    bool isExpanded() const { return m_expanded; }
    // Opens or closes the card from where it stands now.
    void setExpanded(bool expanded);
    QPushButton *header() const { return m_header; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *deleteButton() const { return m_delete; }
    // 0 pointing down, 180 upside down.
    double arrowAngle() const;
    // 0 closed, 1 open: the share of the receipt and its actions that shows, and of the navy border.
    double openness() const;

signals:
    void toggled();
    void restoreAsked();
    void deleteAsked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildBody();
    void follow();

    ProviderContainer *m_container;
    BillTemplateSnapshot m_snapshot;
    bool m_expanded;
    QPushButton *m_header;
    QWidget *m_arrow;
    QWidget *m_clip;
    QWidget *m_body = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_delete = nullptr;
    std::unique_ptr<ClockAnimation> m_turn;
    std::unique_ptr<ClockAnimation> m_grow;
};

// "Lịch Sử Thiết Kế": this device's earlier receipt designs of the store, newest first, each
// previewed, restored or deleted.
class BillHistorySheet : public SheetPanel {
    Q_OBJECT
public:
    BillHistorySheet(ProviderContainer &container, QWidget *anchor, QWidget *parent = nullptr);

    // "05/03 09:07".
    static QString formatMoment(const QDateTime &local);

    QList<BillHistoryCard *> cards() const;
    std::optional<QString> expandedId() const { return m_expanded; }
    bool isLoading() const;
    // The text of the empty view or the failure, empty while a list shows.
    QString stateText() const;

    void reload();

    // Its height is its share of the window, whatever its wrapped texts would ask.
    bool hasHeightForWidth() const override { return false; }

private:
    static QCoro::Task<> load(QPointer<BillHistorySheet> self, std::shared_ptr<BillTemplateHistoryService> history);
    static QCoro::Task<> restore(QPointer<BillHistorySheet> self, ProviderContainer *container, QPointer<QWidget> anchor,
                                 BillTemplateSnapshot snapshot);
    static QCoro::Task<> remove(QPointer<BillHistorySheet> self, std::shared_ptr<BillTemplateHistoryService> history, QString id);
    void showList(const QList<BillTemplateSnapshot> &list);
    void showFailure(const QString &error);
    void toggle(const QString &id);

    ProviderContainer *m_container;
    QPointer<QWidget> m_anchor;
    QStackedWidget *m_area;
    QLabel *m_failure;
    QWidget *m_empty;
    QVBoxLayout *m_list;
    QList<BillTemplateSnapshot> m_snapshots;
    std::optional<QString> m_expanded;
    quint64 m_loads = 0;
};

// Opens the sheet over `context`'s window; completes when it closes.
QCoro::Task<> showBillHistorySheet(QWidget *context, ProviderContainer &container);
