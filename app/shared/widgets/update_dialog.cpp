/*
 * Turns an update offer into a card of labels, a progress bar and two buttons, built once and then
 * kept in step with the model. The update button starts the model's download; the model's change
 * callback leads to redraw(), which shows or hides the changing parts and tells the surrounding
 * BottomSheetHost whether it may close. show() places the card in a centred host and waits for the
 * host's result, and installAsPrompt() hands show() to AppUpdateManager.
 */
#include "shared/widgets/update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/utils/async_tools.h"
#include "platform/haptics.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/material_icon_view.h"

namespace {

QLabel *textLabel(const QString &text, int px, bool bold, const QString &colour, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text keeps tags in a changelog or an error message from being rendered as markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    return label;
}

}  // namespace

UpdateDialog::UpdateDialog(AppUpdateManager::UpdateOffer offer, QWidget *parent)
    : QFrame(parent), m_model(std::make_unique<UpdateDialogModel>(std::move(offer))) {
    setObjectName(QStringLiteral("updateDialog"));
    setAttribute(Qt::WA_StyledBackground);
    // The name selector keeps the rule on this frame; without it the white fill and rounded
    // corners would cascade to the child widgets.
    setStyleSheet(QStringLiteral("#updateDialog { background: white; border-radius: 20px; }"));
    setMaximumWidth(kMaxWidth);
    // The constructor's parameter has been moved into the model, so from here on the offer is read
    // back from there.
    const AppUpdateManager::UpdateOffer &o = m_model->offer();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(new MaterialIconView(QStringLiteral("system_update"), Palette::accent, 56, this), 0, Qt::AlignHCenter);
    QLabel *title = textLabel(UpdateDialogModel::title(), 20, true, QStringLiteral(THEME_ON_SURFACE), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel *version = textLabel(m_model->versionLine(), 14, false, QStringLiteral(THEME_UPDATE_TEXT), this);
    version->setObjectName(QStringLiteral("updateVersionLine"));
    version->setAlignment(Qt::AlignCenter);
    column->addWidget(version);

    if (!o.latest.changelog.isEmpty()) {
        auto *box = new QFrame(this);
        box->setObjectName(QStringLiteral("updateChangelog"));
        box->setStyleSheet(QStringLiteral("#updateChangelog { background: " THEME_UPDATE_CHANGELOG_FILL "; border-radius: 12px; }"));
        auto *inside = new QVBoxLayout(box);
        inside->setContentsMargins(14, 12, 14, 12);
        inside->setSpacing(6);
        inside->addWidget(textLabel(UpdateDialogModel::changelogHeading(), 14, true, QStringLiteral(THEME_ON_SURFACE), box));
        inside->addWidget(textLabel(o.latest.changelog, 13, false, QStringLiteral(THEME_UPDATE_CHANGELOG_TEXT), box));
        column->addWidget(box);
    }
    if (o.latest.isForceUpdate) {
        QLabel *warning = textLabel(UpdateDialogModel::forcedWarning(), 13, true, QStringLiteral(THEME_ERROR), this);
        warning->setObjectName(QStringLiteral("updateForcedWarning"));
        column->addWidget(warning);
    }

    // The progress bar, status and error lines exist in every state; redraw() only changes their
    // visibility and content, so it needs no null checks.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress);
    m_status = textLabel(QString(), 13, false, QStringLiteral(THEME_UPDATE_TEXT), this);
    m_status->setObjectName(QStringLiteral("updateStatus"));
    column->addWidget(m_status);
    m_error = textLabel(QString(), 13, false, QStringLiteral(THEME_ERROR), this);
    m_error->setObjectName(QStringLiteral("updateError"));
    column->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_later = new QPushButton(UpdateDialogModel::laterButton(), this);
    m_later->setObjectName(QStringLiteral("updateLater"));
    m_later->setCursor(Qt::PointingHandCursor);
    m_later->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: " THEME_DASHBOARD_MUTED_TEXT "; border: none;"
                                          " min-height: 40px; padding: 0 14px; font-weight: bold; }"));
    m_update = new QPushButton(MaterialIconView::icon(QStringLiteral("download"), Qt::white, 18), UpdateDialogModel::updateButton(), this);
    m_update->setObjectName(QStringLiteral("updateNow"));
    m_update->setCursor(Qt::PointingHandCursor);
    m_update->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_ACCENT "; color: white; font-weight: bold; border: none;"
                                           " border-radius: 20px; min-height: 40px; padding: 0 20px; }"));
    actions->addWidget(m_later);
    actions->addStretch(1);
    actions->addWidget(m_update);
    column->addLayout(actions);

    connect(m_later, &QPushButton::clicked, this, [this] {
        // The host is looked up at the click because the constructor runs before show() has put
        // the dialog into one.
        if (BottomSheetHost *host = BottomSheetHost::of(this); host && m_model->showsLaterButton()) host->dismiss();
    });
    connect(m_update, &QPushButton::clicked, this, [this] {
        Haptics::mediumImpact();
        // A click handler cannot await the download's task, so it is handed to detach() and the
        // handler returns at once.
        detach(m_model->startUpdate(), QStringLiteral("UpdateDialog"));
    });
    // Registered last, since redraw() touches the widgets created above; the direct call then sets
    // their first state.
    m_model->setOnChanged([this] { redraw(); });
    redraw();
}

// The callback holds a raw this, so it is cleared before the model and the child widgets are torn
// down.
UpdateDialog::~UpdateDialog() { m_model->setOnChanged({}); }

void UpdateDialog::redraw() {
    const bool downloading = m_model->downloading();
    m_progress->setVisible(downloading);
    // A range of 0 to 0 makes QProgressBar show its busy animation, used until there is progress
    // to measure.
    if (m_model->progress() <= 0) m_progress->setRange(0, 0);
    else {
        m_progress->setRange(0, 1000);
        // The fraction is scaled to whole steps: 0.425 becomes 425 of 1000.
        m_progress->setValue(int(m_model->progress() * 1000));
    }
    m_status->setVisible(downloading);
    m_status->setText(m_model->statusText());
    m_error->setVisible(m_model->errorText().has_value());
    m_error->setText(m_model->errorText().value_or(QString()));
    m_update->setVisible(m_model->showsUpdateButton());
    m_later->setVisible(!downloading && m_model->showsLaterButton());
    if (BottomSheetHost *host = BottomSheetHost::of(this)) {
        // Closing is blocked or allowed again on each redraw, and the layout is redone because
        // shown and hidden rows change the card's height.
        host->setHeld(!m_model->canDismiss());
        host->relayout();
    }
}

QCoro::Task<> UpdateDialog::show(QObject *context, AppUpdateManager::UpdateOffer offer) {
    auto *anchor = qobject_cast<QWidget *>(context);
    if (!anchor) co_return;
    // Read before the offer is moved into the dialog on the next line.
    const bool dismissible = !offer.latest.isForceUpdate;
    auto *dialog = new UpdateDialog(std::move(offer));
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = kMaxWidth;
    options.dismissOnBackdrop = dismissible;
    options.dismissOnEscape = dismissible;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, dialog, options);
    // The constructor's redraw came before the dialog had its host; this one lets the hold and the
    // layout reach it.
    dialog->redraw();
    // A null host means there is nothing to wait for, and the task completes at once.
    if (host) co_await host->result();
}

void UpdateDialog::installAsPrompt() { AppUpdateManager::setPromptHook(&UpdateDialog::show); }
