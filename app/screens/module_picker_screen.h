#pragma once

#include <QStringList>
#include <QWidget>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

class ProviderContainer;
class QLabel;
class QScrollArea;

// The page of modules not yet switched on: the dashboard's tile catalogue in its own order, less
// `activeIds`. Choosing a card switches that module on for the store; only when the saved row
// has it on does the card turn green, `moduleAdded` go out and the page pop. A refused
// activation leaves the card as it was and the page open, with a red snack bar. The back button
// pops without a result.
class ModulePickerScreen : public QWidget {
    Q_OBJECT
public:
    // From the tap to the activation: the card's press, then the heavy tick, then the wait.
    static constexpr std::chrono::milliseconds kHeavyTickAfter{80};
    static constexpr std::chrono::milliseconds kActivateAfter{350};
    // How long the green card shows before the page pops.
    static constexpr std::chrono::milliseconds kAddedShownFor{300};
    static constexpr int kHeaderHeight = 130;
    static constexpr int kCollapsedHeaderHeight = 64;
    static const QString kRefusedText;

    ModulePickerScreen(ProviderContainer &container, QStringList activeIds, QWidget *parent = nullptr);
    ~ModulePickerScreen() override;

    QStringList offeredIds() const { return m_offered; }
    QString headerLine() const;
    // The card of a module ("pickerCard:<key>"), nullptr when it is not offered.
    QWidget *cardFor(const QString &key) const;
    bool isCardAdded(const QString &key) const;
    bool isEmptyStateShown() const;
    int columns() const;

    // Grid columns and card width-to-height ratio by screen width.
    static int columnsForWidth(int width);
    static double aspectForColumns(int columns);

Q_SIGNALS:
    // The module is on in the saved row; the page pops right after.
    void moduleAdded(const QString &key);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProviderContainer &m_container;
    QCoro::Task<bool> add(QString key);
    void close(const QString &addedKey);
    void layoutCards();
    void collapseHeader(int scrolled);

    QStringList m_offered;
    QWidget *m_header;
    QLabel *m_headerLine;
    QWidget *m_headerIcon;
    QScrollArea *m_scroll;
    QWidget *m_grid;
    QWidget *m_empty;
    QList<QWidget *> m_cards;
    bool m_busy = false;
    bool m_closing = false;
    ClockTimerPtr m_popTimer;
};
