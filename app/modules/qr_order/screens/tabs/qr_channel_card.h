#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// What one channel's card shows; the administration screen fills it anew on every change.
struct QrChannelCardInputs {
    QString title;
    QString description;
    QString icon;  // a glyph
    bool hasChannel = false;
    bool active = false;
    bool busy = false;
    bool locked = false;
    std::optional<QString> link;
    std::optional<QString> reason;
    std::function<void()> onRenew;
    std::function<void(bool)> onToggle;
    std::function<void(const QString &)> onCopy;
    std::function<void(const QString &)> onOpen;
    std::function<void(const QString &)> onPrint;
};

// The QR code of `text` at error-correction level M, `side` pixels square with a white quiet zone.
QImage qrCodeImage(const QString &text, int side);

// One ordering channel: its switch, the lock warning with the way out, the code of its link and
// the link's actions. It shows; the screen decides.
class QrChannelCard : public QFrame {
    Q_OBJECT
public:
    explicit QrChannelCard(QWidget *parent = nullptr);
    void setInputs(QrChannelCardInputs inputs);
    const QrChannelCardInputs &inputs() const { return m_inputs; }

private:
    void render();

    QrChannelCardInputs m_inputs;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
};
