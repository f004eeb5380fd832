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
#include "core/providers/async_value.h"
#include "shared/widgets/sheet_panel.h"

class LabeledTextField;
class PrimaryButton;
class ProviderContainer;
class ProviderView;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Ref;
class StatusMessage;

namespace payroll_ui {
class PageBar;
}

// "Tháng 3/2025" for a period starting in March 2025.
QString proposedPeriodName(const QDate &from);
// The last day of the month `d` falls in.
QDate lastDayOfMonth(const QDate &d);
QString periodStatusLabel(const QString &status);

// The overview card at the top of the payroll home, with one button per action given.
class CompactHeader : public QFrame {
    Q_OBJECT
public:
    CompactHeader(std::function<void()> create, std::function<void()> report, std::function<void()> configure, QWidget *parent = nullptr);
    void showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods);
    QLabel *statusText() const { return m_status; }
    QPushButton *button(const QString &name) const;

private:
    QLabel *m_status;
    QLabel *m_title;
    QLabel *m_total;
};

// Open disputes waiting for an answer; a tap runs the action.
class DisputeBanner : public QPushButton {
    Q_OBJECT
public:
    DisputeBanner(int count, std::function<void()> onTap, QWidget *parent = nullptr);
};

class SectionTitle : public QWidget {
    Q_OBJECT
public:
    SectionTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);
};

// The store's periods newest first; each opens its page.
class PeriodList : public QWidget {
    Q_OBJECT
public:
    PeriodList(bool mayCreate, std::function<void(const PayrollPeriodModel &)> open, QWidget *parent = nullptr);
    void showPeriods(const AsyncValue<QList<PayrollPeriodModel>> &periods);
    QList<QPushButton *> cards() const;
    QLabel *message() const { return m_message; }

private:
    bool m_mayCreate;
    std::function<void(const PayrollPeriodModel &)> m_open;
    QLabel *m_message;
    QVBoxLayout *m_rows;
};

// The sheet that creates one period. It keeps one period id while it is open, so a retry after a
// failure or a lost answer meets its own row instead of making a second draft.
class CreatePeriodSheet : public SheetPanel {
    Q_OBJECT
public:
    CreatePeriodSheet(ProviderContainer &container, std::function<void()> created, QWidget *parent = nullptr);
    static CreatePeriodSheet *open(QWidget *anchor, ProviderContainer &container, std::function<void()> created);

    LabeledTextField *nameField() const { return m_name; }
    QPushButton *fromButton() const { return m_fromButton; }
    QPushButton *toButton() const { return m_toButton; }
    PrimaryButton *createButton() const { return m_create; }
    StatusMessage *failure() const { return m_failure; }
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }
    QString periodId() const { return m_periodId; }
    void setDates(QDate from, QDate to);

private:
    void submit();
    void pick(bool start);
    void refreshDates();

    ProviderContainer &m_container;
    std::function<void()> m_created;
    LabeledTextField *m_name;
    QPushButton *m_fromButton;
    QPushButton *m_toButton;
    StatusMessage *m_failure;
    PrimaryButton *m_create;
    QDate m_from;
    QDate m_to;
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
