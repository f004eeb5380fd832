#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "core/clock/clock.h"

class ProviderContainer;
class QAbstractButton;
class QLabel;
class LabeledTextField;
class OnboardingBadge;
class OnboardingButton;
class OnboardingPageDots;
class OnboardingPager;
class OnboardingReveal;

// The route "/onboarding": a welcome page, a short form about the shop and its owner, and a
// success page. The form is kept in the preferences and registered in `shop_registrations`;
// both ways out replace the page by "/auth". No account or store is created here.
class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPageAnimation{400};

    explicit OnboardingScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~OnboardingScreen() override;

    // Sends the welcome mail (shop name, e-mail, owner name) and answers whether it went.
    // Default: BrevoService::sendWelcomeEmail.
    using WelcomeMailer = std::function<QCoro::Task<bool>(QString shopName, QString email, QString ownerName)>;
    void setWelcomeMailer(WelcomeMailer mailer) { m_mailer = std::move(mailer); }

    int currentPage() const { return m_currentPage; }
    bool isSubmitting() const { return m_submitting; }
    bool isDone() const { return m_done; }

    // What a person touches and reads.
    QAbstractButton *skipButton() const { return m_skip; }
    OnboardingButton *mainButton() const { return m_main; }
    LabeledTextField *shopNameField() const { return m_fields.value(0); }
    LabeledTextField *ownerNameField() const { return m_fields.value(1); }
    LabeledTextField *phoneField() const { return m_fields.value(2); }
    LabeledTextField *emailField() const { return m_fields.value(3); }
    LabeledTextField *cityField() const { return m_fields.value(4); }
    OnboardingButton *enterButton() const { return m_enter; }
    QWidget *bottomBar() const { return m_bottomBar; }
    OnboardingPageDots *pageDots() const { return m_dots; }
    OnboardingPager *pager() const { return m_pager; }
    // The success page's texts as shown, top to bottom.
    QStringList successTexts() const;
    OnboardingBadge *appIcon() const { return m_icon; }

private:
    ProviderContainer &m_container;
    QWidget *buildWelcomePage();
    QWidget *buildFormPage();
    QWidget *buildSuccessPage();
    QWidget *buildBottomBar();
    LabeledTextField *buildField(const QColor &colour, const QString &hint, const QString &icon, const QString &label,
                                 Qt::InputMethodHints keyboard);
    void goToPage(int index);
    void refreshBottomBar();
    void startTimeline(int page);
    void tick();
    bool validate();

    void handleNext();
    QCoro::Task<> submitForm();
    void skip();
    void enterApp();
    void replaceWithAuth();

    int m_currentPage = 0;
    bool m_submitting = false;
    bool m_done = false;
    bool m_welcomeSent = false;
    WelcomeMailer m_mailer;

    QAbstractButton *m_skip = nullptr;
    OnboardingPager *m_pager = nullptr;
    QWidget *m_bottomBar = nullptr;
    OnboardingPageDots *m_dots = nullptr;
    OnboardingButton *m_main = nullptr;
    OnboardingButton *m_enter = nullptr;
    QList<LabeledTextField *> m_fields;

    // The timeline of the page in view: its start, and what appears on it.
    int m_timelinePage = -1;
    qint64 m_timelineStart = 0;
    ClockTimerPtr m_timer;
    OnboardingBadge *m_icon = nullptr;
    OnboardingReveal *m_title = nullptr;
    OnboardingReveal *m_subtitle = nullptr;
    OnboardingReveal *m_pills = nullptr;
    OnboardingBadge *m_mark = nullptr;
    OnboardingReveal *m_heading = nullptr;
    OnboardingReveal *m_lines = nullptr;
    OnboardingReveal *m_enterReveal = nullptr;
    QLabel *m_welcomeLine = nullptr;
    QLabel *m_readyLine = nullptr;
    QLabel *m_headingLabel = nullptr;
};
