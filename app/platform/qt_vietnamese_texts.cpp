/*
 * Answers Qt's request for a dialog text with a Vietnamese one from a fixed list compiled into the
 * program. The list is turned into a hash on the first request, keyed by context and English
 * source joined by a separator byte, and is only read after that. `install` puts this translator
 * and, where one can be loaded, Qt's own Vietnamese catalogue into the application. A text found
 * in neither reaches the screen in English, because a null answer sends Qt on to the next
 * translator and finally to the source text.
 */
#include "platform/qt_vietnamese_texts.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>

namespace {

// One line of the list, as plain pointers to literals, so the whole list is a compile-time
// constant and costs nothing to build until `table()` copies it.
struct Text {
    // Part of the key because one English text can need two wordings: "Print range" is "In các
    // trang" in QPrintDialog but "Phạm vi in" in QPrintSettingsOutput.
    const char *context;
    // Compared byte for byte, so ampersands, line breaks, dots and capitals all count: "Print" and
    // "&Print" are two entries, and a text that differs from Qt's by one character is simply never
    // found.
    const char *source;
    // UTF-8. A "%1" in the source must stay in the translation, since the dialog puts the file
    // name there after translating. The ampersand marks the shortcut letter and may move to
    // another one, as from "P&roperties" to "&Thuộc tính".
    const char *vietnamese;
};

// Contexts are Qt's own class names; sources are Qt 6's English texts, mnemonics included.
constexpr Text kTexts[] = {
    {"QPrintDialog", "Print", "In"},
    {"QPrintDialog", "&Print", "&In"},
    {"QPrintDialog", "&Options >>", "&Tùy chọn >>"},
    {"QPrintDialog", "&Options <<", "&Tùy chọn <<"},
    {"QPrintDialog", "Print to File (PDF)", "In ra tệp (PDF)"},
    {"QPrintDialog", "Print To File ...", "In ra tệp..."},
    {"QPrintDialog", "Local file", "Tệp trên máy"},
    {"QPrintDialog", "Write PDF file", "Ghi tệp PDF"},
    {"QPrintDialog", "All Pages", "Tất cả các trang"},
    {"QPrintDialog", "Odd Pages", "Trang lẻ"},
    {"QPrintDialog", "Even Pages", "Trang chẵn"},
    {"QPrintDialog", "Automatic", "Tự động"},
    {"QPrintDialog", "%1 is a directory.\nPlease choose a different file name.",
     "%1 là một thư mục.\nVui lòng chọn tên tệp khác."},
    {"QPrintDialog", "File %1 is not writable.\nPlease choose a different file name.",
     "Không ghi được tệp %1.\nVui lòng chọn tên tệp khác."},
    {"QPrintDialog", "%1 already exists.\nDo you want to overwrite it?", "%1 đã có.\nBạn có muốn ghi đè không?"},
    {"QPrintDialog", "The 'From' value cannot be greater than the 'To' value.",
     "Trang bắt đầu không được lớn hơn trang kết thúc."},
    {"QPrintDialog", "Options 'Pages Per Sheet' and 'Page Set' cannot be used together.\nPlease turn one of those options off.",
     "Không dùng được cùng lúc \"Số trang mỗi tờ\" và \"Bộ trang\".\nVui lòng tắt một trong hai tùy chọn."},
    {"QPrintDialog", "Print all", "In tất cả"},
    {"QPrintDialog", "Print selection", "In phần đã chọn"},
    {"QPrintDialog", "Print current page", "In trang hiện tại"},
    {"QPrintDialog", "Print range", "In các trang"},
    {"QPrintWidget", "Printer", "Máy in"},
    {"QPrintWidget", "&Name:", "&Tên:"},
    {"QPrintWidget", "P&roperties", "&Thuộc tính"},
    {"QPrintWidget", "Location:", "Vị trí:"},
    {"QPrintWidget", "Preview", "Xem trước"},
    {"QPrintWidget", "Type:", "Loại:"},
    {"QPrintWidget", "Output &file:", "&Tệp xuất:"},
    {"QPrintSettingsOutput", "Copies", "Số bản"},
    {"QPrintSettingsOutput", "Copies:", "Số bản:"},
    {"QPrintSettingsOutput", "Print range", "Phạm vi in"},
    {"QPrintSettingsOutput", "Print all", "In tất cả"},
    {"QPrintSettingsOutput", "Pages from", "Từ"},
    {"QPrintSettingsOutput", "to", "đến"},
    {"QPrintSettingsOutput", "Pages", "Các trang"},
    {"QPrintSettingsOutput", "Specify pages or ranges separated by commas. Ranges are specified by two numbers separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "Ghi các trang hoặc khoảng trang, cách nhau bằng dấu phẩy; một khoảng là hai số nối bằng dấu gạch ngang. Ví dụ: 3,5-7,9 in các trang 3, 5, 6, 7 và 9."},
    {"QPrintSettingsOutput", "Current Page", "Trang hiện tại"},
    {"QPrintSettingsOutput", "Selection", "Phần đã chọn"},
    {"QPrintSettingsOutput", "Page Set:", "Bộ trang:"},
    {"QPrintSettingsOutput", "Output Settings", "Thiết lập bản in"},
    {"QPrintSettingsOutput", "Collate", "Xếp theo bộ"},
    {"QPrintSettingsOutput", "Reverse", "Đảo thứ tự"},
    {"QPrintSettingsOutput", "Options", "Tùy chọn"},
    {"QPrintSettingsOutput", "Color Mode", "Chế độ màu"},
    {"QPrintSettingsOutput", "Color", "Màu"},
    {"QPrintSettingsOutput", "Grayscale", "Đen trắng"},
    {"QPrintSettingsOutput", "Double Sided Printing", "In hai mặt"},
    {"QPrintSettingsOutput", "Off", "Tắt"},
    {"QPrintSettingsOutput", "Long side binding", "Lật theo cạnh dài"},
    {"QPrintSettingsOutput", "Short side binding", "Lật theo cạnh ngắn"},
    {"QPrintPropertiesDialog", "Printer Properties", "Thuộc tính máy in"},
    {"QPrintPropertiesDialog", "Job Options", "Tùy chọn lệnh in"},
    {"QPrintPropertiesWidget", "Page", "Trang"},
    {"QPrintPropertiesWidget", "Advanced", "Nâng cao"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "Một số tùy chọn mâu thuẫn nhau. Vui lòng sửa lại."},
    {"QPageSetupWidget", "Paper", "Giấy"},
    {"QPageSetupWidget", "Page size:", "Khổ giấy:"},
    {"QPageSetupWidget", "Width:", "Rộng:"},
    {"QPageSetupWidget", "Height:", "Cao:"},
    {"QPageSetupWidget", "Paper source:", "Nguồn giấy:"},
    {"QPageSetupWidget", "Orientation", "Hướng giấy"},
    {"QPageSetupWidget", "Portrait", "Dọc"},
    {"QPageSetupWidget", "Landscape", "Ngang"},
    {"QPageSetupWidget", "Reverse landscape", "Ngang đảo ngược"},
    {"QPageSetupWidget", "Reverse portrait", "Dọc đảo ngược"},
    {"QPageSetupWidget", "Margins", "Lề"},
    {"QPageSetupWidget", "top margin", "lề trên"},
    {"QPageSetupWidget", "left margin", "lề trái"},
    {"QPageSetupWidget", "right margin", "lề phải"},
    {"QPageSetupWidget", "bottom margin", "lề dưới"},
    {"QPageSetupWidget", "Page Layout", "Bố cục trang"},
    {"QPageSetupWidget", "Page order:", "Thứ tự trang:"},
    {"QPageSetupWidget", "Pages per sheet:", "Số trang mỗi tờ:"},
    {"QPageSetupWidget", "Custom", "Tùy chỉnh"},
    {"QPageSetupWidget", "Millimeters (mm)", "Milimét (mm)"},
    {"QPageSetupWidget", "Inches (in)", "Inch (in)"},
    {"QPageSetupWidget", "Points (pt)", "Điểm (pt)"},
    {"QPageSetupWidget", "Pica (P̸)", "Pica (P̸)"},
    {"QPageSetupWidget", "Didot (DD)", "Didot (DD)"},
    {"QPageSetupWidget", "Cicero (CC)", "Cicero (CC)"},
    {"QPageSetupWidget", "mm", "mm"},
    // The pages-per-sheet choices are figures; they read the same in Vietnamese.
    {"QPrintDialog", "1 (1x1)", "1 (1x1)"},
    {"QPrintDialog", "2 (2x1)", "2 (2x1)"},
    {"QPrintDialog", "4 (2x2)", "4 (2x2)"},
    {"QPrintDialog", "6 (2x3)", "6 (2x3)"},
    {"QPrintDialog", "9 (3x3)", "9 (3x3)"},
    {"QPrintDialog", "16 (4x4)", "16 (4x4)"},
    {"QPrintDialog", "Left to Right, Top to Bottom", "Trái sang phải, trên xuống dưới"},
    {"QPrintDialog", "Left to Right, Bottom to Top", "Trái sang phải, dưới lên trên"},
    {"QPrintDialog", "Right to Left, Bottom to Top", "Phải sang trái, dưới lên trên"},
    {"QPrintDialog", "Right to Left, Top to Bottom", "Phải sang trái, trên xuống dưới"},
    {"QPrintDialog", "Bottom to Top, Left to Right", "Dưới lên trên, trái sang phải"},
    {"QPrintDialog", "Bottom to Top, Right to Left", "Dưới lên trên, phải sang trái"},
    {"QPrintDialog", "Top to Bottom, Left to Right", "Trên xuống dưới, trái sang phải"},
    {"QPrintDialog", "Top to Bottom, Right to Left", "Trên xuống dưới, phải sang trái"},
    {"QCupsJobWidget", "Job", "Lệnh in"},
    {"QCupsJobWidget", "Job Control", "Điều khiển lệnh in"},
    {"QCupsJobWidget", "Scheduled printing:", "Hẹn giờ in:"},
    {"QCupsJobWidget", "Print Immediately", "In ngay"},
    {"QCupsJobWidget", "Hold Indefinitely", "Giữ lại"},
    {"QCupsJobWidget", "Day (06:00 to 17:59)", "Ban ngày (06:00 đến 17:59)"},
    {"QCupsJobWidget", "Night (18:00 to 05:59)", "Ban đêm (18:00 đến 05:59)"},
    {"QCupsJobWidget", "Second Shift (16:00 to 23:59)", "Ca hai (16:00 đến 23:59)"},
    {"QCupsJobWidget", "Third Shift (00:00 to 07:59)", "Ca ba (00:00 đến 07:59)"},
    {"QCupsJobWidget", "Weekend (Saturday to Sunday)", "Cuối tuần (thứ Bảy đến Chủ nhật)"},
    {"QCupsJobWidget", "Specific Time", "Giờ cụ thể"},
    {"QCupsJobWidget", "Billing information:", "Thông tin tính phí:"},
    {"QCupsJobWidget", "Job priority:", "Độ ưu tiên:"},
    {"QCupsJobWidget", "Banner Pages", "Trang bìa"},
    {"QCupsJobWidget", "Start:", "Đầu:"},
    {"QCupsJobWidget", "End:", "Cuối:"},
    {"QCupsJobWidget", "None", "Không có"},
    {"QCupsJobWidget", "Standard", "Tiêu chuẩn"},
    {"QCupsJobWidget", "Unclassified", "Không phân loại"},
    {"QCupsJobWidget", "Confidential", "Bí mật"},
    {"QCupsJobWidget", "Classified", "Mật"},
    {"QCupsJobWidget", "Secret", "Tối mật"},
    {"QCupsJobWidget", "Top Secret", "Tuyệt mật"},
    {"QPlatformTheme", "OK", "Đồng ý"},
    {"QPlatformTheme", "Save", "Lưu"},
    {"QPlatformTheme", "Save All", "Lưu tất cả"},
    {"QPlatformTheme", "Open", "Mở"},
    {"QPlatformTheme", "&Yes", "&Có"},
    {"QPlatformTheme", "Yes to &All", "Có với &tất cả"},
    {"QPlatformTheme", "&No", "&Không"},
    {"QPlatformTheme", "N&o to All", "K&hông với tất cả"},
    {"QPlatformTheme", "Abort", "Hủy bỏ"},
    {"QPlatformTheme", "Retry", "Thử lại"},
    {"QPlatformTheme", "Ignore", "Bỏ qua"},
    {"QPlatformTheme", "Close", "Đóng"},
    {"QPlatformTheme", "Cancel", "Hủy"},
    {"QPlatformTheme", "Discard", "Bỏ"},
    {"QPlatformTheme", "Help", "Trợ giúp"},
    {"QPlatformTheme", "Apply", "Áp dụng"},
    {"QPlatformTheme", "Reset", "Đặt lại"},
    {"QPlatformTheme", "Restore Defaults", "Khôi phục mặc định"},
    {"QPlatformTheme", "Don't Save", "Không lưu"},
    {"QPlatformTheme", "Close without Saving", "Đóng, không lưu"},
    {"QLineEdit", "&Undo", "&Hoàn tác"},
    {"QLineEdit", "&Redo", "&Làm lại"},
    {"QLineEdit", "Cu&t", "&Cắt"},
    {"QLineEdit", "&Copy", "&Sao chép"},
    {"QLineEdit", "&Paste", "&Dán"},
    {"QLineEdit", "Delete", "Xóa"},
    {"QLineEdit", "Select All", "Chọn tất cả"},
    {"QWidgetTextControl", "&Undo", "&Hoàn tác"},
    {"QWidgetTextControl", "&Redo", "&Làm lại"},
    {"QWidgetTextControl", "Cu&t", "&Cắt"},
    {"QWidgetTextControl", "&Copy", "&Sao chép"},
    {"QWidgetTextControl", "Copy &Link Location", "Sao chép địa chỉ &liên kết"},
    {"QWidgetTextControl", "&Paste", "&Dán"},
    {"QWidgetTextControl", "Delete", "Xóa"},
    {"QWidgetTextControl", "Select All", "Chọn tất cả"},
    {"QUnicodeControlCharacterMenu", "Insert Unicode control character", "Chèn ký tự điều khiển Unicode"},
};

// Builds the hash inside a function rather than as a global, so nothing is allocated at program
// start and the first caller, whenever it comes, finds it complete. The language lets only one
// thread run the initialiser while others wait, and later calls only read, so lookups need no
// lock.
const QHash<QByteArray, QString> &table() {
    static const QHash<QByteArray, QString> texts = [] {
        QHash<QByteArray, QString> t;
        // The separator keeps the two halves apart: without it "QPrint" + "DialogPrint" and
        // "QPrintDialog" + "Print" would be the same key. A pair listed twice would keep only its
        // last translation, because insert replaces the value. Decoding from UTF-8 happens here
        // once, so a lookup only hands out a shared QString.
        for (const Text &e : kTexts) t.insert(QByteArray(e.context) + '\x1f' + e.source, QString::fromUtf8(e.vietnamese));
        return t;
    }();
    return texts;
}

}  // namespace

// The disambiguation and the plural number are left unnamed because the list has no entries that
// depend on them: a text reads the same for every count and every hint. Any "%1" is returned
// untouched for the caller to fill.
QString QtVietnameseTexts::translate(const char *context, const char *sourceText, const char *, int) const {
    // Without both halves there is no key to look up; the null string means "not known here", as
    // for a missing entry.
    if (!context || !sourceText) return {};
    // The key must be joined exactly as in `table()`. For "QPrintDialog" and "Print" it finds
    // "In"; for "QPrintWidget" and "Print" there is no entry, and value() gives a null QString. An
    // empty but non-null string would not do, since Qt would take it as the translation and show a
    // blank label.
    return table().value(QByteArray(context) + '\x1f' + sourceText);
}

// Needs the application object to exist, and belongs before the first dialog is built, because a
// widget that already fetched its texts keeps them unless it handles the language change event.
void QtVietnameseTexts::install(QCoreApplication &app) {
    // Installed first, so asked last: a catalogue the system may have answers before these.
    static QtVietnameseTexts own;
    // The application stores only the pointer and does not take ownership, which is why both
    // translators are static: a local one would be gone as soon as this function returned.
    app.installTranslator(&own);
    static QTranslator system;
    // The locale is named outright, so the result does not depend on the language the machine is
    // set to. The name is tried from the most specific form down, such as "qtbase_vi_VN" and then
    // "qtbase_vi", in Qt's own translations folder. If nothing loads, `system` is not installed
    // and the built-in list answers alone.
    if (system.load(QLocale(QLocale::Vietnamese, QLocale::Vietnam), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&system);
}
