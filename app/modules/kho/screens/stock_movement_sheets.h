#pragma once

#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/models/stock_movement.h"
#include "core/providers/container/provider_view.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/services/paged_query.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/sheet_panel.h"

class ClockSpinner;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A manual correction of one product's stock: a direction, a quantity in the stock unit and a
// reason, booked with its ledger row in one server call. The movement id stays while what is
// sent stays, so a resend after a lost answer is recognised.
class AdjustDialog : public DialogPanel {
    Q_OBJECT
public:
    AdjustDialog(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent = nullptr);

    // Reason codes with their labels, in the order offered.
    static const QList<QPair<QString, QString>> &reasons();
    // The quantity typed ("." is the decimal point): none unless a number above 0.
    static std::optional<Decimal> readQuantity(const QString &text);

    QPushButton *decreaseButton() const { return m_decrease; }
    QPushButton *increaseButton() const { return m_increase; }
    QLineEdit *quantityField() const { return m_quantity; }
    QComboBox *reasonBox() const { return m_reason; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool decreasing() const { return m_decreasing; }
    QString reasonCode() const;
    const QString &movementId() const { return m_movementId; }

private:
    void setDecreasing(bool on);
    void refresh();
    QCoro::Task<> save();

    std::shared_ptr<KhoRepository> m_repository;
    StockItem m_item;
    QPushButton *m_decrease = nullptr;
    QPushButton *m_increase = nullptr;
    QLineEdit *m_quantity = nullptr;
    QComboBox *m_reason = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_decreasing = true;
    bool m_saving = false;
    QString m_movementId;
    QString m_sentKey;  // what the kept id was sent with
};

// A list of ledger rows read by the sheet itself, newest first, closed by the close icon of its
// header. One product's history, or the store's latest movements with each product's name.
class MovementsSheet : public SheetPanel {
    Q_OBJECT
public:
    QLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *closeButton() const { return m_close; }
    // The texts of the shown rows, top to bottom, joined by " | ".
    QStringList rowTexts() const;
    // The row widgets, top to bottom; each carries the property "incoming".
    QList<QWidget *> rowWidgets() const;
    bool isLoaded() const { return m_loaded; }

protected:
    MovementsSheet(const QString &title, const QString &subtitle, bool historyIcon, double heightShare,
                   QWidget *parent);
    // Replaces the shown rows with `rows`, each drawn by `buildRow`.
    void fill(const QList<StockMovement> &rows);
    void showFailure(const QString &logMessage, const QString &error);
    virtual QWidget *buildRow(const StockMovement &movement) const = 0;
    // Keeps the list following the store's ledger: every change there reads the list again
    // whole, also after a dropped connection, so each change shows once.
    QCoro::Task<> follow(std::shared_ptr<KhoRepository> repository,
                         std::function<QCoro::Task<QList<StockMovement>>()> fetch, QString failureLog);
    QString m_emptyText = QStringLiteral("Chưa có biến động nào");
    QList<StockMovement> m_shown;

private:
    std::unique_ptr<RefetchStream<QList<StockMovement>>> m_live;
    QVBoxLayout *m_rows = nullptr;
    class QScrollArea *m_scroll = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_spinner = nullptr;
    QPushButton *m_close = nullptr;
    bool m_loaded = false;
};

class HistorySheet : public MovementsSheet {
    Q_OBJECT
public:
    HistorySheet(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent = nullptr);
    QCoro::Task<> load();

protected:
    QWidget *buildRow(const StockMovement &movement) const override;

private:
    std::shared_ptr<KhoRepository> m_repository;
    StockItem m_item;
};

// Names and units come from the store's live stock list, so a product made while the sheet is
// open is named as soon as the list has it.
class RecentMovementsSheet : public MovementsSheet {
    Q_OBJECT
public:
    RecentMovementsSheet(std::shared_ptr<KhoRepository> repository, ProviderContainer &container, QWidget *parent = nullptr);
    ~RecentMovementsSheet() override;
    QCoro::Task<> load();

protected:
    QWidget *buildRow(const StockMovement &movement) const override;

private:
    std::shared_ptr<KhoRepository> m_repository;
    QHash<QString, StockItem> m_items;
    std::unique_ptr<ProviderView> m_view;
};

// Each opens over the window of `anchor` and completes when it closes.
QCoro::Task<> showAdjustDialog(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item);
QCoro::Task<> showHistorySheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item);
QCoro::Task<> showRecentMovementsSheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository,
                                       ProviderContainer &container);
