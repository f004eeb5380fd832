#pragma once

#include <QFrame>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/providers/container/async_value.h"
#include "core/theme/palette.h"
#include "core/theme/text_styles.h"

class QHBoxLayout;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class ProviderContainer;
class QVBoxLayout;

// Pieces the payroll screens share.
namespace payroll_ui {

inline const QString kNavy = QStringLiteral(THEME_INK);
inline const QString kPrimary = QStringLiteral(THEME_PRIMARY);
inline const QString kGreen = QStringLiteral(THEME_POSITIVE);
inline const QString kRed = QStringLiteral(THEME_DANGER);
inline const QString kGrey = QStringLiteral(THEME_TEXT_MUTED);

// The store of the signed-in session, empty when there is none.
QString storeOf(ProviderContainer &container);

QLabel *label(const QString &text, int pixelSize, const QString &color, bool bold = false, QWidget *parent = nullptr);
QPushButton *flatButton(const QString &text, const QString &name, const QString &fill, const QString &color);
// A Material icon (by name) `size` px square in `color`, with the object name `name`.
QWidget *icon(const QString &iconName, const QString &color, int size, const QString &name = {});
// `button` shows the named icon in `color` before its text.
void leadIcon(QPushButton *button, const QString &iconName, const QString &color, int size = 18);
// A tappable card laid out by its own layout: at least `least` high and as high as its content
// (a button's own size ignores the layout inside it). Call after its style sheet is set.
void fitCard(QPushButton *card, int least);
// A spinner line ("Đang tải...") for the loading states.
QWidget *spinner(const QString &name, bool onDark = false);

// The scrolling body of a payroll page: a centred column at most 1200 wide, added to `outer`,
// that a pull refreshes with `onPull`.
struct ScrollBody {
    QScrollArea *scroll;
    QVBoxLayout *column;
};
ScrollBody scrollBody(QVBoxLayout *outer, const QString &name, const QString &background, std::function<void()> onPull);
// The white "⟳" of a page bar, tooltip "Làm mới".
QPushButton *refreshButton(const QString &name);

// The top bar of a payroll page: a back arrow (when the page can go back), the title with its
// subtitle, and room on the right for the page's own buttons.
class PageBar : public QFrame {
    Q_OBJECT
public:
    PageBar(const QString &title, const QString &subtitle, bool withBack, QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_title; }
    QPushButton *backButton() const { return m_back; }
    void addTrailing(QWidget *widget);
    void clearTrailing();

Q_SIGNALS:
    void backPressed();

private:
    QLabel *m_title;
    QPushButton *m_back = nullptr;
    QHBoxLayout *m_trailing;
};

// The page of a permission that is loading, failed or missing; nullptr once the set holds `key`.
// "Quay lại" closes `page`, "Thử lại" reloads the permissions.
QWidget *permissionGate(const AsyncValue<QSet<QString>> &perms, const QString &key, const QString &title, const QString &refusal,
                        QWidget *page, ProviderContainer &container);

// A message with a "Thử lại" button.
class ErrorView : public QWidget {
    Q_OBJECT
public:
    ErrorView(const QString &message, std::function<void()> retry, QWidget *parent = nullptr);
    QPushButton *retryButton() const { return m_retry; }

private:
    QPushButton *m_retry;
};

// Pushes a full page above `from` (on the application's navigator when there is one, else over
// the window) and closes it again.
void pushPage(QWidget *from, QWidget *page, const QString &route);
void closePage(QWidget *page);

// An editor over the right edge of the window, the window's full height, sliding in from the
// right; a tap beside it or Escape closes it.
class SidePanelHost : public QWidget {
    Q_OBJECT
public:
    SidePanelHost(QWidget *window, QWidget *content, int width);
    QWidget *content() const { return m_content; }
    void close();
    bool isOpen() const { return !m_closed; }

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place(bool animate);
    QWidget *m_content;
    int m_width;
    bool m_closed = false;
};

inline constexpr int kSidePanelFrom = 700;

// `editor` as a side panel of `width` on a window at least 700 wide, else as a bottom sheet of
// free height. `onClosed` runs once when it goes away, whatever happened in it.
void showResponsiveEditor(QWidget *anchor, QWidget *editor, int width, std::function<void()> onClosed = {});
// Closes the presentation holding `editor`; whether it is still shown.
void closeEditor(QWidget *editor);
bool editorShown(const QWidget *editor);

}  // namespace payroll_ui
