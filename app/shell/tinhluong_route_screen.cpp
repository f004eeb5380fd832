/*
 * Keeps one page in a layout and swaps it when the watched session calls for another kind. The
 * provider callback turns the session into a Choice, and showChoice builds the matching page from
 * a factory in one process-wide pair, or from a placeholder where that factory is empty.
 * setScreens changes only the pair: a page already on show stays until the choice changes.
 */
#include "shell/tinhluong_route_screen.h"

#include <QVBoxLayout>

#include "core/providers/container/provider_view.h"
#include "core/providers/session_provider.h"
#include "screens/placeholder_screen.h"
#include "core/providers/shell_tabs.h"
#include "shell/shift_gate_screen.h"

namespace {

struct Factories {
    TinhLuongRouteScreen::ScreenFactory management;
    TinhLuongRouteScreen::ScreenFactory ownPayslips;
};

Factories &factories() {
    static Factories f;
    return f;
}

QWidget *placeholder(const char *name) {
    auto *screen = new PlaceholderScreen(ShellTabs::label(ShellTabs::kPayroll));
    screen->setObjectName(QLatin1String(name));
    return screen;
}

}  // namespace

void TinhLuongRouteScreen::setScreens(ScreenFactory management, ScreenFactory ownPayslips) {
    factories() = Factories{std::move(management), std::move(ownPayslips)};
}

TinhLuongRouteScreen::TinhLuongRouteScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TinhLuongRouteScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = std::make_unique<ProviderView>([this](Ref &ref) {
        const std::optional<SessionData> &session = ref.watch(sessionProvider);
        if (!session) showChoice(Choice::None);
        else showChoice(ShellTabs::managesPayroll(*session) ? Choice::Management : Choice::OwnPayslips);
    }, container);
}

TinhLuongRouteScreen::~TinhLuongRouteScreen() = default;

void TinhLuongRouteScreen::showChoice(Choice choice) {
    // m_choice starts as None, so the test of m_content lets the first None build the spinner.
    // Later an equal choice keeps the page and its state.
    if (choice == m_choice && m_content) return;
    m_choice = choice;
    if (m_content) {
        // deleteLater waits for the event loop, so the old page is hidden at once to leave its
        // space to the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    switch (choice) {
    case Choice::None: {
        auto *page = new QWidget;
        auto *box = new QVBoxLayout(page);
        box->addStretch(1);
        box->addWidget(new ShellSpinner(page), 0, Qt::AlignHCenter);
        box->addStretch(1);
        m_content = page;
        break;
    }
    case Choice::Management:
        m_content = factories().management ? factories().management() : placeholder("TinhLuongScreen");
        break;
    case Choice::OwnPayslips:
        m_content = factories().ownPayslips ? factories().ownPayslips() : placeholder("MyPayslipScreen");
        break;
    }
    // setParent hides a widget, hence the show() at the end.
    m_content->setParent(this);
    layout()->addWidget(m_content);
    m_content->show();
}
