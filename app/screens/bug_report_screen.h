#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "screens/bug_report_image_picker.h"

class ProviderContainer;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QTemporaryDir;
class BugReportPickerButton;
class BugReportPreview;
class BugReportSendButton;
class BugReportTypeChip;

// "Gửi phản hồi": a bug report, feature request or other feedback with an optional screenshot,
// sent through BugReporterService with the session's store and user. Opened as a page of its
// own (the settings screen pushes it); it leaves through AppNavigator::pop after a success, or
// its back button.
class BugReportScreen : public QWidget {
    Q_OBJECT
public:
    explicit BugReportScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~BugReportScreen() override;

    static constexpr int kMaxLength = 500;

    QString selectedType() const { return m_selectedType; }
    std::optional<QString> screenshot() const { return m_screenshot; }
    bool isSubmitting() const { return m_isSubmitting; }

    // What a person touches.
    QList<BugReportTypeChip *> typeChips() const { return m_chips; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QLabel *counterLabel() const { return m_counter; }
    BugReportPickerButton *cameraButton() const { return m_camera; }
    BugReportPickerButton *galleryButton() const { return m_gallery; }
    BugReportPreview *preview() const { return m_preview; }
    BugReportSendButton *sendButton() const { return m_send; }
    QWidget *backButton() const { return m_back; }

Q_SIGNALS:
    // After a report went through, before the page closes.
    void submitted();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProviderContainer &m_container;
    void layoutChips();
    QWidget *buildAppBar();
    QWidget *buildForm();
    void selectType(const QString &key);
    void setScreenshot(std::optional<QString> path);
    void setSubmitting(bool submitting);
    void showSnack(const QString &message, bool isError = false);
    void close();

    QCoro::Task<> submit();
    QCoro::Task<> pickImage(BugReportImageSource source);

    QString m_selectedType = QStringLiteral("bug");
    std::optional<QString> m_screenshot;
    bool m_isSubmitting = false;
    int m_pickCount = 0;
    std::unique_ptr<QTemporaryDir> m_pickDir;

    QList<BugReportTypeChip *> m_chips;
    QGridLayout *m_chipGrid = nullptr;
    int m_chipColumns = 0;
    QPlainTextEdit *m_description = nullptr;
    QLabel *m_counter = nullptr;
    BugReportPickerButton *m_camera = nullptr;
    BugReportPickerButton *m_gallery = nullptr;
    BugReportPreview *m_preview = nullptr;
    BugReportSendButton *m_send = nullptr;
    QWidget *m_back = nullptr;
};
