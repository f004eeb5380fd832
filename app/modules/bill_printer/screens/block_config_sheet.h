#pragma once

#include <QHash>
#include <QPointer>
#include <memory>

#include <qcoro/qcorotask.h>

#include "core/providers/container/provider_container.h"
#include "core/providers/container/state_provider.h"
#include "modules/bill_printer/models/bill_block.h"
#include "shared/widgets/sheet_panel.h"

class ImagePicker;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The picture picker the block settings use (the desktop file dialog unless replaced).
extern const StateProvider<std::shared_ptr<ImagePicker>> blockImagePickerProvider;

// A picked picture as the template keeps it: scaled down to `maxWidth`, written as PNG, as
// "data:image/png;base64,…". Empty when the bytes are no picture.
QString pngDataUrl(const QByteArray &bytes, int maxWidth);

// The settings of one receipt block, edited on a working copy of its config: "Xong" writes the
// copy into the held template, any other way of closing drops it.
class BlockConfigSheet : public SheetPanel {
    Q_OBJECT
public:
    static constexpr int kLogoMaxWidth = 400;
    static constexpr int kQrImageMaxWidth = 500;

    BlockConfigSheet(ProviderContainer &container, const BillBlock &block, QWidget *parent = nullptr);

    const JsonObject &workingCopy() const { return m_copy; }
    QPushButton *doneButton() const { return m_done; }
    QWidget *body() const { return m_body; }
    // The masked SePay key field (mode "sepay" only), else nullptr.
    QLineEdit *sepayField() const;

    void done();
    // Opens the picture picker for `key` (the logo or the uploaded QR picture).
    void pickImage(const QString &key, int maxWidth);

private:
    void rebuild();
    void rebuildLater();
    void write(const QString &key, const JsonValue &value);
    QString text(const QString &key) const;

    // Control builders; each adds to the body being built.
    void label(const QString &caption, bool sub = false);
    void textField(const QString &caption, const QString &key, const QString &hint, bool multiline = false);
    void toggle(const QString &caption, const QString &key);
    void slider(const QString &caption, const QString &key, double min, double max, bool isDouble = false);
    void chipGroup(const QString &key, const QStringList &values, const QStringList &captions);
    void alignPicker(const QString &title);
    void imageRow(const QString &icon, const QString &title, const QString &key, const QString &chosen,
                  const QString &none, int maxWidth);
    void notice(const QString &text, const QString &style);
    void qrControls();

    static QCoro::Task<> runPick(QPointer<BlockConfigSheet> self, std::shared_ptr<ImagePicker> picker, QString key,
                                 int maxWidth);
    static QCoro::Task<> loadSepayKey(QPointer<BlockConfigSheet> self, ProviderContainer *container);

    ProviderContainer &m_container;
    QString m_blockId;
    BillBlockType m_type;
    JsonObject m_copy;
    QHash<QString, QLineEdit *> m_lines;
    QHash<QString, QPlainTextEdit *> m_areas;
    QLineEdit *m_sepay = nullptr;
    QString m_sepayKey;
    bool m_sepayTouched = false;
    QPushButton *m_done;
    QScrollArea *m_scroll;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    bool m_rebuildQueued = false;
};
