/*
 * Shows one of three centred messages in place of the content: a spinner while the shift is
 * checked, a request to clock in, or an error with a retry. The constructor builds the whole
 * screen for the given kind, which never changes afterwards, so moving to another state takes a
 * new instance. The two screens with a button share one layout and differ in texts, icon and
 * colour; the button just runs the caller's action.
 */
#include "shell/shift_gate_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/font_css.h"
#include "core/theme/palette.h"
#include "shell/shell_icons.h"

using namespace std::chrono_literals;

namespace {

// A large icon inside a pale circle of its colour.
class IconBadge : public QWidget {
public:
    IconBadge(QString icon, QColor color, QWidget *parent) : QWidget(parent), m_icon(std::move(icon)), m_color(color) {
        setFixedSize(104, 104);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor pale = m_color;
        pale.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(pale);
        p.drawEllipse(rect());
        // The icon is half the badge's size and centred: (104 - 52) / 2 = 26 on each side.
        ShellIcons::paint(p, m_icon, QRectF(26, 26, 52, 52), m_color);
    }

private:
    QString m_icon;
    QColor m_color;
};

QIcon whiteIcon(const QString &name) {
    // Drawn at 40 pixels but shown at an icon size of 20, so there is enough detail for a display
    // with a pixel ratio of 2. The transparent fill is needed because a new pixmap has undefined
    // content.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    ShellIcons::paint(p, name, QRectF(0, 0, 40, 40), Qt::white);
    return QIcon(pm);
}

QLabel *textLabel(const QString &text, int px, bool bold, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // color.name() gives "#rrggbb" without alpha, so a translucent colour would come out opaque
    // here.
    label->setStyleSheet(QStringLiteral("%1 color: %2; background: transparent;").arg(fontCss(px, bold ? 800 : 400), color.name()));
    return label;
}

}  // namespace

ShiftGateScreen::ShiftGateScreen(Kind kind, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_action(std::move(action)) {
    setObjectName(kind == Kind::Checking          ? QStringLiteral("shiftCheckingScreen")
                  : kind == Kind::ClockInRequired ? QStringLiteral("clockInRequiredScreen")
                                                  : QStringLiteral("shiftErrorScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(0);
    // This stretch and the matching one at the end share the spare height equally, which centres
    // the content vertically. Each branch has to add its own closing stretch.
    layout->addStretch(1);

    if (kind == Kind::Checking) {
        auto *spinner = new ShellSpinner(this);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addSpacing(16);
        m_title = textLabel(QStringLiteral("Đang kiểm tra ca làm việc..."), TextSize::body, false, Palette::shiftGateText, this);
        layout->addWidget(m_title);
        layout->addStretch(1);
        // Leaving here keeps m_button null and the action unused, so callers of button() must
        // expect null for the checking screen.
        return;
    }

    // From here on there are only two cases: whatever is not ClockInRequired is shown as the error
    // screen.
    const bool clockIn = kind == Kind::ClockInRequired;
    const QColor accent = clockIn ? Palette::secondary : Palette::error;
    layout->addWidget(new IconBadge(clockIn ? QStringLiteral("lock_clock") : QStringLiteral("sync_problem"), accent, this),
                      0, Qt::AlignHCenter);
    layout->addSpacing(24);
    m_title = textLabel(clockIn ? QStringLiteral("YÊU CẦU CHẤM CÔNG") : QStringLiteral("LỖI ĐỒNG BỘ TRẠNG THÁI CA"), TextSize::headlineSmall,
                        true, clockIn ? Palette::ink : Palette::error, this);
    layout->addWidget(m_title);
    layout->addSpacing(12);
    const QString first = clockIn ? QStringLiteral("Tính năng này tạm khóa vì bạn chưa vào ca làm việc.")
                                  : QStringLiteral("Không thể kết nối CSDL để kiểm tra ca làm việc.");
    const QString second = clockIn ? QStringLiteral("Vui lòng hoàn thành chấm công để mở khóa các module của quán.")
                                   : QStringLiteral("Vui lòng kiểm tra kết nối mạng và bấm Thử lại.");
    layout->addWidget(textLabel(first, TextSize::body, false, Palette::shiftGateText, this));
    layout->addSpacing(4);
    layout->addWidget(textLabel(second, TextSize::body, false, Palette::shiftGateText, this));
    layout->addSpacing(28);

    m_button = new QPushButton(clockIn ? QStringLiteral("Đi chấm công ngay") : QStringLiteral("Thử lại"), this);
    m_button->setObjectName(clockIn ? QStringLiteral("goClockInButton") : QStringLiteral("retryShiftButton"));
    m_button->setIcon(whiteIcon(clockIn ? QStringLiteral("fingerprint") : QStringLiteral("refresh")));
    m_button->setIconSize(QSize(20, 20));
    m_button->setCursor(Qt::PointingHandCursor);
    // Only the retry button overrides its background; the clock-in button keeps the style it
    // inherits.
    if (!clockIn) m_button->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ERROR "; }"));
    connect(m_button, &QPushButton::clicked, this, [this] {
        // An empty action is allowed, being the constructor's default: the click then does
        // nothing, where calling an empty std::function would throw.
        if (m_action) m_action();
    });
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString ShiftGateScreen::title() const { return m_title ? m_title->text() : QString(); }

void ShiftGateScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Palette::surface);
}
