/*
 * Builds the supplier form and saves it. The constructor lays out the inputs and gives each an
 * object name; submit() looks them up again by that name through field(), so the names tie the two
 * together. Goods are kept apart in m_tags: the tag methods change that list and rebuildChips()
 * redraws the chips from it. A save runs as a coroutine: it checks the name, locks both save
 * buttons, awaits the repository, and then either reports the error and leaves the form open or
 * refreshes the supplier list and emits closed(true).
 */
#include "modules/kho/screens/supplier_form_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/providers/app_providers.h"
#include "core/providers/container/provider_container.h"
#include "modules/kho/repository/kho_repository.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "modules/kho/providers/kho_providers.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/flow_layout.h"
#include "shared/widgets/layout_clear.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "shared/widgets/snack_bar.h"

namespace {

const QString kRoomyFieldStyle = QStringLiteral(
    "QLineEdit { background: " THEME_PAGE_WARM "; border: 1px solid " THEME_FIELD_BORDER_SOFT "; border-radius: 10px; padding: 10px 12px;"
    " " THEME_FONT(BODY_LARGE) " color: " THEME_TEXT_STRONG "; } QLineEdit:focus { border: 2px solid " THEME_SWITCH_ON "; }");

QLabel *capsSectionHeader(const QString &title) {
    auto *l = new QLabel(title.toUpper());
    l->setStyleSheet(QStringLiteral("color: " THEME_INVENTORY_ACCENT "; font-weight: 700; " THEME_FONT(LABEL) " letter-spacing: 1px;"));
    return l;
}

// The text trimmed, or nothing when that leaves nothing.
std::optional<QString> orNone(const QString &text) {
    // A field holding only blanks counts as not filled in, the same as an empty one.
    const QString t = text.trimmed();
    // The optional is spelled out because nullopt and a QString have no common type for the
    // conditional.
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

SupplierFormScreen::SupplierFormScreen(ProviderContainer &container, std::optional<SupplierModel> supplier, QWidget *parent)
    : QWidget(parent), m_container(container), m_supplier(std::move(supplier)) {
    setObjectName(QStringLiteral("supplierFormScreen"));
    setAutoFillBackground(true);
    const bool edit = m_supplier.has_value();
    // The stored category is one value for all tags. It is split here and joined again in
    // submit(), so the two helpers have to agree on the format.
    if (edit) m_tags = splitSupplierTags(m_supplier->category);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("supplierTitleBar"));
    bar->setStyleSheet(QStringLiteral("#supplierTitleBar { background: " THEME_TEXT_STRONG "; }"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 12, 8);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeButton"));
    setIconOnly(close, QStringLiteral("close"), Palette::white, 22);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; min-height: 36px; min-width: 36px; }"));
    // The form does not remove itself; whoever listens to closed takes it down. Input typed so far
    // is dropped without a question.
    connect(close, &QToolButton::clicked, this, [this] { emit closed(false); });
    barRow->addWidget(close);
    auto *title = new QLabel(edit ? QStringLiteral("Sửa nhà cung cấp") : QStringLiteral("Thêm nhà cung cấp"));
    title->setStyleSheet(QStringLiteral("color: white; " THEME_FONT_WEIGHTED(TITLE_LARGE, STRONG)));
    barRow->addWidget(title, 1);
    m_saveText = new QPushButton(QStringLiteral("LƯU"));
    m_saveText->setObjectName(QStringLiteral("saveTextButton"));
    m_saveText->setStyleSheet(QStringLiteral("QPushButton { color: " THEME_WARNING_LIGHT "; background: transparent; border: none;"
                                             " font-weight: 700; min-height: 36px; max-height: 36px; }"));
    connect(m_saveText, &QPushButton::clicked, this, [this] { submit(); });
    barRow->addWidget(m_saveText);
    col->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *form = new QVBoxLayout(body);
    form->setContentsMargins(16, 16, 16, 24);
    form->setSpacing(10);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);

    // Adds a caption and its input below what the form already holds, so the order of the calls is
    // the order on screen. The caption is rich text for the red star, which means a label is
    // parsed as markup and should stay a fixed text. The local `edit` hides the outer flag of the
    // same name.
    auto addField = [&](const char *name, const QString &label, const QString &hint, const QString &value, bool required) {
        auto *caption = new QLabel(label + (required ? QStringLiteral(" <span style='color:" THEME_ERROR "'>*</span>") : QString()));
        caption->setTextFormat(Qt::RichText);
        caption->setStyleSheet(QStringLiteral("font-weight: 700; color: " THEME_TEXT_SECONDARY ";"));
        form->addWidget(caption);
        auto *edit = new QLineEdit(value);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(hint);
        edit->setStyleSheet(kRoomyFieldStyle);
        form->addWidget(edit);
        return edit;
    };
    // Reads one optional text of the supplier through a member pointer: blank when adding, and
    // blank when editing a supplier that lacks the value. The `edit` test comes first because
    // m_supplier is empty when adding. The name is a plain string, so it is passed separately.
    auto valueOf = [&](std::optional<QString> SupplierModel::*member) {
        return edit ? ((*m_supplier).*member).value_or(QString()) : QString();
    };

    form->addWidget(capsSectionHeader(QStringLiteral("Thông tin cơ bản")));
    addField("name", QStringLiteral("Tên nhà cung cấp"), QStringLiteral("Ví dụ: Công ty Rau sạch ABC"),
             edit ? m_supplier->name : QString(), true);
    // Added straight after the name input so that it sits right below it. It stays hidden until
    // submit() finds the name blank.
    m_nameError = new QLabel;
    m_nameError->setObjectName(QStringLiteral("nameError"));
    m_nameError->setStyleSheet(QStringLiteral("color: " THEME_ERROR "; " THEME_FONT(SMALL)));
    m_nameError->hide();
    form->addWidget(m_nameError);
    // The hint only steers an on-screen keyboard. It is no validator: letters from a physical
    // keyboard still get in, and submit() checks nothing but the name.
    addField("phone", QStringLiteral("Số điện thoại"), QStringLiteral("0901 234 567"), valueOf(&SupplierModel::phone), false)
        ->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    addField("contact", QStringLiteral("Người liên hệ"), QStringLiteral("Tên người phụ trách đặt hàng"),
             valueOf(&SupplierModel::contactPerson), false);
    addField("email", QStringLiteral("Email"), QStringLiteral("lienhe@nhacungcap.vn"), valueOf(&SupplierModel::email), false)
        ->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    form->addWidget(capsSectionHeader(QStringLiteral("Mặt hàng chính")));
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("tagBox"));
    box->setStyleSheet(QStringLiteral("#tagBox { border: 1px solid " THEME_FIELD_BORDER_SOFT "; border-radius: 12px; background: white; }"));
    auto *boxCol = new QVBoxLayout(box);
    boxCol->addWidget(new QLabel(QStringLiteral("Chọn nhiều loại hàng NCC cung cấp")));
    m_chips = new QWidget;
    // Only rebuildChips() fills this layout, so it has to exist before the call at the end of the
    // constructor.
    m_chipFlow = new FlowLayout(m_chips, 8);
    boxCol->addWidget(m_chips);
    auto *tagRow = new QHBoxLayout;
    m_customTag = new QLineEdit;
    m_customTag->setObjectName(QStringLiteral("customTagField"));
    m_customTag->setPlaceholderText(QStringLiteral("Nhập thêm loại hàng → nhấn Enter"));
    m_customTag->setStyleSheet(kRoomyFieldStyle);
    // Enter and the ✓ button share one path, so both trim the text and skip duplicates alike.
    connect(m_customTag, &QLineEdit::returnPressed, this, [this] { addCustomTag(m_customTag->text()); });
    m_addTag = new QPushButton(QStringLiteral("✓"));
    m_addTag->setObjectName(QStringLiteral("addTagButton"));
    m_addTag->setStyleSheet(QStringLiteral("QPushButton { min-height: 36px; max-height: 36px; min-width: 36px; }"));
    connect(m_addTag, &QPushButton::clicked, this, [this] { addCustomTag(m_customTag->text()); });
    tagRow->addWidget(m_customTag, 1);
    tagRow->addWidget(m_addTag);
    boxCol->addLayout(tagRow);
    form->addWidget(box);

    form->addWidget(capsSectionHeader(QStringLiteral("Thông tin thanh toán")));
    addField("paymentTerms", QStringLiteral("Điều khoản thanh toán"), QStringLiteral("Ví dụ: Trả ngay / Công nợ 7 ngày..."),
             valueOf(&SupplierModel::paymentTerms), false);
    addField("bankAccount", QStringLiteral("Số tài khoản ngân hàng"), QStringLiteral("VCB 0123456789 - NGUYEN VAN A"),
             valueOf(&SupplierModel::bankAccount), false);
    form->addWidget(capsSectionHeader(QStringLiteral("Địa chỉ & Ghi chú")));
    addField("address", QStringLiteral("Địa chỉ"), QStringLiteral("123 Đường ABC, Quận 1, TP.HCM"),
             valueOf(&SupplierModel::address), false);
    addField("note", QStringLiteral("Ghi chú nội bộ"), QStringLiteral("Giao hàng sáng sớm, tối thiểu 500K..."),
             valueOf(&SupplierModel::note), false);

    m_save = new PrimaryButton(edit ? QStringLiteral("Cập nhật nhà cung cấp") : QStringLiteral("Thêm nhà cung cấp"), Palette::switchOn);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setFixedHeight(56);
    connect(m_save, &QAbstractButton::clicked, this, [this] { submit(); });
    form->addWidget(m_save);
    form->addStretch();
    // Comes last, once the chip layout exists, and shows the tags taken from an edited supplier as
    // selected.
    rebuildChips();
}

// Searches all descendants for the object name given in addField. An unknown name gives null, and
// submit() dereferences the result directly, so a renamed input must be renamed there too.
QLineEdit *SupplierFormScreen::field(const QString &name) const { return findChild<QLineEdit *>(name); }

// Removes the tag if chosen, otherwise appends it. The list thus keeps the order of choosing: with
// A and B chosen, toggling A twice leaves B, A, and that is the order joined into the category. A
// deselected preset keeps its chip, while a custom tag loses its chip, since m_tags was the only
// place that held it.
void SupplierFormScreen::toggleTag(const QString &tag) {
    if (m_tags.contains(tag)) m_tags.removeAll(tag);
    else m_tags << tag;
    rebuildChips();
}

// Blank text is ignored. A tag already chosen is not added again, but the input is still cleared.
// The comparison is case-sensitive, so "Rau" and "rau" are two tags. Typing the exact text of a
// preset selects that preset's chip instead of making a custom one.
void SupplierFormScreen::addCustomTag(const QString &text) {
    const QString tag = text.trimmed();
    if (tag.isEmpty()) return;
    if (!m_tags.contains(tag)) m_tags << tag;
    m_customTag->clear();
    m_customTag->setFocus();
    rebuildChips();
}

void SupplierFormScreen::rebuildChips() {
    clearLayout(m_chipFlow, ClearedWidgets::deletedNow);
    // Presets come first in their fixed order, chosen or not; custom tags follow in the order they
    // were added.
    QStringList shown = kSupplierPresetTags;
    for (const QString &t : m_tags)
        if (!kSupplierPresetTags.contains(t)) shown << t;
    for (const QString &tag : shown) {
        auto *chip = new ChoiceChip(tag, Palette::switchOn);
        chip->setObjectName(QStringLiteral("tag_") + tag);
        chip->setSelected(m_tags.contains(tag));
        // Only custom chips get a close icon. Such a chip is drawn because its tag is in m_tags,
        // so a click on it and its close icon both end in removal through toggleTag().
        const bool custom = !kSupplierPresetTags.contains(tag);
        chip->setClosable(custom);
        connect(chip, &QAbstractButton::clicked, this, [this, tag] { toggleTag(tag); });
        connect(chip, &ChoiceChip::closeClicked, this, [this, tag] { toggleTag(tag); });
        m_chipFlow->addWidget(chip);
    }
}

// The flag and both save buttons change together here, since either button starts submit(). The
// flag blocks a second save; the buttons only show it.
void SupplierFormScreen::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
    m_save->setEnabled(!saving);
    m_saveText->setEnabled(!saving);
    m_saveText->setText(saving ? QStringLiteral("Đang lưu...") : QStringLiteral("LƯU"));
}

QCoro::Task<> SupplierFormScreen::submit() {
    // Nothing is awaited between this test and setSaving(true), so a second click cannot slip in
    // between and send the supplier twice.
    if (m_saving) co_return;
    const QString name = field(QStringLiteral("name"))->text().trimmed();
    // Set on every attempt, so an error from an earlier try goes away once a name is given.
    m_nameError->setVisible(name.isEmpty());
    m_nameError->setText(name.isEmpty() ? QStringLiteral("Bắt buộc nhập") : QString());
    // Leaves before setSaving(true); otherwise both buttons would stay locked with no request to
    // release them.
    if (name.isEmpty()) co_return;
    setSaving(true);
    // A tag typed but not confirmed with Enter is still saved. The contains test keeps a retry
    // after a failed save from adding it twice.
    const QString typed = m_customTag->text().trimmed();
    if (!typed.isEmpty() && !m_tags.contains(typed)) m_tags << typed;
    SupplierFields fields;
    fields.name = name;
    fields.phone = orNone(field(QStringLiteral("phone"))->text());
    fields.contactPerson = orNone(field(QStringLiteral("contact"))->text());
    fields.email = orNone(field(QStringLiteral("email"))->text());
    fields.paymentTerms = orNone(field(QStringLiteral("paymentTerms"))->text());
    fields.bankAccount = orNone(field(QStringLiteral("bankAccount"))->text());
    fields.address = orNone(field(QStringLiteral("address"))->text());
    fields.note = orNone(field(QStringLiteral("note"))->text());
    fields.category = joinSupplierTags(m_tags);

    // Taken before the await and tested after it, because the form can be closed while the request
    // runs.
    const AwaitGuard guard(this);
    ProviderContainer *container = &m_container;
    // The local shared pointer lives in the coroutine frame and keeps the repository alive until
    // the request ends, even if the form is gone by then.
    std::shared_ptr<KhoRepository> repo = container->read(khoRepositoryProvider);
    const bool edit = m_supplier.has_value();
    const QString id = edit ? m_supplier->id : QString();
    // Filled in the handlers and shown only after the guard test, so no widget is touched before
    // the form is known to exist.
    QString failure;
    try {
        if (edit) co_await repo->updateSupplier(id, fields);
        else co_await repo->addSupplier(fields);
    } catch (const AppException &e) {
        failure = e.toString();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // Closing the form does not undo the request; only its outcome goes unreported here.
    if (!guard) co_return;
    // Unlocks the buttons before either outcome is handled, so a failed save can be tried again
    // with the input still in place.
    setSaving(false);
    if (!failure.isEmpty()) {
        SnackBar::show(this, QStringLiteral("Lỗi: ") + failure, SnackBar::Kind::Error);
        co_return;
    }
    // Anything watching the supplier list reads it again and picks up the saved values.
    container->invalidate(suppliersProvider);
    SnackBar::Appearance green{Palette::success, QString()};
    // Shown over the window rather than the form, because the form is about to be closed by the
    // listener of closed.
    SnackBar::show(window(), edit ? QStringLiteral("✓ Đã cập nhật nhà cung cấp") : QStringLiteral("✓ Đã thêm nhà cung cấp"),
                   green, SnackBar::kDefaultDuration);
    // Stays last: a listener may take the form down, so no member should be used after it.
    emit closed(true);
}
