#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class ProviderContainer;
class ProviderView;

// The payroll tab: payroll management for owners, managers and accountants, the member's own
// payslips for everyone else, a spinner without a session; chosen again on every session change.
class TinhLuongRouteScreen : public QWidget {
    Q_OBJECT
public:
    using ScreenFactory = std::function<QWidget *()>;
    enum class Choice { None, Management, OwnPayslips };

    explicit TinhLuongRouteScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~TinhLuongRouteScreen() override;

    // The payroll subsystem installs its two screens; nullptr keeps the titled placeholder.
    static void setScreens(ScreenFactory management, ScreenFactory ownPayslips);

    Choice choice() const { return m_choice; }
    QWidget *content() const { return m_content; }

private:
    void showChoice(Choice choice);

    Choice m_choice = Choice::None;
    QWidget *m_content = nullptr;
    std::unique_ptr<ProviderView> m_view;
};
