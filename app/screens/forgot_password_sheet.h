#pragma once

#include "shared/widgets/sheet_panel.h"

class PrimaryButton;

// What a person who forgot the password can do, on the sign-in screen's dark background, with
// a button that calls the maker's support line ("tel:" and the number's digits). The support
// number comes from the installation settings; an installation without one shows no button.
class ForgotPasswordSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit ForgotPasswordSheet(QWidget *parent = nullptr);

    // nullptr when the installation has no support number.
    PrimaryButton *callButton() const { return m_call; }
    // Opens the "tel" link with the operating system's default handler; the sheet stays open.
    void callHotline();

private:
    PrimaryButton *m_call = nullptr;
};

ForgotPasswordSheet *showForgotPasswordSheet(QWidget *context);

// "Gọi Hotline" followed by the support number in display form, or alone when the
// installation has no number (no blank is left behind).
QString hotlineCallText(const QString &displayNumber);
