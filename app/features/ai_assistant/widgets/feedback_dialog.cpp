/*
 * Builds the panel in which a person rates an answer, picks a reason when dissatisfied and may
 * propose a better reply. The chips, the reason list and the text box feed selectRating and the
 * member fields, and result() gathers them only when the send button is pressed. show() puts the
 * panel in a sheet host and waits for it to close, so the outcome travels through the host as a
 * QVariant.
 */
#include "features/ai_assistant/widgets/feedback_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/palette.h"
#include "core/theme/text_styles.h"
#include "shared/widgets/bottom_sheet_host.h"
#include "shared/widgets/choice_chip.h"
#include "shared/widgets/material_icon_view.h"

namespace {

// Counted in UTF-16 units, as QString::size() does, so an emoji outside the basic plane uses two.
constexpr int kProposalMax = 280;
const QString kUp = QStringLiteral("thumbs_up");
const QString kDown = QStringLiteral("thumbs_down");

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral(THEME_FONT_WEIGHTED(BODY, EMPHASIS) " color: " THEME_INK ";"));
    return label;
}

}  // namespace

// Pairs of stored code and displayed label. The first pair is the preselected reason, so the order
// matters and the list must not be empty.
const QList<QPair<QString, QString>> &FeedbackDialog::reasons() {
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("incorrect_data"), QStringLiteral("Dữ liệu không chính xác")},
        {QStringLiteral("misunderstood_question"), QStringLiteral("Hiểu sai câu hỏi")},
        {QStringLiteral("unsuitable_suggestion"), QStringLiteral("Gợi ý chưa phù hợp")},
        {QStringLiteral("unclear_answer"), QStringLiteral("Câu trả lời chưa rõ ràng")},
        {QStringLiteral("missing_information"), QStringLiteral("Thiếu thông tin")},
        {QStringLiteral("other"), QStringLiteral("Lý do khác")},
    };
    return list;
}

// Any initial rating other than "thumbs_up" opens the dialog as a negative one.
FeedbackDialog::FeedbackDialog(const QString &initialRating, QWidget *parent)
    : DialogPanel(QStringLiteral("Gửi phản hồi cho AI Tulix"), parent),
      m_selectedRating(initialRating == kUp ? kUp : kDown), m_reasonCode(reasons().first().first) {
    setObjectName(QStringLiteral("feedbackDialog"));
    titleLabel()->setTextFormat(Qt::PlainText);

    body()->addWidget(plainLabel(QStringLiteral("Đánh giá câu trả lời:"), this));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_up = new ChoiceChip(QStringLiteral("👍 Hài lòng"), Palette::success, this);
    m_up->setObjectName(QStringLiteral("feedbackChipUp"));
    m_down = new ChoiceChip(QStringLiteral("👎 Chưa tốt"), Palette::error, this);
    m_down->setObjectName(QStringLiteral("feedbackChipDown"));
    chips->addWidget(m_up);
    chips->addWidget(m_down);
    chips->addStretch(1);
    body()->addLayout(chips);
    connect(m_up, &QAbstractButton::clicked, this, [this] { selectRating(kUp); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { selectRating(kDown); });

    m_reasonTitle = plainLabel(QStringLiteral("Lý do chưa hài lòng:"), this);
    body()->addWidget(m_reasonTitle);
    m_reasonBox = new QComboBox(this);
    m_reasonBox->setObjectName(QStringLiteral("feedbackReason"));
    // Filled before the signal is connected; the first item becomes current by itself and agrees
    // with the initial m_reasonCode.
    for (const auto &[code, label] : reasons()) m_reasonBox->addItem(label, code);
    body()->addWidget(m_reasonBox);
    connect(m_reasonBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 when the box has no current item, and the last code is then kept.
        if (i >= 0) m_reasonCode = m_reasonBox->itemData(i).toString();
    });

    body()->addWidget(plainLabel(QStringLiteral("Đề xuất câu trả lời đúng (nếu có):"), this));
    m_proposal = new QPlainTextEdit(this);
    m_proposal->setObjectName(QStringLiteral("feedbackProposal"));
    m_proposal->setPlaceholderText(QStringLiteral("Nhập nội dung bạn đề xuất Tulix nên trả lời..."));
    const int line = m_proposal->fontMetrics().lineSpacing();
    m_proposal->setFixedHeight(line * 3 + 14);
    body()->addWidget(m_proposal);
    m_counter = new QLabel(this);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setText(QStringLiteral("0/%1").arg(kProposalMax));
    m_counter->setObjectName(QStringLiteral("feedbackCounter"));
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setStyleSheet(QStringLiteral(THEME_FONT(SMALL) " color: " THEME_ASSISTANT_META ";"));
    body()->addWidget(m_counter);
    connect(m_proposal, &QPlainTextEdit::textChanged, this, [this] {
        QString text = m_proposal->toPlainText();
        // Cuts from the end, so text inserted in the middle of a full box pushes out the last
        // characters.
        if (text.size() > kProposalMax) {
            qsizetype keep = kProposalMax;
            // Avoids splitting a surrogate pair: if unit 279 is the first half of an emoji, keep
            // drops from 280 to 279 and the whole emoji goes.
            if (text.at(keep - 1).isHighSurrogate()) --keep;
            text.truncate(keep);
            // setPlainText would emit textChanged and enter this handler again; the blocker holds
            // until the end of the block.
            const QSignalBlocker block(m_proposal);
            m_proposal->setPlainText(text);
            // setPlainText puts the cursor at the start, so it is moved back to the end for typing
            // to continue there.
            m_proposal->moveCursor(QTextCursor::End);
        }
        // Uses the shortened text, so the counter never shows more than the limit.
        m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kProposalMax));
    });

    m_cancel = addAction(QStringLiteral("Hủy"));
    m_cancel->setObjectName(QStringLiteral("feedbackCancel"));
    m_send = addAction(QStringLiteral("Gửi phản hồi"), ActionStyle::Filled);
    m_send->setObjectName(QStringLiteral("feedbackSend"));
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: " THEME_INK "; color: white; border: none; border-radius: 18px; "
                                         "padding: 8px 18px; font-weight: 700; } QPushButton:pressed { background: " THEME_FEEDBACK_PRESSED "; }"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (auto *host = BottomSheetHost::of(this)) host->dismiss();
    });
    connect(m_send, &QPushButton::clicked, this, [this] {
        // The result is read at the click, while the widgets still exist, and handed to the host
        // as the closing value.
        if (auto *host = BottomSheetHost::of(this)) host->finish(QVariant::fromValue(result()));
    });
    // Comes last because selectRating touches the chips, the reason widgets and the title icon,
    // which must all exist.
    selectRating(m_selectedRating);
}

// Single place where the rating changes, keeping the field, both chips, the reason rows and the
// icon in step. The chosen reason survives a switch to positive and back, as only its visibility
// changes.
void FeedbackDialog::selectRating(const QString &rating) {
    m_selectedRating = rating;
    const bool up = rating == kUp;
    m_up->setSelected(up);
    m_down->setSelected(!up);
    m_reasonTitle->setVisible(!up);
    m_reasonBox->setVisible(!up);
    setTitleIcon(MaterialIconView::pixmap(up ? QStringLiteral("thumb_up") : QStringLiteral("thumb_down"),
                                          up ? Palette::success : Palette::error, 24,
                                          devicePixelRatioF()));
    // Showing or hiding the reason rows changes the height the panel needs, so a host, if there is
    // one, lays it out again.
    if (auto *host = BottomSheetHost::of(this)) host->relayout();
}

FeedbackDialogResult FeedbackDialog::result() const {
    FeedbackDialogResult r;
    r.rating = m_selectedRating;
    // A reason goes along only with a negative rating, although m_reasonCode always holds one.
    if (m_selectedRating == kDown) r.reasonCode = m_reasonCode;
    const QString proposal = m_proposal->toPlainText().trimmed();
    // A proposal of blanks alone counts as none; a real one is sent with either rating.
    if (!proposal.isEmpty()) r.proposedAnswer = proposal;
    return r;
}

QCoro::Task<std::optional<FeedbackDialogResult>> FeedbackDialog::show(QWidget *anchor, QString initialRating) {
    auto *dialog = new FeedbackDialog(initialRating);
    BottomSheetHost::Options options;
    options.placement = BottomSheetHost::Placement::Center;
    options.dialogWidth = 420;
    QPointer<BottomSheetHost> host = BottomSheetHost::open(anchor, dialog, options);
    // The task is taken from the host before suspending, so the host pointer is not used after the
    // wait.
    QCoro::Task<QVariant> closing = host->result();
    const QVariant value = co_await std::move(closing);
    // Closing without a FeedbackDialogResult, such as with an empty QVariant, gives the caller no
    // value.
    if (!value.canConvert<FeedbackDialogResult>()) co_return std::nullopt;
    co_return value.value<FeedbackDialogResult>();
}
