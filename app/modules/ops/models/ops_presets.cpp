// The preset packs and their tasks: constant data, in the order the presets tab shows them.
#include "modules/ops/models/ops_presets.h"

namespace {

// Rows hold plain literals, so the table itself needs no QString or heap work at program start;
// opsPresetPacks() turns them into OpsPresetPack values later. The members are filled by position,
// so reordering them here means reordering the values in every row of kPacks as well.
struct PackRow {
    // Tied to TaskRow::group by its text alone. Renaming a pack without renaming the group in its
    // task rows makes opsPresetTasksOf() return an empty list for the new name, and the compiler
    // gives no hint of it.
    const char *name;
    // Free text whose leading count is typed by hand, not computed. The "8 việc" of "Tạp vụ"
    // agrees with the eight rows of that group in kTasks, so adding or removing a task means
    // changing this number too.
    const char *summary;
    // Passed on as text with no check against any icon set here, so a misspelled name compiles and
    // is handed to the caller as it stands.
    const char *icon;
    // Alpha sits in the top byte, then red, green and blue: 0xFF0EA5E9 is opaque, with red 0x0E,
    // green 0xA5 and blue 0xE9. Dropping the leading FF, as in 0x0EA5E9, would leave alpha at 0,
    // which means fully transparent.
    quint32 color;
};

// The field order differs from OpsPresetTask: here the time comes third and the description
// fourth, there it is the other way round. opsPresetTasks() makes the swap field by field, so keep
// both orders in mind when adding a member.
struct TaskRow {
    // Must spell a name from kPacks. Letter case may differ, because the lookup lowers both sides,
    // but accents and spaces count: "Bar/Pha chế" without the spaces around the slash would not be
    // found under "Bar / Pha chế". A group with no pack still appears in opsPresetTasks().
    const char *group;
    // Not a key: nothing here finds a task by its title or checks that titles differ, so keeping
    // them distinct within a group is up to whoever edits the table.
    const char *title;
    // Text, not a parsed time: rows hold clock values such as "08:30" but also "Cuối ca" (end of
    // shift), so a reader can't count on an HH:mm form. Write nullptr and not "" when there is no
    // time, because the conversion tests the pointer, and an empty literal would become a value
    // that is present but empty.
    const char *targetTime;  // nullptr: no time
    // Contains characters outside ASCII, such as ≥, ° and accented letters. The source file and
    // the compiled literals must both stay UTF-8, or the later fromUtf8() call decodes the wrong
    // bytes.
    const char *description;
};

// Row order is the order of the list that opsPresetPacks() returns. The array size is left to the
// compiler and the loop covers the whole array, so a new pack needs just a row here and its tasks
// in kTasks. Duplicate names are not rejected: two packs with one name would both get the same
// tasks from opsPresetTasksOf().
const PackRow kPacks[] = {
    {"Tạp vụ", "8 việc • Vệ sinh, dọn dẹp, đổ rác theo ca", "cleaning_services", 0xFF0EA5E9u},
    {"Thu ngân", "6 việc • POS, quỹ tiền, chốt ca, báo cáo", "point_of_sale", 0xFF10B981u},
    {"Phục vụ", "7 việc • Setup bàn, dụng cụ, điều hòa, cao điểm", "table_restaurant", 0xFFFF6B35u},
    {"Bếp", "8 việc • Nguyên liệu, gas, bảo quản, vệ sinh bếp", "soup_kitchen", 0xFFEF4444u},
    {"Bar / Pha chế", "6 việc • Máy espresso, nguyên liệu, vệ sinh quầy bar", "local_cafe", 0xFFF59E0Bu},
    {"Quản lý ca", "5 việc • Mở ca, giao ca, kiểm tra, tổng kết", "manage_accounts", 0xFF6366F1u},
    {"Bảo vệ", "6 việc • Camera, PCCC, tuần tra, chốt cửa", "security", 0xFF8B5CF6u},
    {"Lễ tân", "4 việc • Đón khách, sơ đồ bàn, danh sách chờ", "location_history", 0xFFEC4899u},
    {"Phụ bếp", "4 việc • Sơ chế, rửa dụng cụ, bổ sung nguyên liệu", "kitchen", 0xFFD97706u},
    {"Rửa bát", "3 việc • Máy rửa, phân loại, sắp xếp chén ly", "wash", 0xFF14B8A6u},
    {"Shipper", "4 việc • Kiểm tra xe, đóng gói, giao hàng, COD", "delivery_dining", 0xFF0891B2u},
    {"Thủ kho", "4 việc • Hàng nhập, FIFO, hạn sử dụng, tồn kho", "inventory_2", 0xFF059669u},
    {"Takeaway", "4 việc • Quầy take-away, Grab/Shopee, bao bì", "takeout_dining", 0xFFC026D3u},
    {"Chạy bàn", "3 việc • Lấy món, thu dọn, bổ sung nước/đá", "directions_run", 0xFF7C3AEDu},
    {"Dọn bàn", "3 việc • Reset bàn, phân loại rác, bổ sung dụng cụ", "table_bar", 0xFF64748Bu},
    {"Trưởng nhóm", "4 việc • Briefing, đồng phục, VIP, đánh giá hiệu suất", "groups", 0xFF1D4ED8u},
    {"Đặt bàn", "3 việc • Nhận đặt, nhắc lịch, cập nhật sơ đồ", "event_seat", 0xFF65A30Du},
    {"Content", "3 việc • Chụp ảnh, đăng story/post, reply inbox", "photo_camera", 0xFFDB2777u},
    {"Kỹ thuật", "3 việc • Thiết bị điện lạnh, bảo dưỡng, ghi log hỏng", "build", 0xFF374151u},
};

// Groups stand together and follow the order of kPacks, but the lookup needs neither, as it scans
// the whole table and picks by group. What does matter is the order inside a group, which is kept
// as written and not sorted by time: "Phục vụ" gives 08:45, 09:00, 08:30, 09:00, 13:15, 17:00 and
// then "Cuối ca".
const TaskRow kTasks[] = {
    {"Tạp vụ", "Vệ sinh toilet + kiểm tra vật tư WC", "08:30",
     "Xịt tẩy bồn cầu, lau lavabo, thay túi rác. Kiểm tra: giấy vệ sinh ≥ 2 cuộn/buồng, xà phòng rửa tay ≥ 1/3 bình, nước khử mùi còn đủ. Chụp ảnh kết quả gửi nhóm nếu quản lý yêu cầu."},
    {"Tạp vụ", "Lau sàn toàn bộ quán trước giờ mở cửa", "08:45",
     "Dùng cây lau 2 xô: xô nước tẩy → xô nước sạch. Lau theo thứ tự: khu bếp → quầy bar → khu khách. Kiểm tra sàn khô ráo, không đọng nước trơn trượt trước 09:00."},
    {"Tạp vụ", "Lau kính cửa chính + mặt tiền quán", "09:00",
     "Phun xịt kính chuyên dụng, lau bằng khăn microfiber. Kiểm tra không còn vết tay, vết nước. Lau biển hiệu, gương trang trí, cửa kính từ trong ra ngoài."},
    {"Tạp vụ", "Kiểm tra + vệ sinh toilet lần 2 (giữa ca)", "13:00",
     "Sau 11h-13h cao điểm: lau bồn cầu, lavabo, bổ sung giấy/xà phòng. Đặc biệt chú ý sàn nhà vệ sinh không ẩm, mùi hôi. Báo ngay nếu bồn cầu nghẹt hoặc vòi nước hỏng."},
    {"Tạp vụ", "Lau bàn ghế + sàn khu khách sau cao điểm trưa", "13:15",
     "Gom khăn giấy, tăm, rác vương vãi trên sàn. Lau khô bàn ghế, không để nước đọng. Xịt khử trùng mặt bàn sau khi khách rời. Thời gian hoàn thành: trong vòng 15 phút sau 13h."},
    {"Tạp vụ", "Vệ sinh toilet lần 3 + kiểm tra cuối chiều", "17:00",
     "Vệ sinh đầy đủ như lần 1. Đổ rác nếu túi đầy ≥ 2/3. Bổ sung vật tư cho ca tối. Đảm bảo không mùi hôi trước 18h khi lượng khách chiều bắt đầu đông."},
    {"Tạp vụ", "Gom + đổ rác toàn quán", "Cuối ca",
     "Thu gom rác từ: tất cả thùng rác khu khách, bếp, bar, WC. Buộc chặt túi, thay túi rác mới. Đưa rác ra đúng điểm tập kết theo quy định địa phương. Không để rác qua đêm trong quán."},
    {"Tạp vụ", "Tổng vệ sinh cuối ca + bàn giao ca", "Cuối ca",
     "Quét + lau ướt toàn bộ sàn. Lau bụi quầy thu ngân, kệ, cửa kính. Xếp ghế lên bàn (nếu quy định). Kiểm tra lần cuối toilet. Báo cáo trực tiếp hoặc nhắn tin cho quản lý ca tiếp theo nếu có hỏng hóc."},
    {"Thu ngân", "Bật POS + kiểm tra thiết bị đầu ca", "08:45",
     "Bật máy POS, máy in hoá đơn, máy quét mã. In thử một hoá đơn. Kiểm tra kết nối mạng và máy quẹt thẻ hoạt động bình thường."},
    {"Thu ngân", "Kiểm đếm quỹ đầu ca + ký nhận", "09:00",
     "Đếm quỹ tiền lẻ đầu ca theo từng mệnh giá. Ghi số tiền vào sổ giao nhận, ký xác nhận cùng người bàn giao. Báo quản lý ngay nếu lệch."},
    {"Thu ngân", "Kiểm tra giấy in nhiệt + vật tư POS", "09:00",
     "Kiểm tra cuộn giấy in nhiệt còn ≥ 1/3, có sẵn ít nhất 2 cuộn dự phòng. Bổ sung bút, kẹp hoá đơn, túi đựng tiền nếu thiếu."},
    {"Thu ngân", "Đối chiếu tiền mặt giữa ca", "14:00",
     "Đếm tiền mặt trong két, đối chiếu với báo cáo doanh thu trên POS. Ghi chênh lệch (nếu có) và báo quản lý ca trước 14:30."},
    {"Thu ngân", "Chốt ca + lập phiếu bàn giao", "Cuối ca",
     "In báo cáo chốt ca trên POS. Đếm toàn bộ tiền mặt, ghi phiếu bàn giao gồm tiền mặt, chuyển khoản, thẻ. Ký xác nhận với người nhận ca."},
    {"Thu ngân", "Niêm phong tiền + gửi báo cáo quản lý", "Cuối ca",
     "Cho tiền vào túi niêm phong, ghi số tiền và ngày lên túi. Chụp ảnh phiếu chốt ca gửi quản lý. Cất túi tiền vào két an toàn."},
    {"Phục vụ", "Setup bàn ghế chuẩn trước giờ mở", "08:45",
     "Xếp bàn ghế thẳng hàng theo sơ đồ. Lau mặt bàn, đặt menu, hộp khăn giấy, tăm. Kiểm tra không có bàn ghế lung lay."},
    {"Phục vụ", "Kiểm tra + lấy dụng cụ ăn uống sạch", "09:00",
     "Lấy chén, đĩa, ly, muỗng đũa sạch từ khu rửa. Kiểm tra không sứt mẻ, không còn vết bẩn. Xếp đủ dụng cụ cho quầy phục vụ."},
    {"Phục vụ", "Bật điều hòa + kiểm tra nhiệt độ phòng", "08:30",
     "Bật điều hoà trước giờ mở cửa 30 phút, để 25–26°C. Kiểm tra quạt, đèn khu khách. Báo kỹ thuật nếu máy kêu to hoặc chảy nước."},
    {"Phục vụ", "Chuẩn bị nước đón khách", "09:00",
     "Chuẩn bị bình nước lọc, trà đá, ly sạch. Kiểm tra đá viên đủ cho giờ cao điểm. Đặt khăn lạnh nếu quán có phục vụ."},
    {"Phục vụ", "Lau bàn + gom đồ dơ sau giờ cao điểm", "13:15",
     "Thu gom chén đĩa dơ về khu rửa. Lau bàn, xếp lại ghế. Thay khăn trải bàn bị bẩn. Hoàn thành trong 15 phút sau cao điểm."},
    {"Phục vụ", "Kiểm tra + báo cáo cơ sở vật chất", "17:00",
     "Đi kiểm tra bàn ghế, đèn, quạt, ổ điện khu khách. Ghi lại hỏng hóc và báo quản lý ca. Chụp ảnh nếu có hư hại."},
    {"Phục vụ", "Sắp xếp + vệ sinh khu phục vụ cuối ca", "Cuối ca",
     "Lau sạch quầy phục vụ, xếp lại dụng cụ. Cất menu, hộp khăn giấy. Tắt điều hoà, quạt, đèn khu khách theo quy định."},
    {"Bếp", "Kiểm tra nhiệt độ tủ lạnh + tủ đông", "08:30",
     "Đọc nhiệt độ tủ lạnh (0–5°C) và tủ đông (≤ -18°C). Ghi vào sổ theo dõi. Báo quản lý ngay nếu nhiệt độ vượt ngưỡng."},
    {"Bếp", "Kiểm tra date + sơ chế nguyên liệu đầu ca", "09:00",
     "Kiểm tra hạn sử dụng nguyên liệu, loại bỏ hàng hết hạn. Sơ chế rau, thịt theo định lượng đầu ca. Dán nhãn ngày cho hộp sơ chế."},
    {"Bếp", "Vệ sinh bàn bếp + kiểm tra dụng cụ", "08:45",
     "Lau bàn bếp bằng nước tẩy rửa rồi nước sạch. Kiểm tra dao, thớt, nồi chảo sạch và đủ. Thay khăn lau bếp mới."},
    {"Bếp", "Kiểm tra gas + an toàn thiết bị bếp", "09:00",
     "Kiểm tra van gas, dây dẫn không rò rỉ (thử bằng nước xà phòng). Kiểm tra bình chữa cháy, hút mùi hoạt động tốt trước khi nấu."},
    {"Bếp", "Bổ sung nguyên liệu sắp hết trong ca", "13:30",
     "Theo dõi nguyên liệu trong ca, bổ sung từ kho khi còn ≤ 1/3. Ghi lại món sắp hết và báo thu ngân để tạm ngưng bán."},
    {"Bếp", "Chụp ảnh tủ lạnh + báo tồn kho cuối ngày", "17:30",
     "Chụp ảnh bên trong tủ lạnh, tủ đông. Ghi số lượng nguyên liệu còn lại, gửi quản lý để lên đơn nhập hàng ngày mai."},
    {"Bếp", "Bảo quản nguyên liệu thừa đúng quy trình", "Cuối ca",
     "Cho nguyên liệu thừa vào hộp kín, dán nhãn tên và ngày. Xếp đồ chín trên, đồ sống dưới. Bỏ nguyên liệu đã mở quá 24 giờ."},
    {"Bếp", "Vệ sinh bếp + đóng cửa an toàn", "Cuối ca",
     "Cọ rửa bếp, lau hút mùi, đổ rác bếp. Khoá van gas tổng, tắt thiết bị điện. Kiểm tra lần cuối trước khi đóng cửa bếp."},
    {"Bar / Pha chế", "Vệ sinh máy pha cà phê + thiết bị đầu ca", "09:00",
     "Xả nước họng pha, vệ sinh tay cầm và vòi đánh sữa. Chạy thử 1 shot espresso. Lau máy xay, máy xay sinh tố."},
    {"Bar / Pha chế", "Kiểm tra nguyên liệu bar đầu ca", "09:00",
     "Kiểm tra cà phê, sữa, syrup, trà, trái cây. Bỏ sữa đã mở quá hạn. Ghi lại nguyên liệu còn dưới mức tối thiểu."},
    {"Bar / Pha chế", "Setup quầy bar + sắp xếp dụng cụ", "09:30",
     "Xếp ly, shaker, muỗng đong đúng vị trí. Chuẩn bị đá, nước đường, trái cây cắt sẵn cho giờ cao điểm."},
    {"Bar / Pha chế", "Kiểm tra tủ đá + nhiệt độ tủ lạnh bar", "13:00",
     "Kiểm tra tủ đá còn đủ đá, tủ lạnh bar 0–5°C. Ghi nhiệt độ vào sổ. Báo kỹ thuật nếu tủ không lạnh."},
    {"Bar / Pha chế", "Ghi nhận & báo nguyên liệu sắp hết", "17:00",
     "Đếm nguyên liệu bar còn lại. Ghi danh sách món sắp hết, báo quản lý và thu ngân. Đề xuất số lượng cần nhập."},
    {"Bar / Pha chế", "Vệ sinh toàn bộ quầy bar + thiết bị cuối ca", "Cuối ca",
     "Vệ sinh máy espresso (backflush), máy xay, quầy bar. Rửa toàn bộ dụng cụ. Cất nguyên liệu vào tủ, tắt thiết bị."},
    {"Quản lý ca", "Kiểm tra nhân sự + phân công đầu ca", "09:00",
     "Điểm danh nhân viên đầu ca. Phân công khu vực và nhiệm vụ. Gọi thay người nếu thiếu nhân sự."},
    {"Quản lý ca", "Kiểm tra toàn bộ khu vực trước giờ mở cửa", "09:00",
     "Đi một vòng khu khách, bếp, bar, WC. Kiểm tra vệ sinh, ánh sáng, âm nhạc, nhiệt độ. Xử lý ngay điểm chưa đạt."},
    {"Quản lý ca", "Theo dõi hiệu suất + xử lý sự cố trong ca", "12:00",
     "Theo dõi tốc độ ra món, thời gian chờ của khách. Xử lý phàn nàn, hỗ trợ khu vực đông khách. Ghi lại sự cố."},
    {"Quản lý ca", "Kiểm tra doanh thu giữa ca + điều phối nhân lực", "14:00",
     "Xem doanh thu giữa ca trên POS. So với cùng kỳ, điều chỉnh nhân sự nếu cần. Cho nhân viên nghỉ giữa ca luân phiên."},
    {"Quản lý ca", "Tổng kết ca + bàn giao cho ca sau", "Cuối ca",
     "Tổng hợp doanh thu, sự cố, hàng thiếu trong ca. Ghi biên bản bàn giao và trao đổi trực tiếp với quản lý ca sau."},
    {"Bảo vệ", "Kiểm tra camera + hệ thống an ninh đầu ca", "09:00",
     "Kiểm tra tất cả camera hiển thị rõ, đầu ghi đang ghi hình. Thử chuông báo động. Báo quản lý nếu camera mất tín hiệu."},
    {"Bảo vệ", "Mở cửa + kiểm tra biển bảng bên ngoài", "09:00",
     "Mở cửa đúng giờ. Kiểm tra biển hiệu, đèn biển, bảng giá bên ngoài sạch và đúng vị trí."},
    {"Bảo vệ", "Kiểm tra khu vực đỗ xe + lối đi", "09:30",
     "Dọn khu đỗ xe, xếp xe gọn gàng. Kiểm tra lối đi không vật cản, đủ ánh sáng. Chuẩn bị thẻ giữ xe."},
    {"Bảo vệ", "Tuần tra định kỳ quán + khu vực ngoài", "15:00",
     "Đi tuần quanh quán và khu vực ngoài mỗi 2 tiếng. Chú ý người lạ, xe lạ. Ghi lại giờ tuần tra và sự việc bất thường."},
    {"Bảo vệ", "Kiểm tra PCCC + thiết bị an toàn", "Cuối ca",
     "Kiểm tra bình chữa cháy còn áp suất, lối thoát hiểm thông thoáng, đèn exit sáng. Ghi kết quả vào sổ PCCC."},
    {"Bảo vệ", "Khóa cửa + kiểm tra toàn bộ quán cuối ca", "Cuối ca",
     "Kiểm tra mọi cửa sổ, cửa sau, kho đã khoá. Tắt điện khu vực không dùng. Bật báo động và khoá cửa chính."},
    {"Lễ tân", "Chuẩn bị khu vực đón khách + sơ đồ bàn đầu ca", "09:00",
     "Lau quầy lễ tân, chuẩn bị sơ đồ bàn và sổ đặt bàn. Kiểm tra menu, danh thiếp, bút. Nắm danh sách khách đặt trong ngày."},
    {"Lễ tân", "Xác nhận đặt bàn + gọi nhắc khách", "10:00",
     "Gọi hoặc nhắn tin xác nhận khách đặt bàn trong ngày. Cập nhật số người, giờ đến. Ghi chú yêu cầu đặc biệt."},
    {"Lễ tân", "Quản lý danh sách chờ + phân bàn giờ cao điểm", "12:00",
     "Ghi tên, số người, số điện thoại khách chờ. Báo thời gian chờ dự kiến. Phân bàn hợp lý theo số người."},
    {"Lễ tân", "Tổng hợp lượt đặt bàn + gửi báo cáo cuối ca", "Cuối ca",
     "Tổng hợp số lượt đặt bàn, khách đến, khách huỷ trong ca. Gửi báo cáo cho quản lý ca."},
    {"Phụ bếp", "Sơ chế rau củ + thái thịt theo yêu cầu đầu ca", "09:00",
     "Rửa sạch rau củ, thái thịt theo định lượng bếp chính yêu cầu. Chia hộp, dán nhãn ngày. Giữ khu sơ chế sạch sẽ."},
    {"Phụ bếp", "Rửa + sắp xếp dụng cụ nhà bếp sau giờ cao điểm", "13:30",
     "Rửa nồi, chảo, dao, thớt sau cao điểm. Lau khô, xếp đúng vị trí. Báo bếp chính nếu dụng cụ hỏng."},
    {"Phụ bếp", "Bổ sung nguyên liệu sơ chế cho bếp chính", "15:00",
     "Kiểm tra nguyên liệu sơ chế ở bếp chính. Bổ sung trước khi hết, ưu tiên món bán chạy. Báo kho khi thiếu hàng."},
    {"Phụ bếp", "Dọn dẹp khu sơ chế + vệ sinh dao thớt cuối ca", "Cuối ca",
     "Lau dọn khu sơ chế, rửa và khử trùng dao thớt. Phân loại rác, đổ rác. Cất nguyên liệu vào tủ lạnh đúng quy định."},
    {"Rửa bát", "Kiểm tra máy rửa bát + châm hóa chất đầu ca", "09:00",
     "Kiểm tra máy rửa bát, châm hoá chất rửa và nước làm bóng. Chạy thử một mẻ. Chuẩn bị bồn rửa tay và khăn lau."},
    {"Rửa bát", "Rửa + phân loại chén/ly/dụng cụ liên tục trong ca", nullptr,
     "Gạt thức ăn thừa trước khi rửa. Rửa chén, ly, dụng cụ riêng theo loại. Không để đồ dơ tồn quá 15 phút."},
    {"Rửa bát", "Sắp xếp chén/ly sạch lên kệ + báo thiếu dụng cụ", nullptr,
     "Để ráo, lau khô, xếp chén ly sạch lên kệ theo loại. Đếm và báo quản lý nếu thiếu hoặc vỡ."},
    {"Shipper", "Kiểm tra xe + điện thoại giao hàng đầu ca", "09:00",
     "Kiểm tra xe: xăng, phanh, đèn, lốp. Sạc đầy điện thoại, mở app giao hàng. Chuẩn bị túi giữ nhiệt sạch."},
    {"Shipper", "Đóng gói đơn + kiểm tra trước khi giao", nullptr,
     "Đối chiếu món với hoá đơn, đóng gói kín, có đủ muỗng đũa, nước chấm. Dán tem niêm phong trước khi giao."},
    {"Shipper", "Cập nhật trạng thái đơn trên app sau mỗi giao", nullptr,
     "Cập nhật trạng thái ngay sau khi giao. Chụp ảnh xác nhận nếu khách không nhận trực tiếp. Báo ngay đơn giao thất bại."},
    {"Shipper", "Báo cáo số đơn + nộp tiền COD cuối ca", "Cuối ca",
     "Tổng hợp số đơn đã giao trong ca. Đếm và nộp đủ tiền COD cho thu ngân, ký xác nhận."},
    {"Thủ kho", "Kiểm tra hàng nhập + đối chiếu hóa đơn", "09:00",
     "Kiểm đếm hàng nhập theo hoá đơn: số lượng, hạn sử dụng, chất lượng. Ghi chênh lệch và báo quản lý trước khi ký nhận."},
    {"Thủ kho", "Sắp xếp hàng vào kho theo FIFO + dán nhãn date", "10:00",
     "Xếp hàng mới vào phía sau, hàng cũ ra trước (FIFO). Dán nhãn ngày nhập lên từng thùng, hộp."},
    {"Thủ kho", "Kiểm tra hạn sử dụng hàng tồn định kỳ", "14:00",
     "Kiểm tra hạn sử dụng toàn bộ hàng tồn. Tách riêng hàng còn dưới 3 ngày để ưu tiên dùng. Bỏ hàng hết hạn, ghi sổ huỷ."},
    {"Thủ kho", "Cập nhật số liệu tồn kho + gửi báo cáo cuối ca", "Cuối ca",
     "Kiểm đếm tồn kho cuối ca, cập nhật số liệu lên hệ thống. Gửi báo cáo hàng sắp hết cho quản lý."},
    {"Takeaway", "Setup quầy takeaway + chuẩn bị bao bì đầu ca", "09:00",
     "Lau quầy take-away, chuẩn bị ly, nắp, ống hút, túi, hộp đủ cho ca. Kiểm tra máy in tem hoạt động."},
    {"Takeaway", "Đóng gói đơn take-away đúng quy trình", nullptr,
     "Đóng gói đúng quy trình: kiểm món, đậy kín nắp, dán tem, kèm hoá đơn. Không để món chờ quá 5 phút."},
    {"Takeaway", "Xử lý đơn GrabFood/ShopeeFood + in ticket kịp thời", nullptr,
     "Theo dõi đơn GrabFood, ShopeeFood liên tục. Xác nhận đơn, in ticket cho bếp kịp thời. Báo ngay món hết trên app."},
    {"Takeaway", "Vệ sinh quầy takeaway + kiểm kê bao bì cuối ca", "Cuối ca",
     "Lau sạch quầy take-away. Kiểm kê số bao bì còn lại, báo quản lý nếu dưới mức tối thiểu."},
    {"Chạy bàn", "Lấy món từ bếp + xác nhận đúng bàn trước khi mang", nullptr,
     "Kiểm tra món đúng bàn, đúng số lượng trước khi mang ra. Bưng món bằng khay, báo tên món khi đặt xuống bàn."},
    {"Chạy bàn", "Thu dọn đĩa/cốc sau khi khách dùng xong", nullptr,
     "Thu dọn đĩa, cốc khi khách dùng xong, hỏi ý khách trước khi dọn. Mang đồ dơ về khu rửa ngay."},
    {"Chạy bàn", "Bổ sung nước/đá/khăn giấy + hỗ trợ phục vụ", nullptr,
     "Châm nước, thêm đá, khăn giấy cho bàn khách. Hỗ trợ phục vụ khi khu vực đông khách."},
    {"Dọn bàn", "Thu dọn bàn nhanh sau khi khách rời + reset bàn", nullptr,
     "Dọn bàn ngay khi khách rời. Lau sạch mặt bàn, ghế. Đặt lại menu, khăn giấy, tăm theo chuẩn trong 3 phút."},
    {"Dọn bàn", "Phân loại rác thực phẩm + vận chuyển đồ bẩn về bếp", nullptr,
     "Phân loại thức ăn thừa, rác khô, chai lọ. Mang đồ bẩn về khu rửa, không để tồn trên xe đẩy."},
    {"Dọn bàn", "Kiểm tra & bổ sung dụng cụ bàn sau mỗi ca cao điểm", nullptr,
     "Kiểm tra hộp khăn giấy, tăm, nước chấm, muỗng đũa trên từng bàn. Bổ sung đủ sau mỗi đợt cao điểm."},
    {"Trưởng nhóm", "Họp briefing nhóm phục vụ + phân công khu vực", "09:00",
     "Họp nhóm 5 phút đầu ca: món mới, món hết, khách đặt trước. Phân công khu vực cho từng nhân viên."},
    {"Trưởng nhóm", "Kiểm tra tác phong + đồng phục nhân viên đầu ca", "09:00",
     "Kiểm tra đồng phục, bảng tên, đầu tóc, móng tay nhân viên. Nhắc nhở ngay người chưa đạt chuẩn."},
    {"Trưởng nhóm", "Hỗ trợ bàn VIP + giải quyết phàn nàn của khách", "12:00",
     "Đón tiếp và chăm sóc bàn VIP. Trực tiếp xử lý phàn nàn của khách, báo quản lý ca sự việc nghiêm trọng."},
    {"Trưởng nhóm", "Đánh giá hiệu suất phục vụ + ghi nhận xuất sắc/nhắc nhở", "Cuối ca",
     "Đánh giá từng nhân viên trong ca. Ghi nhận người làm tốt, nhắc nhở người cần cải thiện. Gửi nhận xét cho quản lý."},
    {"Đặt bàn", "Nhận + xác nhận đặt bàn qua điện thoại/app/Zalo", nullptr,
     "Nhận đặt bàn qua điện thoại, app, Zalo. Ghi tên, số điện thoại, số người, giờ đến. Xác nhận lại với khách."},
    {"Đặt bàn", "Nhắc lịch đặt bàn cho khách trước 1-2 tiếng", nullptr,
     "Gọi hoặc nhắn tin nhắc khách trước giờ đến 1–2 tiếng. Cập nhật khách huỷ hoặc đổi giờ vào sổ."},
    {"Đặt bàn", "Cập nhật sơ đồ bàn + thông báo bộ phận liên quan", nullptr,
     "Cập nhật bàn đã đặt lên sơ đồ. Báo lễ tân, phục vụ, bếp về khách đông người hoặc yêu cầu đặc biệt."},
    {"Content", "Chụp ảnh/quay video món + không gian quán", "10:00",
     "Chụp ảnh, quay video món mới và không gian quán với ánh sáng tốt. Chọn 5–10 ảnh đẹp nhất, lưu vào thư mục chung."},
    {"Content", "Đăng story + post theo lịch nội dung hàng ngày", "11:00",
     "Đăng story và bài viết theo lịch nội dung. Kiểm tra chính tả, giá, hashtag trước khi đăng."},
    {"Content", "Reply comment/inbox + báo cáo tương tác cuối ngày", "Cuối ca",
     "Trả lời bình luận và tin nhắn trong vòng 30 phút. Tổng hợp lượt tương tác trong ngày gửi quản lý."},
    {"Kỹ thuật", "Kiểm tra thiết bị điện lạnh + báo sự cố đầu ca", "09:00",
     "Kiểm tra máy lạnh, tủ lạnh, tủ đông, máy đá hoạt động bình thường. Báo quản lý ngay thiết bị có dấu hiệu hỏng."},
    {"Kỹ thuật", "Bảo dưỡng định kỳ theo lịch (máy lọc nước, máy lạnh...)", nullptr,
     "Vệ sinh lưới lọc máy lạnh, thay lõi máy lọc nước theo lịch. Ghi ngày bảo dưỡng vào sổ thiết bị."},
    {"Kỹ thuật", "Ghi log thiết bị hỏng + phối hợp sửa chữa", nullptr,
     "Ghi thiết bị hỏng: tên, vị trí, tình trạng, thời điểm. Liên hệ thợ sửa, theo dõi đến khi sửa xong."},
};

}  // namespace

// Converts the table on the first call and hands out the same list on later ones. The reference
// stays valid until static objects are destroyed at program exit. A caller that wants to change
// the list must copy it, which is cheap at first because QList shares its data until one side is
// modified.
const QList<OpsPresetPack> &opsPresetPacks() {
    // The lambda is called on the spot, which lets the list be const although a loop fills it. C++
    // runs this initialiser once, even if several threads arrive together. Building on first use
    // also means no global in another source file can see the list before it is filled.
    static const QList<OpsPresetPack> packs = [] {
        QList<OpsPresetPack> out;
        // fromUtf8() is needed for the accented letters: "Tạp vụ" takes more bytes than it has
        // characters, and reading it as Latin-1 would garble it. The braces fill OpsPresetPack by
        // position, and its first three members are all QString, so swapping two of them would
        // still compile.
        for (const PackRow &p : kPacks)
            out << OpsPresetPack{QString::fromUtf8(p.name), QString::fromUtf8(p.summary), QString::fromUtf8(p.icon), p.color};
        return out;
    }();
    return packs;
}

// Uses the same build-once scheme as opsPresetPacks(), with the same lifetime for the reference.
// The list holds the 88 tasks of all groups in table order; opsPresetTasksOf() filters it for one
// pack.
const QList<OpsPresetTask> &opsPresetTasks() {
    // Cached apart from the packs, so a caller that asks for packs alone doesn't pay for decoding
    // the long descriptions. After the first call no task text is decoded again.
    static const QList<OpsPresetTask> tasks = [] {
        QList<OpsPresetTask> out;
        // The pointer test keeps a missing time distinct: fromUtf8(nullptr) gives a null QString,
        // and wrapping that would still make an optional that holds a value. So "08:30" becomes a
        // filled optional, while the last two "Rửa bát" rows get nullopt. The optional type is
        // spelled out because a bare QString and std::nullopt have no common type for the
        // conditional operator.
        for (const TaskRow &t : kTasks)
            out << OpsPresetTask{QString::fromUtf8(t.group), QString::fromUtf8(t.title), QString::fromUtf8(t.description),
                                 t.targetTime ? std::optional<QString>(QString::fromUtf8(t.targetTime)) : std::nullopt};
        return out;
    }();
    return tasks;
}

// Filters the cached list on each call and returns a new list that the caller may change without
// touching the cache. The whole name is compared, not a part of it: "bếp" gives the eight tasks of
// "Bếp" and leaves out the four of "Phụ bếp".
QList<OpsPresetTask> opsPresetTasksOf(const QString &group) {
    // Lowered once before the loop, since it is the same for every row. toLower() follows Unicode
    // and not the system locale, so "BẾP" becomes "bếp" on any machine. It neither strips accents
    // nor trims spaces, so "bep" or "Bếp " with a trailing space finds nothing.
    const QString wanted = group.toLower();
    QList<OpsPresetTask> out;
    // The stored group has to be lowered too, because the table writes it with capitals. The list
    // is reached through a const reference, so the loop doesn't detach it, and appending in scan
    // order keeps the table's order. Each appended task shares its string data with the cached one
    // until either is modified.
    for (const OpsPresetTask &t : opsPresetTasks())
        if (t.group.toLower() == wanted) out << t;
    // Empty when no group matched. An unknown name is not reported as an error, so the caller
    // can't tell it from a pack that has no tasks.
    return out;
}
