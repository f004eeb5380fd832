/*
 * Sorts a typed Vietnamese question by the data it asks about: the figures of the user's own
 * chain, or some of five data modules. Both deciders pad the message with _padVi, note whether it
 * was typed without tone marks, and pass it through word patterns, where some must match and
 * others veto. The patterns begin and end with a space, so they hit whole words and need the
 * padded text. A strong chain phrase, which can lead tulixAsksChain to yes, makes
 * tulixModuleTopics return nothing. topicPatternsForCheck hands out the same patterns in compiled
 * form under labels.
 */
#include "features/ai_assistant/providers/tulix_topic_tests.h"

#include "features/ai_assistant/help/help_search.h"
#include "features/ai_assistant/providers/tulix_patterns.h"
#include "features/ai_assistant/providers/tulix_question_tests.h"

using namespace tulix;

namespace {


// Words that mark a question on figures; without one tulixModuleTopics gives up. Lookaheads keep
// near misses out: "còn nhiêu" counts but "còn nhiêu ngày" does not, since that asks for time
// left, and "tháng 5" counts but "tháng 13" does not.
TULIX_VI_PAIR(moduleAsk, R"re( (?:bao nhiêu|mấy|nào|nhất|tổng|tình hình|phân tích|đánh giá|nhận xét|so sánh|so với|tăng|giảm|ra sao|kiểm tra|xem giúp|xem giùm|coi giùm|xem dùm|bất thường|báo cáo|liệt kê|danh sách|hiệu quả|tháng này|tuần này|hôm nay|hôm qua|tháng trước|tuần trước|kỳ này|có lãi|lỗ không|lời hay lỗ|lãi hay lỗ|tốn|nhiều không|ít không|những gì|chi gì|sắp hết|hết hàng|quay lại|ai làm|có ai|ai đang|còn (?:nhiêu|nhiu)(?! (?:ngày|lâu|tháng|năm|thời gian))|\d+ ngày (?:qua|nay|gần đây)|top|(?:tháng|tuần) (?!13 )\d+|quý \d|hết nhiêu|bn|nhiu|bnhiu) )re")
TULIX_VI_PAIR(moduleHow, R"re( (?:ở đâu|chỗ nào|mục nào|tab nào|bấm|nút|màn hình|cách|làm sao để (?:thêm|tạo|nhập|sửa|xoá|xóa|in|xuất|xem|mở|chấm|cài|bật|tắt|đổi|dùng)|(?:thêm|tạo|sửa|xoá|xóa|cài|bật|tắt|đổi|duyệt|chốt) (?:\S+ ){0,2}(?:mã|voucher|khuyến mãi|khách|nhân viên|lương|ca|phiếu|món|hàng|nguyên liệu|nhà cung cấp|quỹ|danh mục|khoản|chi|thu|tiền)|(?<!đề )xuất|excel|pdf|in phiếu|in bảng|bị lỗi|báo lỗi|không hiện|không thấy|bị sai|bị lệch|không khớp|quyền|phân quyền|là gì|công thức|luật|quy định|bảo hiểm|thuế|hợp đồng|tối thiểu vùng|nên giữ|hợp lý|uy tín|rẻ nhất|nhiệt độ|xử lý sao|thì xử lý|phải không|ở quận|ở sài gòn|ở hà nội|ở đà nẵng|thị trường|thường bao nhiêu|báo khách|(?:báo cáo|màn|tab|mục) (?:\S+ ){0,3}(?:không|ko|chưa) (?:có|hiện|ra)|như thế nào|tính thế nào|tính sao|là đủ|bắt buộc|tính trên|thì tính|thì nên|sửa sao|nên có|nên chạy|lệch nhau|sao lệch|sao (?:ít|nhiều|cao|thấp) bất thường|(?:ghi|nhập|bấm|để|lưu) (?:\S+ ){0,2}(?:vô|vào) đâu|(?:ko|hông) thấy|nó báo|báo hết hạn|(?:kho|tồn|nguyên liệu) (?:\S+ ){0,2}bị âm|trong app|(?:báo cáo|màn|app|bên) (?:\S+ ){0,4}khác (?:với|nhau)|(?:báo cáo|lãi|lời|lợi nhuận) (?:\S+ ){0,3}khác bên|khác (?:với|nhau) (?:\S+ ){0,3}(?:báo cáo|thu chi|sổ)) )re")
TULIX_VI_PAIR(chainMine, R"re( (?:(?:của|bên) (?:tôi|mình|tui|tớ|em|chúng tôi|nhà mình)|quán mình|nhà mình|so sánh|quán nào|cửa hàng nào|tiệm nào) )re")
TULIX_VI_PAIR(chainThis, R"re( (?:chi nhánh|cơ sở) này )re")
TULIX_VI_PAIR(chainStrong, R"re( (?:chi nhánh|cơ sở \d|cơ sở (?:của|bên)|chuỗi (?:cửa hàng |quán )?(?:của )?(?:tôi|mình|tui|tớ|em|chúng tôi)|(?:quán|cửa hàng) khác (?:của|bên) (?:tôi|mình|tui|tớ|em|chúng tôi)|cả hệ thống|toàn hệ thống|cả chuỗi|toàn chuỗi|trong chuỗi) )re")
TULIX_VI_PAIR(chainWeak, R"re( (?:các quán|2 quán|hai quán|3 quán|ba quán|mấy quán|từng quán|các cơ sở|2 cơ sở|hai cơ sở|3 cơ sở|từng cơ sở|các cửa hàng|2 cửa hàng|hai cửa hàng|từng cửa hàng|2 tiệm|hai tiệm|3 tiệm|các tiệm|mấy tiệm|từng tiệm|tiệm kia|quán kia|cửa hàng kia|quán còn lại|cửa hàng còn lại|so sánh quán \S+(?: \S+){0,3} (?:với|và) quán) )re")
TULIX_VI_PAIR(chainAsk, R"re( (?:so sánh|so với|doanh thu|doanh số|bán|đơn|khách|tình hình|kinh doanh|hơn|kém|tốt|tệ|yếu|mạnh|nhất|thế nào|ra sao|nhận xét|phân tích|đánh giá|tổng|tăng|giảm|chênh|tụt|cải thiện|sao rồi|dạo này|dồn|xếp người|đóng|nên|cần|số liệu|con số|báo cáo) )re")
TULIX_VI_PAIR(chainSetup, R"re( (?:(?:tạo|thêm|gộp|gỡ|xoá|xóa|rời|mời|đưa|bỏ|đổi tên|nhượng quyền)(?: \S+){0,2} (?:chuỗi|chi nhánh|cơ sở|quán|cửa hàng)|(?:nên|có nên|muốn|định|sắp) mở (?:thêm |mới )?(?:\S+ )?(?:chuỗi|chi nhánh|cơ sở|quán|cửa hàng)|ở đâu|chỗ nào|mục nào|tab nào|bấm|nút|màn hình|xem ở|cách xem|xuất|excel|pdf|tải|in báo cáo|in hoá đơn|in hóa đơn|in bill|quyền|phân quyền|không hiện|không thấy|bị lỗi|báo lỗi|bị sai|không khớp|bị lệch|bị mất|mất đơn|đăng ký|nâng cấp|gói|phí|để xem|để coi|xem được|coi được|được xem|được coi|xem chung|xem tổng|gom|là gì|hoạt động thế nào|hoạt động ra sao|cách (?:in|tạo|thêm|xem|cài|dùng|mở|đổi|gỡ|xoá|xóa|chuyển)|chuỗi ngày|chuỗi cung ứng|cung ứng|đối diện|bên kia|bên cạnh|gần đây|gần trường|quanh đây|xung quanh|cạnh nhau|ăn vặt|mặt bằng|việt nam|thị trường|nổi tiếng|thương hiệu|đối thủ|số điện thoại|ngân hàng|kiểu gì|(?:ko|k|hông) thấy|xem gộp|chỗ xem) )re")
TULIX_VI_PAIR(chainRival, R"re( (?:đối thủ|quán khác|quán đối diện|quán bên cạnh|quán gần đây|chuỗi khác|chi nhánh khác|cửa hàng khác|thương hiệu khác|highlands|phúc long|starbucks|katinat|the coffee house|trung nguyên|cộng cà phê|phê la|gong cha|tocotoco|mixue) )re")
TULIX_VI_PAIR(chainOwnOther, R"re( (?:(?:chi nhánh|cửa hàng) khác|(?:quán|cửa hàng) khác (?:của|bên) (?:tôi|mình|tui|tớ|em|chúng tôi)) )re")

TULIX_VI_SINGLE(chainWord, " chuỗi ")
TULIX_VI_SINGLE(chainWordEitherWay, " (?:chuỗi|chuoi) ")


// In module order.
const QList<QPair<TulixModule, const ViPattern *>> &moduleTopics() {
    // The word "chi" means spending but also begins "chi nhánh", a branch. The lookaheads keep the
    // two apart with or without marks: "tổng chi tháng này" is finance, "tổng chi nhánh" is not.
    static const ViPattern finance(QStringLiteral(R"re( (?:thu chi|chi phí|khoản chi|tiền chi|chi tiêu|chi ra|tiền ra|tiền vào|thu vào|lợi nhuận|lời lãi|có lãi|có lời (?:không|chưa|bao nhiêu|nhiều|ít)|lãi bao nhiêu|lời bao nhiêu|lỗ không|bị lỗ|đang lỗ|lời hay lỗ|lãi hay lỗ|dòng tiền|sổ quỹ|quỹ tiền mặt|tiền mặt|tiền điện|tiền nước|tiền thuê|tiền nhà|chi nhiều|tổng chi(?! nhánh| nhanh)|chi(?! nhánh| nhanh) (?:\S+ ){0,2}hết|chi những gì|chi (?:những )?khoản (?:gì|nào)|chi gì|chi hết|lãi lỗ|lời lỗ|(?:lời|lãi) (?:không|ko|hông|chưa)) )re"));
    static const ViPattern kho(QStringLiteral(R"re( (?:tồn kho|còn tồn|hàng tồn|kho còn|kho có|trong kho còn|(?:còn|có|hết) (?:\S+ ){0,2}trong kho|kho hàng|giá trị kho|hết hàng|sắp hết|nhập hàng|nhập kho|hàng nhập|nguyên liệu (?:nào|còn|sắp|hết|tồn|nhập)|còn bao nhiêu (?:hộp|kg|gói|lon|chai|thùng|cái|ly|bịch|túi)|hao hụt|hư hỏng|đổ bỏ|hàng hết hạn|nguyên liệu hết hạn|nhà cung cấp nào|nhập của ai|còn nhiêu(?! (?:ngày|lâu|tháng|năm|thời gian))|(?:xài|dùng) (?:hết )?(?:bao nhiêu|nhiêu|nhiu)|nhập thêm (?:bao nhiêu|nhiêu|mấy)|(?<!(?:gói|hạn|điểm|ví|tiền|bàn|két|quỹ|mã|voucher|mức|lượt|nợ|dư)(?: \S+){0,2} )còn (?:bao nhiêu|nhiêu|nhiu)(?= (?:(?:vậy|ạ|nhỉ|á|ha|hả|z|vay|a|nhi) )?$)|còn (?:mấy|nhiu) (?:hộp|kg|ký|gói|lon|chai|thùng|bịch|túi|lít|bao)) )re"));
    // Pay counts here as an amount spent, not as advice or a ratio. "lương nhân viên hết bao
    // nhiêu" matches; "nên trả lương nhân viên bao nhiêu" fails the lookbehind on "trả", and
    // "lương nhân viên chiếm bao nhiêu" fails the lookahead on "chiếm".
    static const ViPattern nhanSu(QStringLiteral(R"re( (?:chấm công|ca làm|giờ làm|làm (?:bao nhiêu|mấy) (?:giờ|ca|tiếng)|quên chấm|bảng lương|kỳ lương|quỹ lương|tổng lương|lương tháng (?:này|trước)|lương tuần (?:này|trước)|(?:tháng|tuần) (?:này|trước) lương|trả lương tháng|nhân viên nào|ai làm(?! ra)|ai đi làm|ai nghỉ làm|ai nghỉ|làm nhiều nhất|làm ít nhất|đi làm (?:bao nhiêu|mấy)|lương (?:nv|nhân viên) (?:tháng|tuần)|ca (?:sáng|chiều|tối) (?:\S+ ){0,2}(?:có )?(?:ai|mấy người)|nào vào ca|ai (?:đang )?(?:vào|vô|trong) ca|vào ca (?:rồi|chưa)|lương (?:\S+ ){0,3}(?:tháng|tuần) (?:này|trước)|(?:tháng|tuần|kỳ) (?:này|trước|rồi|\d+) (?:\S+ ){0,3}trả lương|trả lương (?:\S+ ){0,3}(?:tháng|tuần|kỳ) (?:này|trước)|tiền lương (?:\S+ ){0,3}(?:tháng|tuần|kỳ) (?:này|trước)|làm (?:\S+ ){0,2}(?:mấy|bao nhiêu) (?:tiếng|giờ)|đi trễ|giờ công|lương tháng \d+|chi (?:tiền )?lương|lương (?:\S+ ){0,3}phải trả|(?<!(?:trả|nên) )lương (?:nv|nhân viên) (?!(?:\S+ ){0,2}chiếm)(?:\S+ ){0,2}(?:tổng|hết|bao nhiêu|nhiêu|nhiu|bn)) )re"));
    // The bare word "khách" is not enough: "hôm nay bao nhiêu khách" matches no phrase here, so a
    // plain head count does not pull in the customer module.
    static const ViPattern khach(QStringLiteral(R"re( (?:khách quen|khách hàng (?:nào|của|quay|mới|thân)|khách mới|khách quay lại|thành viên (?:mới|của)|tích điểm|ví khách|số dư ví|nạp ví|khách vip|khách chi|khách nào|khách cũ|top khách|khách (?:nào )?(?:mua|ghé) nhiều nhất) )re"));
    // A bare "giảm giá" does not match either; it needs "chương trình" before it, or a period or
    // an amount after it, as in "giảm giá tháng này".
    static const ViPattern khuyenMai(QStringLiteral(R"re( (?:khuyến mãi|voucher|mã giảm|coupon|mã khuyến mãi|chương trình giảm giá|giảm giá (?:tháng|tuần|hôm|tổng|bao nhiêu tiền|hết bao nhiêu)) )re"));
    // The row order is the order of the modules in the result, and topicPatternsForCheck labels
    // the rows by position. The pointers stay valid because the patterns are function statics,
    // built on the first call.
    static const QList<QPair<TulixModule, const ViPattern *>> table = {{TulixModule::finance, &finance},
                                                                       {TulixModule::kho, &kho},
                                                                       {TulixModule::nhanSu, &nhanSu},
                                                                       {TulixModule::khach, &khach},
                                                                       {TulixModule::khuyenMai, &khuyenMai}};
    return table;
}

}  // namespace

// Four gates in turn: the message must name the user's chain, hold a word that asks for figures,
// hold no how-to or set-up phrase, and name no rival. In "hai quán của tôi bán thế nào" the weak
// name "hai quán" is backed by "của tôi", "bán" asks, and no veto applies, so the result is true.
bool tulixAsksChain(const QString &message) {
    // The twins are chosen once, by the padded message; the replacements below keep that choice.
    QString text = _padVi(message);
    const bool plain = isPlain(text);
    // "This branch" with no sign of ownership or comparison means the one shop in use. "doanh thu
    // chi nhánh này" becomes "doanh thu quán này", which no longer holds the strong word "chi
    // nhánh" and so is refused below. "so sánh chi nhánh này" keeps its wording, because "so sánh"
    // is in chainMine.
    if (!chainMine().matches(text, plain)) text = chainThis().replaced(text, plain, QStringLiteral(" quán này "));
    // The bare word for chain counts only when the message has marks. Without them it is spelled
    // like "chuối", banana, so an unmarked message needs one of the longer phrases.
    const bool named = chainStrong().matches(text, plain) || (!plain && chainWord().match(text).hasMatch());
    // Phrases such as "hai quán" or "các tiệm" could be about anybody's shops, so they count only
    // beside a chainMine phrase.
    if (!named && !(chainWeak().matches(text, plain) && chainMine().matches(text, plain))) return false;
    if (!chainAsk().matches(text, plain)) return false;
    // This veto wins over the figure words: "doanh thu chi nhánh xem ở đâu" passes the two tests
    // above, but "ở đâu" makes it a how-to question.
    if (chainSetup().matches(text, plain)) return false;
    // The user's own "other" shops are cut out before the rival test, because "cửa hàng khác" and
    // "chi nhánh khác" are also in chainRival. "quán khác của tôi" is cut too, while a bare "quán
    // khác" stays and refuses the question. The space put in keeps the neighbouring words apart.
    return !chainRival().matches(chainOwnOther().replaced(text, plain, QStringLiteral(" ")), plain);
}

QList<TulixModule> tulixModuleTopics(const QString &message) {
    QString text = _padVi(message);
    // What _adviceWhereP finds is cut before the tests, so those words can neither ask nor veto.
    // It is looked up with the raw message but applied to the padded text.
    text.replace(_adviceWhereP(message), QStringLiteral(" "));
    // Judged after the cut, so the spelling of the remaining words picks the pattern twin.
    const bool plain = isPlain(text);
    if (!moduleAsk().matches(text, plain)) return {};
    // The vetoes come before the module table, so a how-to question that mentions stock still
    // gives an empty list. The chain word counts here in both spellings, more broadly than in
    // tulixAsksChain: an unmarked "chuoi" stops the module lookup without proving a chain
    // question.
    if (moduleHow().matches(text, plain) || tulixGeneralKnowledge(message) || chainStrong().matches(text, plain) ||
        chainWordEitherWay().match(text).hasMatch())
        return {};
    QList<TulixModule> out;
    // The rows do not exclude one another: "chi phí và tồn kho tháng này", if no veto applied,
    // gives finance and then kho. A figure question that fits no row gives an empty list, the same
    // result as a veto.
    for (const auto &[module, pattern] : moduleTopics())
        if (pattern->matches(text, plain)) out << module;
    return out;
}

namespace tulix {

// Takes the patterns from the same accessors the deciders use, so what is checked is what runs.
QList<QPair<QString, QRegularExpression>> topicPatternsForCheck() {
    QList<QPair<QString, QRegularExpression>> out;
    const QList<QPair<QString, const ViPattern *>> pairs = {
        {u"_moduleAsk"_qs, &moduleAsk()},     {u"_moduleHow"_qs, &moduleHow()},
        {u"_chainMine"_qs, &chainMine()},     {u"_chainThis"_qs, &chainThis()},
        {u"_chainStrong"_qs, &chainStrong()}, {u"_chainWeak"_qs, &chainWeak()},
        {u"_chainAsk"_qs, &chainAsk()},       {u"_chainSetup"_qs, &chainSetup()},
        {u"_chainRival"_qs, &chainRival()},   {u"_chainOwnOther"_qs, &chainOwnOther()}};
    for (const auto &[name, p] : pairs) out << p->compiled(name);
    const QStringList names = {u"finance"_qs, u"kho"_qs, u"nhanSu"_qs, u"khach"_qs, u"khuyenMai"_qs};
    // Names are matched to rows by index, so a module added to moduleTopics() needs its name at
    // the same place in this list.
    for (qsizetype i = 0; i < moduleTopics().size(); ++i) out << moduleTopics()[i].second->compiled(names[i]);
    // These two are plain expressions without a twin, so they are paired with their labels by
    // hand.
    out << QPair<QString, QRegularExpression>{u"chain word"_qs, chainWord()}
        << QPair<QString, QRegularExpression>{u"chain word either way"_qs, chainWordEitherWay()};
    return out;
}

}  // namespace tulix
