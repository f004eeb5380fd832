#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/container/async_value.h"
#include "core/providers/container/provider_container.h"
#include "modules/bill_printer/models/bill_block_template.h"
#include "modules/bill_printer/screens/designer_parts.h"

class BillPreviewWidget;
class BillBlocksPanel;
class DesignerChip;
class DesignerShell;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The drag handle of a block card: a press and a move start the drag of its card.
class BlockDragHandle : public QWidget {
    Q_OBJECT
public:
    BlockDragHandle(BillBlocksPanel *panel, int index, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    BillBlocksPanel *m_panel;
    int m_index;
    std::optional<QPoint> m_pressedAt;
    bool m_dragging = false;
};

// One card of the block list: handle, icon, label ("Bắt buộc" under a locked one), and the
// settings and delete buttons (a lock in place of delete on a locked block).
class BillBlockCard : public QFrame {
    Q_OBJECT
public:
    BillBlockCard(BillBlocksPanel *panel, const BillBlock &block, int index, QColor accent);
    const QString &blockId() const { return m_id; }
    BlockDragHandle *handle() const { return m_handle; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    BillBlocksPanel *m_panel;
    QString m_id;
    BlockDragHandle *m_handle;
    std::optional<QPoint> m_pressedAt;
};

// The paper bar, the block cards in template order (reordered by their handles only) and the
// "Thêm block" button fixed below them.
class BillBlocksPanel : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString &blockId)> openConfig;
        std::function<void(const QString &blockId)> confirmDelete;
        std::function<void(int from, int to)> reorder;
        std::function<void(const QString &paperKey)> setPaper;
        std::function<void()> openPicker;
    };
    BillBlocksPanel(QColor accent, Actions actions, QWidget *parent = nullptr);
    void setTemplate(const BillBlockTemplate &tpl);
    QList<BillBlockCard *> cards() const { return m_cards; }
    QList<DesignerChip *> paperChips() const { return m_paperChips; }
    QLabel *paperDescription() const { return m_paperInfo; }
    QPushButton *addButton() const { return m_add; }

    // From the handles: a drag of card `index` following the pointer, then its drop.
    void dragMoved(int index, const QPoint &globalPos);
    void dragDropped(int index, const QPoint &globalPos);
    const Actions &actions() const { return m_actions; }

private:
    int dropIndex(const QPoint &globalPos) const;

    QColor m_accent;
    Actions m_actions;
    QList<DesignerChip *> m_paperChips;
    QLabel *m_paperInfo;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    QList<BillBlockCard *> m_cards;
    QFrame *m_dropMark;
    QPushButton *m_add;
    QString m_paperKey;
};

// "Hoá Đơn": the owner composes the receipt block by block beside its preview and saves it.
class BillDesignerV2 : public QWidget {
    Q_OBJECT
public:
    explicit BillDesignerV2(ProviderContainer &container, QWidget *parent = nullptr);

    DesignerShell *shell() const { return m_shell; }
    BillBlocksPanel *blocksPanel() const { return m_blocks; }
    BillPreviewWidget *preview() const { return m_preview; }
    QPushButton *saveButton() const { return m_action.button; }
    QPushButton *historyButton() const { return m_history; }
    bool isSaving() const { return m_action.stack && m_action.isSaving(); }
    // The message of the stack while the template is not loaded ("Lỗi: …"), empty once it is.
    QString stateText() const;

    // Opened by the history button; the history sheet's host sets it.
    std::function<void(QWidget *anchor)> openHistory;

    void openConfig(const QString &blockId);
    void openPicker();
    void confirmDelete(const QString &blockId);
    void save();

private:
    void follow(const AsyncValue<BillBlockTemplate> &value);

    ProviderContainer &m_container;
    ProviderSubscription m_watch;
    QStackedWidget *m_stack;
    QLabel *m_state;
    DesignerShell *m_shell = nullptr;
    BillBlocksPanel *m_blocks = nullptr;
    BillPreviewWidget *m_preview = nullptr;
    QPushButton *m_history = nullptr;
    DesignerSaveAction m_action;
};
