/*
 * Asks for the category that a number of selected products should move to, either picked from a
 * list or typed in. The constructor builds the fields and connects the buttons, refresh() shows
 * only the field of the checked choice, and choice() turns the current state into a name. The
 * update button passes that name to the bottom sheet host, while cancel dismisses the host without
 * one.
 */
#include "modules/kho/screens/batch_category_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "shared/widgets/bottom_sheet_host.h"

BatchCategoryDialog::BatchCategoryDialog(int count, QStringList options, QWidget *parent)
    : DialogPanel(QStringLiteral("Đổi danh mục (") + QString::number(count) + QStringLiteral(" món)"), parent) {
    setObjectName(QStringLiteral("batchCategoryDialog"));
    setTitleIcon(QStringLiteral("folder"), Palette::switchOn, 24);
    QLabel *hint = addParagraph(QStringLiteral("Chọn danh mục mới cho các món đã chọn:"));
    hint->setStyleSheet(QStringLiteral("color: " THEME_TEXT_MUTED_INVENTORY ";"));
    auto *group = new QButtonGroup(this);
    // Without options these two widgets are never created and their pointers stay null, so other
    // methods test for that.
    if (!options.isEmpty()) {
        m_existing = new QRadioButton(QStringLiteral("Danh mục hiện có"));
        m_existing->setObjectName(QStringLiteral("existingCategory"));
        m_existing->setChecked(true);
        group->addButton(m_existing);
        body()->addWidget(m_existing);
        m_options = new QComboBox;
        m_options->setObjectName(QStringLiteral("categoryOptions"));
        m_options->addItems(options);
        m_options->setCurrentIndex(0);
        body()->addWidget(m_options);
    }
    m_new = new QRadioButton(QStringLiteral("Nhập danh mục mới"));
    m_new->setObjectName(QStringLiteral("newCategory"));
    group->addButton(m_new);
    body()->addWidget(m_new);
    m_newName = new QLineEdit;
    m_newName->setObjectName(QStringLiteral("newCategoryName"));
    m_newName->setPlaceholderText(QStringLiteral("Ví dụ: Món nhậu đặc biệt..."));
    m_newName->setStyleSheet(QStringLiteral("QLineEdit { background: " THEME_PAGE_WARM "; border: 1px solid " THEME_FIELD_BORDER_SOFT "; border-radius: 10px;"
                                            " padding: 8px 10px; } QLineEdit:focus { border: 2px solid " THEME_SWITCH_ON "; }"));
    body()->addWidget(m_newName);
    // Connected only now because refresh() uses m_new and m_newName; checking the first radio
    // button earlier would otherwise have called it while both were null.
    connect(group, &QButtonGroup::buttonToggled, this, [this] { refresh(); });

    m_cancel = addAction(QStringLiteral("Hủy"));
    m_cancel->setObjectName(QStringLiteral("categoryCancel"));
    m_update = addAction(QStringLiteral("Cập nhật"), ActionStyle::Filled);
    m_update->setObjectName(QStringLiteral("categoryUpdate"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->dismiss();
    });
    connect(m_update, &QPushButton::clicked, this, [this] {
        const QString chosen = choice();
        // An empty or blank name leaves the dialog open.
        if (chosen.isEmpty()) return;
        if (BottomSheetHost *host = BottomSheetHost::of(this)) host->finish(chosen);
    });
    // Sets the starting visibility, since no toggle has reached refresh() yet.
    refresh();
}

// Spaces around the name are cut, so a name of spaces alone counts as empty.
QString BatchCategoryDialog::choice() const {
    if (m_new->isChecked()) return m_newName->text().trimmed();
    if (m_existing && m_existing->isChecked()) return m_options->currentText().trimmed();
    return {};
}

void BatchCategoryDialog::refresh() {
    // The list and its radio button are created together, so testing one covers both.
    if (m_options) m_options->setVisible(m_existing->isChecked());
    m_newName->setVisible(m_new->isChecked());
    if (m_new->isChecked()) m_newName->setFocus();
    // Showing or hiding a field changes the height needed, so the host lays itself out again, if
    // there is one.
    if (BottomSheetHost *host = BottomSheetHost::of(this)) host->relayout();
}
