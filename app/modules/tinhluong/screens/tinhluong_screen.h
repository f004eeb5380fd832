#pragma once

#include <QDate>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/models/payroll.h"
#include "core/providers/container/async_value.h"
#include "shared/widgets/sheet_panel.h"

class LabeledTextField;
class QGridLayout;
class QResizeEvent;
class PrimaryButton;
class ProviderContainer;
class ProviderView;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;

namespace payroll_ui {
class PageBar;
}

// "Tháng 3/2025" for a period starting in March 2025.
QString proposedPeriodName(const QDate &from);
// Midnight of the last day of the month `d` falls in.
QDate lastDayOfMonth(const QDate &d);
QString periodStatusLabel(const QString &status);
// The number of period columns in `width`: none wider than 600 with 12 between them.
int periodColumns(int width);

// One figure of the summary card: a value over its label.
class HeroMetric : public QFrame {
    Q_OBJECT
public:
    HeroMetric(const QString &icon, const QString &label, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const;

private:
    QLabel *m_value;
};

// The summary card at the top of the payroll home, with one button per action given.
class CompactHeader : public QFrame {
    Q_OBJECT
public:
    CompactHeader(std::function<void()> create, std::function<void()> report, std::function<void()> configure, QWidget *parent = nullptr);
    // `periods`: the list last known (empty when none), while a load runs or after it failed.
    void showPeriods(const QList<PayrollPeriodModel> &periods, bool loading, bool failed);
    QLabel *titleText() const { return m_title; }
    QLabel *figureText() const { return m_figure; }
    HeroMetric *periodsMetric() const { return m_periods; }
    HeroMetric *paidMetric() const { return m_paid; }
    QPushButton *button(const QString &name) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeMetrics();

    QLabel *m_title;
    QLabel *m_figure;
    HeroMetric *m_periods;
    HeroMetric *m_paid;
    QWidget *m_titleBlock;
    QWidget *m_metrics;
    QGridLayout *m_top;
    std::optional<bool> m_side;
};

// Open disputes waiting for an answer; a tap runs the action.
class DisputeBanner : public QPushButton {
    Q_OBJECT
public:
    DisputeBanner(int count, std::function<void()> onTap, QWidget *parent = nullptr);
    void setCount(int count);
    QString message() const;
};

class SectionTitle : public QWidget {
    Q_OBJECT
public:
    SectionTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
};

// The store's periods newest first, one card across or a grid of cards; each opens its page.
class PeriodList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 176;
    static constexpr int kSpacing = 12;

    PeriodList(bool mayCreate, std::function<void(const PayrollPeriodModel &)> open, std::function<void()> retry,
               QWidget *parent = nullptr);
    // A reload keeps the cards shown until its list arrives.
    void showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods);
    QList<QPushButton *> cards() const { return m_cards; }
    // The block shown instead of cards (loading, failed or empty), or nullptr.
    QWidget *state() const { return m_state; }
    QStringList stateTexts() const;
    QPushButton *retryButton() const;
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showState(QWidget *block);
    void placeCards();

    bool m_mayCreate;
    std::function<void(const PayrollPeriodModel &)> m_open;
    std::function<void()> m_retry;
    QVBoxLayout *m_column;
    QGridLayout *m_grid;
    QWidget *m_state = nullptr;
    QList<QPushButton *> m_cards;
    bool m_shown = false;
    int m_columns = 0;
};

// A labelled date that opens the date picker, 1 January 2024 to 1 January 2030.
class DateTile : public QPushButton {
    Q_OBJECT
public:
    DateTile(const QString &label, QDate date, std::function<void(QDate)> onChanged, QWidget *parent = nullptr);
    void setDate(QDate date);
    QDate date() const { return m_date; }

private:
    QString m_label;
    QLabel *m_text;
    QDate m_date;
    std::function<void(QDate)> m_onChanged;
};

// The sheet that creates one period. It keeps one period id while it is open, so a retry after a
// failure or a lost answer meets its own row instead of making a second draft.
class CreatePeriodSheet : public SheetPanel {
    Q_OBJECT
public:
    CreatePeriodSheet(ProviderContainer &container, std::function<void()> created, QWidget *parent = nullptr);
    static CreatePeriodSheet *open(QWidget *anchor, ProviderContainer &container, std::function<void()> created);

    LabeledTextField *nameField() const { return m_name; }
    DateTile *fromTile() const { return m_fromTile; }
    DateTile *toTile() const { return m_toTile; }
    PrimaryButton *createButton() const { return m_create; }
    QDate from() const { return m_fromTile->date(); }
    QDate to() const { return m_toTile->date(); }
    QString periodId() const { return m_periodId; }

private:
    void submit();

    ProviderContainer &m_container;
    std::function<void()> m_created;
    LabeledTextField *m_name;
    DateTile *m_fromTile;
    DateTile *m_toTile;
    PrimaryButton *m_create;
    QString m_periodId;
    bool m_busy = false;
};

// The payroll tab for the people who run payroll: the periods with their live totals, open
// disputes, and the ways to create a period, see the report and set salaries.
class TinhLuongScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 600;

    explicit TinhLuongScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~TinhLuongScreen() override;

    QPushButton *refreshButton() const { return m_refresh; }
    // The narrow window's overflow button and its menu (nullptr when there is none).
    QPushButton *optionsButton() const { return m_options; }
    QMenu *optionsMenu() const { return m_menu; }
    // The wide window's action buttons, in order.
    QList<QPushButton *> actionButtons() const { return m_actionButtons; }
    CompactHeader *header() const { return m_header; }
    DisputeBanner *disputeBanner() const { return m_banner; }
    PeriodList *periodList() const { return m_list; }

    void runAction(const QString &value);
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    void render();
    void renderActions();
    void openCreate();
    void openReport();
    void openConfig();

    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
    QSet<QString> m_perms;
    int m_disputes = 0;
    AsyncValue<QList<PayrollPeriodModel>> m_periods = AsyncValue<QList<PayrollPeriodModel>>::loading();
    std::optional<PayrollPeriodModel> m_latest;
    QList<PayrollPeriodModel> m_known;  // the list last loaded, shown by the card during a reload
    std::optional<bool> m_shownWide;
    QString m_shownActions;

    payroll_ui::PageBar *m_bar = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_options = nullptr;
    QMenu *m_menu = nullptr;
    QList<QPushButton *> m_actionButtons;
    QVBoxLayout *m_top = nullptr;
    CompactHeader *m_header = nullptr;
    DisputeBanner *m_banner = nullptr;
    PeriodList *m_list = nullptr;
    QScrollArea *m_scroll = nullptr;
};
