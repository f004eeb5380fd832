#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/report_period.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "core/utils/decimal.h"

class ProviderContainer;
class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// Small pieces every report tab lays out with.
namespace report_ui {
extern const QString kMuted;
QLabel *plainLabel(const QString &text, int pixelSize, bool bold, QWidget *parent, const QString &style = {});
// A plain-text label wearing `style`, named `name` when one is given.
QLabel *styled(const QString &text, const QString &style, QWidget *parent, const QString &name = {});
QFrame *card(QWidget *parent);
// One titled figure of a grid; its value label is named "figure:" + title.
QFrame *figure(const QString &title, const QString &value, QWidget *parent);
QWidget *line(const QString &left, const QString &right, QWidget *parent);
QString money(qint64 amount);
// `fmtVnd` of an exact amount: the whole đồng, the fraction cut toward zero.
QString money(const Decimal &amount);
// The grouped amount of rows, tables and the printed report: whole đồng, halves away from zero,
// "." between groups of three, then " đ" (2500.5 gives "2.501 đ").
QString grouped(qint64 amount);
QString grouped(const Decimal &amount);
// value ÷ whole × 100 from the exact ratio, rounded once to a tenth: "12,5%", "-3,0%"; "—" when
// whole is not above 0.
QString pctOf(const Decimal &value, const Decimal &whole);
// A share of a sales total: as pctOf, but 0,0% when the total is not above 0.
QString shareOf(qint64 amount, qint64 total);
// A section heading: a tinted navy box with the icon, then the title in heavy navy.
QWidget *sectionHeader(const QString &icon, const QString &title, QWidget *parent);
// The white card a tab shows where a chart or list will appear while it loads.
QFrame *loadingCard(QWidget *parent);
// A centred pale box with the icon over the message.
QWidget *emptyState(const QString &icon, const QString &message, QWidget *parent);
// The side panel's margin: profit over income, empty when it is 0 (no income, or no profit).
QString marginText(const Decimal &profit, const Decimal &income);
// A centred navy spinner with 40 pixels above and below, while a tab's figures load.
QWidget *spinnerBlock(QWidget *parent);
// "Lỗi: " and the failure, centred in red, with the spinner's room around it.
QWidget *errorLine(const QString &error, QWidget *parent);
// A failed load: a cloud-off sign, the title, the failure's own text (selectable, to be copied)
// and "Thử lại", named `retryName`, which calls `retry`.
QWidget *errorBlock(const QString &title, const QString &error, const QString &retryName, std::function<void()> retry,
                    QWidget *parent);

}  // namespace report_ui

// The bar that steps through periods: previous, the label (a tap asks for the picker), next.
class ReportNavBar : public QWidget {
    Q_OBJECT
public:
    explicit ReportNavBar(QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setCanNext(bool canNext);
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    QAbstractButton *labelButton() const { return m_label; }

signals:
    void previousPressed();
    void nextPressed();
    void pickPressed();

private:
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    QAbstractButton *m_label;
};

// The day form of the bar for pages outside the period tabs: "Hôm nay", "Hôm qua", "Hôm kia" or
// the date.
class ReportDayNavBar : public ReportNavBar {
    Q_OBJECT
public:
    ReportDayNavBar(const QDate &day, bool canNext, QWidget *parent = nullptr);

    void setDay(const QDate &day, bool canNext);
};

// The period controls of a report tab: three pills, previous and next, and a label that opens a
// date picker. Each change is reported once through `changed`.
class ReportPeriodBar : public QWidget {
    Q_OBJECT
public:
    ReportPeriodBar(ReportSelection selection, QWidget *parent = nullptr);

    const ReportSelection &selection() const { return m_selection; }
    void setSelection(const ReportSelection &selection);
    QAbstractButton *pill(ReportPeriod period) const;
    QAbstractButton *previousButton() const { return m_nav->previousButton(); }
    QAbstractButton *nextButton() const { return m_nav->nextButton(); }
    QAbstractButton *labelButton() const { return m_nav->labelButton(); }
    // A control at the end of the pills' row.
    void addTrailing(QWidget *widget);

signals:
    // A pill was tapped; `changed` follows.
    void pillChosen();
    void changed();

private:
    QCoro::Task<> pick();
    void render();

    ReportSelection m_selection;
    QList<QAbstractButton *> m_pills;
    ReportNavBar *m_nav;
    QHBoxLayout *m_pillsRow = nullptr;
};

// A report tab's loads carry a generation: only the latest load of a tab still on screen stores.
class ReportTabBase : public QWidget {
    Q_OBJECT
public:
    ReportTabBase(ProviderContainer &container, ReportPeriod start, QWidget *parent = nullptr);
    ~ReportTabBase() override;

    ReportPeriodBar *periodBar() const { return m_bar; }
    QScrollArea *scrollArea() const { return m_scroll; }
    const ReportSelection &selection() const;
    bool isLoading() const { return m_loading; }
    int generation() const { return m_generation; }
    // The text of the last load's failure, none after a load that stored.
    const std::optional<QString> &error() const { return m_error; }

signals:
    void loaded();

protected:
    virtual void reload() = 0;
    // Draws the tab from its state; a shared load draws when it starts and when it ends.
    virtual void render() {}
    QVBoxLayout *body() const { return m_body; }
    void clearBody();
    // A new load: loading on, the last failure cleared; gives the load's generation.
    int beginLoad();

    // One load: the tab shows it loading, without an error, while `fetch` runs. Only the newest
    // load of a tab still open then stores: the answer into `target` (none, as without a store,
    // leaves it), or the failure's text into the error with `target` kept; then draws again.
    template <typename T>
    QCoro::Task<> loadInto(std::function<QCoro::Task<std::optional<T>>()> fetch, T *target);

    ProviderContainer &m_container;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_generation = 0;
    bool m_loading = true;
    std::optional<QString> m_error;

private:
    QScrollArea *m_scroll;
    ReportPeriodBar *m_bar;
    QVBoxLayout *m_body;
};

template <typename T>
QCoro::Task<> ReportTabBase::loadInto(std::function<QCoro::Task<std::optional<T>>()> fetch, T *target) {
    std::shared_ptr<bool> alive = m_alive;
    if (!*alive) co_return;
    const int generation = beginLoad();
    render();
    std::optional<T> found;
    std::optional<QString> failure;
    const AwaitGuard guard(this);
    try {
        QCoro::Task<std::optional<T>> task = fetch();
        found = co_await std::move(task);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!guard || !*alive || generation != m_generation) co_return;
    if (found) *target = std::move(*found);
    m_error = failure;
    m_loading = false;
    render();
    emit loaded();
}
