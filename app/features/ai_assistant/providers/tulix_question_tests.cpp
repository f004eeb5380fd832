/*
 * Decides by word patterns what a Vietnamese question is after: a figure of the shop, advice based
 * on its figures, how to use the app, general knowledge or another store's numbers. Each test pads
 * the message with _padVi and looks for cue words, then lets opposing cues or other tests veto the
 * result, so the tests depend on one another and a change to one pattern can shift several
 * answers. TulixQuestionTests::defaults gathers them into one replaceable set, and tulixHelpWins
 * and tulixHelpSuggestInstead use such a set to choose between help and live figures. The patterns
 * are built on first use and kept.
 */
#include "features/ai_assistant/providers/tulix_question_tests.h"

#include <QRegularExpression>

#include "features/ai_assistant/providers/tulix_follow_up.h"
#include "features/ai_assistant/providers/tulix_topic_tests.h"

namespace {

// Matching is by exact name. The period intents are a subset: the two stock intents and
// staff_on_shift are live but not in the period list.
const QStringList kLiveIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                  u"slow_products"_qs, u"low_stock"_qs, u"purchase_forecast"_qs,
                                  u"staff_on_shift"_qs};
const QStringList kPeriodIntents = {u"revenue_summary"_qs, u"sales_comparison"_qs, u"top_products"_qs,
                                    u"slow_products"_qs};

}  // namespace

namespace tulix {

// The negative look-ahead drops "thuế nhà" and "thuế mặt bằng". It matters most for the folded
// twin, where "thue nha" may just as well mean renting a house. "thuế bao nhiêu" still hits.
const VietPair &_taxP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:thuế(?! nhà| mặt bằng)|hộ kinh doanh) "));
    return p;
}
// "bán giá bao nhiêu" counts only with "là" or "thì" after it, while "nên bán giá bao nhiêu"
// counts by itself, since "nên" already asks for an opinion.
const VietPair &_priceAdviceP() {
    static const VietPair p = _viPair(QStringLiteral(
        " (?:là hợp|hợp lý|nên bán (?:giá )?(?:bao nhiêu|mấy)|định giá|bán giá (?:bao nhiêu|mấy) (?:là|thì)) "));
    return p;
}
const VietPair &_salesWordP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:doanh thu|doanh số|bán được|bán đc) "));
    return p;
}
// Bare units such as "tuần" or "ngày" are enough here; no number or "này" has to follow them.
const VietPair &_mentionsPeriodP() {
    static const VietPair p = _viPair(QStringLiteral(" (?:hôm nay|hôm qua|nay|tuần|tháng|ngày|quý|năm) "));
    return p;
}

// The pointers refer to function-local statics, so they stay valid after the list is gone. A new
// pair has to be added here by hand to be included in the check.
QList<QPair<QString, const VietPair *>> questionPairsForCheck() {
    return {{QStringLiteral("_taxP"), &_taxP()},
            {QStringLiteral("_priceAdviceP"), &_priceAdviceP()},
            {QStringLiteral("_salesWordP"), &_salesWordP()},
            {QStringLiteral("_mentionsPeriodP"), &_mentionsPeriodP()}};
}

// Takes the raw message and pads it itself, unlike the file's own hit and found, which expect text
// that is already padded.
bool hits(const VietPair &pair, const QString &text) { return _viHit(pair, _padVi(text)); }


// The blanks at both ends of these patterns make them match whole words only, which is why they
// are run on padded text. _adviceWhere uses look-arounds for those blanks instead, because its
// match gets cut out of the text. Exceptions sit next to the word they limit: "xuất" is an app
// cue, but not in "đề xuất"; "bị" marks a problem, but not in "bị huỷ", which can be part of a
// count. When adding a word, check the tests that use the pattern as a veto as well as those that
// require it.
TULIX_VI_PAIR(_askNumberP, R"re( (?:bao nhiêu|bn|bnhiu|bnhieu|nhiu|mấy|nhiêu|tổng|top|nhất|liệt kê|danh sách|(?:ai|nào) (?:đang|vào|làm|nghỉ|đi)) )re")
TULIX_VI_PAIR(_salesNounP, R"re( (?:bán|doanh thu|doanh số|dt|đơn|bill|hđ|hoá đơn|hóa đơn|ly|phần|món|khách|bàn|mang về|giao hàng|huỷ|hủy|lời|lãi|lỗ|tiền mặt|chuyển khoản|thu được|thu đc|thu về) )re")
TULIX_VI_PAIR(_notSalesNumberP, R"re( (?:(?:mấy|bao nhiêu) (?:giờ|ngày|lần|độ|phần trăm|máy|người|tuổi)|ngày mấy|thuế|bảo hiểm|giá(?! trị)|gói|cảm ơn|tết|lễ) )re")
TULIX_VI_PAIR(_askRuleP, R"re( (?:nên|có nên|là đủ|bắt buộc|như thế nào|thế nào là|tính sao|quy định|theo luật|thường|nghỉ lễ|hợp lý|thì phải|phạt|xử lý|sao) )re")
TULIX_VI_PAIR(_countedP, R"re( (?:(?:mấy|bao nhiêu|bn) (?:cái |tờ |lần )?(?:đơn|bill|hđ|hoá đơn|hóa đơn|lần|ly|món|phiếu|khoản)|ai (?:\S+ ){1,3}nhiều nhất|(?:hết|tốn|mất) (?:\S+ )?(?:bao nhiêu|bn|nhiêu|nhiu)|bao nhiêu tiền) )re")
TULIX_VI_PAIR(_strictHowP, R"re( (?:cách|làm sao|ở đâu|chỗ nào|hướng dẫn|kiểu gì|sao để|bằng cách|sao|lỗi|bị(?! (?:huỷ|hủy|xoá|xóa|trả|hoàn))|(?:1|một) (?:ngày|tuần|tháng|ca|đơn|khách)|lỡ|nhầm|lộn|khôi phục|lấy lại|mở lại|muốn|giờ (?:làm|thêm)|mỗi|tối đa|giới hạn|được phép|(?:không|ko|hông|k) (?:in|được|đc|lên|ra|vào|vô|hiện|chạy|nhận|thanh toán|cho)|được không|đc không|đc ko) )re")
TULIX_VI_PAIR(_howToCueP, R"re( (?:ở đâu|chỗ nào|mục nào|tab nào|nằm đâu|bấm|cài|cách xem|xem ở|trong app|app có|màn hình|mở báo cáo|làm sao|cách nào|(?<!đề )xuất|excel|pdf|in báo cáo|tải|gửi báo cáo|có những gì|gồm những gì|xem được|quyền|phân quyền|bị sai|không khớp|bị lệch|lệch nhau|sao lệch|tin cái nào|(?:kho|tồn|tồn kho|số lượng|nguyên liệu|quỹ|số dư) (?:\S+ ){0,2}bị âm|(?:bên|báo cáo) (?:\S+ ){0,4}khác (?:nhau|với)(?! (?:\S+ )?(?:tuần|tháng|hôm|quý|năm|kỳ))|(?:báo cáo|lãi|lời|lợi nhuận) (?:\S+ ){0,3}khác bên|báo (?:hết hạn|lỗi|sai)|không hiện|không cập nhật|(?:không|ko|hông) (?:hề |bị )?(?:trừ|nhúc nhích|hụt)|không ra|bằng 0|bị lỗi|báo lỗi|lỗi gì|lỗi (?:chỗ|ở) nào|vô lý|gấp (?:\S+ ){0,3}lần|phải làm gì để|báo khách|chuỗi|chi nhánh|2 quán|hai quán|các quán|nhảy|trùng số|bị trùng|bị mất) )re")
TULIX_VI_PAIR(_adviceWhere, R"re((?<= )(?:(?:cao|tăng|tốn|cắt|giảm|bớt|lời|lỗ|tiết kiệm|bất thường)(?: \S+){0,3} (?:ở )?chỗ nào|chỗ nào (?:làm|gây|bị) (?:lỗ|lời|tốn|hụt)|(?:có )?cách nào (?:để )?(?:tăng|giảm|kéo|cải thiện|giữ)|(?:tăng|giảm|kéo|cải thiện) (?:\S+ )?kiểu gì|làm sao (?:để )?(?:giảm|tăng|cải thiện|kéo|giữ)(?= (?:(?:\S+ )?(?:doanh thu|doanh số|tỉ lệ|tỷ lệ|chi phí|lợi nhuận|lời|lãi|lỗ|hao hụt|khách|số đơn|đơn huỷ|đơn hủy)|(?:nó |xuống |lên |lại |vậy |đây |được )?$)))(?= ))re")
TULIX_VI_PAIR(_dataAdviceCueP, R"re( (?:nên|gợi ý|đề xuất|tư vấn|tập trung|quảng cáo|khuyến mãi|đẩy mạnh|chiến lược|cải thiện|phân tích|đánh giá|(?:báo cáo|tổng kết) (?:xem|đi|giúp|nhé|nha|với|và)|(?:muốn|hãy|bạn|em|tulix) (?:báo cáo|tổng kết)|nhận xét|tình hình|ổn không|(?:giảm|ít|vắng|ế|lỗ|chậm|tụt) (?:thì |quá |vậy )?phải làm gì|vì sao|tại sao|làm gì để|tăng doanh thu|bán thêm|combo|đáng lo|sao (?:giảm|tăng|thấp|cao|ít|nhiều|tụt)(?! giá)(?!(?: \S+){0,4} vô lý)|(?:tốt|tệ|ổn|cao|thấp) hay (?:tệ|tốt|xấu|thấp|cao|không)|(?:đi lên|đi xuống) (?:không|ko|hông|chưa)|(?:có )?(?:cao|thấp) (?:không|ko|hông)|ổn (?:ko|hông|chưa)|(?:cần|nên|có nên) (?:thêm|bớt|cắt|giảm|nhập|chạy|tiếp tục|xếp|chuẩn bị)|làm sao (?:để )?(?:giảm|tăng|cải thiện|kéo|giữ)|hiệu quả (?:không|ko|hông|chưa)|(?:cao|tăng|nhiều|tốn|huỷ|hủy|ít|thấp|chi|lỗ)(?: \S+){0,2} bất thường|nguyên nhân|do đâu|do (?:món|giờ|ca|ai|khoản) nào|(?:có )?đáng (?:không|ko|hông|ngờ|lo)|là vừa|(?:cao|nhiều|thấp|ít) quá|cao hay thấp|nhiều hay ít|(?:nhiều|ít) (?:không|ko|hông)|nên đẩy|hơn hay|(?:tốt|hiệu quả|lời|lãi|cao|đông|ngon) hơn|cắt (?:bớt|giảm)|giảm bớt|(?:tốt|khá) lên hay|xấu đi|(?<!gửi |chuyển |in )đi xuống(?! bếp| kho)|dựa (?:vào |trên |theo )?(?:số|số liệu|số bán|doanh số)|(?:coi|xem|nhìn|đọc) (?:qua )?số (?:\S+ ){0,4}(?:rồi|xong|để) (?:góp ý|đề xuất|tư vấn|nói|nhận xét|phân tích)|theo doanh số|góp ý (?:giúp|cho|tui|tôi|mình|anh|chị)) )re")
TULIX_VI_PAIR(_shopDataTopicP, R"re( (?:món|doanh thu|bán chạy|bán được|bán ế|bán chậm|bán ít|menu|thực đơn|sản phẩm|mặt hàng|kinh doanh|bán hàng|buôn bán|quán mình|số liệu|phân tích|số bán|doanh số|số đơn|khách quen|bán vậy|bán thế|(?:nhìn|coi|xem|dựa vào|dựa trên|theo) (?:\S+ ){0,2}số(?! (?:điện|đt|tài khoản|bàn|thứ tự))|giờ bán|theo giờ|giờ đông|giờ vắng|giờ cao điểm|tháng nào|quý nào|tăng hay giảm|(?:lời|lãi) hơn|tỉ lệ|tỷ lệ|chi phí|khoản chi|tiền lương|lương (?:nv|nhân viên)|lợi nhuận|hao hụt|giá vốn|chi nhánh|dựa (?:vào|trên) (?:\S+ ){0,2}(?:tuần|tháng|hôm|ngày|năm)|so với (?:quán|mức|ngành|tuần|tháng|hôm|năm|kỳ|bình thường)|quán (?:\S+ ){0,2}(?:đi lên|đi xuống)|dạo này quán) )re")
TULIX_VI_PAIR(_weakTopicP, R"re( (?:đơn|bill|huỷ|hủy|tiệm|nhân viên|người|pha chế|nạp ví|khách|lời|lãi|lỗ) )re")
TULIX_VI_PAIR(_qtyCueP, R"re( (?:hôm nay|hôm qua|tuần|tháng|quý|năm|ca (?:sáng|chiều|tối)|dạo này|gần đây|mỗi (?:ngày|tối|ca)|cuối tuần|nhiều|ít|đông|vắng|tăng|giảm|tụt|cao|thấp|so với|trung bình|bao nhiêu|mấy|bn|hơn|(?:khách|món|ca|nhân viên|người|tiệm|đơn) nào) )re")
TULIX_VI_PAIR(_askOneNumberP, R"re( (?:bao nhiêu|mấy (?:đơn|ly|phần|tiền|khách|người|bàn)) )re")
TULIX_VI_PAIR(_askAnalysisP, R"re( (?:phân tích|đánh giá|nhận xét|tư vấn|nên|(?:vậy |có )?ổn (?:không|ko|hông|chưa)|(?:có )?(?:cao|thấp) (?:không|ko|hông)|đáng lo|cao hay thấp|nhiều hay ít|(?:cao|nhiều|thấp|ít) quá|là vừa|nguyên nhân|do đâu|vì sao|tại sao) )re")

namespace {

// These have no folded twin, so accented entries do not match a message typed without accents;
// entries such as "doanh thu" carry no accents and match either way. offTopicPlainRe is the
// exception, written without accents for plain text. The competitor names stand in competitorRe
// and twice in otherStoreRe, so a new name has to go into all three places.
TULIX_VI_SINGLE(generalKnowledgeRe, R"re( (?:công thức (?:nấu|pha|làm|nước|sốt)|cách (?:nấu|pha|làm món|làm nước|ướp|ninh)|ninh xương|ướp|định lượng|làm được (?:bao nhiêu|mấy)(?! (?:giờ|tiếng|ca|ngày công|tiền))|bảo quản|để được mấy ngày|để ngoài|hết hạn|an toàn thực phẩm|ngộ độc|dịch(?! vụ)|tiếng anh|viết (?:giúp|giùm|bài|tin|câu|thư|nội dung|lời)|bài đăng|đăng tuyển|tuyển (?:nhân viên|người|phục vụ)|hàm excel|google sheets|sheets|công thức excel|lương tối thiểu|thử việc|hợp đồng lao động|bảo hiểm|nghỉ ngang|giữ lương|máy pha|tủ mát|tủ đông|nên mua|loại nào tốt|trang trí|decor|nhạc|wifi cho khách|phòng cháy|chữa cháy|pccc|bình chữa cháy|giấy phép|rượu bia|bán bia|đau lưng|mỏi chân|sức khoẻ|sức khỏe|chuyện cười|kể chuyện|tình cảm|người yêu|bồ|thời tiết|có mưa|mưa (?:không|ko|hông)|bóng đá|đá banh|đá bóng|đội tuyển|(?:bóng|trận|việt nam)(?: \S+){0,2} đá mấy giờ|uống thuốc|(?:bị|đang|lên cơn) sốt|sốt \d+ độ|xổ số|giá vàng|phim (?:gì|nào|hay)|bài tập|(?:mu|man ?u|man utd|man city|chelsea|arsenal|liverpool|barca)(?: \S+){0,3} (?:đá|thắng|thua|mấy giờ)|ngoại hạng|(?:app|phần mềm|ứng dụng) (?:nào|gì) (?:\S+ ){0,3}(?:tốt hơn|hay hơn|tốt nhất|rẻ hơn|ngon hơn)|(?:app|phần mềm) khác) )re")
TULIX_VI_SINGLE(offTopicPlainRe, R"re( (?:thoi tiet|troi (?:mua|nang)|co mua (?:khong|ko)|bong da|da banh|da bong|doi tuyen|tran mu|(?:mu|man u|man utd|man city)(?: \S+){0,3} (?:da|thang|thua)|xo so|gia vang|(?:app|phan mem) (?:nao|gi) (?:\S+ ){0,3}(?:tot hon|hay hon|tot nhat)) )re")
TULIX_VI_SINGLE(shopBusinessTopicRe, R"re( (?:kế hoạch|chiến dịch|chiến lược|quảng cáo|quảng bá|marketing|khuyến mãi|ưu đãi|doanh thu|doanh số|lợi nhuận|kinh doanh|tình hình|tăng khách|thu hút khách|kéo khách|giữ khách|khách quen|món nào|bán chạy|bán ế|bán chậm|tháng sau|tuần sau|tháng tới|tuần tới|cuối tuần|giờ vắng|ngày vắng|vắng khách|tăng doanh thu) )re")
TULIX_VI_SINGLE(wantsAdviceRe, R"re((?:^| )(?:mẹo|gợi ý|nên|xử lý|nhờ đâu|học được|tại sao|vì sao|làm sao để|cách nào để|bí quyết|làm thế nào|làm sao|thế nào để|là sao|sao vậy|sao lại|bị âm|không thấy|không giảm|nó báo|báo lỗi|coi lại|xem lại|gom|ở đâu|app có|quán nào|cửa hàng nào|chi nhánh nào|dự báo|cách|được ko|được không|dc ko|đc ko|được hok|đc hok|tự gửi|tự động|bấm|tạm ko bán|tạm không bán|khỏi bán|so doanh thu|nhảy qua|ra bill|báo hết)(?: |$))re")
TULIX_VI_SINGLE(competitorRe, R"re( (?:đối thủ|quán khác|quán đối diện|quán bên cạnh|quán gần đây|chuỗi khác|chi nhánh khác|cửa hàng khác|thương hiệu khác|highlands|phúc long|starbucks|katinat|the coffee house|trung nguyên|cộng cà phê|phê la|gong cha|tocotoco|mixue) )re")
TULIX_VI_SINGLE(otherStoreRe, R"re( (?:đối thủ|quán khác|quán đối diện|quán bên cạnh|quán gần đây|chuỗi khác|chi nhánh khác|cửa hàng khác|thương hiệu khác|highlands|phúc long|starbucks|katinat|the coffee house|trung nguyên|cộng cà phê|phê la|gong cha|tocotoco|mixue)(?: \S+){0,3} (?:doanh thu|doanh số|số liệu|bán được|lợi nhuận|lãi|thu nhập|số đơn|số khách|bán chạy) | (?:doanh thu|doanh số|số liệu|bán được|lợi nhuận|lãi|thu nhập|số đơn|số khách|bán chạy)(?: \S+){0,3} (?:đối thủ|quán khác|quán đối diện|quán bên cạnh|quán gần đây|chuỗi khác|chi nhánh khác|cửa hàng khác|thương hiệu khác|highlands|phúc long|starbucks|katinat|the coffee house|trung nguyên|cộng cà phê|phê la|gong cha|tocotoco|mixue) )re")
TULIX_VI_SINGLE(asksNumberRe, R"re( (?:bao nhiêu|mấy|khoảng|là bao|không|thế nào|ra sao|món gì|gì) )re")
TULIX_VI_SINGLE(ownOrAdviceRe, R"re( (?:hơn|vượt|so với|(?:quán|của|bên) (?:mình|tôi|tui|tớ|em|chúng tôi)|nhờ đâu|vì sao|tại sao|học|áp dụng|nên|làm sao|làm gì|cách nào|ảnh hưởng|cạnh tranh) )re")
TULIX_VI_SINGLE(thanksRe, R"re( (?:cảm ơn|cám ơn|thank|thanks|tkx|tks) )re")
TULIX_VI_SINGLE(whoRe, R"re( (?:là ai|tên gì|làm được gì|giúp được gì) )re")


bool hit(const ViPattern &pattern, const QString &padded) { return pattern.hits(padded); }
bool found(const QRegularExpression &re, const QString &padded) { return re.match(padded).hasMatch(); }

}  // namespace

// Picks the twin on the padded text, the same form tulixAsksHowTo applies it to. Calling twin is
// allowed because the only look-behind in _adviceWhere is a single blank, which needs no guard.
const QRegularExpression &_adviceWhereP(const QString &message) {
    return _adviceWhere().twin(isPlain(_padVi(message)));
}

// An action word alone is not enough: a message that counts such actions, or asks for advice on
// the figures, is taken out again. Neither of those two tests calls this one, so there is no
// endless recursion.
bool _helpAction(const QString &message) {
    return hasHelpActionWord(message) && !tulixCountsShopAction(message) && !tulixWantsDataAdvice(message);
}

QList<QPair<QString, QRegularExpression>> questionPatternsForCheck() {
    QList<QPair<QString, QRegularExpression>> out;
    const QList<QPair<QString, const ViPattern *>> pairs = {
        {u"_askNumberP"_qs, &_askNumberP()},       {u"_salesNounP"_qs, &_salesNounP()},
        {u"_notSalesNumberP"_qs, &_notSalesNumberP()}, {u"_askRuleP"_qs, &_askRuleP()},
        {u"_countedP"_qs, &_countedP()},           {u"_strictHowP"_qs, &_strictHowP()},
        {u"_howToCueP"_qs, &_howToCueP()},         {u"_adviceWhere"_qs, &_adviceWhere()},
        {u"_dataAdviceCueP"_qs, &_dataAdviceCueP()}, {u"_shopDataTopicP"_qs, &_shopDataTopicP()},
        {u"_weakTopicP"_qs, &_weakTopicP()},       {u"_qtyCueP"_qs, &_qtyCueP()},
        {u"_askOneNumberP"_qs, &_askOneNumberP()}, {u"_askAnalysisP"_qs, &_askAnalysisP()}};
    // Adds two expressions for each pattern, or six when it has a guarded look-behind, and one
    // invalid entry if the look-behind was refused.
    for (const auto &[name, p] : pairs) out << p->compiled(name);
    for (const auto &[name, p] : questionPairsForCheck())
        out << QPair<QString, QRegularExpression>{name, p->marked}
            << QPair<QString, QRegularExpression>{name + u" twin"_qs, p->folded};
    // Calling each function here forces its static to be built, so a broken pattern appears in
    // this list and not first on a user's question.
    out << QPair<QString, QRegularExpression>{u"_generalKnowledge"_qs, generalKnowledgeRe()}
        << QPair<QString, QRegularExpression>{u"_offTopicPlain"_qs, offTopicPlainRe()}
        << QPair<QString, QRegularExpression>{u"_shopBusinessTopic"_qs, shopBusinessTopicRe()}
        << QPair<QString, QRegularExpression>{u"_wantsAdvice"_qs, wantsAdviceRe()}
        << QPair<QString, QRegularExpression>{u"competitor list"_qs, competitorRe()}
        << QPair<QString, QRegularExpression>{u"_otherStore"_qs, otherStoreRe()}
        << QPair<QString, QRegularExpression>{u"_asksNumber"_qs, asksNumberRe()}
        << QPair<QString, QRegularExpression>{u"_ownOrAdvice"_qs, ownOrAdviceRe()}
        << QPair<QString, QRegularExpression>{u"thanks"_qs, thanksRe()}
        << QPair<QString, QRegularExpression>{u"who are you"_qs, whoRe()};
    out << followUpPatternsForCheck() << topicPatternsForCheck();
    return out;
}

}  // namespace tulix

using namespace tulix;

bool tulixIsLiveIntent(const QString &intent) { return kLiveIntents.contains(intent); }
bool tulixIsPeriodIntent(const QString &intent) { return kPeriodIntents.contains(intent); }

bool tulixAsksShopNumber(const QString &message) {
    const QString padded = _padVi(message);
    // A count of shop actions is accepted before the stricter test below, so it does not need a
    // word from _salesNounP. Rule questions and general knowledge are still kept out.
    if (tulixCountsShopAction(message) && !hit(_askRuleP(), padded) && !tulixGeneralKnowledge(message)) return true;
    // All three are required: a question for a number, a period and a sales noun. In "hôm nay bán
    // được bao nhiêu" these are "bao nhiêu", "hôm nay" and "bán".
    if (!hit(_askNumberP(), padded) || !_viHit(_periodP(), padded) || !hit(_salesNounP(), padded)) return false;
    // Takes back questions that only look like sales figures. "hôm nay bán mấy giờ" has both "mấy"
    // and "bán", but "mấy giờ" is in _notSalesNumberP, so the answer is false.
    if (hit(_notSalesNumberP(), padded) || hit(_askRuleP(), padded) || tulixAsksHowTo(message) ||
        _helpAction(message) || tulixGeneralKnowledge(message))
        return false;
    return !tulixAsksOtherStore(message);
}

bool tulixCountsShopAction(const QString &message) {
    const QString padded = _padVi(message);
    // The action word has to come with a counting phrase such as "mấy đơn" and with a period; an
    // action word without them is left to the help tests.
    if (!hasHelpActionWord(message) || !hit(_countedP(), padded) || !_viHit(_periodP(), padded)) return false;
    // Any sign of a how-to, a limit or a mistake cancels the count: "cách" in "cách huỷ mấy đơn
    // hôm nay" is enough. "hôm nay bị huỷ mấy đơn" passes the strict pattern, because "bị" is
    // excused before "huỷ".
    if (hit(_strictHowP(), padded) || tulixAsksHowTo(message)) return false;
    return !tulixAsksOtherStore(message);
}

bool tulixGeneralKnowledge(const QString &message) {
    const QString padded = _padVi(message);
    if (found(generalKnowledgeRe(), padded)) return true;
    // Plain text gets its own short list instead of a folded form of the long one, in which short
    // words would become ambiguous: "bồ" folds to "bo", the same as "bò" and "bơ".
    return isPlain(padded) && found(offTopicPlainRe(), padded);
}

bool tulixMentionsShopBusiness(const QString &message) { return found(shopBusinessTopicRe(), _padVi(message)); }

bool tulixAsksHowTo(const QString &message) {
    QString rest = _padVi(message);
    // Advice phrases share words with the how-to cues, so they are cut out first. In "làm sao để
    // tăng doanh thu" the part "làm sao để tăng" goes and no cue is left, giving false. In "làm
    // sao để in bill" nothing is cut, and "làm sao" gives true. The blank put in keeps the
    // neighbouring words apart.
    rest.replace(_adviceWhereP(message), QStringLiteral(" "));
    return hit(_howToCueP(), rest);
}

bool tulixWantsAdvice(const QString &message) {
    const QString padded = _padVi(message);
    // Naming a competitor counts as wanting advice even without an advice word.
    if (found(wantsAdviceRe(), padded) || found(competitorRe(), padded)) return true;
    // A straight or curly double quote also counts. It is looked for in the message as typed, not
    // in the padded form.
    return message.contains(u'"') || message.contains(QChar(0x201C)) || message.contains(QChar(0x201D));
}

bool tulixWantsDataAdvice(const QString &message) {
    const QString padded = _padVi(message);
    // A question for one number is not advice unless it also asks for a judgement. "hôm nay bán
    // bao nhiêu ly" stops here; "chi phí tháng này bao nhiêu có cao không" goes on because of "có
    // cao không".
    if (hit(_askOneNumberP(), padded) && !hit(_askAnalysisP(), padded)) return false;
    if (!hit(_dataAdviceCueP(), padded)) return false;
    // Words such as "khách" or "đơn" are too general by themselves and need a quantity or period
    // beside them. "tháng này khách ít quá" passes with the weak topic "khách" and the cue
    // "tháng".
    if (!hit(_shopDataTopicP(), padded) && !(hit(_weakTopicP(), padded) && hit(_qtyCueP(), padded))) return false;
    // App problems, how-to questions and competitor names win over the advice cues, so this test
    // can be false where tulixWantsAdvice is true.
    if (_viHit(_appIssueP(), padded) || tulixAsksHowTo(message) || found(competitorRe(), padded)) return false;
    return !tulixAsksOtherStore(message);
}

bool tulixAsksOtherStore(const QString &message) {
    const QString padded = _padVi(message);
    // The store and the figure may come in either order with up to three words between them. "quán
    // khác doanh thu bao nhiêu" is true. "doanh thu có hơn quán khác không" is false, because
    // "hơn" makes it a comparison and not a request for the other store's number.
    return found(otherStoreRe(), padded) && found(asksNumberRe(), padded) && !found(ownOrAdviceRe(), padded);
}

// The address opens the second sentence and is inserted as given, so its capital letter is up to
// the caller.
QString tulixDefaultReply(const QString &address) {
    return QStringLiteral("Bé Tulix chưa hiểu rõ lắm ạ. ") + address +
           QStringLiteral(" có thể hỏi về \"doanh thu hôm nay\" hoặc \"món bán chạy\" được không ạ?");
}

QString tulixSmalltalkReply(const QString &text, const QString &address) {
    const QString padded = _padVi(text);
    // Thanks are tested first, so a message that both thanks and asks "là ai" gets the thanks
    // reply.
    if (found(thanksRe(), padded))
        return QStringLiteral("Dạ không có gì ạ! ") + address + QStringLiteral(" cần gì cứ hỏi Bé Tulix nhé.");
    if (found(whoRe(), padded))
        return QStringLiteral("Dạ, Bé Tulix là trợ lý của quán ạ: xem nhanh doanh thu, món bán chạy, hàng sắp hết, "
                              "chỉ cách dùng app, và tư vấn kinh doanh (giá bán, khuyến mãi, nhân viên, món mới…) "
                              "dựa trên số liệu của quán. ") +
               address + QStringLiteral(" muốn hỏi gì ạ?");
    // Everything else, including an empty text, gets the greeting; the caller has to decide
    // beforehand that the message is small talk.
    return QStringLiteral("Dạ, Bé Tulix chào ") + address + QStringLiteral(" ạ! Hôm nay ") + address +
           QStringLiteral(" cần xem số liệu, hỏi cách dùng app hay cần tư vấn chuyện quán ạ?");
}

// tulixHelpAction and the two help decisions below call their tests through such a set, so
// replacing a member changes their outcome too. The tests in this file call each other directly
// and do not see a replaced member.
TulixQuestionTests TulixQuestionTests::defaults() {
    TulixQuestionTests t;
    t.normalizeTeen = tulixNormalizeTeen;
    t.rewriteFollowUp = tulixRewriteFollowUp;
    t.carryPeriod = tulixCarryPeriod;
    t.asksOtherStore = tulixAsksOtherStore;
    t.wantsDataAdvice = tulixWantsDataAdvice;
    t.wantsAdvice = tulixWantsAdvice;
    t.asksHowTo = tulixAsksHowTo;
    t.moduleTopics = tulixModuleTopics;
    t.isFollowUp = tulixIsFollowUp;
    t.shortFollowUp = tulixShortFollowUp;
    t.helpAboutPrevious = tulixHelpAboutPrevious;
    t.helpFollowUp = tulixHelpFollowUp;
    t.asksChain = tulixAsksChain;
    t.countsShopAction = tulixCountsShopAction;
    t.smalltalkReply = tulixSmalltalkReply;
    t.mentionsShopBusiness = tulixMentionsShopBusiness;
    t.generalKnowledge = tulixGeneralKnowledge;
    t.asksShopNumber = tulixAsksShopNumber;
    return t;
}

// The same rule as _helpAction, but with the tests of the given set; only the action word check is
// fixed.
bool tulixHelpAction(const TulixQuestionTests &tests, const QString &text) {
    return hasHelpActionWord(text) && !tests.countsShopAction(text) && !tests.wantsDataAdvice(text);
}

bool tulixHelpWins(const TulixQuestionTests &tests, const ClassificationResult &result,
                   const std::optional<HelpResult> &help, bool chipHit, const QString &text) {
    if (!help || help->decision != HelpDecision::answer) return false;
    // A confident live intent keeps the figures unless something points to help: at 0.90 help
    // needs a chip hit, an action or a how-to question, while at 0.80 the low confidence is
    // enough. For an intent that is not live, an available help answer wins outright.
    return chipHit || !tulixIsLiveIntent(result.intent) || result.confidence < 0.85 || tulixHelpAction(tests, text) ||
           tests.asksHowTo(text);
}

bool tulixHelpSuggestInstead(const TulixQuestionTests &tests, const ClassificationResult &result,
                             const std::optional<HelpResult> &help, const QString &text) {
    // A full answer belongs to tulixHelpWins, so the two functions are never both true for the
    // same help result.
    if (!help || help->decision == HelpDecision::answer) return false;
    // A result that is not marked as a suggestion still counts when its first hit scores 17 or
    // more. The isEmpty check has to come first, because first() must not be called on an empty
    // list.
    const bool suggests = help->decision == HelpDecision::suggest ||
                          (!help->topHits.isEmpty() && help->topHits.first().score >= 17);
    // Confidence plays no part here: even a sure live intent gives way to suggestions once the
    // text is a help action.
    return suggests && tulixIsLiveIntent(result.intent) && tulixHelpAction(tests, text);
}
