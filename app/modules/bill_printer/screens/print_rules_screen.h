#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/providers/print_save_outcome.h"
#include "modules/bill_printer/routing/print_setup.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
struct StationPrintersState;

// "Máy In & Luật In": the store's printers and print rules, edited on one working copy that
// "Lưu" stores in a single step. Leaving the screen drops the copy.
class PrintRulesScreen : public QWidget {
    Q_OBJECT
public:
    explicit PrintRulesScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The copy when there are unsaved edits, else the saved setup.
    PrintSetup workingSetup() const;
    bool isDirty() const { return m_edited.has_value(); }
    bool isSaving() const { return m_saving; }
    QTabBar *tabBar() const { return m_tabs; }
    void update(PrintSetup setup);
    void save();

    // The message after a save, by what the save became; none for the plain success.
    static QString saveMessage(PrintSaveOutcome outcome);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    QWidget *banner(const StationPrintersState &state, const PrintSetup &working);
    QWidget *printersPage(const StationPrintersState &state, const PrintSetup &working);
    QWidget *rulesPage(const StationPrintersState &state, const PrintSetup &working);
    QWidget *printerCard(const PrintSetup &working, const PrinterEntry &printer);
    QWidget *ruleCard(const PrintSetup &working, const PrintRule &rule);
    PrintSetup legacySeed();
    void addPrinter();
    void editPrinter(PrinterEntry printer);
    void addRule();
    void editRule(PrintRule rule);
    void removePrinter(const PrinterEntry &printer);
    static QCoro::Task<> runSave(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrintSetup copy);
    static QCoro::Task<> testPrint(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrinterEntry printer);
    static QCoro::Task<> testDrawer(QPointer<PrintRulesScreen> self, ProviderContainer *container, PrinterEntry printer);

    ProviderContainer &m_container;
    ProviderSubscription m_watch;
    ProviderSubscription m_labelWatch;
    std::optional<PrintSetup> m_edited;
    bool m_saving = false;
    bool m_narrow = false;
    QPushButton *m_save;
    QTabBar *m_tabs;
    QStackedWidget *m_pages;
    QScrollArea *m_printersScroll;
    QScrollArea *m_rulesScroll;
};
