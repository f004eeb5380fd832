#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>

#include "screens/screen_style.h"
#include "shared/widgets/material_icon_view.h"
#include "shared/widgets/primary_button.h"
#include "core/theme/palette.h"

class QLabel;
class QLineEdit;
class QPainter;
class SnackBar;

namespace settings_ui {

// The settings tab's colours.

// A plain-text label in the given size and colour; wraps unless told otherwise.
QLabel *label(const QString &text, int pixelSize, bool bold, const QColor &color, QWidget *parent,
              bool wrap = true);
// The named icon on its own, `size` pixels square.
QLabel *iconLabel(const QString &icon, const QColor &color, int size, QWidget *parent);

enum class SnackTone { Normal, Success, Error };
// A floating snack bar; Success is green. `leading` names an icon in front of the text.
SnackBar *showSnack(QWidget *anchor, const QString &text, SnackTone tone,
                    std::chrono::milliseconds duration = std::chrono::milliseconds(4000),
                    const QString &leading = {});

// A centred dialog with one obscured field and "Hủy" / "Xác nhận": the confirmed text trimmed,
// or nullopt.
QCoro::Task<std::optional<QString>> askPassword(QWidget *context, QString title, QString fieldLabel);

}  // namespace settings_ui

// A bordered list tile: the icon in a square tinted with the accent colour, title, subtitle and
// a chevron (or another trailing icon).
class SettingsTile : public QAbstractButton {
    Q_OBJECT
public:
    SettingsTile(const QString &icon, const QString &title, const QString &subtitle, const QColor &accent,
                 QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString &title, const QColor &color = Palette::onSurface);
    void setSubtitle(const QString &subtitle, const QColor &color = Palette::textMutedSettings, bool semiBold = false);
    void setTrailingIcon(const QString &icon);
    QString iconName() const;
    QString trailingIconName() const { return m_trailing; }
    void hideTrailingIcon();
    // A tile without a border (the rows of the account card).
    void setBordered(bool bordered);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QColor m_accent;
    QString m_trailing;
    bool m_bordered = true;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLabel *m_trailingLabel;
};

// The icon and title of a section, in the header's colour, small bold letters.
class SectionHeader : public QWidget {
    Q_OBJECT
public:
    SectionHeader(const QString &icon, const QString &title, const QColor &color, QWidget *parent = nullptr);
    QString title() const;

private:
    QLabel *m_title;
};

// The primary button of a settings form: while loading it shows a small spinner and its
// loading text ("Đang lưu...") instead of the label.
class BusyButton : public PrimaryButton {
    Q_OBJECT
public:
    BusyButton(const QString &text, const QString &loadingText, const QString &icon, const QColor &color,
               QWidget *parent = nullptr);
    QString loadingText() const { return m_loadingText; }
    // What a person reads on the button now.
    QString shownText() const { return isLoading() ? m_loadingText : text(); }
    QString iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_loadingText;
    QString m_icon;
};

// An obscured field for a PIN or a password: no input help that could keep or show it.
void makeSecretField(QLineEdit *edit, int maxLength = -1, bool digitsOnly = false);

// A centred spinner on a small white card: the modal progress dialog of a wait.
class ProgressCard : public QWidget {
    Q_OBJECT
public:
    explicit ProgressCard(QWidget *parent = nullptr);
    ~ProgressCard() override;
    QSize sizeHint() const override { return {96, 96}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClockTimerPtr m_spin;
};
