/*
 * Shows the feedback form and sends what the user enters, with an optional screenshot, as one
 * report. The constructor builds the app bar and the form, then brings chips and preview in line
 * with the starting state. The selected type, the screenshot path and the submitting flag are the
 * state the handlers share, each changed through a setter that also updates its widget. submit()
 * uploads the screenshot first, because the report carries its URL, and closes the screen only
 * after a successful send.
 */
#include "screens/bug_report_screen.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/providers/container/provider_container.h"
#include "core/services/bug_reporter_service.h"
#include "core/services/app_services.h"
#include "core/providers/session_provider.h"
#include "core/services/supabase_client.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "core/utils/app_error.h"
#include "core/utils/await_guard.h"
#include "screens/screen_style.h"
#include "shared/widgets/app_navigator.h"
#include "screens/bug_report_widgets.h"
#include "shared/widgets/module_tile.h"
#include "shared/widgets/snack_bar.h"

namespace {

// One choice of feedback type. The key identifies the chip and is what goes into the sent text;
// the label is only shown.
struct FeedbackType {
    const char *key;
    const char *icon;
    QString label;
    QColor color;
};

// Built on the first call and then kept. The order here is the order of the chips in the grid.
const QList<FeedbackType> &feedbackTypes() {
    static const QList<FeedbackType> types{
        {"bug", "bug_report", QStringLiteral("Báo lỗi"), Palette::error},
        {"feature", "lightbulb", QStringLiteral("Đề xuất"), Palette::amberBright},
        {"ui", "palette", QStringLiteral("Giao diện"), Palette::info},
        {"other", "question_mark", QStringLiteral("Khác"), Palette::textHint},
    };
    return types;
}

// The text is shown literally, never as markup. The style sheet sets only the colours, so the font
// chosen above it stays in force; color.name() has the form #rrggbb, so an alpha value in the
// colour is dropped.
QLabel *reportTextLabel(const QString &text, int px, bool bold, const QColor &color, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

// The app bar: white on a navy gradient.
class GradientBar : public QWidget {
public:
    explicit GradientBar(QWidget *parent) : QWidget(parent) { setFixedHeight(56); }

protected:
    // The gradient runs from the top left to the bottom right corner and is built from the current
    // size, so it still spans the bar after a resize.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, Palette::ink);
        g.setColorAt(1, Palette::bugBandEnd);
        p.fillRect(rect(), g);
    }
};

// QAbstractButton paints nothing itself, so the pressed state and the icon are both drawn here.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget *parent) : QAbstractButton(parent) {
        setFixedSize(40, 40);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Quay lại"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Palette::translucent(Palette::white, 40));
            p.drawEllipse(rect());
        }
        // The 22-pixel icon is centred in the 40-pixel button: (40 - 22) / 2 = 9.
        MaterialIcons::paint(p, QStringLiteral("arrow_back"), QRectF(9, 9, 22, 22), Qt::white);
    }
};

// The green "linked" badge of the information card.
class LinkedBadge : public QWidget {
public:
    explicit LinkedBadge(QWidget *parent) : QWidget(parent) {
        QFont f = font();
        f.setPixelSize(TextSize::caption);
        f.setBold(true);
        setFont(f);
        // The font must be set before this line, as the width is measured with it. A text 120
        // pixels wide gives a badge of 154: the text starts at 25, after the icon, and its
        // rectangle of 154 - 28 = 126 pixels leaves 6 to spare.
        setFixedSize(fontMetrics().horizontalAdvance(text()) + 34, 24);
    }
    static QString text() { return QStringLiteral("Đã tự động liên kết"); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::successTint);
        // A radius of half the 24-pixel height makes the ends fully round.
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        MaterialIcons::paint(p, QStringLiteral("check"), QRectF(8, 5, 14, 14), Palette::success);
        p.setPen(Palette::success);
        p.drawText(QRect(25, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

}  // namespace

BugReportScreen::BugReportScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("mvBugReportScreen"));
    // A QWidget subclass needs this attribute to paint the background its style sheet names.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#mvBugReportScreen { background: " THEME_SURFACE "; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildAppBar());
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildForm());
    outer->addWidget(scroll, 1);
    // Needs the chips that buildForm() created, as does the next call with the preview, so both
    // come after the form is built.
    for (BugReportTypeChip *chip : m_chips) chip->setSelected(chip->key() == m_selectedType, false);
    setScreenshot(std::nullopt);
}

BugReportScreen::~BugReportScreen() = default;

QWidget *BugReportScreen::buildAppBar() {
    auto *bar = new GradientBar(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    row->setSpacing(8);
    auto *back = new BackButton(bar);
    m_back = back;
    row->addWidget(back);
    auto *title = reportTextLabel(QStringLiteral("Gửi phản hồi"), 19, true, Qt::white, bar);
    title->setWordWrap(false);
    row->addWidget(title, 1);
    connect(back, &QAbstractButton::clicked, this, [this] { close(); });
    return bar;
}

QWidget *BugReportScreen::buildForm() {
    // Has no parent yet; the scroll area takes ownership in setWidget().
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("mvBugReportPage"));
    page->setStyleSheet(QStringLiteral("QWidget#mvBugReportPage { background: " THEME_SURFACE "; }"));
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *formBox = new QWidget(page);
    // Keeps the lines readable in a wide window: the form stops growing at 720 pixels.
    formBox->setMaximumWidth(720);
    outer->addWidget(formBox);
    auto *column = new QVBoxLayout(formBox);
    column->setContentsMargins(20, 20, 20, 28);
    column->setSpacing(10);

    column->addWidget(reportTextLabel(QStringLiteral("Loại phản hồi"), 15, true, Palette::onSurface, formBox));
    m_chipGrid = new QGridLayout;
    m_chipGrid->setHorizontalSpacing(10);
    m_chipGrid->setVerticalSpacing(10);
    for (const FeedbackType &type : feedbackTypes()) {
        auto *chip = new BugReportTypeChip(QString::fromLatin1(type.key), QString::fromLatin1(type.icon), type.label, type.color, formBox);
        m_chips << chip;
        // Captures the chip pointer by value, so each handler reports the key of its own chip.
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { selectType(chip->key()); });
    }
    // The screen may not have its final width yet; resizeEvent() arranges the chips again when the
    // width calls for another column count.
    layoutChips();
    column->addLayout(m_chipGrid);
    column->addSpacing(12);

    column->addWidget(reportTextLabel(QStringLiteral("Mô tả chi tiết *"), 15, true, Palette::onSurface, formBox));
    m_description = new QPlainTextEdit(formBox);
    m_description->setPlaceholderText(
        QStringLiteral("Ví dụ: Khi bấm nút \"In bill\" trên màn hình Bán hàng, app bị đứng..."));
    QFont f = m_description->font();
    f.setPixelSize(TextSize::bodyLarge);
    m_description->setFont(f);
    // Fixed at five text lines plus 28 pixels: a line spacing of 20 gives 128. Longer text scrolls
    // inside the field.
    m_description->setFixedHeight(QFontMetrics(f).lineSpacing() * 5 + 28);
    m_description->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: white; color: " THEME_ON_SURFACE "; border: 1.5px solid " THEME_BORDER "; border-radius: 12px;"
        " padding: 6px 8px; }"
        "QPlainTextEdit:focus { border: 2px solid " THEME_INK "; }"));
    column->addWidget(m_description);
    m_counter = reportTextLabel(QStringLiteral("0/%1").arg(kMaxLength), 12, false, Palette::placeholder, formBox);
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    // Runs on each edit and keeps the text within the limit before the counter is written. With
    // 490 characters present, pasting 30 at the end gives 520, which is cut to 500, and the
    // counter reads 500/500. Characters are counted as UTF-16 units, so many emoji count as two.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_description->toPlainText();
        if (text.size() > kMaxLength) {
            // Typing or pasting past the limit keeps the first 500 characters.
            QSignalBlocker block(m_description);
            // Would emit textChanged and enter this handler again without the blocker above. It
            // also puts the cursor at the start, so the lines below move it to the end, where
            // typing goes on.
            m_description->setPlainText(text.left(kMaxLength));
            QTextCursor cursor = m_description->textCursor();
            cursor.movePosition(QTextCursor::End);
            m_description->setTextCursor(cursor);
        }
        // Reads the field again because the text may just have been cut.
        m_counter->setText(QStringLiteral("%1/%2").arg(m_description->toPlainText().size()).arg(kMaxLength));
    });
    column->addSpacing(6);

    column->addWidget(reportTextLabel(QStringLiteral("Ảnh chụp màn hình (tuỳ chọn)"), 15, true, Palette::onSurface, formBox));
    column->addWidget(reportTextLabel(QStringLiteral("Chụp lại màn hình lúc gặp lỗi giúp chúng tôi sửa nhanh hơn"), 13,
                                false, Palette::placeholder, formBox));
    m_preview = new BugReportPreview(formBox);
    column->addWidget(m_preview);
    // Closing the preview drops the screenshot from the report as well.
    connect(m_preview->closeButton(), &QAbstractButton::clicked, this, [this] { setScreenshot(std::nullopt); });
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(10);
    m_camera = new BugReportPickerButton(QStringLiteral("camera_alt"), QStringLiteral("Chụp ảnh"), formBox);
    m_gallery = new BugReportPickerButton(QStringLiteral("photo_library"), QStringLiteral("Chọn từ thư viện"), formBox);
    pickers->addWidget(m_camera);
    pickers->addWidget(m_gallery);
    column->addLayout(pickers);
    // The task is started and not awaited; pickImage() handles its own errors.
    connect(m_camera, &QAbstractButton::clicked, this, [this] { pickImage(BugReportImageSource::Camera); });
    connect(m_gallery, &QAbstractButton::clicked, this, [this] { pickImage(BugReportImageSource::Gallery); });
    column->addSpacing(12);

    auto *card = new QFrame(formBox);
    card->setObjectName(QStringLiteral("mvBugInfoCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("QFrame#mvBugInfoCard { background: " THEME_BUG_INFO_FILL "; border: 1px solid " THEME_BUG_INFO_BORDER ";"
                                       " border-radius: 14px; }"));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 14, 16, 14);
    cardColumn->setSpacing(8);
    cardColumn->addWidget(reportTextLabel(QStringLiteral("ĐÍNH KÈM LOG NHẬT KÝ & DẤU VẾT KỸ THUẬT"), 13, true, Palette::ink, card));
    cardColumn->addWidget(new LinkedBadge(card));
    cardColumn->addWidget(reportTextLabel(
        QStringLiteral("Hệ thống tự động gói kèm thông tin tài khoản, ID cửa hàng, phiên bản ứng dụng và Log lịch sử "
                       "thao tác gần nhất giúp đội ngũ Kỹ thuật truy vết chính xác dấu vết sự cố."),
        13, false, Palette::bugInfoText, card));
    column->addWidget(card);
    column->addSpacing(12);

    m_send = new BugReportSendButton(formBox);
    column->addWidget(m_send);
    connect(m_send, &QAbstractButton::clicked, this, [this] { submit(); });
    auto *footer = reportTextLabel(QStringLiteral("Dấu vết nhật ký kỹ thuật (Log Trace) được gửi kèm tự động\ngiúp bộ phận "
                                            "IT khắc phục sự cố nhanh chóng."),
                             12, false, Palette::placeholder, formBox);
    footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(footer);
    column->addStretch(1);
    return page;
}

// The chips wrap: four in a row where they fit, else two rows of two.
void BugReportScreen::layoutChips() {
    // A width of 600 gives one row of four, 599 gives two rows of two.
    const int columns = width() >= 600 ? 4 : 2;
    // Most resizes do not cross the threshold, and the grid is left alone then.
    if (columns == m_chipColumns) return;
    m_chipColumns = columns;
    // Takes the chips out of their old cells before they get new ones; the widgets themselves stay
    // alive and keep their selection.
    for (BugReportTypeChip *chip : m_chips) m_chipGrid->removeWidget(chip);
    // In two columns the chip at index 3 goes to row 1, column 1; in four it goes to row 0, column
    // 3.
    for (int i = 0; i < m_chips.size(); ++i) m_chipGrid->addWidget(m_chips[i], i / columns, i % columns);
}

void BugReportScreen::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutChips();
}

// Exactly one type is meant to be active, so every chip is told whether its key matches.
void BugReportScreen::selectType(const QString &key) {
    m_selectedType = key;
    for (BugReportTypeChip *chip : m_chips) chip->setSelected(chip->key() == key);
}

// Keeps path and preview in step: a path is shown as a picture, while nullopt clears and hides the
// preview. The file itself is not removed here.
void BugReportScreen::setScreenshot(std::optional<QString> path) {
    m_screenshot = std::move(path);
    m_preview->setImage(m_screenshot ? QPixmap(*m_screenshot) : QPixmap());
    m_preview->setVisible(m_screenshot.has_value());
}

// The flag makes submit() return early while a report is on its way, and the button shows the same
// state.
void BugReportScreen::setSubmitting(bool submitting) {
    m_isSubmitting = submitting;
    m_send->setBusy(submitting);
}

void BugReportScreen::showSnack(const QString &message, bool isError) {
    SnackBar::show(this, message, isError ? SnackBar::Kind::Error : SnackBar::Kind::Success);
}

// Pops only when this screen is the navigator's current page, so that a page above it is not
// removed by mistake. Without such a navigator the widget closes itself.
void BugReportScreen::close() {
    AppNavigator *navigator = AppNavigator::of(this);
    if (navigator && navigator->currentPage() == this) navigator->pop();
    else QWidget::close();
}

// Replaces the screenshot only after the scaled copy has been written. A cancel or an error leaves
// the earlier one in place.
QCoro::Task<> BugReportScreen::pickImage(BugReportImageSource source) {
    const AwaitGuard guard(this);
    try {
        const std::optional<QString> picked = co_await BugReportImagePicker::pick(this, source);
        if (!guard || !picked) co_return;
        // Created with the first picked image and then reused. QTemporaryDir deletes its folder
        // and the copies in it when it is destroyed.
        if (!m_pickDir) m_pickDir = std::make_unique<QTemporaryDir>();
        if (!m_pickDir->isValid()) throw AppException(QStringLiteral("Không tạo được thư mục tạm"));
        // Each pick gets a new name, screenshot_1.jpg, then screenshot_2.jpg, so a copy that is
        // still being uploaded is not overwritten.
        const QString target = m_pickDir->filePath(QStringLiteral("screenshot_%1.jpg").arg(++m_pickCount));
        BugReportImagePicker::writeScaledJpeg(*picked, target);
        setScreenshot(target);
    } catch (const std::exception &e) {
        // Uses no member, because the screen may be gone by the time the picker throws.
        qWarning().noquote() << "[BugReport] Pick image error: " + errorText(e);
    }
}

QCoro::Task<> BugReportScreen::submit() {
    // Tested before anything else, so a second press during a send does nothing.
    if (m_isSubmitting) co_return;
    // Text made only of spaces or line breaks becomes empty here and is refused.
    const QString description = m_description->toPlainText().trimmed();
    if (description.isEmpty()) {
        showSnack(QStringLiteral("Vui lòng mô tả vấn đề bạn gặp phải"), true);
        co_return;
    }
    const AwaitGuard guard(this);
    setSubmitting(true);
    SupabaseClient *client = appServices(m_container).client();
    // Watches the client separately from the screen, since either may go while the upload is
    // waiting.
    const AwaitGuard live(client);
    try {
        std::optional<QString> screenshotUrl;
        if (m_screenshot) {
            // A copy, because the user can remove or replace the screenshot while the upload runs.
            const QString path = *m_screenshot;
            // If this gives no URL without throwing, the report is still sent, just without a
            // picture.
            screenshotUrl = co_await BugReporterService::uploadScreenshot(client, path);
            if (!guard) co_return;
        }
        const std::optional<SessionData> session = m_container.read(sessionProvider);
        const QString storeId = session && session->storeId ? *session->storeId : QString();
        // Falls back to the phone number when the session has no user id, and to an empty string
        // when there is no session.
        const QString userId = !session ? QString() : !session->userId.isEmpty() ? session->userId : session->phone;
        // The type travels inside the text: "App bị đứng" sent as a bug becomes "[bug] App bị
        // đứng".
        const QString typed = QLatin1Char('[') + m_selectedType + QStringLiteral("] ") + description;
        // A client that went while the screenshot was sent cannot send the report.
        bool sent = false;
        if (live) sent = co_await BugReporterService::submitReport(client, typed, screenshotUrl, storeId, userId);
        // A user who has left the screen meanwhile gets no message, and nothing is closed on their
        // behalf.
        if (guard && isVisible()) {
            if (sent) {
                showSnack(QStringLiteral("Cảm ơn bạn! Phản hồi đã được gửi thành công ✅"));
                Q_EMIT submitted();
                close();
            } else {
                // The form stays open with its text and screenshot, so the user can try again
                // without typing it anew.
                showSnack(QStringLiteral("Không gửi được. Kiểm tra kết nối mạng và thử lại"), true);
            }
        }
    } catch (const std::exception &e) {
        if (guard && isVisible()) showSnack(QStringLiteral("Lỗi: ") + errorText(e), true);
    }
    // Reached after success, refusal and exception alike. The guard is tested again because
    // close() or a handler of submitted() may have destroyed the screen.
    if (guard) setSubmitting(false);
}
