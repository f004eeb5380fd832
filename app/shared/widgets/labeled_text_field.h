#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class StatusMessage;

// A label line above a filled text field with the named icon in front (none when empty), a hint, an optional suffix
// button inside the field and an error line below it (hidden while empty). Light for white
// panels, Dark for the sign-in screen's background.
class LabeledTextField : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Light, Dark };

    LabeledTextField(const QString &label, const QString &hint, const QString &icon, Tone tone,
                     QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString label() const;
    QString text() const;
    void setText(const QString &text);

    // Obscured text shows "•" for every character.
    void setObscured(bool obscured);
    bool isObscured() const;

    // A button inside the field on the right; the field does not own the action's slot.
    QAction *addSuffixAction(const QIcon &icon, const QString &toolTip = {});

    void setError(const QString &text);
    QString error() const;
    StatusMessage *errorLine() const { return m_error; }

    // Bigger, bold, letter-spaced text (store codes).
    void setCodeStyle();

Q_SIGNALS:
    void submitted();  // Enter pressed in the field

private:
    void restyle();

    Tone m_tone;
    QLabel *m_label;
    QLineEdit *m_edit;
    StatusMessage *m_error;
    bool m_code = false;
};
