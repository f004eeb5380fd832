#pragma once

#include <QColor>
#include <QFrame>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/models/supplier_model.h"
#include "core/providers/container/async_value.h"

class ProviderContainer;
class ProviderView;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class Ref;

// One supplier of the directory: avatar, name, tags, contact details and its menu. It has no tap
// of its own; editing and deleting go through the menu.
class SupplierCard : public QFrame {
    Q_OBJECT
public:
    SupplierCard(SupplierModel supplier, std::function<void()> onEdit, std::function<void()> onDelete, QWidget *parent = nullptr);

    const SupplierModel &supplier() const { return m_supplier; }
    QMenu *menu() const { return m_menu; }
    QToolButton *menuButton() const { return m_menuButton; }

    // The sum of the name's UTF-16 code units modulo 6 picks the colour; six entries, the first
    // and the last the same violet.
    static QColor avatarColor(const QString &name);
    // The first character in upper case, "N" for an empty name.
    static QString avatarLetter(const QString &name);
    // The detail lines in order (phone, contact, payment terms, bank account), each only when given.
    static QStringList detailLines(const SupplierModel &supplier);

private:
    SupplierModel m_supplier;
    QMenu *m_menu = nullptr;
    QToolButton *m_menuButton = nullptr;
};

// The page "Nhà Cung Cấp": the store's suppliers, added and edited through the supplier form,
// deleted by hiding them so that old vouchers keep their names.
class SupplierListScreen : public QWidget {
    Q_OBJECT
public:
    explicit SupplierListScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~SupplierListScreen() override;

    QList<SupplierCard *> cards() const;
    QLabel *subtitle() const { return m_subtitle; }
    QPushButton *addButton() const { return m_add; }
    // The empty state's own add button; null while suppliers are listed.
    QPushButton *emptyAddButton() const;
    QWidget *emptyState() const { return m_empty; }
    QLabel *failureText() const { return m_failure; }

    static QString subtitleText(qsizetype count);
    static constexpr int kExpandedHeight = 100;
    static constexpr int kToolbarHeight = 56;
    // How far the header has folded, 0 (expanded) to the subtitle band's height.
    int collapsed() const { return m_collapsed; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build(Ref &ref);
    void openForm(std::optional<SupplierModel> supplier);
    QCoro::Task<> confirmDelete(SupplierModel supplier);
    void placeAddButton();
    void setCollapsed(int offset);

    ProviderContainer &m_container;
    AsyncValue<QList<SupplierModel>> m_suppliers = AsyncValue<QList<SupplierModel>>::loading();
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_expanded = nullptr;
    int m_collapsed = 0;
    QPushButton *m_add = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_failure = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
