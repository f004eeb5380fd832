/*
 * Runs the rename form of the shop: Enter or the button reaches trySave(), which starts save()
 * unless one is under way, and save() awaits the action given by the caller. Success closes the
 * sheet and leaves a short notice on the window; a failure stays in the sheet as an error line
 * with the form usable again. As the sheet can be closed during the wait, save() looks at its
 * guard and at stillShown() before it touches a widget.
 */
#include "screens/settings_edit_shop_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/status_message.h"

using namespace settings_ui;

namespace {

}  // namespace

EditShopSheet::EditShopSheet(const QString &initialName, SaveAction save, QWidget *parent)
    : SheetPanel(parent), m_action(std::move(save)),
      m_noteText(QStringLiteral("💡 Tên quán hiển thị trên Dashboard và hoá đơn.")),
      m_name(new LabeledTextField(QStringLiteral("Tên quán *"), QString(), QStringLiteral("storefront"), LabeledTextField::Tone::Light,
                                  this)),
      m_error(new StatusMessage(this)),
      m_save(new BusyButton(QStringLiteral("Lưu thay đổi"), QStringLiteral("Đang lưu..."), QStringLiteral("save"), Palette::accent,
                            this)) {
    setObjectName(QStringLiteral("mvEditShopSheet"));
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(iconLabel(QStringLiteral("store"), Palette::accent, 26, this));
    header->addWidget(label(QStringLiteral("Thông tin quán"), 19, true, Palette::onSurface, this), 1);
    column()->addLayout(header);

    m_name->setText(initialName);
    column()->addWidget(m_name);
    connect(m_name, &LabeledTextField::submitted, this, &EditShopSheet::trySave);

    // The bulb is drawn: the system fonts have no emoji.
    auto *note = new QHBoxLayout;
    note->setSpacing(6);
    note->addWidget(iconLabel(QStringLiteral("lightbulb_outline"), Palette::caution, 16, this), 0, Qt::AlignTop);
    // Drops everything up to the first space, so the label reads "Tên quán hiển thị..." while
    // noteText() still starts with the bulb. Without a space indexOf gives -1, and mid(0) keeps
    // the whole text.
    auto *noteLabel = label(m_noteText.mid(m_noteText.indexOf(QLatin1Char(' ')) + 1), 13, false, Palette::textMutedSettings, this);
    noteLabel->setObjectName(QStringLiteral("mvEditShopNote"));
    note->addWidget(noteLabel, 1);
    column()->addLayout(note);

    m_error->setColor(Palette::errorBright);
    m_error->setPixelSize(TextSize::label);
    column()->addWidget(m_error);
    m_save->setObjectName(QStringLiteral("mvEditShopSave"));
    column()->addWidget(m_save);
    connect(m_save, &QAbstractButton::clicked, this, &EditShopSheet::trySave);
}

QString EditShopSheet::errorText() const { return m_error->text(); }

// Enter and the button share this gate, so a second press during a running save starts nothing.
// The returned task is dropped; a QCoro task has already started and runs on by itself.
void EditShopSheet::trySave() {
    if (!m_saving) save();
}

void EditShopSheet::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
    m_name->lineEdit()->setReadOnly(saving);
}

bool EditShopSheet::stillShown() const {
    BottomSheetHost *host = BottomSheetHost::of(this);
    return host && host->isOpen();
}

// A blank name ends here without a message or a call. On success the saving state is never reset,
// because the sheet closes with it.
QCoro::Task<> EditShopSheet::save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) co_return;
    const AwaitGuard guard(this);
    setSaving(true);
    m_error->setText(QString());
    std::exception_ptr failure;
    try {
        co_await m_action(name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || !stillShown()) co_return;
    if (failure) {
        // The leading :: is needed, as the member errorText() hides the global function. A reason
        // "x" gives "...tên quán: x", an empty one just "...tên quán.".
        const QString why = ::errorText(failure, ErrorForm::Message, QString());
        m_error->setText(QStringLiteral("❌ Không lưu được tên quán") +
                               (why.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + why));
        setSaving(false);
        co_return;
    }
    // Taken before the sheet is dismissed: the notice belongs to the window, which stays.
    QWidget *window = this->window();
    BottomSheetHost::of(this)->dismiss();
    showSnack(window, QStringLiteral("✅ Đã lưu tên quán"), SnackTone::Normal);
}

EditShopSheet *showEditShopSheet(QWidget *context, const QString &initialName, EditShopSheet::SaveAction save) {
    auto *sheet = new EditShopSheet(initialName, std::move(save));
    BottomSheetHost::open(context, sheet);
    sheet->nameField()->lineEdit()->setFocus();
    return sheet;
}
