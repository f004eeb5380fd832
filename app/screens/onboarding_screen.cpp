/*
 * Runs onboarding as three pages in one pager: welcome, shop form and success. m_currentPage,
 * m_submitting and m_done hold the state, and refreshBottomBar redraws the skip button and bottom
 * bar from them after each change. Submitting the form saves it to the preferences, registers the
 * shop, sends a welcome mail if an address was given and then moves to the success page. A
 * repeating timer animates the entrances on the first and last pages. Skipping and entering the
 * app both end by replacing this screen with the "/auth" route.
 */
#include "screens/onboarding_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/providers/container/provider_scope.h"
#include "core/services/brevo_service.h"
#include "core/services/supabase_service.h"
#include "core/services/app_services.h"
#include "core/storage/preferences.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "screens/onboarding_widgets.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/labeled_text_field.h"
#include "shared/widgets/snack_bar.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

using namespace std::chrono_literals;

namespace {
const QColor kSoftText(255, 255, 255, 170);
constexpr int kOnboardingColumnWidth = 460;
// The latest entrance, the enter button on the success page, starts at 700 ms and lasts 500 ms, so
// everything has settled by 1200 ms. A new entrance that ends after 1500 ms needs a larger value
// here, or it would stop midway.
constexpr qint64 kTimelineEndMs = 1500;

double clamp01(double v) { return qBound(0.0, v, 1.0); }
// Only the input is clamped: a negative time, meaning an entrance that has not begun, gives the
// start of the curve, and a late one gives its end. The result may still pass 1 on the way with
// OutElastic and OutBack, which makes the badges bounce.
double eased(QEasingCurve::Type type, double t) { return QEasingCurve(type).valueForProgress(clamp01(t)); }

QLabel *pageLabel(const QString &text, int px, QFont::Weight weight, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    // HexArgb keeps the alpha channel in the style sheet; the default colour name drops it, and
    // kSoftText would turn opaque white.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// A column of a fixed greatest width, centred in its page.
QWidget *centredColumn(QWidget *page, QVBoxLayout **column) {
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(24, 0, 24, 0);
    auto *box = new QWidget(page);
    box->setMaximumWidth(kOnboardingColumnWidth);
    outer->addWidget(box);
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(0, 0, 0, 0);
    return box;
}

}  // namespace

OnboardingScreen::OnboardingScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    ProviderScope::attach(this, container);
    setObjectName(QStringLiteral("mvOnboardingScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // object name in the selector below keeps the gradient from being repeated on child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#mvOnboardingScreen { background: qlineargradient(x1:0, y1:0, x2:0.6, y2:1,"
                                 " stop:0 " THEME_ONBOARDING_BAND_START ", stop:1 " THEME_INK "); }"));
    // The default mailer. submitForm goes through m_mailer and never calls the mail service
    // directly, so replacing this callable changes how the welcome mail is sent.
    m_mailer = [](QString shopName, QString email, QString ownerName) {
        return BrevoService::sendWelcomeEmail(std::move(shopName), std::move(email), std::move(ownerName));
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 24);  // the bottom gap of 24
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->addStretch(1);
    auto *skipButton = new QPushButton(QStringLiteral("Bỏ qua"), this);
    skipButton->setCursor(Qt::PointingHandCursor);
    skipButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_ALPHA(THEME_ON_PRIMARY, 180) "; border: none;"
                                       " " THEME_FONT_WEIGHTED(BODY_LARGE, EMPHASIS) " min-height: 40px; padding: 0 12px; }"
                                       "QPushButton:pressed { color: white; }"));
    m_skip = skipButton;
    top->addWidget(skipButton);
    column->addLayout(top);
    connect(skipButton, &QPushButton::clicked, this, [this] { skip(); });

    m_pager = new OnboardingPager(this);
    // The order of these calls fixes the page numbers used in goToPage, tick and refreshBottomBar:
    // 0 is welcome, 1 the form and 2 success.
    m_pager->addPage(buildWelcomePage());
    m_pager->addPage(buildFormPage());
    m_pager->addPage(buildSuccessPage());
    column->addWidget(m_pager, 1);

    // These three calls depend on the order: refreshBottomBar uses the bar, dots and main button
    // made by buildBottomBar, and startTimeline runs a first tick at once, which touches the
    // welcome page's widgets.
    column->addWidget(buildBottomBar());
    refreshBottomBar();
    startTimeline(0);
}

OnboardingScreen::~OnboardingScreen() {
    if (m_timer) m_timer->cancel();
}

// The badge, title, subtitle and pills are kept in members because tick sets their scale, opacity
// or progress. Equal stretches above and below hold the group in the vertical middle.
QWidget *OnboardingScreen::buildWelcomePage() {
    auto *page = new QWidget;
    QVBoxLayout *column = nullptr;
    centredColumn(page, &column);
    column->setSpacing(0);
    column->addStretch(1);
    m_icon = new OnboardingBadge(OnboardingBadge::Kind::AppIcon, 110);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    m_title = new OnboardingReveal(pageLabel(QStringLiteral("Melvora POS"), 32, QFont::Bold, Qt::white, nullptr), 24);
    column->addWidget(m_title);
    column->addSpacing(12);
    auto *subtitle = new QWidget;
    auto *lines = new QVBoxLayout(subtitle);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(pageLabel(QStringLiteral("Quản lý quán café, trà sữa, quán ăn"), 16, QFont::Normal, kSoftText, subtitle));
    lines->addWidget(pageLabel(QStringLiteral("đơn giản — đẹp — hiệu quả"), 16, QFont::Normal, kSoftText, subtitle));
    m_subtitle = new OnboardingReveal(subtitle, 0);
    column->addWidget(m_subtitle);
    column->addSpacing(28);
    auto *pills = new OnboardingWrap;
    for (const QString &label : {QStringLiteral("🛒 Bán hàng offline"), QStringLiteral("📦 Quản lý kho"),
                                 QStringLiteral("⭐ Loyalty points"), QStringLiteral("📊 Báo cáo"),
                                 QStringLiteral("💰 Thu chi")})
        pills->addItem(new OnboardingFeaturePill(label));
    m_pills = new OnboardingReveal(pills, 0);
    column->addWidget(m_pills);
    column->addStretch(1);
    return page;
}

LabeledTextField *OnboardingScreen::buildField(const QColor &colour, const QString &hint, const QString &icon,
                                               const QString &label, Qt::InputMethodHints keyboard) {
    auto *field = new LabeledTextField(label, hint, QString(), LabeledTextField::Tone::Dark);
    addIconAction(field->lineEdit(), icon, colour, 20);
    field->lineEdit()->setInputMethodHints(keyboard);
    field->setProperty("mvIconColour", colour);
    // validate searches this list for errors, so a field that is not added here could show an
    // error without stopping the submit. The list follows the order of the calls in buildFormPage.
    m_fields << field;
    return field;
}

QWidget *OnboardingScreen::buildFormPage() {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    QVBoxLayout *column = nullptr;
    centredColumn(page, &column);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(14);
    auto *heading = pageLabel(QStringLiteral("Thông tin quán của bạn"), 24, QFont::Bold, Qt::white, page);
    heading->setAlignment(Qt::AlignLeft);
    column->addWidget(heading);
    auto *line = pageLabel(QStringLiteral("Điền để chúng tôi hỗ trợ bạn tốt hơn"), 14, QFont::Normal, kSoftText, page);
    line->setAlignment(Qt::AlignLeft);
    column->addWidget(line);
    column->addSpacing(4);

    const QColor orange(0xFF, 0x8A, 0x50), blue(0x60, 0xA5, 0xFA), green(0x4A, 0xDE, 0x80), purple(0xC0, 0x84, 0xFC),
        pink(0xF4, 0x72, 0xB6);
    column->addWidget(buildField(orange, QStringLiteral("VD: Café Góc Phố"), QStringLiteral("store"),
                                 QStringLiteral("Tên quán *"), Qt::ImhNone));
    column->addWidget(buildField(blue, QStringLiteral("Họ và tên của bạn"), QStringLiteral("person_outline"),
                                 QStringLiteral("Tên chủ quán *"), Qt::ImhNone));
    column->addWidget(buildField(green, QStringLiteral("0901 234 567"), QStringLiteral("phone_android"),
                                 QStringLiteral("Số điện thoại *"), Qt::ImhDialableCharactersOnly));
    column->addWidget(buildField(purple, QStringLiteral("ten@email.com"), QStringLiteral("mail_outline"),
                                 QStringLiteral("Email (nhận thông báo & khôi phục PIN)"), Qt::ImhEmailCharactersOnly));
    column->addWidget(buildField(pink, QStringLiteral("VD: Đà Nẵng"), QStringLiteral("location_on"), QStringLiteral("Tỉnh / Thành phố"),
                                 Qt::ImhNone));
    auto *note = pageLabel(QStringLiteral("* Bắt buộc"), 12, QFont::Normal, Palette::translucent(Palette::onDark, 120), page);
    note->setAlignment(Qt::AlignLeft);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(page);
    // QScrollArea::setWidget turns on autoFillBackground for its widget, so the page is made
    // transparent after that call to let the screen's gradient show through.
    page->setStyleSheet(QStringLiteral("background: transparent;"));
    return scroll;
}

QWidget *OnboardingScreen::buildSuccessPage() {
    auto *page = new QWidget;
    QVBoxLayout *column = nullptr;
    centredColumn(page, &column);
    column->setSpacing(0);
    column->addStretch(1);
    m_mark = new OnboardingBadge(OnboardingBadge::Kind::SuccessMark, 130);
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addSpacing(28);
    m_headingLabel = pageLabel(QStringLiteral("Thiết lập thành công! 🎉"), 26, QFont::Bold, Qt::white, nullptr);
    m_heading = new OnboardingReveal(m_headingLabel, 0);
    column->addWidget(m_heading);
    column->addSpacing(14);
    auto *lines = new QWidget;
    auto *linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(6);
    m_welcomeLine = pageLabel(QStringLiteral("Email chào mừng đã được gửi."), 15, QFont::Normal, kSoftText, lines);
    m_readyLine = pageLabel(QStringLiteral("Bạn đã sẵn sàng sử dụng Melvora POS!"), 15, QFont::Normal, kSoftText, lines);
    linesColumn->addWidget(m_welcomeLine);
    linesColumn->addWidget(m_readyLine);
    // Hidden until submitForm knows that a mail was sent. A hidden widget takes no room in the
    // layout, so the line below moves up without a gap.
    m_welcomeLine->hide();
    m_lines = new OnboardingReveal(lines, 0);
    column->addWidget(m_lines);
    column->addSpacing(36);
    m_enter = new OnboardingButton(QStringLiteral("Vào ứng dụng"), Palette::accent, Qt::white);
    m_enterReveal = new OnboardingReveal(m_enter, 30);
    column->addWidget(m_enterReveal);
    column->addStretch(1);
    connect(m_enter, &QAbstractButton::clicked, this, [this] { enterApp(); });
    return page;
}

QWidget *OnboardingScreen::buildBottomBar() {
    m_bottomBar = new QWidget(this);
    auto *outer = new QHBoxLayout(m_bottomBar);
    outer->setContentsMargins(24, 12, 24, 0);
    auto *box = new QWidget(m_bottomBar);
    box->setMaximumWidth(kOnboardingColumnWidth);
    outer->addWidget(box);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    m_dots = new OnboardingPageDots(box);
    row->addWidget(m_dots, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_main = new OnboardingButton(QStringLiteral("Bắt đầu"), Palette::accent, Qt::white, box);
    m_main->setMinimumWidth(150);
    row->addWidget(m_main);
    connect(m_main, &QAbstractButton::clicked, this, [this] { handleNext(); });
    return m_bottomBar;
}

// Derives everything from the state members and changes none of them, so it can be called again at
// will and must be called after any of them changes.
void OnboardingScreen::refreshBottomBar() {
    m_skip->setVisible(m_currentPage == 0);
    m_bottomBar->setVisible(!m_done);
    m_dots->setCurrent(m_currentPage);
    m_main->setText(m_currentPage == 0 ? QStringLiteral("Bắt đầu") : QStringLiteral("Hoàn tất"));
    m_main->setLoading(m_submitting);
    // The two captions can differ in width, so the layout is told to ask for the button's size
    // again.
    m_main->updateGeometry();
}

// The page number changes at once, before the slide ends, so a press on the main button during the
// slide to the form already counts as a submit. Going to page 1 starts no timeline; the welcome
// one simply runs to its end.
void OnboardingScreen::goToPage(int index) {
    m_currentPage = index;
    m_pager->animateTo(index, kPageAnimation);
    refreshBottomBar();
    if (index == 2) startTimeline(2);
}

// The staggered entrances of the welcome and success pages, all read from one start time.
void OnboardingScreen::startTimeline(int page) {
    m_timelinePage = page;
    m_timelineStart = Clock::nowMs();
    // Cancelling the earlier timer keeps a single one running when the success page starts before
    // the welcome entrances are over.
    if (m_timer) m_timer->cancel();
    // The callback holds a guarded pointer, so a tick that comes after the screen is destroyed
    // does nothing.
    QPointer<OnboardingScreen> self(this);
    m_timer = Clock::periodic(16ms, [self] {
        if (self) self->tick();
    });
    // Sets the starting values now and not 16 ms later, so the page is not seen in whatever state
    // its widgets were built.
    tick();
}

// Progress comes from elapsed time, not from a count of ticks, so a late tick still lands in the
// right place. At 450 ms on the welcome page the icon is fully opaque, the title is at half its
// time (0.875 after OutCubic), the subtitle at a tenth (0.271) and the pills, due at 500 ms, are
// still at 0.
void OnboardingScreen::tick() {
    const double e = double(Clock::nowMs() - m_timelineStart);
    if (m_timelinePage == 0) {
        m_icon->setScale(eased(QEasingCurve::OutElastic, e / 600));
        m_icon->setOpacity(clamp01(e / 400));
        m_title->setProgress(eased(QEasingCurve::OutCubic, (e - 200) / 500));
        m_subtitle->setProgress(eased(QEasingCurve::OutCubic, (e - 400) / 500));
        m_pills->setProgress(eased(QEasingCurve::OutCubic, (e - 500) / 500));
    } else if (m_timelinePage == 2) {
        m_mark->setScale(eased(QEasingCurve::OutBack, e / 600));
        m_heading->setProgress(eased(QEasingCurve::OutCubic, (e - 300) / 500));
        m_lines->setProgress(eased(QEasingCurve::OutCubic, (e - 500) / 500));
        m_enterReveal->setProgress(eased(QEasingCurve::OutCubic, (e - 700) / 500));
    }
    // Checked after the values are set, so the last tick leaves each entrance at its end before
    // the timer stops.
    if (e >= kTimelineEndMs && m_timer) m_timer->cancel();
}

void OnboardingScreen::handleNext() {
    if (m_submitting) return;
    if (m_currentPage == 0) {
        goToPage(1);
        return;
    }
    // The task is not awaited: a QCoro task starts at once and keeps running when its handle is
    // dropped.
    submitForm();
}

// Sets or clears the error on all four checked fields before looking at the result, so the user
// sees every mistake at once and old messages vanish. The city is optional and is not checked.
bool OnboardingScreen::validate() {
    const QString shop = shopNameField()->text().trimmed();
    const QString owner = ownerNameField()->text().trimmed();
    const QString phone = phoneField()->text().trimmed();
    const QString email = emailField()->text().trimmed();
    shopNameField()->setError(shop.isEmpty() ? QStringLiteral("Vui lòng nhập tên quán") : QString());
    ownerNameField()->setError(owner.isEmpty() ? QStringLiteral("Vui lòng nhập tên") : QString());
    // Counts characters after trimming, inner spaces included: "0901 234 567" counts as 12 and
    // passes, while eight digits fail.
    phoneField()->setError(phone.size() < 9 ? QStringLiteral("Số điện thoại không hợp lệ") : QString());
    // An empty e-mail is accepted; one that was typed must contain an @.
    emailField()->setError(!email.isEmpty() && !email.contains(QLatin1Char('@')) ? QStringLiteral("Email không hợp lệ")
                                                                                  : QString());
    for (LabeledTextField *field : m_fields)
        if (!field->error().isEmpty()) return false;
    return true;
}

QCoro::Task<> OnboardingScreen::submitForm() {
    if (m_submitting || !validate()) co_return;
    // Watches the screen across the waits. It may be destroyed while the coroutine is suspended,
    // so the guard is tested after each co_await before any member is touched.
    const AwaitGuard guard(this);
    m_submitting = true;
    refreshBottomBar();
    // The texts are copied before the first wait, so edits made while the requests run do not
    // change what is registered or mailed.
    const QString shop = shopNameField()->text().trimmed();
    const QString owner = ownerNameField()->text().trimmed();
    const QString phone = phoneField()->text().trimmed();
    const QString email = emailField()->text().trimmed();
    const QString city = cityField()->text().trimmed();
    AppServices &services = appServices(m_container);
    try {
        Preferences &prefs = services.preferences();
        // The chain stops at the first write that fails, so onboarding_complete is set only after
        // the five shop values were stored. The recovery address is written only when an e-mail
        // was given, so a blank field does not overwrite an earlier one.
        const bool saved = prefs.setString(QStringLiteral("shop_name"), shop) &&
                           prefs.setString(QStringLiteral("owner_name"), owner) &&
                           prefs.setString(QStringLiteral("shop_phone"), phone) &&
                           prefs.setString(QStringLiteral("shop_email"), email) &&
                           prefs.setString(QStringLiteral("shop_city"), city) &&
                           prefs.setBool(QStringLiteral("onboarding_complete"), true) &&
                           (email.isEmpty() || prefs.setString(QStringLiteral("recovery_email"), email));
        if (!saved) throw AppException(QStringLiteral("Không lưu được thông tin quán"));
        // A failed registration does not hold the shop back; it is only recorded for the maker.
        auto client2 = services.client();
        co_await SupabaseService::registerShop(std::move(client2), city, email, owner, phone, shop);
        if (!guard) co_return;
        bool welcomeSent = false;
        if (!email.isEmpty()) {
            // The local copy lives in the coroutine's frame, so the callable stays alive during
            // the wait even if the screen and its m_mailer are gone.
            const WelcomeMailer mailer = m_mailer;
            welcomeSent = co_await mailer(shop, email, owner);
            if (!guard) co_return;
        }
        m_welcomeSent = welcomeSent;
        // The success page says a mail went only when one did.
        m_welcomeLine->setVisible(m_welcomeSent);
        m_submitting = false;
        // Set before goToPage, whose call to refreshBottomBar then hides the bar on the success
        // page.
        m_done = true;
        goToPage(2);
    } catch (const std::exception &) {
        // An exception can also arrive after the screen is gone, so the guard comes first here
        // too. Otherwise the form stays open with its texts, and clearing m_submitting lets the
        // user try again.
        if (!guard) co_return;
        m_submitting = false;
        refreshBottomBar();
        SnackBar::show(this, QStringLiteral("Có lỗi, vui lòng thử lại"), SnackBar::Kind::Error);
    }
}

// Stores the completion flag alone: no shop details are saved, and neither a registration nor a
// mail is sent.
void OnboardingScreen::skip() {
    appServices(m_container).preferences().setBool(QStringLiteral("onboarding_complete"), true);
    replaceWithAuth();
}

void OnboardingScreen::enterApp() { replaceWithAuth(); }

void OnboardingScreen::replaceWithAuth() {
    // Replacing the route, not pushing on top of it, takes onboarding out of the stack. Without a
    // navigator above this screen the call does nothing.
    if (AppNavigator *navigator = AppNavigator::of(this)) navigator->pushReplacementNamed(QStringLiteral("/auth"));
}

QStringList OnboardingScreen::successTexts() const {
    QStringList out{m_headingLabel->text()};
    // isVisibleTo asks whether the line would show if m_lines were shown, so the answer is right
    // even while the page or window is not on screen, where isVisible would be false.
    if (m_welcomeLine->isVisibleTo(m_lines)) out << m_welcomeLine->text();
    out << m_readyLine->text();
    return out;
}
