#pragma once

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "modules/qr_order/models/qr_order_model.h"

class ClockSpinner;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A settings change made by a section: applied by the administration screen to the settings as
// stored at that moment; the answer says whether it was saved.
using QrSettingsChange = std::function<QrOrderSettingsModel(QrOrderSettingsModel)>;
using QrSettingsUpdate = std::function<QCoro::Task<bool>(QrSettingsChange)>;

// A card whose body opens under its header row; closed at first.
class QrCollapsibleCard : public QFrame {
    Q_OBJECT
public:
    QrCollapsibleCard(const QString &glyph, const QString &title, QWidget *parent = nullptr);
    void setSubtitle(const QString &text, const QColor &color);
    QString subtitle() const;
    void setExpanded(bool expanded);
    bool isExpanded() const;
    QVBoxLayout *body() const { return m_bodyLayout; }

private:
    QPushButton *m_header;
    QLabel *m_subtitle;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
};

// The counter's receiving account rules, with the message of each broken one.
struct QrTransferCheck {
    std::optional<QString> bank;
    std::optional<QString> accountNo;
    std::optional<QString> accountName;
    bool ok() const { return !bank && !accountNo && !accountName; }

    static QrTransferCheck of(const std::optional<QString> &bin, const QString &accountNo, const QString &accountName);
};

// "Chuyển khoản tại quầy": the bank, number and holder that take-away transfers go to.
class QrTransferSection : public QrCollapsibleCard {
    Q_OBJECT
public:
    QrTransferSection(const QrOrderSettingsModel &settings, QrSettingsUpdate update, QWidget *parent = nullptr);
    bool isSaving() const { return m_saving; }
    QCoro::Task<> save();

Q_SIGNALS:
    void saveFinished(bool saved);

private:
    void setSaving(bool saving);
    void showErrors(const QrTransferCheck &check);

    QrSettingsUpdate m_update;
    QComboBox *m_bank;
    QLineEdit *m_accountNo;
    QLineEdit *m_accountName;
    QLabel *m_bankError;
    QLabel *m_accountNoError;
    QLabel *m_accountNameError;
    QPushButton *m_save;
    bool m_saving = false;
};

// "Nâng cao": the store's own ordering domain, tried, saved or reset to the default.
class QrAdvancedSection : public QrCollapsibleCard {
    Q_OBJECT
public:
    QrAdvancedSection(const QrOrderSettingsModel &settings, QString defaultBaseUrl, QrSettingsUpdate update,
                      std::function<void(const QString &)> openLink, QWidget *parent = nullptr);
    // The screen's settings after a save elsewhere: subtitle and buttons follow, the input stays.
    void setSettings(const QrOrderSettingsModel &settings);
    bool isSaving() const { return m_saving; }
    QCoro::Task<> save(bool reset = false);

Q_SIGNALS:
    void saveFinished(bool saved);

private:
    void refresh();
    void setSaving(bool saving);

    QrOrderSettingsModel m_settings;
    QString m_defaultBaseUrl;
    QrSettingsUpdate m_update;
    std::function<void(const QString &)> m_openLink;
    QLineEdit *m_domain;
    QLabel *m_error;
    QPushButton *m_reset;
    QPushButton *m_try;
    QPushButton *m_save;
    bool m_saving = false;
};
