#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "shared/widgets/sheet_panel.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class StatusMessage;
class SupabaseClient;

// The options of one product (`product_modifiers`), grouped by their group name: add one, switch
// one on or off, delete one. Every write goes straight to the back end and reloads the list; a
// failed write says so in red and reloads too. The product must carry the current store's id.
class ModifierManagerSheet : public SheetPanel {
    Q_OBJECT
public:
    static inline const QString kDefaultGroup = QStringLiteral("Mặc định");

    ModifierManagerSheet(SupabaseClient &client, ProductModel product,
                         std::function<QString()> uuid = {}, QWidget *parent = nullptr);

    QLineEdit *groupField() const { return m_group; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *priceField() const { return m_price; }
    QPushButton *addButton() const { return m_add; }
    QString message() const;
    bool isBusy() const { return m_busy; }
    // A read of the list is on its way; its answer draws the rows anew.
    bool isLoading() const { return m_loads > 0; }
    QJsonArray rows() const { return m_rows; }
    // The groups as shown, each with its option lines ("name" or "name  +15.000 đ").
    QList<QPair<QString, QStringList>> shownGroups() const;
    QString groupText() const { return m_groupText; }

    QCoro::Task<> load();
    QCoro::Task<> add();
    QCoro::Task<> toggle(QString optionId);
    QCoro::Task<> remove(QString optionId);

    // The option's line: its name, and "  +" and the amount when its extra price is above 0.
    static QString optionLine(const QJsonObject &row);

private:
    void rebuild();
    void setMessage(const QString &text);

    SupabaseClient &m_client;
    ProductModel m_product;
    std::function<QString()> m_uuid;
    QString m_groupText = kDefaultGroup;
    bool m_busy = false;
    int m_loads = 0;
    QJsonArray m_rows;

    StatusMessage *m_message;
    QWidget *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    QLineEdit *m_group;
    QLineEdit *m_name;
    QLineEdit *m_price;
    QPushButton *m_add;
};

// Shows the sheet over the window of `context` (owned by its host) and answers it.
ModifierManagerSheet *showModifierManager(QWidget *context, SupabaseClient &client, ProductModel product);
