#pragma once

#include <QMap>
#include <QSet>
#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/product_model.h"
#include "core/providers/container/provider_container.h"
#include "modules/quick_notes/quick_notes.h"
#include "shared/widgets/sheet_panel.h"

class ChoiceChip;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class StatusMessage;

// What the note editor answers: the note's name (trimmed) and the products that carry it.
struct NoteEditResult {
    QString name;
    QSet<QString> productIds;
};
Q_DECLARE_METATYPE(NoteEditResult)

// The editor of one note: its name, and which products carry it, picked from a searchable list
// filtered by category.
class NoteEditorSheet : public SheetPanel {
    Q_OBJECT
public:
    static inline const QString kAll = QStringLiteral("Tất cả");
    static inline const QString kOther = QStringLiteral("Khác");

    NoteEditorSheet(QList<ProductModel> products, std::optional<QString> currentName, QSet<QString> selected,
                    QStringList otherNames, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *selectButton() const { return m_selectAll; }
    QPushButton *saveButton() const { return m_save; }
    ChoiceChip *categoryChip(const QString &name) const { return m_chips.value(name); }
    QCheckBox *productBox(const QString &productId) const { return m_boxes.value(productId); }
    QString error() const;
    QString countLine() const;
    QStringList categories() const { return m_categories; }
    // The products shown now, in list order.
    QStringList visibleIds() const;
    QSet<QString> selected() const { return m_selected; }

    void save();

private:
    void refreshList();
    void refreshCount();

    QList<ProductModel> m_products;
    QStringList m_otherNames;
    QSet<QString> m_selected;
    QString m_filter = kAll;
    QStringList m_categories;

    QLineEdit *m_name;
    StatusMessage *m_error;
    QLineEdit *m_search;
    QHBoxLayout *m_chipRow;
    QHash<QString, ChoiceChip *> m_chips;
    QLabel *m_count;
    QPushButton *m_selectAll;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    QHash<QString, QCheckBox *> m_boxes;
    QPushButton *m_save;
};

// The store's quick notes: which product carries which note, with adding, editing, deleting and
// seeding ready-made notes for products that have none. Every back-end failure shows in red
// below the header, and the notes are read again so the list shows what was really stored.
class QuickNoteManagerSheet : public SheetPanel {
    Q_OBJECT
public:
    static constexpr int kReadChunk = 100;
    static constexpr int kInsertChunk = 200;

    explicit QuickNoteManagerSheet(QuickNoteServices services, QWidget *parent = nullptr);
    ~QuickNoteManagerSheet() override;

    QMap<QString, QSet<QString>> notes() const { return m_notes; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QString message() const;
    QPushButton *addButton() const { return m_add; }
    QPushButton *seedButton() const { return m_seed; }
    // The lines under each note's name ("Gán cho 3/5 món").
    QStringList cardLines() const;
    QList<ProductModel> eligibleProducts() const;

    QCoro::Task<> reload();
    QCoro::Task<> seed();
    // Opens the editor for a note (none: a new one) and saves what it answers.
    QCoro::Task<> edit(std::optional<QString> noteName);
    QCoro::Task<> saveNote(std::optional<QString> oldName, NoteEditResult result);
    QCoro::Task<> deleteNote(QString noteName);

private:
    void rebuild();
    void setBusy(bool busy);
    void showMessage(const QString &text);

    QuickNoteServices m_services;
    QMap<QString, QSet<QString>> m_notes;
    bool m_loading = true;
    bool m_busy = false;
    ProviderSubscription m_productsSubscription;

    QPushButton *m_add;
    QProgressBar *m_progress;
    StatusMessage *m_message;
    // A ring while the notes load.
    QWidget *m_spinner;
    QLabel *m_emptyBox;
    QWidget *m_cards;
    QVBoxLayout *m_cardColumn;
    QPushButton *m_seed;
};
