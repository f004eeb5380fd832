#pragma once

#include <QList>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/models/stock_movement.h"
#include "core/repositories/kho_repository.h"
#include "shared/widgets/dialog_panel.h"
#include "shared/widgets/sheet_panel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A signed change of one product's stock with a note, booked as one "adjustment".
class AdjustDialog : public DialogPanel {
    Q_OBJECT
public:
    AdjustDialog(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent = nullptr);

    // The signed change typed, at most three decimals; none when it is not a number or zero.
    static std::optional<Decimal> readDelta(const QString &text);

    QLineEdit *deltaField() const { return m_delta; }
    QLineEdit *noteField() const { return m_note; }
    QLabel *previewLabel() const { return m_preview; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void refresh();
    QCoro::Task<> save();

    std::shared_ptr<KhoRepository> m_repository;
    StockItem m_item;
    QLineEdit *m_delta = nullptr;
    QLineEdit *m_note = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_saving = false;
};

// A list of ledger rows read by the sheet itself, newest first, closed by "Đóng". One product's
// history, or the store's latest movements with each product's name.
class MovementsSheet : public SheetPanel {
    Q_OBJECT
public:
    QLabel *statusLabel() const { return m_status; }
    QPushButton *closeButton() const { return m_close; }
    // The texts of the shown rows, top to bottom (the change first).
    QStringList rowTexts() const;
    bool isLoaded() const { return m_loaded; }

protected:
    MovementsSheet(const QString &title, const QString &subtitle, QWidget *parent);
    // Fills the list; `items` format each row's change (a product not among them: the plain
    // number); `named` puts the product's name before the reason.
    void fill(const QList<StockMovement> &rows, const QList<StockItem> &items, bool named);
    void showFailure(const QString &error);
    QString m_emptyText;

private:
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_close = nullptr;
    bool m_loaded = false;
};

class HistorySheet : public MovementsSheet {
    Q_OBJECT
public:
    HistorySheet(std::shared_ptr<KhoRepository> repository, StockItem item, QWidget *parent = nullptr);
    QCoro::Task<> load();

private:
    std::shared_ptr<KhoRepository> m_repository;
    StockItem m_item;
};

class RecentMovementsSheet : public MovementsSheet {
    Q_OBJECT
public:
    static constexpr int kLimit = 100;
    RecentMovementsSheet(std::shared_ptr<KhoRepository> repository, QList<StockItem> items, QWidget *parent = nullptr);
    QCoro::Task<> load();

private:
    std::shared_ptr<KhoRepository> m_repository;
    QList<StockItem> m_items;
};

// Each opens over the window of `anchor` and completes when it closes.
QCoro::Task<> showAdjustDialog(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item);
QCoro::Task<> showHistorySheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, StockItem item);
QCoro::Task<> showRecentMovementsSheet(QWidget *anchor, std::shared_ptr<KhoRepository> repository, QList<StockItem> items);
