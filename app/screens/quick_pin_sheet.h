#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "screens/settings_widgets.h"
#include "shared/widgets/sheet_panel.h"

class BottomSheetHost;
class BusyButton;
class LabeledTextField;
class ProviderView;
class StatusMessage;
class UserAuthService;
class ProviderContainer;
struct SessionData;

// Sets or replaces the signed-in owner's or manager's personal quick approval PIN (six digits,
// kept only on the server). The entries live only in the obscured fields and the one request.
class QuickPinSheet : public SheetPanel {
    Q_OBJECT
public:
    // Over the account signed in on `auth`'s root.
    QuickPinSheet(UserAuthService &auth, bool hasPin, QWidget *parent = nullptr);

    LabeledTextField *pinField() const { return m_pin; }
    LabeledTextField *confirmField() const { return m_confirm; }
    BusyButton *saveButton() const { return m_save; }
    QString title() const;
    QString errorText() const;
    bool isSaving() const { return m_saving; }

    // Validates and stores the PIN; the button and Enter start it unless one is running.
    QCoro::Task<> save();

private:
    void trySave();
    void setError(const QString &text);
    void setSaving(bool saving);
    bool stillShown() const;

    UserAuthService &m_auth;
    bool m_hasPin;
    bool m_saving = false;
    QLabel *m_title;
    LabeledTextField *m_pin;
    LabeledTextField *m_confirm;
    StatusMessage *m_error;
    BusyButton *m_save;
};

// Opens the sheet over the window of `context`; answers it (owned by its host).
QuickPinSheet *showQuickPinSheet(QWidget *context, bool hasPin);

// The settings tile of the quick PIN, shown only to owners and managers. It asks the server
// whether a PIN is set each time it is built (a session change, the sheet closing).
class QuickPinTile : public SettingsTile {
    Q_OBJECT
public:
    explicit QuickPinTile(QWidget *parent = nullptr);
    ~QuickPinTile() override;

    static bool isShownFor(const std::optional<SessionData> &session);
    // The answer of the last completed status request (false until one arrives).
    bool hasPin() const { return m_hasPin; }
    int statusRequests() const { return m_generation; }

private:
    void refresh();
    QCoro::Task<> askStatus();
    QCoro::Task<> openSheet();

    bool m_hasPin = false;
    int m_generation = 0;
    ProviderContainer &m_container;
    std::unique_ptr<ProviderView> m_view;
};
