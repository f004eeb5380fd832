#pragma once

#include <QColor>

// Every colour a screen shows, named once by what it is for. A style sheet splices the role's
// text into its literal ("color: " THEME_INK ";"), painting code takes the Palette colour; both
// come from the one value below. Near-twins that different screens were drawn with stay apart,
// each under the role of its own screens. Colours that are data (a role's, shift's or zone's
// colour as stored) and the colours of printed paper are not roles.
// The theme's own roles: app bars, buttons, fields, cards, dialogs
#define THEME_PRIMARY "#1E1C5E"  // deep indigo: app bars, focused borders, the dark actions of the counter
#define THEME_ON_PRIMARY "#FFFFFF"  // text and icons on primary
#define THEME_SECONDARY "#E85D20"  // orange: filled buttons, text buttons, links
#define THEME_ON_SECONDARY "#FFFFFF"  // text on secondary
#define THEME_ERROR "#C62828"  // errors: red snack bars, field errors, failed totals
#define THEME_SURFACE "#FAF7F2"  // page background of every screen
#define THEME_ON_SURFACE "#1A1207"  // body text on surface
#define THEME_BORDER "#E0D8CC"  // borders and dividers of fields and cards
#define THEME_PLACEHOLDER "#8A8074"  // hints inside empty fields
#define THEME_DISABLED_TEXT "#9E9E9E"  // disabled text, and the greyed captions of empty lists
#define THEME_DISABLED_FILL "#BDB5AA"  // a disabled filled button
#define THEME_DISABLED_ON_FILL "#F5F5F5"  // text on a disabled filled button
#define THEME_WHITE "#FFFFFF"  // cards, sheets and fields
#define THEME_SNACK_NEUTRAL "#323232"  // the dark snack bar of confirmations and notices

// Text and lines of the back-office screens
#define THEME_INK "#1C2151"  // navy headings, titles and dark buttons of the back-office screens
#define THEME_TEXT_STRONG "#2D2A26"  // strong dark text and the dark selected chips of the inventory screens
#define THEME_TEXT_SECONDARY "#6B6258"  // secondary text of the shell and home screens
#define THEME_TEXT_LABEL "#4A443D"  // field captions of the inventory and recipe forms
#define THEME_TEXT_MUTED "#8A8177"  // muted lines of payroll, finance and the home screens
#define THEME_TEXT_MUTED_STOCK "#8A8178"  // muted lines of the stock, printer and count screens
#define THEME_TEXT_MUTED_INVENTORY "#8A8075"  // muted lines of the inventory list and its sheets
#define THEME_TEXT_MUTED_COUNTER "#8A8580"  // muted lines of the counter's sheets
#define THEME_TEXT_HINT "#9E9085"  // times, small hints and quiet buttons
#define THEME_TEXT_QUANTITY_LABEL "#6D655D"  // the quantity captions of the inventory sheets
#define THEME_DIVIDER "#EEE8E0"  // thin rules between rows of payroll and staff screens
#define THEME_DIVIDER_WARM "#E8E2DA"  // thin rules and item borders of the home and inventory screens
#define THEME_CARD_BORDER_WARM "#EFE7DA"  // borders of the vouchers and home cards
#define THEME_FIELD_BORDER "#D6CFC7"  // borders of the inventory fields
#define THEME_FIELD_BORDER_SEARCH "#D6D0C8"  // borders of the counter's and floor's search fields
#define THEME_FIELD_BORDER_SOFT "#E2DDD6"  // borders of the discount and tag fields
#define THEME_PAGE_WARM "#F7F5F2"  // the discount manager's page and its soft fields
#define THEME_FILL_WARM "#F5F1EA"  // soft buttons of payroll; the settings page and the chain report's warm cards
#define THEME_ACCENT "#FF6B35"  // the brand orange: badges, the owner's star, focused counter fields
#define THEME_ACCENT_TINT "#FFF8F0"  // a light tint of the accent: progress tracks and icon boxes
#define THEME_SECONDARY_TINT "#FFF3E0"  // a light tint of secondary behind orange text
#define THEME_CARD_BORDER_LIGHT "#ECEAE6"  // light borders of queue rows and the floor's bar; the shell's dividers

// States: success, warning, error, information (payroll, finance, QR ordering)
#define THEME_SUCCESS "#2E7D32"  // success text, profits, confirmed states
#define THEME_SUCCESS_TINT "#E8F5E9"  // behind success text
#define THEME_SUCCESS_LIGHT "#A5D6A7"  // success on a dark band
#define THEME_SUCCESS_DARK "#1B5E20"  // strong success text, wallet figures
#define THEME_ERROR_TINT "#FFEBEE"  // behind error text
#define THEME_ERROR_BORDER "#EF9A9A"  // borders of locked and error boxes
#define THEME_ERROR_DARK "#B71C1C"  // strong error text, destructive text buttons; blocked printer states
#define THEME_ERROR_BRIGHT "#D32F2F"  // destructive filled buttons of the counter and QR screens
#define THEME_DESTRUCTIVE "#E53935"  // destructive confirms of the QR and discount screens
#define THEME_WARNING "#E65100"  // warning text: waits, pending payments
#define THEME_WARNING_BRIGHT "#F57C00"  // orange states: in progress, pending
#define THEME_WARNING_LIGHT "#FFB74D"  // warning borders and voucher marks
#define THEME_REWARD "#F9A825"  // gold of loyalty rewards and average tickets
#define THEME_INFO "#1565C0"  // information and open actions
#define THEME_INFO_TINT "#E3F2FD"  // behind information text
#define THEME_GREY_TEXT "#757575"  // neutral grey text of QR ordering
#define THEME_GREY_TEXT_QR "#6B6B6B"  // subtitles of the QR queue

// States of the printer, stock, staff, floor and operations screens
#define THEME_DANGER "#DC2626"  // failures and delete actions of the printer, stock and staff screens
#define THEME_DANGER_TINT "#FEF2F2"  // behind danger boxes
#define THEME_DANGER_BORDER "#FCA5A5"  // danger box borders, cancelled kitchen lines
#define THEME_ALERT "#EF4444"  // urgent and missed states of the floor and operations screens
#define THEME_POSITIVE "#16A34A"  // saved, paid and done states
#define THEME_POSITIVE_TINT "#DCFCE7"  // behind positive badges
#define THEME_POSITIVE_DARK "#15803D"  // positive badge text
#define THEME_POSITIVE_BRIGHT "#22C55E"  // done marks and live pills
#define THEME_POSITIVE_LIGHT "#86EFAC"  // positive marks on dark ground
#define THEME_GAIN "#059669"  // gains and positive figures of the stock screens
#define THEME_CAUTION "#F59E0B"  // amber: late, low stock
#define THEME_CAUTION_TINT "#FFF7E6"  // behind caution boxes
#define THEME_CAUTION_DARK "#B45309"  // caution text
#define THEME_CAUTION_DEEP "#D97706"  // amber figures of recipes
#define THEME_HOT "#EA580C"  // searching, hot orange states
#define THEME_NEUTRAL_TEXT "#6B7280"  // grey text of the printer and stock screens
#define THEME_NEUTRAL_HINT "#9CA3AF"  // inactive grey text and icons
#define THEME_NEUTRAL_BORDER "#E5E7EB"  // grey borders of menus, cards and groups
#define THEME_NEUTRAL_BORDER_STRONG "#D1D5DB"  // dashed and strong grey borders
#define THEME_NEUTRAL_FILL "#F3F4F6"  // grey fill of chips and empty boxes; chips of the designers
#define THEME_NEUTRAL_FILL_LIGHT "#F9FAFB"  // lightest grey fill of quote and modifier cards
#define THEME_NEUTRAL_TEXT_DARK "#374151"  // dark grey text
#define THEME_NEUTRAL_TEXT_MID "#4B5563"  // mid grey text
#define THEME_NEUTRAL_INK "#1F2937"  // near-black text of the printer and staff screens
#define THEME_NEUTRAL_INK_DEEP "#111827"  // darkest text of fields and active rows
#define THEME_SLATE_TEXT "#64748B"  // slate captions of totals and zones
#define THEME_INFO_STRONG "#1D4ED8"  // blue help and tag text

// Module accents
#define THEME_STOCK_ACCENT "#7C3AED"  // violet of the inventory and recipe forms, focused field outline
#define THEME_STOCK_FIELD_FILL "#F8F6FF"  // fill of the inventory forms' fields and detail pages
#define THEME_STOCK_FIELD_BORDER "#E5E0F5"  // outline of the inventory forms' fields and rows
#define THEME_STOCK_HINT "#9E98B0"  // hints of the inventory forms' fields
#define THEME_STOCK_MUTED_TEXT "#6B667A"  // muted text of recipes and production
#define THEME_STOCK_COUNT_MUTED_TEXT "#6B6480"  // muted text of stock counting and waste
#define THEME_STOCK_DIVIDER "#ECE8F5"  // rules and tile borders of production
#define THEME_PURCHASE_ACCENT "#4527A0"  // deep purple of purchase totals and chips
#define THEME_PURCHASE_TINT "#EDE7F6"  // behind purchase chips
#define THEME_SWITCH_ON "#7E57C2"  // the track of a switch that is on, focused purchase fields
#define THEME_SWITCH_OFF "#D6D0C8"  // the track of a switch that is off
#define THEME_VIOLET "#8B5CF6"  // violet actions of printing and QR
#define THEME_QUICK_NOTES_ACCENT "#1E3A8A"  // deep blue buttons of quick notes and quick add
#define THEME_ON_PRIMARY_MUTED "#C5CAE9"  // muted text on indigo bands
#define THEME_ON_PRIMARY_SUBTLE "#E8EAF6"  // subtitles and chips on indigo bands
#define THEME_INDIGO_DARK "#283593"  // indigo text of table chips
#define THEME_QR_INDIGO "#3F51B5"  // the QR ordering's indigo choices
#define THEME_PRINTER_PAGE "#F4F5FA"  // page of the printer hub and its rules
#define THEME_PRINTER_CARD_FILL "#F7F8FC"  // fill of the printer cards
#define THEME_PRINTER_CARD_BORDER "#E4E4EC"  // border of the printer cards
#define THEME_PRINTER_MUTED_TEXT "#6B6B80"  // muted text of the printer screens
#define THEME_PRINTER_LABEL_TEXT "#4A4036"  // captions of the printer pickers
#define THEME_KITCHEN_PAGE "#0D1117"  // the kitchen display's near-black page
#define THEME_KITCHEN_BAR "#1A2233"  // the kitchen display's bars

// Tints, rules and accents of single screens
#define THEME_HOT_TINT "#FFF7ED"  // behind orange searching bars and voucher cards
#define THEME_HOT_TINT_STRONG "#FFEDD5"  // behind orange badges
#define THEME_HOT_BRIGHT "#F97316"  // orange chips and figures
#define THEME_HOT_DARK "#C2410C"  // orange paper chips and warnings
#define THEME_ON_INK_MUTED "#C7D2FE"  // captions on the navy bands of attendance and payroll
#define THEME_INK_BAND_END "#2D2B8A"  // the light end of the navy bands
#define THEME_INK_BAND_END_DEEP "#3B3F8F"  // the light end of the attendance and staff bands
#define THEME_INACTIVE_MARK "#E0E0E0"  // unfilled marks and quiet card borders
#define THEME_LOYALTY_ACCENT "#7B1FA2"  // purple of the loyalty screens
#define THEME_LOYALTY_DEEP "#4A148C"  // the dark end of the loyalty bands
#define THEME_LOYALTY_TINT "#F3E5F5"  // behind loyalty buttons
#define THEME_SLATE_FILL "#F1F5F9"  // slate fill of summaries and quiet chips
#define THEME_SLATE_FILL_LIGHT "#F8FAFC"  // lightest slate fill of totals and audit details
#define THEME_SLATE_DISABLED "#CBD5E1"  // disabled slate text
#define THEME_ROW_RULE "#F0ECE6"  // rules between stock movement rows, hovered rows
#define THEME_PURCHASE_RULE "#EEE8E1"  // rules of the purchase cards
#define THEME_INFO_BRIGHT "#2563EB"  // bright blue of the floor's marks
#define THEME_INFO_STRONG_TINT "#DBEAFE"  // behind blue help and tag text
#define THEME_INFO_FAINT "#EFF6FF"  // behind topping banners and blue notes
#define THEME_INDIGO_TINT "#EEF2FF"  // behind the paper info and task counts
#define THEME_PRIMARY_TINT "#EEF0FA"  // behind chosen rows and table chips
#define THEME_STOCK_COUNT_INK "#1E1B2E"  // names of the stock count rows
#define THEME_STOCK_BAND_END "#2D3580"  // the end of the stock bands
#define THEME_DISCOUNT_MUTED_TEXT "#6B6259"  // muted text of the discount screens
#define THEME_READ_ONLY_FILL "#EEEAE4"  // read-only fields and counter dividers
#define THEME_STONE_FILL "#F5F3EF"  // fills of the operations fields and log rows
#define THEME_STONE_BORDER "#E7E5E4"  // borders of the floor's and operations' buttons
#define THEME_OPS_CARD_BORDER "#E8E2D8"  // borders of the operations cards
#define THEME_SIGN_IN_ACCENT "#FFB347"  // the orange links of the sign-in and onboarding screens
#define THEME_BRAND_NIGHT "#12103A"  // the darkest brand ground: the sign-in screens, the splash and the loyalty bands
#define THEME_QUIET_RULE "#EEF0F4"  // quiet rules of the attendance and floor rows
#define THEME_DASHBOARD_MUTED_TEXT "#8A8595"  // muted text of the home screen
#define THEME_COUNTER_DIVIDER "#E8E2D6"  // dividers and search borders of the counter, borders of the settings cards
#define THEME_GAIN_DARK "#065F46"  // dark green text on a gain tint
#define THEME_GAIN_TINT "#ECFDF5"  // behind gains and the points card
#define THEME_CAUTION_TINT_AMBER "#FEF3C7"  // behind amber hints
#define THEME_CAUTION_BORDER "#FCD34D"  // amber borders
#define THEME_CAUTION_DEEP_TEXT "#78350F"  // deep amber text
#define THEME_DANGER_TINT_STRONG "#FEE2E2"  // behind blocked states and danger buttons
#define THEME_CANCELLED_FILL "#EEEEEE"  // cancelled cards and summaries
#define THEME_HIGHLIGHT_AMBER "#FFC107"  // amber highlight of the QR choices
#define THEME_PENDING_TINT "#FFF8E1"  // behind pickup and payment boxes
#define THEME_QUIET_FILL "#F0EEEA"  // quiet fills of QR rows and soft buttons
#define THEME_OVERTIME_ACCENT "#6A1B9A"  // overtime figures of payroll
#define THEME_BUSY_TEXT "#B0A99F"  // captions while busy, empty-state glyphs of payroll
#define THEME_SETTINGS_CHEVRON "#A89F94"  // the chevrons and store icons of the settings
#define THEME_SETTINGS_CARD_START "#FF8A50"  // start of the settings store card gradient
#define THEME_STOCK_SUMMARY_END "#42A5F5"  // end of the stock report summary gradient
#define THEME_CHART_TOOLTIP_MUTED "#C9CCE0"  // the label of the revenue chart tooltip
#define THEME_MEDAL_BRONZE_FOOT "#8D4B2A"  // foot of the third product medal
#define THEME_MEDAL_BRONZE_TOP "#BF6B3D"  // top of the third product medal
#define THEME_MEDAL_SILVER_FOOT "#546E7A"  // foot of the second product medal
#define THEME_MEDAL_SILVER_TOP "#78909C"  // top of the second product medal
#define THEME_GAIN_BORDER "#388E3C"  // border of a gain in the finance report
#define THEME_VOID_BANNER_START "#8E1B1B"  // start of the cancellations banner gradient
#define THEME_VOID_BILL_ACCENT "#673AB7"  // a cancelled bill in the cancellations report
#define THEME_REPORT_TAB_TEXT "#8A7F74"  // a bills report period not chosen
#define THEME_ONBOARDING_BAND_START "#0E1024"  // start of the onboarding gradient
#define THEME_PICKER_BAND_END "#3B2F8F"  // end of the module picker header gradient
#define THEME_LOG_DETAIL_TEXT "#212121"  // the details of a log line
#define THEME_LOG_PRESSED "#121638"  // a pressed button of the log viewer
#define THEME_LOG_CARD_BORDER "#E6E1D8"  // border of the log viewer cards
#define THEME_LOG_TEXT "#5D5448"  // labels and the cancel button of the log viewer
#define THEME_LOG_INFO "#2196F3"  // an info line of the log viewer
#define THEME_DASHBOARD_TIME_FILL "#E6E5F0"  // behind the time of the dashboard today block
#define THEME_DASHBOARD_BAND_END "#2D277A"  // end of the dashboard header gradient
#define THEME_DASHBOARD_PANEL_FILL "#1C1B3A"  // the dashboard header panel
#define THEME_CTA_BORDER "#C9C0B4"  // border of the create store and password recovery buttons
#define THEME_BUG_SEND_END "#3A459A"  // end of the bug report send button gradient
#define THEME_BUG_SHOT_FILL "#EEEAE3"  // behind a bug report screenshot
#define THEME_PRESSED_WARM "#F4EFE8"  // a pressed white row of the settings and bug report
#define THEME_BUG_INFO_TEXT "#3D4266"  // text of the bug report info card
#define THEME_BUG_INFO_BORDER "#D5DBF0"  // border of the bug report info card
#define THEME_BUG_INFO_FILL "#EEF1FA"  // behind the bug report info card
#define THEME_BUG_BAND_END "#2F3A86"  // end of the bug report header gradient
#define THEME_AMBER_BRIGHT "#FF8F00"  // the suggestion kind of a bug report and the foot of the first product medal
#define THEME_BILL_LOOKUP_MUTED "#6B6257"  // the count, empty line and times of the bill lookup
#define THEME_DASHBOARD_LOCK_TEXT "#6B6B7B"  // the dashboard lock notice and the module picker line when nothing is left
#define THEME_SLOT_TEXT "#3A332C"  // a slot of the slot picker not current
#define THEME_SHIFT_GATE_TEXT "#5F5850"  // lines of the shift gate
#define THEME_UPDATE_CHANGELOG_TEXT "#3A342B"  // text of the update changelog
#define THEME_UPDATE_CHANGELOG_FILL "#F6F4F0"  // behind the update changelog
#define THEME_UPDATE_TEXT "#5B5346"  // the version and status lines of the update dialog
#define THEME_FORM_FIELD_BORDER "#E2E5EA"  // border of a product form field
#define THEME_FORM_FIELD_FILL "#F5F6F8"  // fill of a product form field
#define THEME_IMAGE_ERROR "#D14B4B"  // the cross of a picture that failed
#define THEME_IMAGE_PLACEHOLDER "#EEEFF1"  // behind a picture still loading
#define THEME_TILE_DASH "#E4E2EE"  // dashed border of an empty module tile
#define THEME_TILE_BADGE_RED "#FF3B30"  // the count badge of a module tile
#define THEME_FIELD_FILL_LIGHT "#F6F3EE"  // fill of a light labeled text field
#define THEME_ATTENDANCE_STAR "#FACC15"  // the star of the attendance earnings
#define THEME_ATTENDANCE_EMPTY_ICON "#C0C4CC"  // the hand of the attendance check in card
#define THEME_ATTENDANCE_BACKGROUND "#F4F6FA"  // background of the attendance screen
#define THEME_EARNINGS_PENALTY_BORDER "#FECACA"  // border of the attendance penalty box
#define THEME_EARNINGS_PAY_BORDER "#BBF7D0"  // border and rule of the attendance pay box
#define THEME_ORDER_NOTE_TEXT "#8A5A00"  // the note of an order in its detail
#define THEME_COUPON_TEXT "#3F3830"  // the description of a coupon
#define THEME_COUPON_ENDED_FILL "#EEF1F5"  // behind the code of an ended coupon
#define THEME_COUPON_LIVE_FILL "#FFF0E8"  // behind the code of a running coupon
#define THEME_OPS_DISABLED_FILL "#B8B8C8"  // a checklist button that cannot be pressed
#define THEME_OPS_BULLET_TEXT "#444444"  // the bullets of a checklist description
#define THEME_POSITIVE_DEEP "#166534"  // a done checklist and the new product badge
#define THEME_TEXT_DARK_GREY "#333333"  // lines of the handover card and a log message
#define THEME_OPS_HANDOVER_BORDER "#FED7AA"  // border of the handover card
#define THEME_OPS_PHOTO_ON_FILL "#EEF0FE"  // the photo needed choice when on
#define THEME_OPS_QUIET_FILL "#F5F5F4"  // the quiet buttons of the checklist editor
#define THEME_LOYALTY_FIELD_BORDER "#DDD6EA"  // border of the loyalty fields
#define THEME_LOYALTY_FIELD_FILL "#F5F3FA"  // loyalty fields and tiles
#define THEME_LOYALTY_CHIP_BORDER "#CE93D8"  // border of a loyalty chip
#define THEME_LOYALTY_CYAN "#00BCD4"  // the top loyalty tier
#define THEME_LOYALTY_COPPER "#B87333"  // the first loyalty tier
#define THEME_LOYALTY_PANEL_RULE "#E4DEEE"  // rule left of the loyalty right panel
#define THEME_LOYALTY_PANEL_FILL "#F1EEF7"  // the loyalty right panel
#define THEME_LOYALTY_BAND_END "#3A1870"  // end of the loyalty header gradient
#define THEME_LOYALTY_BACKGROUND "#F7F5FB"  // background of the loyalty screen
#define THEME_LOYALTY_BRONZE "#CD7F32"  // the third place of the loyalty ranking
#define THEME_LOYALTY_CARD_BORDER "#ECE7F3"  // border of the loyalty cards
#define THEME_FINANCE_GROUND "#F6F2EC"  // the ground a finance card colour is mixed into
#define THEME_FINANCE_TABS_FILL "#F3EFE9"  // behind the income and expense tabs
#define THEME_ASSISTANT_TYPING_BORDER "#E6E1DA"  // border of the assistant typing bubble
#define THEME_ASSISTANT_ERROR_BORDER "#F3B1B1"  // border of a failed assistant message
#define THEME_FEEDBACK_PRESSED "#2B3170"  // a pressed send button of the feedback dialog
#define THEME_ASSISTANT_META "#7A736B"  // the counter and sending line of the assistant
#define THEME_ASSISTANT_SEND_DISABLED "#BDB6AE"  // the assistant send button that cannot be pressed
#define THEME_ASSISTANT_INPUT_BORDER "#E0DAD2"  // border of the assistant chat input
#define THEME_ASSISTANT_HOVER "#EFEAE3"  // a hovered button of the assistant chat
#define THEME_PURCHASE_ROW_HOVER "#F9F7FF"  // a hovered picker row and an open purchase order card
#define THEME_QR_SCREEN_FILL "#F7F7F9"  // background of the QR screen
#define THEME_PRINTER_OWNER "#0F766E"  // the device holding a printer
#define THEME_DEEP_NAVY "#131736"  // the bill preview page heading
#define THEME_PURCHASE_NAVY "#1A237E"  // headings of the purchase order detail
#define THEME_CANCELLED_TEXT "#424242"  // the cancelled badge of a purchase order
#define THEME_CONVERSION_TITLE "#4C1D95"  // title of the conversion box
#define THEME_RULE_SUBTITLE "#5A5A6E"  // subtitle of a print rule
#define THEME_QR_OWNER_ONLY_TEXT "#6B5E50"  // the owner only note of the QR screen
#define THEME_QR_ERROR_TEXT "#7F1D1D"  // the error text of the QR channel card
#define THEME_RULE_OFF_TEXT "#8A8A99"  // title of a print rule turned off
#define THEME_PURCHASE_FILTER_TEXT "#8B80A8"  // a purchase orders filter not chosen
#define THEME_DEVICE_DISABLED_TEXT "#9A9AA8"  // a printer that cannot be chosen
#define THEME_PRINTER_STRONG_BORDER "#9FA3C9"  // border of a printer settings card that stands out
#define THEME_PRINT_DISABLED_TEXT "#A9ACC8"  // a print rules button that cannot be pressed
#define THEME_PURCHASE_ADD_BORDER "#B39DDB"  // dashed border of the add line button
#define THEME_QR_DONE_FILL "#BBDEFB"  // the badge of a QR order seen
#define THEME_PICKUP_CODE "#BF360C"  // the guest pickup code
#define THEME_PRINT_EMPTY_ICON "#C8C8CF"  // icon of an empty print rules list
#define THEME_PURCHASE_DROPDOWN_RULE "#D1C4E9"  // rule of the purchase orders dropdown
#define THEME_DANGER_DISABLED_MUTED "#E0A0A0"  // a red QR button that cannot be pressed
#define THEME_DEVICE_BORDER "#E0E0E6"  // border of a printer not in use
#define THEME_PREVIEW_PANEL_RULE "#E0E0EA"  // rule left of the printer settings preview
#define THEME_CANCELLED_CARD_BORDER "#E5E5E5"  // border of a cancelled purchase order card
#define THEME_QR_CARD_BORDER "#E6E6E6"  // border of the QR channel card
#define THEME_PRINT_HUB_PILL "#E6E8F4"  // the pill of the print hub
#define THEME_RULE_IN_USE_FILL "#E6F6EC"  // a print rule in use
#define THEME_PURCHASE_BUSY_TRACK "#E8E6F2"  // track of the purchase orders busy bar
#define THEME_GUEST_CARD_BORDER "#EADBC8"  // border of a guest menu card
#define THEME_DEVICE_IN_USE_FILL "#EDEBFA"  // a printer in use
#define THEME_PREVIEW_PANEL_FILL "#EEF0F7"  // the printer settings preview panel
#define THEME_PERIOD_STRIP_FILL "#EFEAF7"  // the period strip of the purchase orders
#define THEME_PURCHASE_DIVIDER "#F0ECFA"  // divider of the purchase order form
#define THEME_SYNC_BANNER_FILL "#F0F4FF"  // the staff sync banner
#define THEME_DANGER_DISABLED_SOFT "#F2A7A7"  // a red staff sheet button that cannot be pressed
#define THEME_QR_PLACEHOLDER_FILL "#F2F2F2"  // the QR placeholder
#define THEME_RECEIVE_CURRENT_FILL "#F3EEFA"  // behind the current stock of the receive sheet
#define THEME_GUEST_CHIP_FILL "#F3F4FB"  // a guest category not chosen
#define THEME_DRAWER_HELP_BORDER "#F5D38A"  // border of the cash drawer help
#define THEME_SUPPLIER_DETAILS_FILL "#F8F7FC"  // behind the supplier details
#define THEME_CANCELLED_CARD_FILL "#F9F9F9"  // a cancelled purchase order card
#define THEME_PLATEWISE_END "#F5222D"  // end of the platewise header gradient
#define THEME_PLATEWISE_START "#FF7A45"  // start of the platewise header gradient
#define THEME_ORANGE_PROGRESS "#FF9800"  // the progress bar of a guest order and a warning line of the log viewer
#define THEME_QR_WAITING_FILL "#FFE0B2"  // the badge of a QR order waiting
#define THEME_STAFF_NO_ROLE_FILL "#FFF4E5"  // behind the no role note of the staff sheet
#define THEME_STAFF_UNASSIGNED_FILL "#FFFBF7"  // behind a staff member without a role
#define THEME_TEAL_DEEP "#00897B"  // the drinks category of the guest menu and the calm stock figure of the dashboard
#define THEME_DESIGNER_DARK "#0F172A"  // the dark background of a designer part
#define THEME_VIOLET_EMPTY_ICON "#C4B5FD"  // the icon of an empty supplier list
#define THEME_CATEGORY_CAKE "#D81B60"  // the dessert and cake category of the guest menu
#define THEME_PRINT_HUB_ROSE "#E11D48"  // the advanced card of the print hub
#define THEME_CATEGORY_FOOD "#F4511E"  // the food category of the guest menu
#define THEME_VIOLET_PAGE "#F7F6FB"  // background of the supplier list
#define THEME_PRINT_LABEL_TEXT "#3A3A4A"  // labels of the printer settings and devices
#define THEME_QR_INDIGO_LIGHT "#5C6BC0"  // end of the guest header and a chosen guest category
#define THEME_GREY_DISABLED_TEXT "#B8B8B8"  // text of a QR button that cannot be pressed
#define THEME_GREY_RULE "#DDDDDD"  // border of the QR frame and of a QR button that cannot be pressed
#define THEME_VIOLET_FIELD_BORDER "#E8E1F5"  // border of the supplier picker and a purchase order day
#define THEME_VIOLET_CARD_BORDER "#EDE7FE"  // border of the supplier and purchase order cards
#define THEME_CHIP_BORDER_GREY "#D9D9E0"  // border of a chip of the print rules and printer settings
#define THEME_CHIP_FILL_GREY "#F1F1F4"  // a chip of the print rules and printer settings
#define THEME_VIOLET_FAINT "#F5F3FF"  // behind the conversion box and a hovered supplier row
#define THEME_AMBER_FAINT "#FFFBEB"  // behind the kitchen ticket tips and the modifier example
#define THEME_QR_INK "#1A1A2E"  // titles of the QR queue and review
#define THEME_GREEN_ADD "#43A047"  // the plus of the QR review and a ready QR order
#define THEME_AMBER_TEXT "#92400E"  // text on the amber notes of the print screens
#define THEME_VIOLET_DISABLED_FILL "#D7CCF7"  // a violet QR button that cannot be pressed
#define THEME_DANGER_LIGHT "#E57373"  // a cancelling purchase order: its spinner, text and disabled button
#define THEME_STAFF_UNASSIGNED "#FF8C00"  // a staff member without a role: the card mark, border and grant button
#define THEME_VERSION_TEXT "#9A94A6"  // the app version under the dashboard
#define THEME_REPORT_BAND_END "#2A3170"  // end of the report header gradient
#define THEME_CHAIN_BAND_END "#3A3690"  // end of the chain report header gradient
#define THEME_REPORT_HERO_LABEL "#5A5F85"  // labels of the report hero cards
#define THEME_KITCHEN_CANCELLED_FILL "#3B1212"  // fill of a cancelled kitchen ticket
#define THEME_KITCHEN_VOID_FILL "#7C1D1D"  // fill of the kitchen void notice
#define THEME_COUNTER_EMPTY_TEXT "#A8A29A"  // the empty order history text of the counter
#define THEME_STOCK_SCROLL_HANDLE "#B9B0A5"  // the stock list scroll handle
#define THEME_WALLET_CHIP_FILL "#C8E6C9"  // the points chip of the counter customer card
#define THEME_ON_PRIMARY_SOFT "#C9C7E8"  // a line under a title on the primary colour
#define THEME_EMPTY_CARD_DASH "#CFC8BE"  // dashed border of the dashboard empty card
#define THEME_DANGER_DISABLED_FILL "#E0B4B4"  // a red button that cannot be pressed
#define THEME_CANCEL_STAT "#E64A19"  // the cancelled tables and bills figure
#define THEME_DASHBOARD_LOCK_FILL "#ECEAF1"  // fill of the dashboard lock notice
#define THEME_WARM_TRACK "#F1ECE4"  // track of the revenue report bars and a chain sheet button that cannot be pressed
#define THEME_DASHBOARD_KEEP_FILL "#F1EEF6"  // the keep button of the dashboard editor
#define THEME_WARM_GREY_FILL "#F1EFEC"  // divider between the floor zones and the box behind the sidebar store icon
#define THEME_STOCK_HEADER_FILL "#F3F0EB"  // header of the stock table
#define THEME_ORDER_NOTE_FILL "#F4F1EC"  // the order note row of the cart
#define THEME_DASHBOARD_BACKGROUND "#F4F3F8"  // background of the dashboard
#define THEME_STOCK_SEARCH_FILL "#F5F2EE"  // fill of the stock screen search
#define THEME_REPORT_PANEL_FILL "#F6F0E6"  // fill of the report right panel
#define THEME_TABLE_CHECKOUT_FILL "#F7F7FA"  // background of the table checkout sheet
#define THEME_REPORT_BACKGROUND "#FBF7F0"  // background of the report
#define THEME_SENT_TO_KITCHEN_TINT "#FFE0CC"  // the sent to kitchen badge of a cart line
#define THEME_DASHBOARD_HINT_FILL "#FFF1E6"  // fill of the dashboard edit hint
#define THEME_REPORT_HERO_FILL "#FFFDF9"  // fill of the report hero cards
#define THEME_KITCHEN_TICKET_FILL "#161B26"  // fill of a kitchen ticket card
#define THEME_JOIN_SUCCESS_FILL "#EAF7EE"  // fill of the joined store box
#define THEME_JOIN_SUCCESS_TEXT "#1A5E32"  // text of the joined store box
#define THEME_JOIN_SUCCESS_ICON "#22A04B"  // the check of a joined store
#define THEME_SELECTION_COUNT_TEXT "#554F48"  // the selection count of the stock screen bar
#define THEME_PROFIT_LIGHT "#81C784"  // profit on the report header and the border of a rise in the finance tab
#define THEME_CASH_ON_DARK "#8BC34A"  // cash revenue on the chain header
#define THEME_TRANSFER_ON_DARK "#90CAF9"  // transfer revenue on the chain header
#define THEME_JOIN_GRADIENT_END "#7C5CFF"  // end of the join sheet gradient
#define THEME_ROLE_CASHIER "#2DD4BF"  // the cashier role on the store picker
#define THEME_ROLE_WAITER "#A78BFA"  // the waiter role on the store picker
#define THEME_EMPTY_ICON_WARM_LARGE "#A8A094"  // the icon of a large empty chain report card
#define THEME_WARM_GREY_MUTED "#B8B0A4"  // the icon of a small empty chain report card and a chain sheet button that cannot be pressed
#define THEME_RANK_OTHER "#C9C1B5"  // the other stores of the chain ranking and a closed period step
#define THEME_RANK_BRONZE "#A1673C"  // the third store of the chain ranking
#define THEME_RANK_GOLD_WARM "#D4A017"  // the first store of the chain ranking
#define THEME_CHAIN_CHART_GRID "#EEE7DC"  // grid lines of the chain report chart
#define THEME_ORANGE_DEEP "#EF6C00"  // a product card low stock figure and the cashiers bars of the revenue report
#define THEME_STEP_FILL "#F1F2F6"  // the plus and minus buttons of the table forms
#define THEME_TABLE_SESSION_FILL "#F5EFE6"  // a table of the session sheet not chosen
#define THEME_COUNTER_BACKGROUND "#F7F4EF"  // background of the counter screen
#define THEME_ROLE_KITCHEN "#FF6B6B"  // the kitchen role on the store picker
#define THEME_STOCK_LOW_COUNT "#FF6F00"  // the low stock figure of the stock screen
#define THEME_COUNTER_TOTAL_LABEL "#5A5550"  // the total label and amounts of the counter
#define THEME_PAYMENT_CARD "#8E24AA"  // bank card payments and the waiters in the revenue report
#define THEME_CAUTION_TEXT_WARM "#9A3412"  // title of the dashboard edit hint and low stock warning
#define THEME_TABLE_FIELD_BORDER "#D6DAE3"  // border of the table checkout fields and of lines not yet sent
#define THEME_COUNTER_FIELD_BORDER "#E0DAD0"  // border of the counter phone and note fields
#define THEME_REPORT_CARD_BORDER "#EADFCF"  // border of the report hero cards and right panel
#define THEME_RULE_WARM "#EEE9E2"  // the dashboard side panel rule and the stock list scroll track
#define THEME_REPORT_RULE "#F3EEE6"  // rules and grid lines of the report
#define THEME_FIELD_FILL_WARM "#FAF8F5"  // fill of the counter phone and note fields and of a hovered QR queue row
#define THEME_CAUTION_BORDER_WARM "#FDBA74"  // border of the dashboard edit hint and low stock warning
#define THEME_SKY_BRIGHT "#4F9EFF"  // the manager role on the store picker and the join sheet gradient start
#define THEME_CATEGORY_DESSERT "#880E4F"  // the dessert category on product cards and stock rows
#define THEME_DASHBOARD_TEXT "#2B2A33"  // text of the dashboard side panel rows
#define THEME_COUNTER_BAND_END "#2E2A7A"  // end of the counter top bar, a selected category and the kitchen confirm head
#define THEME_PAYROLL_SOFT_PRESSED "#EDE6DB"  // a pressed soft button of the payroll home
#define THEME_PAYROLL_DANGER_PRESSED "#FFCDD2"  // a pressed red button of the payroll home
#define THEME_PAYROLL_NEUTRAL_TEXT "#616161"  // text of draft states
#define THEME_PAYROLL_NEUTRAL_FILL "#F0F0F0"  // neutral fills of draft and unset states
#define THEME_PAYROLL_UNCONFIGURED "#FFB300"  // an unconfigured staff card of the salary settings
#define THEME_PAYROLL_SETTINGS_FILL "#F0EBE3"  // soft fills of the salary settings and payroll home
#define THEME_PAYROLL_SETTINGS_BORDER "#E6E0D6"  // borders of the salary settings cards
#define THEME_PAYROLL_SETTINGS_TEXT "#5F574D"  // text of the salary settings controls
#define THEME_PAYROLL_PAID_LIGHT "#B9F6CA"  // the paid figure on the dark period band
#define THEME_POSITIVE_TINT_FAINT "#F0FDF4"  // behind confirmed and paid boxes
#define THEME_PAYROLL_AWAITING_TEXT "#8D6E00"  // "awaiting the staff" on a period card
#define THEME_PAYROLL_SEPARATOR "#D5D8E5"  // separators of the period detail
#define THEME_PAYROLL_FILTER_TEXT "#3C3F58"  // text of unchosen period filters
#define THEME_PAYROLL_FILTER_FILL "#F1F2F7"  // unchosen period filters
#define THEME_PAYROLL_REVIEW_TEXT "#4A2800"  // text on the "in review" pill
#define THEME_PAYROLL_REVIEW_ON_DARK "#FFCC02"  // "in review" on the dark period band
#define THEME_PAYROLL_APPROVED_ON_DARK "#82B1FF"  // "approved" on the dark period band
#define THEME_PAYROLL_UPDATE "#FB8C00"  // the recalculation button of a period
#define THEME_PAYROLL_DELTA_TEXT "#6D4C41"  // the recalculation notice of a period
#define THEME_PAYROLL_SEARCH_BORDER "#E0E3EE"  // the period search border
#define THEME_PAYROLL_SEARCH_ICON "#8A8FA8"  // the period search icon
#define THEME_PAYROLL_PANEL_BORDER "#E6E8F0"  // borders of the period panels and staff cards
#define THEME_PAYROLL_BARISTA "#06B6D4"  // the bar staff colour of the period detail
#define THEME_PAYROLL_PAY_DISABLED "#A7D7B8"  // a disabled pay button
#define THEME_PAYROLL_MOMO "#AD1457"  // the MoMo payment method
#define THEME_PAYROLL_MIXED "#F57F17"  // mixed and incomplete salary settings, pending overtime chips
#define THEME_PAYROLL_HOURS_GREEN "#10B981"  // the hours figure of the payroll report and done tasks
#define THEME_PAYROLL_OVERTIME_PENDING "#FFD54F"  // pending overtime on the dark band
#define THEME_PAYROLL_REPORT_BAND_END "#3A3F8F"  // the light end of the payroll report band
#define THEME_PAYROLL_ON_BAND_MUTED "#9FA8DA"  // muted text and tabs on the indigo payroll bands
#define THEME_PAYROLL_RANK_TEXT "#475569"  // the other places of the payroll ranking
#define THEME_PAYROLL_RANK_SILVER "#94A3B8"  // the second place of the payroll ranking
#define THEME_PAYROLL_RANK_GOLD "#EAB308"  // the first place of the payroll ranking and the managers' colour
#define THEME_PAYROLL_LIST_RULE "#F0EEF5"  // rules between the payslip rows
#define THEME_PAYROLL_EARNINGS_OVERTIME "#FDE047"  // the overtime figure on the earnings card
#define THEME_PAYROLL_EARNINGS_HOURS "#93C5FD"  // the hours figure on the earnings card
#define THEME_PAYROLL_EARNINGS_NET "#4ADE80"  // the expected pay on the earnings card
#define THEME_PAYROLL_EARNINGS_CAPTION "#A5B4FC"  // captions on the earnings card
#define THEME_PAYROLL_EARNINGS_TEXT "#E0E7FF"  // shift counts on the earnings card
#define THEME_PAYROLL_EARNINGS_START "#1A1446"  // the dark end of the earnings card
#define THEME_PAYROLL_CONFIRM_DISABLED "#86C79C"  // a disabled confirm-payment button
#define THEME_PAYROLL_PAYMENT_TEXT "#6D4C00"  // the line of the payment box
#define THEME_PAYROLL_PAYMENT_BORDER "#FFE082"  // the border of the payment box
#define THEME_PAYROLL_BAND_END "#2D3A8C"  // the light end of the payslip and period bands
#define THEME_PAYROLL_CHIP_FILL "#F5F0EA"  // unchosen dispute chips
#define THEME_PAYROLL_DUE_ON_DARK "#FFCC80"  // "due" on the dark payslip band
#define THEME_PAYROLL_HELD_ON_DARK "#FFD740"  // "held" on the dark payslip band
#define THEME_PAYROLL_PAID_ON_DARK "#69F0AE"  // "paid" on the dark payslip and period bands
#define THEME_PAYROLL_NOTE_BLUE "#0D47A1"  // dark blue notes and replies of the payslips
#define THEME_STONE_TEXT "#78716C"  // the decline button of the void dialogs
#define THEME_STONE_FILL_LIGHT "#FAFAF9"  // the note boxes of the void dialogs and picker rows
#define THEME_STONE_CHOSEN "#FFF4EE"  // behind the chosen reason of a void dialog
#define THEME_STONE_INK "#1C1917"  // text of the void dialogs reason choices
#define THEME_STONE_DISABLED "#D6D3D1"  // a disabled confirm of the void dialogs, the drag handle of the operations sheets
#define THEME_STOCK_ROW_RULE "#EEEAF5"  // rules between the recent waste rows
#define THEME_STOCK_DISABLED_BUTTON_FILL "#F3F1F7"  // fill of a disabled waste button
#define THEME_STOCK_DISABLED_BUTTON_TEXT "#A9A3B8"  // text of a disabled waste button
#define THEME_STOCK_BUTTON_BORDER "#C9C4DA"  // borders of the waste screen buttons
#define THEME_STOCK_HOVER "#F5F3FB"  // hovered rows of the waste screen
#define THEME_STOCK_COUNT_FIELD_BORDER "#D8D2EA"  // borders of the stock count fields
#define THEME_STOCK_PICTURE_FILL "#F1ECFF"  // behind a recipe without a picture
#define THEME_GAIN_RULE "#EEF9F4"  // the rule above a recipe margin line
#define THEME_GAIN_TRACK "#E7F8F0"  // the track of a recipe margin bar
#define THEME_STOCK_EMPTY_GLYPH "#D6D0EA"  // the empty-list glyph of the recipes
#define THEME_DANGER_TINT_SOFT "#FDECEC"  // behind remove buttons of the recipe form and the assistant
#define THEME_STOCK_DISABLED_HINT "#8A86A8"  // a disabled text button of the recipe form
#define THEME_STOCK_RULE "#F0EDF7"  // rules between the lines of a recipe
#define THEME_DANGER_DISABLED_TEXT "#E8B4B4"  // a disabled red text button
#define THEME_STOCK_FIELD_OUTLINE "#E2DDF2"  // outline of the recipe and production fields and the recipe search
#define THEME_STOCK_DISABLED_BORDER "#D8D4E4"  // border of a disabled outlined pill of the stock screens
#define THEME_STOCK_DISABLED_TEXT "#B8B3C8"  // text of a disabled outlined pill of the stock screens
#define THEME_STOCK_DISABLED_FILL "#C9C5D6"  // a disabled filled pill of the stock screens
#define THEME_STOCK_CARD_BORDER "#E8E4F3"  // borders of the recipe cards and stock cards
#define THEME_STOCK_PANEL "#F3F1EE"  // the side panel of the professional stock screen
#define THEME_STOCK_KPI_INGREDIENTS_END "#0284C7"  // the light end of the ingredients figure of the stock dashboard
#define THEME_STOCK_KPI_INGREDIENTS "#0369A1"  // the dark end of the ingredients figure of the stock dashboard
#define THEME_STOCK_KPI_RECIPES "#1A1560"  // the dark end of the recipes figure of the stock dashboard
#define THEME_STOCK_INFO_TEXT "#5B21B6"  // violet text of the ingredient notes
#define THEME_CAUTION_ON_DARK "#FBBF24"  // little of a recipe left to cook, on the dark band of its detail
#define THEME_GAIN_ON_DARK "#34D399"  // enough of a recipe to cook, on the dark band of its detail
#define THEME_SIDEBAR_GREY "#BDBDBD"  // inactive grey of the sidebar
#define THEME_STAFF_REPORT_INDIGO "#2A3A8F"  // indigo of the staff report
#define THEME_ERROR_VIVID "#F44336"  // bright red of error lines in the log viewer
#define THEME_KITCHEN_INDIGO "#818CF8"  // indigo state of the kitchen display
#define THEME_BRAND_NIGHT_SOFT "#1A184A"  // deep indigo ground of the password sheets
#define THEME_BLUE_GREY "#607D8B"  // blue-grey of the chain report
#define THEME_INFO_ACCENT "#1E88E5"  // bright blue of chosen borders and chain report accents
#define THEME_CHAIN_WARM_GREY "#7A7063"  // warm grey of the chain report
#define THEME_FLOOR_MUTED_TEXT "#8D7B6A"  // muted text of the floor screen
#define THEME_ERROR_ON_DARK "#FF8A80"  // errors on the dark sign-in ground
#define THEME_DISCOUNT_NAVY "#1E3A5F"  // navy text of the voucher screens
#define THEME_DISCOUNT_GREY "#B8B2A9"  // inactive grey of the voucher cards
#define THEME_CHECKOUT_INDIGO "#312E81"  // dark indigo of the counter checkout
#define THEME_OPS_INDIGO "#6366F1"  // indigo of the operations templates
#define THEME_INVENTORY_ACCENT "#5E35B1"  // deep violet accent of the stock module
#define THEME_TEAL "#0D9488"  // teal marks of the product, quick-add and label screens
#define THEME_ASSISTANT_BLUE "#1976D2"  // blue links and marks of the assistant chat
#define THEME_ASSISTANT_MUTED "#9E978F"  // muted lines of the assistant chat
#define THEME_INFO_BLUE "#3B82F6"  // blue of sent kitchen lines, links and information of the floor, kitchen, sign-in and settings screens
#define THEME_TEXT_MUTED_SETTINGS "#756B60"  // muted lines of the settings screens
#define THEME_SKY "#0EA5E9"  // the sky blue of the staff screens
#define THEME_ATTENDANCE_ORANGE "#EA8C00"  // the amber-orange of late and open-shift states, and the staff sheet notices
#define THEME_SHEET_CLOSE "#555555"  // the close cross of the QR order sheets
#define THEME_SHADE "#000000"  // black, only ever drawn translucent: drop shadows, scrims behind sheets and dialogs, shades over pictures
#define THEME_ON_DARK "#FFFFFF"  // white, drawn translucent on dark grounds: captions, rings and veils of dark headers and cards
#define THEME_PREVIEW_BACKDROP "#ECEFF4"  // the grey desk a receipt preview lies on
#define THEME_SIGN_IN_ERROR "#FF5252"  // the tint of the error box on the dark sign-in ground
#define THEME_PAYROLL_LATE_BADGE "#EF5350"  // the tint of the late badge on the payroll report header
#define THEME_TIER_BRONZE "#8D6E63"  // the bronze loyalty tier
#define THEME_CART_LINE_MINUS "#78736E"  // the minus of a cart line above one
#define THEME_CHAIN_STORE_1 "#FF6B35"  // the stores of a chain report, in the order they are given colours
#define THEME_CHAIN_STORE_2 "#7B1FA2"  // the second store of a chain report
#define THEME_CHAIN_STORE_3 "#D81B60"  // the third store of a chain report
#define THEME_CHAIN_STORE_4 "#00838F"  // the fourth store of a chain report
#define THEME_CHAIN_STORE_5 "#6D4C41"  // the fifth store of a chain report
#define THEME_CHAIN_STORE_6 "#546E7A"  // the sixth store of a chain report
#define THEME_CHAIN_STORE_7 "#4527A0"  // the seventh store of a chain report
#define THEME_CHAIN_STORE_8 "#AD1457"  // the eighth store of a chain report

// The same roles as "r, g, b", for a translucent use in a style sheet: "rgba(" THEME_INK_RGB ", 0.08)".
#define THEME_PRIMARY_RGB "30, 28, 94"
#define THEME_ON_PRIMARY_RGB "255, 255, 255"
#define THEME_SECONDARY_RGB "232, 93, 32"
#define THEME_ON_SECONDARY_RGB "255, 255, 255"
#define THEME_ERROR_RGB "198, 40, 40"
#define THEME_SURFACE_RGB "250, 247, 242"
#define THEME_ON_SURFACE_RGB "26, 18, 7"
#define THEME_BORDER_RGB "224, 216, 204"
#define THEME_PLACEHOLDER_RGB "138, 128, 116"
#define THEME_DISABLED_TEXT_RGB "158, 158, 158"
#define THEME_DISABLED_FILL_RGB "189, 181, 170"
#define THEME_DISABLED_ON_FILL_RGB "245, 245, 245"
#define THEME_WHITE_RGB "255, 255, 255"
#define THEME_SNACK_NEUTRAL_RGB "50, 50, 50"
#define THEME_INK_RGB "28, 33, 81"
#define THEME_TEXT_STRONG_RGB "45, 42, 38"
#define THEME_TEXT_SECONDARY_RGB "107, 98, 88"
#define THEME_TEXT_LABEL_RGB "74, 68, 61"
#define THEME_TEXT_MUTED_RGB "138, 129, 119"
#define THEME_TEXT_MUTED_STOCK_RGB "138, 129, 120"
#define THEME_TEXT_MUTED_INVENTORY_RGB "138, 128, 117"
#define THEME_TEXT_MUTED_COUNTER_RGB "138, 133, 128"
#define THEME_TEXT_HINT_RGB "158, 144, 133"
#define THEME_TEXT_QUANTITY_LABEL_RGB "109, 101, 93"
#define THEME_DIVIDER_RGB "238, 232, 224"
#define THEME_DIVIDER_WARM_RGB "232, 226, 218"
#define THEME_CARD_BORDER_WARM_RGB "239, 231, 218"
#define THEME_FIELD_BORDER_RGB "214, 207, 199"
#define THEME_FIELD_BORDER_SEARCH_RGB "214, 208, 200"
#define THEME_FIELD_BORDER_SOFT_RGB "226, 221, 214"
#define THEME_PAGE_WARM_RGB "247, 245, 242"
#define THEME_FILL_WARM_RGB "245, 241, 234"
#define THEME_ACCENT_RGB "255, 107, 53"
#define THEME_ACCENT_TINT_RGB "255, 248, 240"
#define THEME_SECONDARY_TINT_RGB "255, 243, 224"
#define THEME_CARD_BORDER_LIGHT_RGB "236, 234, 230"
#define THEME_SUCCESS_RGB "46, 125, 50"
#define THEME_SUCCESS_TINT_RGB "232, 245, 233"
#define THEME_SUCCESS_LIGHT_RGB "165, 214, 167"
#define THEME_SUCCESS_DARK_RGB "27, 94, 32"
#define THEME_ERROR_TINT_RGB "255, 235, 238"
#define THEME_ERROR_BORDER_RGB "239, 154, 154"
#define THEME_ERROR_DARK_RGB "183, 28, 28"
#define THEME_ERROR_BRIGHT_RGB "211, 47, 47"
#define THEME_DESTRUCTIVE_RGB "229, 57, 53"
#define THEME_WARNING_RGB "230, 81, 0"
#define THEME_WARNING_BRIGHT_RGB "245, 124, 0"
#define THEME_WARNING_LIGHT_RGB "255, 183, 77"
#define THEME_REWARD_RGB "249, 168, 37"
#define THEME_INFO_RGB "21, 101, 192"
#define THEME_INFO_TINT_RGB "227, 242, 253"
#define THEME_GREY_TEXT_RGB "117, 117, 117"
#define THEME_GREY_TEXT_QR_RGB "107, 107, 107"
#define THEME_DANGER_RGB "220, 38, 38"
#define THEME_DANGER_TINT_RGB "254, 242, 242"
#define THEME_DANGER_BORDER_RGB "252, 165, 165"
#define THEME_ALERT_RGB "239, 68, 68"
#define THEME_POSITIVE_RGB "22, 163, 74"
#define THEME_POSITIVE_TINT_RGB "220, 252, 231"
#define THEME_POSITIVE_DARK_RGB "21, 128, 61"
#define THEME_POSITIVE_BRIGHT_RGB "34, 197, 94"
#define THEME_POSITIVE_LIGHT_RGB "134, 239, 172"
#define THEME_GAIN_RGB "5, 150, 105"
#define THEME_CAUTION_RGB "245, 158, 11"
#define THEME_CAUTION_TINT_RGB "255, 247, 230"
#define THEME_CAUTION_DARK_RGB "180, 83, 9"
#define THEME_CAUTION_DEEP_RGB "217, 119, 6"
#define THEME_HOT_RGB "234, 88, 12"
#define THEME_NEUTRAL_TEXT_RGB "107, 114, 128"
#define THEME_NEUTRAL_HINT_RGB "156, 163, 175"
#define THEME_NEUTRAL_BORDER_RGB "229, 231, 235"
#define THEME_NEUTRAL_BORDER_STRONG_RGB "209, 213, 219"
#define THEME_NEUTRAL_FILL_RGB "243, 244, 246"
#define THEME_NEUTRAL_FILL_LIGHT_RGB "249, 250, 251"
#define THEME_NEUTRAL_TEXT_DARK_RGB "55, 65, 81"
#define THEME_NEUTRAL_TEXT_MID_RGB "75, 85, 99"
#define THEME_NEUTRAL_INK_RGB "31, 41, 55"
#define THEME_NEUTRAL_INK_DEEP_RGB "17, 24, 39"
#define THEME_SLATE_TEXT_RGB "100, 116, 139"
#define THEME_INFO_STRONG_RGB "29, 78, 216"
#define THEME_STOCK_ACCENT_RGB "124, 58, 237"
#define THEME_STOCK_FIELD_FILL_RGB "248, 246, 255"
#define THEME_STOCK_FIELD_BORDER_RGB "229, 224, 245"
#define THEME_STOCK_HINT_RGB "158, 152, 176"
#define THEME_STOCK_MUTED_TEXT_RGB "107, 102, 122"
#define THEME_STOCK_COUNT_MUTED_TEXT_RGB "107, 100, 128"
#define THEME_STOCK_DIVIDER_RGB "236, 232, 245"
#define THEME_PURCHASE_ACCENT_RGB "69, 39, 160"
#define THEME_PURCHASE_TINT_RGB "237, 231, 246"
#define THEME_SWITCH_ON_RGB "126, 87, 194"
#define THEME_SWITCH_OFF_RGB "214, 208, 200"
#define THEME_VIOLET_RGB "139, 92, 246"
#define THEME_QUICK_NOTES_ACCENT_RGB "30, 58, 138"
#define THEME_ON_PRIMARY_MUTED_RGB "197, 202, 233"
#define THEME_ON_PRIMARY_SUBTLE_RGB "232, 234, 246"
#define THEME_INDIGO_DARK_RGB "40, 53, 147"
#define THEME_QR_INDIGO_RGB "63, 81, 181"
#define THEME_PRINTER_PAGE_RGB "244, 245, 250"
#define THEME_PRINTER_CARD_FILL_RGB "247, 248, 252"
#define THEME_PRINTER_CARD_BORDER_RGB "228, 228, 236"
#define THEME_PRINTER_MUTED_TEXT_RGB "107, 107, 128"
#define THEME_PRINTER_LABEL_TEXT_RGB "74, 64, 54"
#define THEME_KITCHEN_PAGE_RGB "13, 17, 23"
#define THEME_KITCHEN_BAR_RGB "26, 34, 51"
#define THEME_HOT_TINT_RGB "255, 247, 237"
#define THEME_HOT_TINT_STRONG_RGB "255, 237, 213"
#define THEME_HOT_BRIGHT_RGB "249, 115, 22"
#define THEME_HOT_DARK_RGB "194, 65, 12"
#define THEME_ON_INK_MUTED_RGB "199, 210, 254"
#define THEME_INK_BAND_END_RGB "45, 43, 138"
#define THEME_INK_BAND_END_DEEP_RGB "59, 63, 143"
#define THEME_INACTIVE_MARK_RGB "224, 224, 224"
#define THEME_LOYALTY_ACCENT_RGB "123, 31, 162"
#define THEME_LOYALTY_DEEP_RGB "74, 20, 140"
#define THEME_LOYALTY_TINT_RGB "243, 229, 245"
#define THEME_SLATE_FILL_RGB "241, 245, 249"
#define THEME_SLATE_FILL_LIGHT_RGB "248, 250, 252"
#define THEME_SLATE_DISABLED_RGB "203, 213, 225"
#define THEME_ROW_RULE_RGB "240, 236, 230"
#define THEME_PURCHASE_RULE_RGB "238, 232, 225"
#define THEME_INFO_BRIGHT_RGB "37, 99, 235"
#define THEME_INFO_STRONG_TINT_RGB "219, 234, 254"
#define THEME_INFO_FAINT_RGB "239, 246, 255"
#define THEME_INDIGO_TINT_RGB "238, 242, 255"
#define THEME_PRIMARY_TINT_RGB "238, 240, 250"
#define THEME_STOCK_COUNT_INK_RGB "30, 27, 46"
#define THEME_STOCK_BAND_END_RGB "45, 53, 128"
#define THEME_DISCOUNT_MUTED_TEXT_RGB "107, 98, 89"
#define THEME_READ_ONLY_FILL_RGB "238, 234, 228"
#define THEME_STONE_FILL_RGB "245, 243, 239"
#define THEME_STONE_BORDER_RGB "231, 229, 228"
#define THEME_OPS_CARD_BORDER_RGB "232, 226, 216"
#define THEME_SIGN_IN_ACCENT_RGB "255, 179, 71"
#define THEME_BRAND_NIGHT_RGB "18, 16, 58"
#define THEME_QUIET_RULE_RGB "238, 240, 244"
#define THEME_DASHBOARD_MUTED_TEXT_RGB "138, 133, 149"
#define THEME_COUNTER_DIVIDER_RGB "232, 226, 214"
#define THEME_GAIN_DARK_RGB "6, 95, 70"
#define THEME_GAIN_TINT_RGB "236, 253, 245"
#define THEME_CAUTION_TINT_AMBER_RGB "254, 243, 199"
#define THEME_CAUTION_BORDER_RGB "252, 211, 77"
#define THEME_CAUTION_DEEP_TEXT_RGB "120, 53, 15"
#define THEME_DANGER_TINT_STRONG_RGB "254, 226, 226"
#define THEME_CANCELLED_FILL_RGB "238, 238, 238"
#define THEME_HIGHLIGHT_AMBER_RGB "255, 193, 7"
#define THEME_PENDING_TINT_RGB "255, 248, 225"
#define THEME_QUIET_FILL_RGB "240, 238, 234"
#define THEME_OVERTIME_ACCENT_RGB "106, 27, 154"
#define THEME_BUSY_TEXT_RGB "176, 169, 159"
#define THEME_SETTINGS_CHEVRON_RGB "168, 159, 148"
#define THEME_SETTINGS_CARD_START_RGB "255, 138, 80"
#define THEME_STOCK_SUMMARY_END_RGB "66, 165, 245"
#define THEME_CHART_TOOLTIP_MUTED_RGB "201, 204, 224"
#define THEME_MEDAL_BRONZE_FOOT_RGB "141, 75, 42"
#define THEME_MEDAL_BRONZE_TOP_RGB "191, 107, 61"
#define THEME_MEDAL_SILVER_FOOT_RGB "84, 110, 122"
#define THEME_MEDAL_SILVER_TOP_RGB "120, 144, 156"
#define THEME_GAIN_BORDER_RGB "56, 142, 60"
#define THEME_VOID_BANNER_START_RGB "142, 27, 27"
#define THEME_VOID_BILL_ACCENT_RGB "103, 58, 183"
#define THEME_REPORT_TAB_TEXT_RGB "138, 127, 116"
#define THEME_ONBOARDING_BAND_START_RGB "14, 16, 36"
#define THEME_PICKER_BAND_END_RGB "59, 47, 143"
#define THEME_LOG_DETAIL_TEXT_RGB "33, 33, 33"
#define THEME_LOG_PRESSED_RGB "18, 22, 56"
#define THEME_LOG_CARD_BORDER_RGB "230, 225, 216"
#define THEME_LOG_TEXT_RGB "93, 84, 72"
#define THEME_LOG_INFO_RGB "33, 150, 243"
#define THEME_DASHBOARD_TIME_FILL_RGB "230, 229, 240"
#define THEME_DASHBOARD_BAND_END_RGB "45, 39, 122"
#define THEME_DASHBOARD_PANEL_FILL_RGB "28, 27, 58"
#define THEME_CTA_BORDER_RGB "201, 192, 180"
#define THEME_BUG_SEND_END_RGB "58, 69, 154"
#define THEME_BUG_SHOT_FILL_RGB "238, 234, 227"
#define THEME_PRESSED_WARM_RGB "244, 239, 232"
#define THEME_BUG_INFO_TEXT_RGB "61, 66, 102"
#define THEME_BUG_INFO_BORDER_RGB "213, 219, 240"
#define THEME_BUG_INFO_FILL_RGB "238, 241, 250"
#define THEME_BUG_BAND_END_RGB "47, 58, 134"
#define THEME_AMBER_BRIGHT_RGB "255, 143, 0"
#define THEME_BILL_LOOKUP_MUTED_RGB "107, 98, 87"
#define THEME_DASHBOARD_LOCK_TEXT_RGB "107, 107, 123"
#define THEME_SLOT_TEXT_RGB "58, 51, 44"
#define THEME_SHIFT_GATE_TEXT_RGB "95, 88, 80"
#define THEME_UPDATE_CHANGELOG_TEXT_RGB "58, 52, 43"
#define THEME_UPDATE_CHANGELOG_FILL_RGB "246, 244, 240"
#define THEME_UPDATE_TEXT_RGB "91, 83, 70"
#define THEME_FORM_FIELD_BORDER_RGB "226, 229, 234"
#define THEME_FORM_FIELD_FILL_RGB "245, 246, 248"
#define THEME_IMAGE_ERROR_RGB "209, 75, 75"
#define THEME_IMAGE_PLACEHOLDER_RGB "238, 239, 241"
#define THEME_TILE_DASH_RGB "228, 226, 238"
#define THEME_TILE_BADGE_RED_RGB "255, 59, 48"
#define THEME_FIELD_FILL_LIGHT_RGB "246, 243, 238"
#define THEME_ATTENDANCE_STAR_RGB "250, 204, 21"
#define THEME_ATTENDANCE_EMPTY_ICON_RGB "192, 196, 204"
#define THEME_ATTENDANCE_BACKGROUND_RGB "244, 246, 250"
#define THEME_EARNINGS_PENALTY_BORDER_RGB "254, 202, 202"
#define THEME_EARNINGS_PAY_BORDER_RGB "187, 247, 208"
#define THEME_ORDER_NOTE_TEXT_RGB "138, 90, 0"
#define THEME_COUPON_TEXT_RGB "63, 56, 48"
#define THEME_COUPON_ENDED_FILL_RGB "238, 241, 245"
#define THEME_COUPON_LIVE_FILL_RGB "255, 240, 232"
#define THEME_OPS_DISABLED_FILL_RGB "184, 184, 200"
#define THEME_OPS_BULLET_TEXT_RGB "68, 68, 68"
#define THEME_POSITIVE_DEEP_RGB "22, 101, 52"
#define THEME_TEXT_DARK_GREY_RGB "51, 51, 51"
#define THEME_OPS_HANDOVER_BORDER_RGB "254, 215, 170"
#define THEME_OPS_PHOTO_ON_FILL_RGB "238, 240, 254"
#define THEME_OPS_QUIET_FILL_RGB "245, 245, 244"
#define THEME_LOYALTY_FIELD_BORDER_RGB "221, 214, 234"
#define THEME_LOYALTY_FIELD_FILL_RGB "245, 243, 250"
#define THEME_LOYALTY_CHIP_BORDER_RGB "206, 147, 216"
#define THEME_LOYALTY_CYAN_RGB "0, 188, 212"
#define THEME_LOYALTY_COPPER_RGB "184, 115, 51"
#define THEME_LOYALTY_PANEL_RULE_RGB "228, 222, 238"
#define THEME_LOYALTY_PANEL_FILL_RGB "241, 238, 247"
#define THEME_LOYALTY_BAND_END_RGB "58, 24, 112"
#define THEME_LOYALTY_BACKGROUND_RGB "247, 245, 251"
#define THEME_LOYALTY_BRONZE_RGB "205, 127, 50"
#define THEME_LOYALTY_CARD_BORDER_RGB "236, 231, 243"
#define THEME_FINANCE_GROUND_RGB "246, 242, 236"
#define THEME_FINANCE_TABS_FILL_RGB "243, 239, 233"
#define THEME_ASSISTANT_TYPING_BORDER_RGB "230, 225, 218"
#define THEME_ASSISTANT_ERROR_BORDER_RGB "243, 177, 177"
#define THEME_FEEDBACK_PRESSED_RGB "43, 49, 112"
#define THEME_ASSISTANT_META_RGB "122, 115, 107"
#define THEME_ASSISTANT_SEND_DISABLED_RGB "189, 182, 174"
#define THEME_ASSISTANT_INPUT_BORDER_RGB "224, 218, 210"
#define THEME_ASSISTANT_HOVER_RGB "239, 234, 227"
#define THEME_PURCHASE_ROW_HOVER_RGB "249, 247, 255"
#define THEME_QR_SCREEN_FILL_RGB "247, 247, 249"
#define THEME_PRINTER_OWNER_RGB "15, 118, 110"
#define THEME_DEEP_NAVY_RGB "19, 23, 54"
#define THEME_PURCHASE_NAVY_RGB "26, 35, 126"
#define THEME_CANCELLED_TEXT_RGB "66, 66, 66"
#define THEME_CONVERSION_TITLE_RGB "76, 29, 149"
#define THEME_RULE_SUBTITLE_RGB "90, 90, 110"
#define THEME_QR_OWNER_ONLY_TEXT_RGB "107, 94, 80"
#define THEME_QR_ERROR_TEXT_RGB "127, 29, 29"
#define THEME_RULE_OFF_TEXT_RGB "138, 138, 153"
#define THEME_PURCHASE_FILTER_TEXT_RGB "139, 128, 168"
#define THEME_DEVICE_DISABLED_TEXT_RGB "154, 154, 168"
#define THEME_PRINTER_STRONG_BORDER_RGB "159, 163, 201"
#define THEME_PRINT_DISABLED_TEXT_RGB "169, 172, 200"
#define THEME_PURCHASE_ADD_BORDER_RGB "179, 157, 219"
#define THEME_QR_DONE_FILL_RGB "187, 222, 251"
#define THEME_PICKUP_CODE_RGB "191, 54, 12"
#define THEME_PRINT_EMPTY_ICON_RGB "200, 200, 207"
#define THEME_PURCHASE_DROPDOWN_RULE_RGB "209, 196, 233"
#define THEME_DANGER_DISABLED_MUTED_RGB "224, 160, 160"
#define THEME_DEVICE_BORDER_RGB "224, 224, 230"
#define THEME_PREVIEW_PANEL_RULE_RGB "224, 224, 234"
#define THEME_CANCELLED_CARD_BORDER_RGB "229, 229, 229"
#define THEME_QR_CARD_BORDER_RGB "230, 230, 230"
#define THEME_PRINT_HUB_PILL_RGB "230, 232, 244"
#define THEME_RULE_IN_USE_FILL_RGB "230, 246, 236"
#define THEME_PURCHASE_BUSY_TRACK_RGB "232, 230, 242"
#define THEME_GUEST_CARD_BORDER_RGB "234, 219, 200"
#define THEME_DEVICE_IN_USE_FILL_RGB "237, 235, 250"
#define THEME_PREVIEW_PANEL_FILL_RGB "238, 240, 247"
#define THEME_PERIOD_STRIP_FILL_RGB "239, 234, 247"
#define THEME_PURCHASE_DIVIDER_RGB "240, 236, 250"
#define THEME_SYNC_BANNER_FILL_RGB "240, 244, 255"
#define THEME_DANGER_DISABLED_SOFT_RGB "242, 167, 167"
#define THEME_QR_PLACEHOLDER_FILL_RGB "242, 242, 242"
#define THEME_RECEIVE_CURRENT_FILL_RGB "243, 238, 250"
#define THEME_GUEST_CHIP_FILL_RGB "243, 244, 251"
#define THEME_DRAWER_HELP_BORDER_RGB "245, 211, 138"
#define THEME_SUPPLIER_DETAILS_FILL_RGB "248, 247, 252"
#define THEME_CANCELLED_CARD_FILL_RGB "249, 249, 249"
#define THEME_PLATEWISE_END_RGB "245, 34, 45"
#define THEME_PLATEWISE_START_RGB "255, 122, 69"
#define THEME_ORANGE_PROGRESS_RGB "255, 152, 0"
#define THEME_QR_WAITING_FILL_RGB "255, 224, 178"
#define THEME_STAFF_NO_ROLE_FILL_RGB "255, 244, 229"
#define THEME_STAFF_UNASSIGNED_FILL_RGB "255, 251, 247"
#define THEME_TEAL_DEEP_RGB "0, 137, 123"
#define THEME_DESIGNER_DARK_RGB "15, 23, 42"
#define THEME_VIOLET_EMPTY_ICON_RGB "196, 181, 253"
#define THEME_CATEGORY_CAKE_RGB "216, 27, 96"
#define THEME_PRINT_HUB_ROSE_RGB "225, 29, 72"
#define THEME_CATEGORY_FOOD_RGB "244, 81, 30"
#define THEME_VIOLET_PAGE_RGB "247, 246, 251"
#define THEME_PRINT_LABEL_TEXT_RGB "58, 58, 74"
#define THEME_QR_INDIGO_LIGHT_RGB "92, 107, 192"
#define THEME_GREY_DISABLED_TEXT_RGB "184, 184, 184"
#define THEME_GREY_RULE_RGB "221, 221, 221"
#define THEME_VIOLET_FIELD_BORDER_RGB "232, 225, 245"
#define THEME_VIOLET_CARD_BORDER_RGB "237, 231, 254"
#define THEME_CHIP_BORDER_GREY_RGB "217, 217, 224"
#define THEME_CHIP_FILL_GREY_RGB "241, 241, 244"
#define THEME_VIOLET_FAINT_RGB "245, 243, 255"
#define THEME_AMBER_FAINT_RGB "255, 251, 235"
#define THEME_QR_INK_RGB "26, 26, 46"
#define THEME_GREEN_ADD_RGB "67, 160, 71"
#define THEME_AMBER_TEXT_RGB "146, 64, 14"
#define THEME_VIOLET_DISABLED_FILL_RGB "215, 204, 247"
#define THEME_DANGER_LIGHT_RGB "229, 115, 115"
#define THEME_STAFF_UNASSIGNED_RGB "255, 140, 0"
#define THEME_VERSION_TEXT_RGB "154, 148, 166"
#define THEME_REPORT_BAND_END_RGB "42, 49, 112"
#define THEME_CHAIN_BAND_END_RGB "58, 54, 144"
#define THEME_REPORT_HERO_LABEL_RGB "90, 95, 133"
#define THEME_KITCHEN_CANCELLED_FILL_RGB "59, 18, 18"
#define THEME_KITCHEN_VOID_FILL_RGB "124, 29, 29"
#define THEME_COUNTER_EMPTY_TEXT_RGB "168, 162, 154"
#define THEME_STOCK_SCROLL_HANDLE_RGB "185, 176, 165"
#define THEME_WALLET_CHIP_FILL_RGB "200, 230, 201"
#define THEME_ON_PRIMARY_SOFT_RGB "201, 199, 232"
#define THEME_EMPTY_CARD_DASH_RGB "207, 200, 190"
#define THEME_DANGER_DISABLED_FILL_RGB "224, 180, 180"
#define THEME_CANCEL_STAT_RGB "230, 74, 25"
#define THEME_DASHBOARD_LOCK_FILL_RGB "236, 234, 241"
#define THEME_WARM_TRACK_RGB "241, 236, 228"
#define THEME_DASHBOARD_KEEP_FILL_RGB "241, 238, 246"
#define THEME_WARM_GREY_FILL_RGB "241, 239, 236"
#define THEME_STOCK_HEADER_FILL_RGB "243, 240, 235"
#define THEME_ORDER_NOTE_FILL_RGB "244, 241, 236"
#define THEME_DASHBOARD_BACKGROUND_RGB "244, 243, 248"
#define THEME_STOCK_SEARCH_FILL_RGB "245, 242, 238"
#define THEME_REPORT_PANEL_FILL_RGB "246, 240, 230"
#define THEME_TABLE_CHECKOUT_FILL_RGB "247, 247, 250"
#define THEME_REPORT_BACKGROUND_RGB "251, 247, 240"
#define THEME_SENT_TO_KITCHEN_TINT_RGB "255, 224, 204"
#define THEME_DASHBOARD_HINT_FILL_RGB "255, 241, 230"
#define THEME_REPORT_HERO_FILL_RGB "255, 253, 249"
#define THEME_KITCHEN_TICKET_FILL_RGB "22, 27, 38"
#define THEME_JOIN_SUCCESS_FILL_RGB "234, 247, 238"
#define THEME_JOIN_SUCCESS_TEXT_RGB "26, 94, 50"
#define THEME_JOIN_SUCCESS_ICON_RGB "34, 160, 75"
#define THEME_SELECTION_COUNT_TEXT_RGB "85, 79, 72"
#define THEME_PROFIT_LIGHT_RGB "129, 199, 132"
#define THEME_CASH_ON_DARK_RGB "139, 195, 74"
#define THEME_TRANSFER_ON_DARK_RGB "144, 202, 249"
#define THEME_JOIN_GRADIENT_END_RGB "124, 92, 255"
#define THEME_ROLE_CASHIER_RGB "45, 212, 191"
#define THEME_ROLE_WAITER_RGB "167, 139, 250"
#define THEME_EMPTY_ICON_WARM_LARGE_RGB "168, 160, 148"
#define THEME_WARM_GREY_MUTED_RGB "184, 176, 164"
#define THEME_RANK_OTHER_RGB "201, 193, 181"
#define THEME_RANK_BRONZE_RGB "161, 103, 60"
#define THEME_RANK_GOLD_WARM_RGB "212, 160, 23"
#define THEME_CHAIN_CHART_GRID_RGB "238, 231, 220"
#define THEME_ORANGE_DEEP_RGB "239, 108, 0"
#define THEME_STEP_FILL_RGB "241, 242, 246"
#define THEME_TABLE_SESSION_FILL_RGB "245, 239, 230"
#define THEME_COUNTER_BACKGROUND_RGB "247, 244, 239"
#define THEME_ROLE_KITCHEN_RGB "255, 107, 107"
#define THEME_STOCK_LOW_COUNT_RGB "255, 111, 0"
#define THEME_COUNTER_TOTAL_LABEL_RGB "90, 85, 80"
#define THEME_PAYMENT_CARD_RGB "142, 36, 170"
#define THEME_CAUTION_TEXT_WARM_RGB "154, 52, 18"
#define THEME_TABLE_FIELD_BORDER_RGB "214, 218, 227"
#define THEME_COUNTER_FIELD_BORDER_RGB "224, 218, 208"
#define THEME_REPORT_CARD_BORDER_RGB "234, 223, 207"
#define THEME_RULE_WARM_RGB "238, 233, 226"
#define THEME_REPORT_RULE_RGB "243, 238, 230"
#define THEME_FIELD_FILL_WARM_RGB "250, 248, 245"
#define THEME_CAUTION_BORDER_WARM_RGB "253, 186, 116"
#define THEME_SKY_BRIGHT_RGB "79, 158, 255"
#define THEME_CATEGORY_DESSERT_RGB "136, 14, 79"
#define THEME_DASHBOARD_TEXT_RGB "43, 42, 51"
#define THEME_COUNTER_BAND_END_RGB "46, 42, 122"
#define THEME_PAYROLL_SOFT_PRESSED_RGB "237, 230, 219"
#define THEME_PAYROLL_DANGER_PRESSED_RGB "255, 205, 210"
#define THEME_PAYROLL_NEUTRAL_TEXT_RGB "97, 97, 97"
#define THEME_PAYROLL_NEUTRAL_FILL_RGB "240, 240, 240"
#define THEME_PAYROLL_UNCONFIGURED_RGB "255, 179, 0"
#define THEME_PAYROLL_SETTINGS_FILL_RGB "240, 235, 227"
#define THEME_PAYROLL_SETTINGS_BORDER_RGB "230, 224, 214"
#define THEME_PAYROLL_SETTINGS_TEXT_RGB "95, 87, 77"
#define THEME_PAYROLL_PAID_LIGHT_RGB "185, 246, 202"
#define THEME_POSITIVE_TINT_FAINT_RGB "240, 253, 244"
#define THEME_PAYROLL_AWAITING_TEXT_RGB "141, 110, 0"
#define THEME_PAYROLL_SEPARATOR_RGB "213, 216, 229"
#define THEME_PAYROLL_FILTER_TEXT_RGB "60, 63, 88"
#define THEME_PAYROLL_FILTER_FILL_RGB "241, 242, 247"
#define THEME_PAYROLL_REVIEW_TEXT_RGB "74, 40, 0"
#define THEME_PAYROLL_REVIEW_ON_DARK_RGB "255, 204, 2"
#define THEME_PAYROLL_APPROVED_ON_DARK_RGB "130, 177, 255"
#define THEME_PAYROLL_UPDATE_RGB "251, 140, 0"
#define THEME_PAYROLL_DELTA_TEXT_RGB "109, 76, 65"
#define THEME_PAYROLL_SEARCH_BORDER_RGB "224, 227, 238"
#define THEME_PAYROLL_SEARCH_ICON_RGB "138, 143, 168"
#define THEME_PAYROLL_PANEL_BORDER_RGB "230, 232, 240"
#define THEME_PAYROLL_BARISTA_RGB "6, 182, 212"
#define THEME_PAYROLL_PAY_DISABLED_RGB "167, 215, 184"
#define THEME_PAYROLL_MOMO_RGB "173, 20, 87"
#define THEME_PAYROLL_MIXED_RGB "245, 127, 23"
#define THEME_PAYROLL_HOURS_GREEN_RGB "16, 185, 129"
#define THEME_PAYROLL_OVERTIME_PENDING_RGB "255, 213, 79"
#define THEME_PAYROLL_REPORT_BAND_END_RGB "58, 63, 143"
#define THEME_PAYROLL_ON_BAND_MUTED_RGB "159, 168, 218"
#define THEME_PAYROLL_RANK_TEXT_RGB "71, 85, 105"
#define THEME_PAYROLL_RANK_SILVER_RGB "148, 163, 184"
#define THEME_PAYROLL_RANK_GOLD_RGB "234, 179, 8"
#define THEME_PAYROLL_LIST_RULE_RGB "240, 238, 245"
#define THEME_PAYROLL_EARNINGS_OVERTIME_RGB "253, 224, 71"
#define THEME_PAYROLL_EARNINGS_HOURS_RGB "147, 197, 253"
#define THEME_PAYROLL_EARNINGS_NET_RGB "74, 222, 128"
#define THEME_PAYROLL_EARNINGS_CAPTION_RGB "165, 180, 252"
#define THEME_PAYROLL_EARNINGS_TEXT_RGB "224, 231, 255"
#define THEME_PAYROLL_EARNINGS_START_RGB "26, 20, 70"
#define THEME_PAYROLL_CONFIRM_DISABLED_RGB "134, 199, 156"
#define THEME_PAYROLL_PAYMENT_TEXT_RGB "109, 76, 0"
#define THEME_PAYROLL_PAYMENT_BORDER_RGB "255, 224, 130"
#define THEME_PAYROLL_BAND_END_RGB "45, 58, 140"
#define THEME_PAYROLL_CHIP_FILL_RGB "245, 240, 234"
#define THEME_PAYROLL_DUE_ON_DARK_RGB "255, 204, 128"
#define THEME_PAYROLL_HELD_ON_DARK_RGB "255, 215, 64"
#define THEME_PAYROLL_PAID_ON_DARK_RGB "105, 240, 174"
#define THEME_PAYROLL_NOTE_BLUE_RGB "13, 71, 161"
#define THEME_STONE_TEXT_RGB "120, 113, 108"
#define THEME_STONE_FILL_LIGHT_RGB "250, 250, 249"
#define THEME_STONE_CHOSEN_RGB "255, 244, 238"
#define THEME_STONE_INK_RGB "28, 25, 23"
#define THEME_STONE_DISABLED_RGB "214, 211, 209"
#define THEME_STOCK_ROW_RULE_RGB "238, 234, 245"
#define THEME_STOCK_DISABLED_BUTTON_FILL_RGB "243, 241, 247"
#define THEME_STOCK_DISABLED_BUTTON_TEXT_RGB "169, 163, 184"
#define THEME_STOCK_BUTTON_BORDER_RGB "201, 196, 218"
#define THEME_STOCK_HOVER_RGB "245, 243, 251"
#define THEME_STOCK_COUNT_FIELD_BORDER_RGB "216, 210, 234"
#define THEME_STOCK_PICTURE_FILL_RGB "241, 236, 255"
#define THEME_GAIN_RULE_RGB "238, 249, 244"
#define THEME_GAIN_TRACK_RGB "231, 248, 240"
#define THEME_STOCK_EMPTY_GLYPH_RGB "214, 208, 234"
#define THEME_DANGER_TINT_SOFT_RGB "253, 236, 236"
#define THEME_STOCK_DISABLED_HINT_RGB "138, 134, 168"
#define THEME_STOCK_RULE_RGB "240, 237, 247"
#define THEME_DANGER_DISABLED_TEXT_RGB "232, 180, 180"
#define THEME_STOCK_FIELD_OUTLINE_RGB "226, 221, 242"
#define THEME_STOCK_DISABLED_BORDER_RGB "216, 212, 228"
#define THEME_STOCK_DISABLED_TEXT_RGB "184, 179, 200"
#define THEME_STOCK_DISABLED_FILL_RGB "201, 197, 214"
#define THEME_STOCK_CARD_BORDER_RGB "232, 228, 243"
#define THEME_STOCK_PANEL_RGB "243, 241, 238"
#define THEME_STOCK_KPI_INGREDIENTS_END_RGB "2, 132, 199"
#define THEME_STOCK_KPI_INGREDIENTS_RGB "3, 105, 161"
#define THEME_STOCK_KPI_RECIPES_RGB "26, 21, 96"
#define THEME_STOCK_INFO_TEXT_RGB "91, 33, 182"
#define THEME_CAUTION_ON_DARK_RGB "251, 191, 36"
#define THEME_GAIN_ON_DARK_RGB "52, 211, 153"
#define THEME_SIDEBAR_GREY_RGB "189, 189, 189"
#define THEME_STAFF_REPORT_INDIGO_RGB "42, 58, 143"
#define THEME_ERROR_VIVID_RGB "244, 67, 54"
#define THEME_KITCHEN_INDIGO_RGB "129, 140, 248"
#define THEME_BRAND_NIGHT_SOFT_RGB "26, 24, 74"
#define THEME_BLUE_GREY_RGB "96, 125, 139"
#define THEME_INFO_ACCENT_RGB "30, 136, 229"
#define THEME_CHAIN_WARM_GREY_RGB "122, 112, 99"
#define THEME_FLOOR_MUTED_TEXT_RGB "141, 123, 106"
#define THEME_ERROR_ON_DARK_RGB "255, 138, 128"
#define THEME_DISCOUNT_NAVY_RGB "30, 58, 95"
#define THEME_DISCOUNT_GREY_RGB "184, 178, 169"
#define THEME_CHECKOUT_INDIGO_RGB "49, 46, 129"
#define THEME_OPS_INDIGO_RGB "99, 102, 241"
#define THEME_INVENTORY_ACCENT_RGB "94, 53, 177"
#define THEME_TEAL_RGB "13, 148, 136"
#define THEME_ASSISTANT_BLUE_RGB "25, 118, 210"
#define THEME_ASSISTANT_MUTED_RGB "158, 151, 143"
#define THEME_INFO_BLUE_RGB "59, 130, 246"
#define THEME_TEXT_MUTED_SETTINGS_RGB "117, 107, 96"
#define THEME_SKY_RGB "14, 165, 233"
#define THEME_ATTENDANCE_ORANGE_RGB "234, 140, 0"
#define THEME_SHEET_CLOSE_RGB "85, 85, 85"
#define THEME_SHADE_RGB "0, 0, 0"
#define THEME_ON_DARK_RGB "255, 255, 255"
#define THEME_PREVIEW_BACKDROP_RGB "236, 239, 244"
#define THEME_SIGN_IN_ERROR_RGB "255, 82, 82"
#define THEME_PAYROLL_LATE_BADGE_RGB "239, 83, 80"
#define THEME_TIER_BRONZE_RGB "141, 110, 99"
#define THEME_CART_LINE_MINUS_RGB "120, 115, 110"
#define THEME_CHAIN_STORE_1_RGB "255, 107, 53"
#define THEME_CHAIN_STORE_2_RGB "123, 31, 162"
#define THEME_CHAIN_STORE_3_RGB "216, 27, 96"
#define THEME_CHAIN_STORE_4_RGB "0, 131, 143"
#define THEME_CHAIN_STORE_5_RGB "109, 76, 65"
#define THEME_CHAIN_STORE_6_RGB "84, 110, 122"
#define THEME_CHAIN_STORE_7_RGB "69, 39, 160"
#define THEME_CHAIN_STORE_8_RGB "173, 20, 87"

// A role at an opacity, in a style sheet: "background: " THEME_ALPHA(THEME_WHITE, 0.12) ";".
#define THEME_ALPHA(role, alpha) "rgba(" role##_RGB ", " #alpha ")"

namespace Palette {
namespace detail {
constexpr int nibble(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : throw "not a hex digit";
}
constexpr int byteAt(const char *s, int i) { return nibble(s[i]) * 16 + nibble(s[i + 1]); }
// "#RRGGBB" as an opaque colour, at compile time.
template <int N>
constexpr QColor rgb(const char (&s)[N]) {
    static_assert(N == 8, "a role is written #RRGGBB");
    return s[0] == '#' ? QColor(byteAt(s, 1), byteAt(s, 3), byteAt(s, 5)) : throw "a role starts with #";
}
constexpr int pack(const char *s) { return (byteAt(s, 1) << 16) | (byteAt(s, 3) << 8) | byteAt(s, 5); }
// "r, g, b" packed as 0xRRGGBB.
constexpr int packTriple(const char *s) {
    int packed = 0;
    for (int part = 0; part < 3; ++part) {
        while (*s == ' ' || *s == ',') ++s;
        int v = 0;
        while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
        packed = (packed << 8) | v;
    }
    return packed;
}
}  // namespace detail

// `role` drawn at `alpha` (0 to 255) over what is behind it.
inline QColor translucent(QColor role, int alpha) {
    role.setAlpha(alpha);
    return role;
}
// The theme's own roles: app bars, buttons, fields, cards, dialogs
inline constexpr QColor primary = detail::rgb(THEME_PRIMARY);
inline constexpr QColor onPrimary = detail::rgb(THEME_ON_PRIMARY);
inline constexpr QColor secondary = detail::rgb(THEME_SECONDARY);
inline constexpr QColor onSecondary = detail::rgb(THEME_ON_SECONDARY);
inline constexpr QColor error = detail::rgb(THEME_ERROR);
inline constexpr QColor surface = detail::rgb(THEME_SURFACE);
inline constexpr QColor onSurface = detail::rgb(THEME_ON_SURFACE);
inline constexpr QColor border = detail::rgb(THEME_BORDER);
inline constexpr QColor placeholder = detail::rgb(THEME_PLACEHOLDER);
inline constexpr QColor disabledText = detail::rgb(THEME_DISABLED_TEXT);
inline constexpr QColor disabledFill = detail::rgb(THEME_DISABLED_FILL);
inline constexpr QColor disabledOnFill = detail::rgb(THEME_DISABLED_ON_FILL);
inline constexpr QColor white = detail::rgb(THEME_WHITE);
inline constexpr QColor snackNeutral = detail::rgb(THEME_SNACK_NEUTRAL);

// Text and lines of the back-office screens
inline constexpr QColor ink = detail::rgb(THEME_INK);
inline constexpr QColor textStrong = detail::rgb(THEME_TEXT_STRONG);
inline constexpr QColor textSecondary = detail::rgb(THEME_TEXT_SECONDARY);
inline constexpr QColor textLabel = detail::rgb(THEME_TEXT_LABEL);
inline constexpr QColor textMuted = detail::rgb(THEME_TEXT_MUTED);
inline constexpr QColor textMutedStock = detail::rgb(THEME_TEXT_MUTED_STOCK);
inline constexpr QColor textMutedInventory = detail::rgb(THEME_TEXT_MUTED_INVENTORY);
inline constexpr QColor textMutedCounter = detail::rgb(THEME_TEXT_MUTED_COUNTER);
inline constexpr QColor textHint = detail::rgb(THEME_TEXT_HINT);
inline constexpr QColor textQuantityLabel = detail::rgb(THEME_TEXT_QUANTITY_LABEL);
inline constexpr QColor divider = detail::rgb(THEME_DIVIDER);
inline constexpr QColor dividerWarm = detail::rgb(THEME_DIVIDER_WARM);
inline constexpr QColor cardBorderWarm = detail::rgb(THEME_CARD_BORDER_WARM);
inline constexpr QColor fieldBorder = detail::rgb(THEME_FIELD_BORDER);
inline constexpr QColor fieldBorderSearch = detail::rgb(THEME_FIELD_BORDER_SEARCH);
inline constexpr QColor fieldBorderSoft = detail::rgb(THEME_FIELD_BORDER_SOFT);
inline constexpr QColor pageWarm = detail::rgb(THEME_PAGE_WARM);
inline constexpr QColor fillWarm = detail::rgb(THEME_FILL_WARM);
inline constexpr QColor accent = detail::rgb(THEME_ACCENT);
inline constexpr QColor accentTint = detail::rgb(THEME_ACCENT_TINT);
inline constexpr QColor secondaryTint = detail::rgb(THEME_SECONDARY_TINT);
inline constexpr QColor cardBorderLight = detail::rgb(THEME_CARD_BORDER_LIGHT);

// States: success, warning, error, information (payroll, finance, QR ordering)
inline constexpr QColor success = detail::rgb(THEME_SUCCESS);
inline constexpr QColor successTint = detail::rgb(THEME_SUCCESS_TINT);
inline constexpr QColor successLight = detail::rgb(THEME_SUCCESS_LIGHT);
inline constexpr QColor successDark = detail::rgb(THEME_SUCCESS_DARK);
inline constexpr QColor errorTint = detail::rgb(THEME_ERROR_TINT);
inline constexpr QColor errorBorder = detail::rgb(THEME_ERROR_BORDER);
inline constexpr QColor errorDark = detail::rgb(THEME_ERROR_DARK);
inline constexpr QColor errorBright = detail::rgb(THEME_ERROR_BRIGHT);
inline constexpr QColor destructive = detail::rgb(THEME_DESTRUCTIVE);
inline constexpr QColor warning = detail::rgb(THEME_WARNING);
inline constexpr QColor warningBright = detail::rgb(THEME_WARNING_BRIGHT);
inline constexpr QColor warningLight = detail::rgb(THEME_WARNING_LIGHT);
inline constexpr QColor reward = detail::rgb(THEME_REWARD);
inline constexpr QColor info = detail::rgb(THEME_INFO);
inline constexpr QColor infoTint = detail::rgb(THEME_INFO_TINT);
inline constexpr QColor greyText = detail::rgb(THEME_GREY_TEXT);
inline constexpr QColor greyTextQr = detail::rgb(THEME_GREY_TEXT_QR);

// States of the printer, stock, staff, floor and operations screens
inline constexpr QColor danger = detail::rgb(THEME_DANGER);
inline constexpr QColor dangerTint = detail::rgb(THEME_DANGER_TINT);
inline constexpr QColor dangerBorder = detail::rgb(THEME_DANGER_BORDER);
inline constexpr QColor alert = detail::rgb(THEME_ALERT);
inline constexpr QColor positive = detail::rgb(THEME_POSITIVE);
inline constexpr QColor positiveTint = detail::rgb(THEME_POSITIVE_TINT);
inline constexpr QColor positiveDark = detail::rgb(THEME_POSITIVE_DARK);
inline constexpr QColor positiveBright = detail::rgb(THEME_POSITIVE_BRIGHT);
inline constexpr QColor positiveLight = detail::rgb(THEME_POSITIVE_LIGHT);
inline constexpr QColor gain = detail::rgb(THEME_GAIN);
inline constexpr QColor caution = detail::rgb(THEME_CAUTION);
inline constexpr QColor cautionTint = detail::rgb(THEME_CAUTION_TINT);
inline constexpr QColor cautionDark = detail::rgb(THEME_CAUTION_DARK);
inline constexpr QColor cautionDeep = detail::rgb(THEME_CAUTION_DEEP);
inline constexpr QColor hot = detail::rgb(THEME_HOT);
inline constexpr QColor neutralText = detail::rgb(THEME_NEUTRAL_TEXT);
inline constexpr QColor neutralHint = detail::rgb(THEME_NEUTRAL_HINT);
inline constexpr QColor neutralBorder = detail::rgb(THEME_NEUTRAL_BORDER);
inline constexpr QColor neutralBorderStrong = detail::rgb(THEME_NEUTRAL_BORDER_STRONG);
inline constexpr QColor neutralFill = detail::rgb(THEME_NEUTRAL_FILL);
inline constexpr QColor neutralFillLight = detail::rgb(THEME_NEUTRAL_FILL_LIGHT);
inline constexpr QColor neutralTextDark = detail::rgb(THEME_NEUTRAL_TEXT_DARK);
inline constexpr QColor neutralTextMid = detail::rgb(THEME_NEUTRAL_TEXT_MID);
inline constexpr QColor neutralInk = detail::rgb(THEME_NEUTRAL_INK);
inline constexpr QColor neutralInkDeep = detail::rgb(THEME_NEUTRAL_INK_DEEP);
inline constexpr QColor slateText = detail::rgb(THEME_SLATE_TEXT);
inline constexpr QColor infoStrong = detail::rgb(THEME_INFO_STRONG);

// Module accents
inline constexpr QColor stockAccent = detail::rgb(THEME_STOCK_ACCENT);
inline constexpr QColor stockFieldFill = detail::rgb(THEME_STOCK_FIELD_FILL);
inline constexpr QColor stockFieldBorder = detail::rgb(THEME_STOCK_FIELD_BORDER);
inline constexpr QColor stockHint = detail::rgb(THEME_STOCK_HINT);
inline constexpr QColor stockMutedText = detail::rgb(THEME_STOCK_MUTED_TEXT);
inline constexpr QColor stockCountMutedText = detail::rgb(THEME_STOCK_COUNT_MUTED_TEXT);
inline constexpr QColor stockDivider = detail::rgb(THEME_STOCK_DIVIDER);
inline constexpr QColor purchaseAccent = detail::rgb(THEME_PURCHASE_ACCENT);
inline constexpr QColor purchaseTint = detail::rgb(THEME_PURCHASE_TINT);
inline constexpr QColor switchOn = detail::rgb(THEME_SWITCH_ON);
inline constexpr QColor switchOff = detail::rgb(THEME_SWITCH_OFF);
inline constexpr QColor violet = detail::rgb(THEME_VIOLET);
inline constexpr QColor quickNotesAccent = detail::rgb(THEME_QUICK_NOTES_ACCENT);
inline constexpr QColor onPrimaryMuted = detail::rgb(THEME_ON_PRIMARY_MUTED);
inline constexpr QColor onPrimarySubtle = detail::rgb(THEME_ON_PRIMARY_SUBTLE);
inline constexpr QColor indigoDark = detail::rgb(THEME_INDIGO_DARK);
inline constexpr QColor qrIndigo = detail::rgb(THEME_QR_INDIGO);
inline constexpr QColor printerPage = detail::rgb(THEME_PRINTER_PAGE);
inline constexpr QColor printerCardFill = detail::rgb(THEME_PRINTER_CARD_FILL);
inline constexpr QColor printerCardBorder = detail::rgb(THEME_PRINTER_CARD_BORDER);
inline constexpr QColor printerMutedText = detail::rgb(THEME_PRINTER_MUTED_TEXT);
inline constexpr QColor printerLabelText = detail::rgb(THEME_PRINTER_LABEL_TEXT);
inline constexpr QColor kitchenPage = detail::rgb(THEME_KITCHEN_PAGE);
inline constexpr QColor kitchenBar = detail::rgb(THEME_KITCHEN_BAR);

// Tints, rules and accents of single screens
inline constexpr QColor hotTint = detail::rgb(THEME_HOT_TINT);
inline constexpr QColor hotTintStrong = detail::rgb(THEME_HOT_TINT_STRONG);
inline constexpr QColor hotBright = detail::rgb(THEME_HOT_BRIGHT);
inline constexpr QColor hotDark = detail::rgb(THEME_HOT_DARK);
inline constexpr QColor onInkMuted = detail::rgb(THEME_ON_INK_MUTED);
inline constexpr QColor inkBandEnd = detail::rgb(THEME_INK_BAND_END);
inline constexpr QColor inkBandEndDeep = detail::rgb(THEME_INK_BAND_END_DEEP);
inline constexpr QColor inactiveMark = detail::rgb(THEME_INACTIVE_MARK);
inline constexpr QColor loyaltyAccent = detail::rgb(THEME_LOYALTY_ACCENT);
inline constexpr QColor loyaltyDeep = detail::rgb(THEME_LOYALTY_DEEP);
inline constexpr QColor loyaltyTint = detail::rgb(THEME_LOYALTY_TINT);
inline constexpr QColor slateFill = detail::rgb(THEME_SLATE_FILL);
inline constexpr QColor slateFillLight = detail::rgb(THEME_SLATE_FILL_LIGHT);
inline constexpr QColor slateDisabled = detail::rgb(THEME_SLATE_DISABLED);
inline constexpr QColor rowRule = detail::rgb(THEME_ROW_RULE);
inline constexpr QColor purchaseRule = detail::rgb(THEME_PURCHASE_RULE);
inline constexpr QColor infoBright = detail::rgb(THEME_INFO_BRIGHT);
inline constexpr QColor infoStrongTint = detail::rgb(THEME_INFO_STRONG_TINT);
inline constexpr QColor infoFaint = detail::rgb(THEME_INFO_FAINT);
inline constexpr QColor indigoTint = detail::rgb(THEME_INDIGO_TINT);
inline constexpr QColor primaryTint = detail::rgb(THEME_PRIMARY_TINT);
inline constexpr QColor stockCountInk = detail::rgb(THEME_STOCK_COUNT_INK);
inline constexpr QColor stockBandEnd = detail::rgb(THEME_STOCK_BAND_END);
inline constexpr QColor discountMutedText = detail::rgb(THEME_DISCOUNT_MUTED_TEXT);
inline constexpr QColor readOnlyFill = detail::rgb(THEME_READ_ONLY_FILL);
inline constexpr QColor stoneFill = detail::rgb(THEME_STONE_FILL);
inline constexpr QColor stoneBorder = detail::rgb(THEME_STONE_BORDER);
inline constexpr QColor opsCardBorder = detail::rgb(THEME_OPS_CARD_BORDER);
inline constexpr QColor signInAccent = detail::rgb(THEME_SIGN_IN_ACCENT);
inline constexpr QColor brandNight = detail::rgb(THEME_BRAND_NIGHT);
inline constexpr QColor quietRule = detail::rgb(THEME_QUIET_RULE);
inline constexpr QColor dashboardMutedText = detail::rgb(THEME_DASHBOARD_MUTED_TEXT);
inline constexpr QColor counterDivider = detail::rgb(THEME_COUNTER_DIVIDER);
inline constexpr QColor gainDark = detail::rgb(THEME_GAIN_DARK);
inline constexpr QColor gainTint = detail::rgb(THEME_GAIN_TINT);
inline constexpr QColor cautionTintAmber = detail::rgb(THEME_CAUTION_TINT_AMBER);
inline constexpr QColor cautionBorder = detail::rgb(THEME_CAUTION_BORDER);
inline constexpr QColor cautionDeepText = detail::rgb(THEME_CAUTION_DEEP_TEXT);
inline constexpr QColor dangerTintStrong = detail::rgb(THEME_DANGER_TINT_STRONG);
inline constexpr QColor cancelledFill = detail::rgb(THEME_CANCELLED_FILL);
inline constexpr QColor highlightAmber = detail::rgb(THEME_HIGHLIGHT_AMBER);
inline constexpr QColor pendingTint = detail::rgb(THEME_PENDING_TINT);
inline constexpr QColor quietFill = detail::rgb(THEME_QUIET_FILL);
inline constexpr QColor overtimeAccent = detail::rgb(THEME_OVERTIME_ACCENT);
inline constexpr QColor busyText = detail::rgb(THEME_BUSY_TEXT);
inline constexpr QColor settingsChevron = detail::rgb(THEME_SETTINGS_CHEVRON);
inline constexpr QColor settingsCardStart = detail::rgb(THEME_SETTINGS_CARD_START);
inline constexpr QColor stockSummaryEnd = detail::rgb(THEME_STOCK_SUMMARY_END);
inline constexpr QColor chartTooltipMuted = detail::rgb(THEME_CHART_TOOLTIP_MUTED);
inline constexpr QColor medalBronzeFoot = detail::rgb(THEME_MEDAL_BRONZE_FOOT);
inline constexpr QColor medalBronzeTop = detail::rgb(THEME_MEDAL_BRONZE_TOP);
inline constexpr QColor medalSilverFoot = detail::rgb(THEME_MEDAL_SILVER_FOOT);
inline constexpr QColor medalSilverTop = detail::rgb(THEME_MEDAL_SILVER_TOP);
inline constexpr QColor gainBorder = detail::rgb(THEME_GAIN_BORDER);
inline constexpr QColor voidBannerStart = detail::rgb(THEME_VOID_BANNER_START);
inline constexpr QColor voidBillAccent = detail::rgb(THEME_VOID_BILL_ACCENT);
inline constexpr QColor reportTabText = detail::rgb(THEME_REPORT_TAB_TEXT);
inline constexpr QColor onboardingBandStart = detail::rgb(THEME_ONBOARDING_BAND_START);
inline constexpr QColor pickerBandEnd = detail::rgb(THEME_PICKER_BAND_END);
inline constexpr QColor logDetailText = detail::rgb(THEME_LOG_DETAIL_TEXT);
inline constexpr QColor logPressed = detail::rgb(THEME_LOG_PRESSED);
inline constexpr QColor logCardBorder = detail::rgb(THEME_LOG_CARD_BORDER);
inline constexpr QColor logText = detail::rgb(THEME_LOG_TEXT);
inline constexpr QColor logInfo = detail::rgb(THEME_LOG_INFO);
inline constexpr QColor dashboardTimeFill = detail::rgb(THEME_DASHBOARD_TIME_FILL);
inline constexpr QColor dashboardBandEnd = detail::rgb(THEME_DASHBOARD_BAND_END);
inline constexpr QColor dashboardPanelFill = detail::rgb(THEME_DASHBOARD_PANEL_FILL);
inline constexpr QColor ctaBorder = detail::rgb(THEME_CTA_BORDER);
inline constexpr QColor bugSendEnd = detail::rgb(THEME_BUG_SEND_END);
inline constexpr QColor bugShotFill = detail::rgb(THEME_BUG_SHOT_FILL);
inline constexpr QColor pressedWarm = detail::rgb(THEME_PRESSED_WARM);
inline constexpr QColor bugInfoText = detail::rgb(THEME_BUG_INFO_TEXT);
inline constexpr QColor bugInfoBorder = detail::rgb(THEME_BUG_INFO_BORDER);
inline constexpr QColor bugInfoFill = detail::rgb(THEME_BUG_INFO_FILL);
inline constexpr QColor bugBandEnd = detail::rgb(THEME_BUG_BAND_END);
inline constexpr QColor amberBright = detail::rgb(THEME_AMBER_BRIGHT);
inline constexpr QColor billLookupMuted = detail::rgb(THEME_BILL_LOOKUP_MUTED);
inline constexpr QColor dashboardLockText = detail::rgb(THEME_DASHBOARD_LOCK_TEXT);
inline constexpr QColor slotText = detail::rgb(THEME_SLOT_TEXT);
inline constexpr QColor shiftGateText = detail::rgb(THEME_SHIFT_GATE_TEXT);
inline constexpr QColor updateChangelogText = detail::rgb(THEME_UPDATE_CHANGELOG_TEXT);
inline constexpr QColor updateChangelogFill = detail::rgb(THEME_UPDATE_CHANGELOG_FILL);
inline constexpr QColor updateText = detail::rgb(THEME_UPDATE_TEXT);
inline constexpr QColor formFieldBorder = detail::rgb(THEME_FORM_FIELD_BORDER);
inline constexpr QColor formFieldFill = detail::rgb(THEME_FORM_FIELD_FILL);
inline constexpr QColor imageError = detail::rgb(THEME_IMAGE_ERROR);
inline constexpr QColor imagePlaceholder = detail::rgb(THEME_IMAGE_PLACEHOLDER);
inline constexpr QColor tileDash = detail::rgb(THEME_TILE_DASH);
inline constexpr QColor tileBadgeRed = detail::rgb(THEME_TILE_BADGE_RED);
inline constexpr QColor fieldFillLight = detail::rgb(THEME_FIELD_FILL_LIGHT);
inline constexpr QColor attendanceStar = detail::rgb(THEME_ATTENDANCE_STAR);
inline constexpr QColor attendanceEmptyIcon = detail::rgb(THEME_ATTENDANCE_EMPTY_ICON);
inline constexpr QColor attendanceBackground = detail::rgb(THEME_ATTENDANCE_BACKGROUND);
inline constexpr QColor earningsPenaltyBorder = detail::rgb(THEME_EARNINGS_PENALTY_BORDER);
inline constexpr QColor earningsPayBorder = detail::rgb(THEME_EARNINGS_PAY_BORDER);
inline constexpr QColor orderNoteText = detail::rgb(THEME_ORDER_NOTE_TEXT);
inline constexpr QColor couponText = detail::rgb(THEME_COUPON_TEXT);
inline constexpr QColor couponEndedFill = detail::rgb(THEME_COUPON_ENDED_FILL);
inline constexpr QColor couponLiveFill = detail::rgb(THEME_COUPON_LIVE_FILL);
inline constexpr QColor opsDisabledFill = detail::rgb(THEME_OPS_DISABLED_FILL);
inline constexpr QColor opsBulletText = detail::rgb(THEME_OPS_BULLET_TEXT);
inline constexpr QColor positiveDeep = detail::rgb(THEME_POSITIVE_DEEP);
inline constexpr QColor textDarkGrey = detail::rgb(THEME_TEXT_DARK_GREY);
inline constexpr QColor opsHandoverBorder = detail::rgb(THEME_OPS_HANDOVER_BORDER);
inline constexpr QColor opsPhotoOnFill = detail::rgb(THEME_OPS_PHOTO_ON_FILL);
inline constexpr QColor opsQuietFill = detail::rgb(THEME_OPS_QUIET_FILL);
inline constexpr QColor loyaltyFieldBorder = detail::rgb(THEME_LOYALTY_FIELD_BORDER);
inline constexpr QColor loyaltyFieldFill = detail::rgb(THEME_LOYALTY_FIELD_FILL);
inline constexpr QColor loyaltyChipBorder = detail::rgb(THEME_LOYALTY_CHIP_BORDER);
inline constexpr QColor loyaltyCyan = detail::rgb(THEME_LOYALTY_CYAN);
inline constexpr QColor loyaltyCopper = detail::rgb(THEME_LOYALTY_COPPER);
inline constexpr QColor loyaltyPanelRule = detail::rgb(THEME_LOYALTY_PANEL_RULE);
inline constexpr QColor loyaltyPanelFill = detail::rgb(THEME_LOYALTY_PANEL_FILL);
inline constexpr QColor loyaltyBandEnd = detail::rgb(THEME_LOYALTY_BAND_END);
inline constexpr QColor loyaltyBackground = detail::rgb(THEME_LOYALTY_BACKGROUND);
inline constexpr QColor loyaltyBronze = detail::rgb(THEME_LOYALTY_BRONZE);
inline constexpr QColor loyaltyCardBorder = detail::rgb(THEME_LOYALTY_CARD_BORDER);
inline constexpr QColor financeGround = detail::rgb(THEME_FINANCE_GROUND);
inline constexpr QColor financeTabsFill = detail::rgb(THEME_FINANCE_TABS_FILL);
inline constexpr QColor assistantTypingBorder = detail::rgb(THEME_ASSISTANT_TYPING_BORDER);
inline constexpr QColor assistantErrorBorder = detail::rgb(THEME_ASSISTANT_ERROR_BORDER);
inline constexpr QColor feedbackPressed = detail::rgb(THEME_FEEDBACK_PRESSED);
inline constexpr QColor assistantMeta = detail::rgb(THEME_ASSISTANT_META);
inline constexpr QColor assistantSendDisabled = detail::rgb(THEME_ASSISTANT_SEND_DISABLED);
inline constexpr QColor assistantInputBorder = detail::rgb(THEME_ASSISTANT_INPUT_BORDER);
inline constexpr QColor assistantHover = detail::rgb(THEME_ASSISTANT_HOVER);
inline constexpr QColor purchaseRowHover = detail::rgb(THEME_PURCHASE_ROW_HOVER);
inline constexpr QColor qrScreenFill = detail::rgb(THEME_QR_SCREEN_FILL);
inline constexpr QColor printerOwner = detail::rgb(THEME_PRINTER_OWNER);
inline constexpr QColor deepNavy = detail::rgb(THEME_DEEP_NAVY);
inline constexpr QColor purchaseNavy = detail::rgb(THEME_PURCHASE_NAVY);
inline constexpr QColor cancelledText = detail::rgb(THEME_CANCELLED_TEXT);
inline constexpr QColor conversionTitle = detail::rgb(THEME_CONVERSION_TITLE);
inline constexpr QColor ruleSubtitle = detail::rgb(THEME_RULE_SUBTITLE);
inline constexpr QColor qrOwnerOnlyText = detail::rgb(THEME_QR_OWNER_ONLY_TEXT);
inline constexpr QColor qrErrorText = detail::rgb(THEME_QR_ERROR_TEXT);
inline constexpr QColor ruleOffText = detail::rgb(THEME_RULE_OFF_TEXT);
inline constexpr QColor purchaseFilterText = detail::rgb(THEME_PURCHASE_FILTER_TEXT);
inline constexpr QColor deviceDisabledText = detail::rgb(THEME_DEVICE_DISABLED_TEXT);
inline constexpr QColor printerStrongBorder = detail::rgb(THEME_PRINTER_STRONG_BORDER);
inline constexpr QColor printDisabledText = detail::rgb(THEME_PRINT_DISABLED_TEXT);
inline constexpr QColor purchaseAddBorder = detail::rgb(THEME_PURCHASE_ADD_BORDER);
inline constexpr QColor qrDoneFill = detail::rgb(THEME_QR_DONE_FILL);
inline constexpr QColor pickupCode = detail::rgb(THEME_PICKUP_CODE);
inline constexpr QColor printEmptyIcon = detail::rgb(THEME_PRINT_EMPTY_ICON);
inline constexpr QColor purchaseDropdownRule = detail::rgb(THEME_PURCHASE_DROPDOWN_RULE);
inline constexpr QColor dangerDisabledMuted = detail::rgb(THEME_DANGER_DISABLED_MUTED);
inline constexpr QColor deviceBorder = detail::rgb(THEME_DEVICE_BORDER);
inline constexpr QColor previewPanelRule = detail::rgb(THEME_PREVIEW_PANEL_RULE);
inline constexpr QColor cancelledCardBorder = detail::rgb(THEME_CANCELLED_CARD_BORDER);
inline constexpr QColor qrCardBorder = detail::rgb(THEME_QR_CARD_BORDER);
inline constexpr QColor printHubPill = detail::rgb(THEME_PRINT_HUB_PILL);
inline constexpr QColor ruleInUseFill = detail::rgb(THEME_RULE_IN_USE_FILL);
inline constexpr QColor purchaseBusyTrack = detail::rgb(THEME_PURCHASE_BUSY_TRACK);
inline constexpr QColor guestCardBorder = detail::rgb(THEME_GUEST_CARD_BORDER);
inline constexpr QColor deviceInUseFill = detail::rgb(THEME_DEVICE_IN_USE_FILL);
inline constexpr QColor previewPanelFill = detail::rgb(THEME_PREVIEW_PANEL_FILL);
inline constexpr QColor periodStripFill = detail::rgb(THEME_PERIOD_STRIP_FILL);
inline constexpr QColor purchaseDivider = detail::rgb(THEME_PURCHASE_DIVIDER);
inline constexpr QColor syncBannerFill = detail::rgb(THEME_SYNC_BANNER_FILL);
inline constexpr QColor dangerDisabledSoft = detail::rgb(THEME_DANGER_DISABLED_SOFT);
inline constexpr QColor qrPlaceholderFill = detail::rgb(THEME_QR_PLACEHOLDER_FILL);
inline constexpr QColor receiveCurrentFill = detail::rgb(THEME_RECEIVE_CURRENT_FILL);
inline constexpr QColor guestChipFill = detail::rgb(THEME_GUEST_CHIP_FILL);
inline constexpr QColor drawerHelpBorder = detail::rgb(THEME_DRAWER_HELP_BORDER);
inline constexpr QColor supplierDetailsFill = detail::rgb(THEME_SUPPLIER_DETAILS_FILL);
inline constexpr QColor cancelledCardFill = detail::rgb(THEME_CANCELLED_CARD_FILL);
inline constexpr QColor platewiseEnd = detail::rgb(THEME_PLATEWISE_END);
inline constexpr QColor platewiseStart = detail::rgb(THEME_PLATEWISE_START);
inline constexpr QColor orangeProgress = detail::rgb(THEME_ORANGE_PROGRESS);
inline constexpr QColor qrWaitingFill = detail::rgb(THEME_QR_WAITING_FILL);
inline constexpr QColor staffNoRoleFill = detail::rgb(THEME_STAFF_NO_ROLE_FILL);
inline constexpr QColor staffUnassignedFill = detail::rgb(THEME_STAFF_UNASSIGNED_FILL);
inline constexpr QColor tealDeep = detail::rgb(THEME_TEAL_DEEP);
inline constexpr QColor designerDark = detail::rgb(THEME_DESIGNER_DARK);
inline constexpr QColor violetEmptyIcon = detail::rgb(THEME_VIOLET_EMPTY_ICON);
inline constexpr QColor categoryCake = detail::rgb(THEME_CATEGORY_CAKE);
inline constexpr QColor printHubRose = detail::rgb(THEME_PRINT_HUB_ROSE);
inline constexpr QColor categoryFood = detail::rgb(THEME_CATEGORY_FOOD);
inline constexpr QColor violetPage = detail::rgb(THEME_VIOLET_PAGE);
inline constexpr QColor printLabelText = detail::rgb(THEME_PRINT_LABEL_TEXT);
inline constexpr QColor qrIndigoLight = detail::rgb(THEME_QR_INDIGO_LIGHT);
inline constexpr QColor greyDisabledText = detail::rgb(THEME_GREY_DISABLED_TEXT);
inline constexpr QColor greyRule = detail::rgb(THEME_GREY_RULE);
inline constexpr QColor violetFieldBorder = detail::rgb(THEME_VIOLET_FIELD_BORDER);
inline constexpr QColor violetCardBorder = detail::rgb(THEME_VIOLET_CARD_BORDER);
inline constexpr QColor chipBorderGrey = detail::rgb(THEME_CHIP_BORDER_GREY);
inline constexpr QColor chipFillGrey = detail::rgb(THEME_CHIP_FILL_GREY);
inline constexpr QColor violetFaint = detail::rgb(THEME_VIOLET_FAINT);
inline constexpr QColor amberFaint = detail::rgb(THEME_AMBER_FAINT);
inline constexpr QColor qrInk = detail::rgb(THEME_QR_INK);
inline constexpr QColor greenAdd = detail::rgb(THEME_GREEN_ADD);
inline constexpr QColor amberText = detail::rgb(THEME_AMBER_TEXT);
inline constexpr QColor violetDisabledFill = detail::rgb(THEME_VIOLET_DISABLED_FILL);
inline constexpr QColor dangerLight = detail::rgb(THEME_DANGER_LIGHT);
inline constexpr QColor staffUnassigned = detail::rgb(THEME_STAFF_UNASSIGNED);
inline constexpr QColor versionText = detail::rgb(THEME_VERSION_TEXT);
inline constexpr QColor reportBandEnd = detail::rgb(THEME_REPORT_BAND_END);
inline constexpr QColor chainBandEnd = detail::rgb(THEME_CHAIN_BAND_END);
inline constexpr QColor reportHeroLabel = detail::rgb(THEME_REPORT_HERO_LABEL);
inline constexpr QColor kitchenCancelledFill = detail::rgb(THEME_KITCHEN_CANCELLED_FILL);
inline constexpr QColor kitchenVoidFill = detail::rgb(THEME_KITCHEN_VOID_FILL);
inline constexpr QColor counterEmptyText = detail::rgb(THEME_COUNTER_EMPTY_TEXT);
inline constexpr QColor stockScrollHandle = detail::rgb(THEME_STOCK_SCROLL_HANDLE);
inline constexpr QColor walletChipFill = detail::rgb(THEME_WALLET_CHIP_FILL);
inline constexpr QColor onPrimarySoft = detail::rgb(THEME_ON_PRIMARY_SOFT);
inline constexpr QColor emptyCardDash = detail::rgb(THEME_EMPTY_CARD_DASH);
inline constexpr QColor dangerDisabledFill = detail::rgb(THEME_DANGER_DISABLED_FILL);
inline constexpr QColor cancelStat = detail::rgb(THEME_CANCEL_STAT);
inline constexpr QColor dashboardLockFill = detail::rgb(THEME_DASHBOARD_LOCK_FILL);
inline constexpr QColor warmTrack = detail::rgb(THEME_WARM_TRACK);
inline constexpr QColor dashboardKeepFill = detail::rgb(THEME_DASHBOARD_KEEP_FILL);
inline constexpr QColor warmGreyFill = detail::rgb(THEME_WARM_GREY_FILL);
inline constexpr QColor stockHeaderFill = detail::rgb(THEME_STOCK_HEADER_FILL);
inline constexpr QColor orderNoteFill = detail::rgb(THEME_ORDER_NOTE_FILL);
inline constexpr QColor dashboardBackground = detail::rgb(THEME_DASHBOARD_BACKGROUND);
inline constexpr QColor stockSearchFill = detail::rgb(THEME_STOCK_SEARCH_FILL);
inline constexpr QColor reportPanelFill = detail::rgb(THEME_REPORT_PANEL_FILL);
inline constexpr QColor tableCheckoutFill = detail::rgb(THEME_TABLE_CHECKOUT_FILL);
inline constexpr QColor reportBackground = detail::rgb(THEME_REPORT_BACKGROUND);
inline constexpr QColor sentToKitchenTint = detail::rgb(THEME_SENT_TO_KITCHEN_TINT);
inline constexpr QColor dashboardHintFill = detail::rgb(THEME_DASHBOARD_HINT_FILL);
inline constexpr QColor reportHeroFill = detail::rgb(THEME_REPORT_HERO_FILL);
inline constexpr QColor kitchenTicketFill = detail::rgb(THEME_KITCHEN_TICKET_FILL);
inline constexpr QColor joinSuccessFill = detail::rgb(THEME_JOIN_SUCCESS_FILL);
inline constexpr QColor joinSuccessText = detail::rgb(THEME_JOIN_SUCCESS_TEXT);
inline constexpr QColor joinSuccessIcon = detail::rgb(THEME_JOIN_SUCCESS_ICON);
inline constexpr QColor selectionCountText = detail::rgb(THEME_SELECTION_COUNT_TEXT);
inline constexpr QColor profitLight = detail::rgb(THEME_PROFIT_LIGHT);
inline constexpr QColor cashOnDark = detail::rgb(THEME_CASH_ON_DARK);
inline constexpr QColor transferOnDark = detail::rgb(THEME_TRANSFER_ON_DARK);
inline constexpr QColor joinGradientEnd = detail::rgb(THEME_JOIN_GRADIENT_END);
inline constexpr QColor roleCashier = detail::rgb(THEME_ROLE_CASHIER);
inline constexpr QColor roleWaiter = detail::rgb(THEME_ROLE_WAITER);
inline constexpr QColor emptyIconWarmLarge = detail::rgb(THEME_EMPTY_ICON_WARM_LARGE);
inline constexpr QColor warmGreyMuted = detail::rgb(THEME_WARM_GREY_MUTED);
inline constexpr QColor rankOther = detail::rgb(THEME_RANK_OTHER);
inline constexpr QColor rankBronze = detail::rgb(THEME_RANK_BRONZE);
inline constexpr QColor rankGoldWarm = detail::rgb(THEME_RANK_GOLD_WARM);
inline constexpr QColor chainChartGrid = detail::rgb(THEME_CHAIN_CHART_GRID);
inline constexpr QColor orangeDeep = detail::rgb(THEME_ORANGE_DEEP);
inline constexpr QColor stepFill = detail::rgb(THEME_STEP_FILL);
inline constexpr QColor tableSessionFill = detail::rgb(THEME_TABLE_SESSION_FILL);
inline constexpr QColor counterBackground = detail::rgb(THEME_COUNTER_BACKGROUND);
inline constexpr QColor roleKitchen = detail::rgb(THEME_ROLE_KITCHEN);
inline constexpr QColor stockLowCount = detail::rgb(THEME_STOCK_LOW_COUNT);
inline constexpr QColor counterTotalLabel = detail::rgb(THEME_COUNTER_TOTAL_LABEL);
inline constexpr QColor paymentCard = detail::rgb(THEME_PAYMENT_CARD);
inline constexpr QColor cautionTextWarm = detail::rgb(THEME_CAUTION_TEXT_WARM);
inline constexpr QColor tableFieldBorder = detail::rgb(THEME_TABLE_FIELD_BORDER);
inline constexpr QColor counterFieldBorder = detail::rgb(THEME_COUNTER_FIELD_BORDER);
inline constexpr QColor reportCardBorder = detail::rgb(THEME_REPORT_CARD_BORDER);
inline constexpr QColor ruleWarm = detail::rgb(THEME_RULE_WARM);
inline constexpr QColor reportRule = detail::rgb(THEME_REPORT_RULE);
inline constexpr QColor fieldFillWarm = detail::rgb(THEME_FIELD_FILL_WARM);
inline constexpr QColor cautionBorderWarm = detail::rgb(THEME_CAUTION_BORDER_WARM);
inline constexpr QColor skyBright = detail::rgb(THEME_SKY_BRIGHT);
inline constexpr QColor categoryDessert = detail::rgb(THEME_CATEGORY_DESSERT);
inline constexpr QColor dashboardText = detail::rgb(THEME_DASHBOARD_TEXT);
inline constexpr QColor counterBandEnd = detail::rgb(THEME_COUNTER_BAND_END);
inline constexpr QColor payrollSoftPressed = detail::rgb(THEME_PAYROLL_SOFT_PRESSED);
inline constexpr QColor payrollDangerPressed = detail::rgb(THEME_PAYROLL_DANGER_PRESSED);
inline constexpr QColor payrollNeutralText = detail::rgb(THEME_PAYROLL_NEUTRAL_TEXT);
inline constexpr QColor payrollNeutralFill = detail::rgb(THEME_PAYROLL_NEUTRAL_FILL);
inline constexpr QColor payrollUnconfigured = detail::rgb(THEME_PAYROLL_UNCONFIGURED);
inline constexpr QColor payrollSettingsFill = detail::rgb(THEME_PAYROLL_SETTINGS_FILL);
inline constexpr QColor payrollSettingsBorder = detail::rgb(THEME_PAYROLL_SETTINGS_BORDER);
inline constexpr QColor payrollSettingsText = detail::rgb(THEME_PAYROLL_SETTINGS_TEXT);
inline constexpr QColor payrollPaidLight = detail::rgb(THEME_PAYROLL_PAID_LIGHT);
inline constexpr QColor positiveTintFaint = detail::rgb(THEME_POSITIVE_TINT_FAINT);
inline constexpr QColor payrollAwaitingText = detail::rgb(THEME_PAYROLL_AWAITING_TEXT);
inline constexpr QColor payrollSeparator = detail::rgb(THEME_PAYROLL_SEPARATOR);
inline constexpr QColor payrollFilterText = detail::rgb(THEME_PAYROLL_FILTER_TEXT);
inline constexpr QColor payrollFilterFill = detail::rgb(THEME_PAYROLL_FILTER_FILL);
inline constexpr QColor payrollReviewText = detail::rgb(THEME_PAYROLL_REVIEW_TEXT);
inline constexpr QColor payrollReviewOnDark = detail::rgb(THEME_PAYROLL_REVIEW_ON_DARK);
inline constexpr QColor payrollApprovedOnDark = detail::rgb(THEME_PAYROLL_APPROVED_ON_DARK);
inline constexpr QColor payrollUpdate = detail::rgb(THEME_PAYROLL_UPDATE);
inline constexpr QColor payrollDeltaText = detail::rgb(THEME_PAYROLL_DELTA_TEXT);
inline constexpr QColor payrollSearchBorder = detail::rgb(THEME_PAYROLL_SEARCH_BORDER);
inline constexpr QColor payrollSearchIcon = detail::rgb(THEME_PAYROLL_SEARCH_ICON);
inline constexpr QColor payrollPanelBorder = detail::rgb(THEME_PAYROLL_PANEL_BORDER);
inline constexpr QColor payrollBarista = detail::rgb(THEME_PAYROLL_BARISTA);
inline constexpr QColor payrollPayDisabled = detail::rgb(THEME_PAYROLL_PAY_DISABLED);
inline constexpr QColor payrollMomo = detail::rgb(THEME_PAYROLL_MOMO);
inline constexpr QColor payrollMixed = detail::rgb(THEME_PAYROLL_MIXED);
inline constexpr QColor payrollHoursGreen = detail::rgb(THEME_PAYROLL_HOURS_GREEN);
inline constexpr QColor payrollOvertimePending = detail::rgb(THEME_PAYROLL_OVERTIME_PENDING);
inline constexpr QColor payrollReportBandEnd = detail::rgb(THEME_PAYROLL_REPORT_BAND_END);
inline constexpr QColor payrollOnBandMuted = detail::rgb(THEME_PAYROLL_ON_BAND_MUTED);
inline constexpr QColor payrollRankText = detail::rgb(THEME_PAYROLL_RANK_TEXT);
inline constexpr QColor payrollRankSilver = detail::rgb(THEME_PAYROLL_RANK_SILVER);
inline constexpr QColor payrollRankGold = detail::rgb(THEME_PAYROLL_RANK_GOLD);
inline constexpr QColor payrollListRule = detail::rgb(THEME_PAYROLL_LIST_RULE);
inline constexpr QColor payrollEarningsOvertime = detail::rgb(THEME_PAYROLL_EARNINGS_OVERTIME);
inline constexpr QColor payrollEarningsHours = detail::rgb(THEME_PAYROLL_EARNINGS_HOURS);
inline constexpr QColor payrollEarningsNet = detail::rgb(THEME_PAYROLL_EARNINGS_NET);
inline constexpr QColor payrollEarningsCaption = detail::rgb(THEME_PAYROLL_EARNINGS_CAPTION);
inline constexpr QColor payrollEarningsText = detail::rgb(THEME_PAYROLL_EARNINGS_TEXT);
inline constexpr QColor payrollEarningsStart = detail::rgb(THEME_PAYROLL_EARNINGS_START);
inline constexpr QColor payrollConfirmDisabled = detail::rgb(THEME_PAYROLL_CONFIRM_DISABLED);
inline constexpr QColor payrollPaymentText = detail::rgb(THEME_PAYROLL_PAYMENT_TEXT);
inline constexpr QColor payrollPaymentBorder = detail::rgb(THEME_PAYROLL_PAYMENT_BORDER);
inline constexpr QColor payrollBandEnd = detail::rgb(THEME_PAYROLL_BAND_END);
inline constexpr QColor payrollChipFill = detail::rgb(THEME_PAYROLL_CHIP_FILL);
inline constexpr QColor payrollDueOnDark = detail::rgb(THEME_PAYROLL_DUE_ON_DARK);
inline constexpr QColor payrollHeldOnDark = detail::rgb(THEME_PAYROLL_HELD_ON_DARK);
inline constexpr QColor payrollPaidOnDark = detail::rgb(THEME_PAYROLL_PAID_ON_DARK);
inline constexpr QColor payrollNoteBlue = detail::rgb(THEME_PAYROLL_NOTE_BLUE);
inline constexpr QColor stoneText = detail::rgb(THEME_STONE_TEXT);
inline constexpr QColor stoneFillLight = detail::rgb(THEME_STONE_FILL_LIGHT);
inline constexpr QColor stoneChosen = detail::rgb(THEME_STONE_CHOSEN);
inline constexpr QColor stoneInk = detail::rgb(THEME_STONE_INK);
inline constexpr QColor stoneDisabled = detail::rgb(THEME_STONE_DISABLED);
inline constexpr QColor stockRowRule = detail::rgb(THEME_STOCK_ROW_RULE);
inline constexpr QColor stockDisabledButtonFill = detail::rgb(THEME_STOCK_DISABLED_BUTTON_FILL);
inline constexpr QColor stockDisabledButtonText = detail::rgb(THEME_STOCK_DISABLED_BUTTON_TEXT);
inline constexpr QColor stockButtonBorder = detail::rgb(THEME_STOCK_BUTTON_BORDER);
inline constexpr QColor stockHover = detail::rgb(THEME_STOCK_HOVER);
inline constexpr QColor stockCountFieldBorder = detail::rgb(THEME_STOCK_COUNT_FIELD_BORDER);
inline constexpr QColor stockPictureFill = detail::rgb(THEME_STOCK_PICTURE_FILL);
inline constexpr QColor gainRule = detail::rgb(THEME_GAIN_RULE);
inline constexpr QColor gainTrack = detail::rgb(THEME_GAIN_TRACK);
inline constexpr QColor stockEmptyGlyph = detail::rgb(THEME_STOCK_EMPTY_GLYPH);
inline constexpr QColor dangerTintSoft = detail::rgb(THEME_DANGER_TINT_SOFT);
inline constexpr QColor stockDisabledHint = detail::rgb(THEME_STOCK_DISABLED_HINT);
inline constexpr QColor stockRule = detail::rgb(THEME_STOCK_RULE);
inline constexpr QColor dangerDisabledText = detail::rgb(THEME_DANGER_DISABLED_TEXT);
inline constexpr QColor stockFieldOutline = detail::rgb(THEME_STOCK_FIELD_OUTLINE);
inline constexpr QColor stockDisabledBorder = detail::rgb(THEME_STOCK_DISABLED_BORDER);
inline constexpr QColor stockDisabledText = detail::rgb(THEME_STOCK_DISABLED_TEXT);
inline constexpr QColor stockDisabledFill = detail::rgb(THEME_STOCK_DISABLED_FILL);
inline constexpr QColor stockCardBorder = detail::rgb(THEME_STOCK_CARD_BORDER);
inline constexpr QColor stockPanel = detail::rgb(THEME_STOCK_PANEL);
inline constexpr QColor stockKpiIngredientsEnd = detail::rgb(THEME_STOCK_KPI_INGREDIENTS_END);
inline constexpr QColor stockKpiIngredients = detail::rgb(THEME_STOCK_KPI_INGREDIENTS);
inline constexpr QColor stockKpiRecipes = detail::rgb(THEME_STOCK_KPI_RECIPES);
inline constexpr QColor stockInfoText = detail::rgb(THEME_STOCK_INFO_TEXT);
inline constexpr QColor cautionOnDark = detail::rgb(THEME_CAUTION_ON_DARK);
inline constexpr QColor gainOnDark = detail::rgb(THEME_GAIN_ON_DARK);
inline constexpr QColor sidebarGrey = detail::rgb(THEME_SIDEBAR_GREY);
inline constexpr QColor staffReportIndigo = detail::rgb(THEME_STAFF_REPORT_INDIGO);
inline constexpr QColor errorVivid = detail::rgb(THEME_ERROR_VIVID);
inline constexpr QColor kitchenIndigo = detail::rgb(THEME_KITCHEN_INDIGO);
inline constexpr QColor brandNightSoft = detail::rgb(THEME_BRAND_NIGHT_SOFT);
inline constexpr QColor blueGrey = detail::rgb(THEME_BLUE_GREY);
inline constexpr QColor infoAccent = detail::rgb(THEME_INFO_ACCENT);
inline constexpr QColor chainWarmGrey = detail::rgb(THEME_CHAIN_WARM_GREY);
inline constexpr QColor floorMutedText = detail::rgb(THEME_FLOOR_MUTED_TEXT);
inline constexpr QColor errorOnDark = detail::rgb(THEME_ERROR_ON_DARK);
inline constexpr QColor discountNavy = detail::rgb(THEME_DISCOUNT_NAVY);
inline constexpr QColor discountGrey = detail::rgb(THEME_DISCOUNT_GREY);
inline constexpr QColor checkoutIndigo = detail::rgb(THEME_CHECKOUT_INDIGO);
inline constexpr QColor opsIndigo = detail::rgb(THEME_OPS_INDIGO);
inline constexpr QColor inventoryAccent = detail::rgb(THEME_INVENTORY_ACCENT);
inline constexpr QColor teal = detail::rgb(THEME_TEAL);
inline constexpr QColor assistantBlue = detail::rgb(THEME_ASSISTANT_BLUE);
inline constexpr QColor assistantMuted = detail::rgb(THEME_ASSISTANT_MUTED);
inline constexpr QColor infoBlue = detail::rgb(THEME_INFO_BLUE);
inline constexpr QColor textMutedSettings = detail::rgb(THEME_TEXT_MUTED_SETTINGS);
inline constexpr QColor sky = detail::rgb(THEME_SKY);
inline constexpr QColor attendanceOrange = detail::rgb(THEME_ATTENDANCE_ORANGE);
inline constexpr QColor sheetClose = detail::rgb(THEME_SHEET_CLOSE);
inline constexpr QColor shade = detail::rgb(THEME_SHADE);
inline constexpr QColor onDark = detail::rgb(THEME_ON_DARK);
inline constexpr QColor previewBackdrop = detail::rgb(THEME_PREVIEW_BACKDROP);
inline constexpr QColor signInError = detail::rgb(THEME_SIGN_IN_ERROR);
inline constexpr QColor payrollLateBadge = detail::rgb(THEME_PAYROLL_LATE_BADGE);
inline constexpr QColor tierBronze = detail::rgb(THEME_TIER_BRONZE);
inline constexpr QColor cartLineMinus = detail::rgb(THEME_CART_LINE_MINUS);
inline constexpr QColor chainStore1 = detail::rgb(THEME_CHAIN_STORE_1);
inline constexpr QColor chainStore2 = detail::rgb(THEME_CHAIN_STORE_2);
inline constexpr QColor chainStore3 = detail::rgb(THEME_CHAIN_STORE_3);
inline constexpr QColor chainStore4 = detail::rgb(THEME_CHAIN_STORE_4);
inline constexpr QColor chainStore5 = detail::rgb(THEME_CHAIN_STORE_5);
inline constexpr QColor chainStore6 = detail::rgb(THEME_CHAIN_STORE_6);
inline constexpr QColor chainStore7 = detail::rgb(THEME_CHAIN_STORE_7);
inline constexpr QColor chainStore8 = detail::rgb(THEME_CHAIN_STORE_8);

static_assert(detail::pack(THEME_PRIMARY) == detail::packTriple(THEME_PRIMARY_RGB));
static_assert(detail::pack(THEME_ON_PRIMARY) == detail::packTriple(THEME_ON_PRIMARY_RGB));
static_assert(detail::pack(THEME_SECONDARY) == detail::packTriple(THEME_SECONDARY_RGB));
static_assert(detail::pack(THEME_ON_SECONDARY) == detail::packTriple(THEME_ON_SECONDARY_RGB));
static_assert(detail::pack(THEME_ERROR) == detail::packTriple(THEME_ERROR_RGB));
static_assert(detail::pack(THEME_SURFACE) == detail::packTriple(THEME_SURFACE_RGB));
static_assert(detail::pack(THEME_ON_SURFACE) == detail::packTriple(THEME_ON_SURFACE_RGB));
static_assert(detail::pack(THEME_BORDER) == detail::packTriple(THEME_BORDER_RGB));
static_assert(detail::pack(THEME_PLACEHOLDER) == detail::packTriple(THEME_PLACEHOLDER_RGB));
static_assert(detail::pack(THEME_DISABLED_TEXT) == detail::packTriple(THEME_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_DISABLED_FILL) == detail::packTriple(THEME_DISABLED_FILL_RGB));
static_assert(detail::pack(THEME_DISABLED_ON_FILL) == detail::packTriple(THEME_DISABLED_ON_FILL_RGB));
static_assert(detail::pack(THEME_WHITE) == detail::packTriple(THEME_WHITE_RGB));
static_assert(detail::pack(THEME_SNACK_NEUTRAL) == detail::packTriple(THEME_SNACK_NEUTRAL_RGB));
static_assert(detail::pack(THEME_INK) == detail::packTriple(THEME_INK_RGB));
static_assert(detail::pack(THEME_TEXT_STRONG) == detail::packTriple(THEME_TEXT_STRONG_RGB));
static_assert(detail::pack(THEME_TEXT_SECONDARY) == detail::packTriple(THEME_TEXT_SECONDARY_RGB));
static_assert(detail::pack(THEME_TEXT_LABEL) == detail::packTriple(THEME_TEXT_LABEL_RGB));
static_assert(detail::pack(THEME_TEXT_MUTED) == detail::packTriple(THEME_TEXT_MUTED_RGB));
static_assert(detail::pack(THEME_TEXT_MUTED_STOCK) == detail::packTriple(THEME_TEXT_MUTED_STOCK_RGB));
static_assert(detail::pack(THEME_TEXT_MUTED_INVENTORY) == detail::packTriple(THEME_TEXT_MUTED_INVENTORY_RGB));
static_assert(detail::pack(THEME_TEXT_MUTED_COUNTER) == detail::packTriple(THEME_TEXT_MUTED_COUNTER_RGB));
static_assert(detail::pack(THEME_TEXT_HINT) == detail::packTriple(THEME_TEXT_HINT_RGB));
static_assert(detail::pack(THEME_TEXT_QUANTITY_LABEL) == detail::packTriple(THEME_TEXT_QUANTITY_LABEL_RGB));
static_assert(detail::pack(THEME_DIVIDER) == detail::packTriple(THEME_DIVIDER_RGB));
static_assert(detail::pack(THEME_DIVIDER_WARM) == detail::packTriple(THEME_DIVIDER_WARM_RGB));
static_assert(detail::pack(THEME_CARD_BORDER_WARM) == detail::packTriple(THEME_CARD_BORDER_WARM_RGB));
static_assert(detail::pack(THEME_FIELD_BORDER) == detail::packTriple(THEME_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_FIELD_BORDER_SEARCH) == detail::packTriple(THEME_FIELD_BORDER_SEARCH_RGB));
static_assert(detail::pack(THEME_FIELD_BORDER_SOFT) == detail::packTriple(THEME_FIELD_BORDER_SOFT_RGB));
static_assert(detail::pack(THEME_PAGE_WARM) == detail::packTriple(THEME_PAGE_WARM_RGB));
static_assert(detail::pack(THEME_FILL_WARM) == detail::packTriple(THEME_FILL_WARM_RGB));
static_assert(detail::pack(THEME_ACCENT) == detail::packTriple(THEME_ACCENT_RGB));
static_assert(detail::pack(THEME_ACCENT_TINT) == detail::packTriple(THEME_ACCENT_TINT_RGB));
static_assert(detail::pack(THEME_SECONDARY_TINT) == detail::packTriple(THEME_SECONDARY_TINT_RGB));
static_assert(detail::pack(THEME_CARD_BORDER_LIGHT) == detail::packTriple(THEME_CARD_BORDER_LIGHT_RGB));
static_assert(detail::pack(THEME_SUCCESS) == detail::packTriple(THEME_SUCCESS_RGB));
static_assert(detail::pack(THEME_SUCCESS_TINT) == detail::packTriple(THEME_SUCCESS_TINT_RGB));
static_assert(detail::pack(THEME_SUCCESS_LIGHT) == detail::packTriple(THEME_SUCCESS_LIGHT_RGB));
static_assert(detail::pack(THEME_SUCCESS_DARK) == detail::packTriple(THEME_SUCCESS_DARK_RGB));
static_assert(detail::pack(THEME_ERROR_TINT) == detail::packTriple(THEME_ERROR_TINT_RGB));
static_assert(detail::pack(THEME_ERROR_BORDER) == detail::packTriple(THEME_ERROR_BORDER_RGB));
static_assert(detail::pack(THEME_ERROR_DARK) == detail::packTriple(THEME_ERROR_DARK_RGB));
static_assert(detail::pack(THEME_ERROR_BRIGHT) == detail::packTriple(THEME_ERROR_BRIGHT_RGB));
static_assert(detail::pack(THEME_DESTRUCTIVE) == detail::packTriple(THEME_DESTRUCTIVE_RGB));
static_assert(detail::pack(THEME_WARNING) == detail::packTriple(THEME_WARNING_RGB));
static_assert(detail::pack(THEME_WARNING_BRIGHT) == detail::packTriple(THEME_WARNING_BRIGHT_RGB));
static_assert(detail::pack(THEME_WARNING_LIGHT) == detail::packTriple(THEME_WARNING_LIGHT_RGB));
static_assert(detail::pack(THEME_REWARD) == detail::packTriple(THEME_REWARD_RGB));
static_assert(detail::pack(THEME_INFO) == detail::packTriple(THEME_INFO_RGB));
static_assert(detail::pack(THEME_INFO_TINT) == detail::packTriple(THEME_INFO_TINT_RGB));
static_assert(detail::pack(THEME_GREY_TEXT) == detail::packTriple(THEME_GREY_TEXT_RGB));
static_assert(detail::pack(THEME_GREY_TEXT_QR) == detail::packTriple(THEME_GREY_TEXT_QR_RGB));
static_assert(detail::pack(THEME_DANGER) == detail::packTriple(THEME_DANGER_RGB));
static_assert(detail::pack(THEME_DANGER_TINT) == detail::packTriple(THEME_DANGER_TINT_RGB));
static_assert(detail::pack(THEME_DANGER_BORDER) == detail::packTriple(THEME_DANGER_BORDER_RGB));
static_assert(detail::pack(THEME_ALERT) == detail::packTriple(THEME_ALERT_RGB));
static_assert(detail::pack(THEME_POSITIVE) == detail::packTriple(THEME_POSITIVE_RGB));
static_assert(detail::pack(THEME_POSITIVE_TINT) == detail::packTriple(THEME_POSITIVE_TINT_RGB));
static_assert(detail::pack(THEME_POSITIVE_DARK) == detail::packTriple(THEME_POSITIVE_DARK_RGB));
static_assert(detail::pack(THEME_POSITIVE_BRIGHT) == detail::packTriple(THEME_POSITIVE_BRIGHT_RGB));
static_assert(detail::pack(THEME_POSITIVE_LIGHT) == detail::packTriple(THEME_POSITIVE_LIGHT_RGB));
static_assert(detail::pack(THEME_GAIN) == detail::packTriple(THEME_GAIN_RGB));
static_assert(detail::pack(THEME_CAUTION) == detail::packTriple(THEME_CAUTION_RGB));
static_assert(detail::pack(THEME_CAUTION_TINT) == detail::packTriple(THEME_CAUTION_TINT_RGB));
static_assert(detail::pack(THEME_CAUTION_DARK) == detail::packTriple(THEME_CAUTION_DARK_RGB));
static_assert(detail::pack(THEME_CAUTION_DEEP) == detail::packTriple(THEME_CAUTION_DEEP_RGB));
static_assert(detail::pack(THEME_HOT) == detail::packTriple(THEME_HOT_RGB));
static_assert(detail::pack(THEME_NEUTRAL_TEXT) == detail::packTriple(THEME_NEUTRAL_TEXT_RGB));
static_assert(detail::pack(THEME_NEUTRAL_HINT) == detail::packTriple(THEME_NEUTRAL_HINT_RGB));
static_assert(detail::pack(THEME_NEUTRAL_BORDER) == detail::packTriple(THEME_NEUTRAL_BORDER_RGB));
static_assert(detail::pack(THEME_NEUTRAL_BORDER_STRONG) == detail::packTriple(THEME_NEUTRAL_BORDER_STRONG_RGB));
static_assert(detail::pack(THEME_NEUTRAL_FILL) == detail::packTriple(THEME_NEUTRAL_FILL_RGB));
static_assert(detail::pack(THEME_NEUTRAL_FILL_LIGHT) == detail::packTriple(THEME_NEUTRAL_FILL_LIGHT_RGB));
static_assert(detail::pack(THEME_NEUTRAL_TEXT_DARK) == detail::packTriple(THEME_NEUTRAL_TEXT_DARK_RGB));
static_assert(detail::pack(THEME_NEUTRAL_TEXT_MID) == detail::packTriple(THEME_NEUTRAL_TEXT_MID_RGB));
static_assert(detail::pack(THEME_NEUTRAL_INK) == detail::packTriple(THEME_NEUTRAL_INK_RGB));
static_assert(detail::pack(THEME_NEUTRAL_INK_DEEP) == detail::packTriple(THEME_NEUTRAL_INK_DEEP_RGB));
static_assert(detail::pack(THEME_SLATE_TEXT) == detail::packTriple(THEME_SLATE_TEXT_RGB));
static_assert(detail::pack(THEME_INFO_STRONG) == detail::packTriple(THEME_INFO_STRONG_RGB));
static_assert(detail::pack(THEME_STOCK_ACCENT) == detail::packTriple(THEME_STOCK_ACCENT_RGB));
static_assert(detail::pack(THEME_STOCK_FIELD_FILL) == detail::packTriple(THEME_STOCK_FIELD_FILL_RGB));
static_assert(detail::pack(THEME_STOCK_FIELD_BORDER) == detail::packTriple(THEME_STOCK_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_STOCK_HINT) == detail::packTriple(THEME_STOCK_HINT_RGB));
static_assert(detail::pack(THEME_STOCK_MUTED_TEXT) == detail::packTriple(THEME_STOCK_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_COUNT_MUTED_TEXT) == detail::packTriple(THEME_STOCK_COUNT_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_DIVIDER) == detail::packTriple(THEME_STOCK_DIVIDER_RGB));
static_assert(detail::pack(THEME_PURCHASE_ACCENT) == detail::packTriple(THEME_PURCHASE_ACCENT_RGB));
static_assert(detail::pack(THEME_PURCHASE_TINT) == detail::packTriple(THEME_PURCHASE_TINT_RGB));
static_assert(detail::pack(THEME_SWITCH_ON) == detail::packTriple(THEME_SWITCH_ON_RGB));
static_assert(detail::pack(THEME_SWITCH_OFF) == detail::packTriple(THEME_SWITCH_OFF_RGB));
static_assert(detail::pack(THEME_VIOLET) == detail::packTriple(THEME_VIOLET_RGB));
static_assert(detail::pack(THEME_QUICK_NOTES_ACCENT) == detail::packTriple(THEME_QUICK_NOTES_ACCENT_RGB));
static_assert(detail::pack(THEME_ON_PRIMARY_MUTED) == detail::packTriple(THEME_ON_PRIMARY_MUTED_RGB));
static_assert(detail::pack(THEME_ON_PRIMARY_SUBTLE) == detail::packTriple(THEME_ON_PRIMARY_SUBTLE_RGB));
static_assert(detail::pack(THEME_INDIGO_DARK) == detail::packTriple(THEME_INDIGO_DARK_RGB));
static_assert(detail::pack(THEME_QR_INDIGO) == detail::packTriple(THEME_QR_INDIGO_RGB));
static_assert(detail::pack(THEME_PRINTER_PAGE) == detail::packTriple(THEME_PRINTER_PAGE_RGB));
static_assert(detail::pack(THEME_PRINTER_CARD_FILL) == detail::packTriple(THEME_PRINTER_CARD_FILL_RGB));
static_assert(detail::pack(THEME_PRINTER_CARD_BORDER) == detail::packTriple(THEME_PRINTER_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_PRINTER_MUTED_TEXT) == detail::packTriple(THEME_PRINTER_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_PRINTER_LABEL_TEXT) == detail::packTriple(THEME_PRINTER_LABEL_TEXT_RGB));
static_assert(detail::pack(THEME_KITCHEN_PAGE) == detail::packTriple(THEME_KITCHEN_PAGE_RGB));
static_assert(detail::pack(THEME_KITCHEN_BAR) == detail::packTriple(THEME_KITCHEN_BAR_RGB));
static_assert(detail::pack(THEME_HOT_TINT) == detail::packTriple(THEME_HOT_TINT_RGB));
static_assert(detail::pack(THEME_HOT_TINT_STRONG) == detail::packTriple(THEME_HOT_TINT_STRONG_RGB));
static_assert(detail::pack(THEME_HOT_BRIGHT) == detail::packTriple(THEME_HOT_BRIGHT_RGB));
static_assert(detail::pack(THEME_HOT_DARK) == detail::packTriple(THEME_HOT_DARK_RGB));
static_assert(detail::pack(THEME_ON_INK_MUTED) == detail::packTriple(THEME_ON_INK_MUTED_RGB));
static_assert(detail::pack(THEME_INK_BAND_END) == detail::packTriple(THEME_INK_BAND_END_RGB));
static_assert(detail::pack(THEME_INK_BAND_END_DEEP) == detail::packTriple(THEME_INK_BAND_END_DEEP_RGB));
static_assert(detail::pack(THEME_INACTIVE_MARK) == detail::packTriple(THEME_INACTIVE_MARK_RGB));
static_assert(detail::pack(THEME_LOYALTY_ACCENT) == detail::packTriple(THEME_LOYALTY_ACCENT_RGB));
static_assert(detail::pack(THEME_LOYALTY_DEEP) == detail::packTriple(THEME_LOYALTY_DEEP_RGB));
static_assert(detail::pack(THEME_LOYALTY_TINT) == detail::packTriple(THEME_LOYALTY_TINT_RGB));
static_assert(detail::pack(THEME_SLATE_FILL) == detail::packTriple(THEME_SLATE_FILL_RGB));
static_assert(detail::pack(THEME_SLATE_FILL_LIGHT) == detail::packTriple(THEME_SLATE_FILL_LIGHT_RGB));
static_assert(detail::pack(THEME_SLATE_DISABLED) == detail::packTriple(THEME_SLATE_DISABLED_RGB));
static_assert(detail::pack(THEME_ROW_RULE) == detail::packTriple(THEME_ROW_RULE_RGB));
static_assert(detail::pack(THEME_PURCHASE_RULE) == detail::packTriple(THEME_PURCHASE_RULE_RGB));
static_assert(detail::pack(THEME_INFO_BRIGHT) == detail::packTriple(THEME_INFO_BRIGHT_RGB));
static_assert(detail::pack(THEME_INFO_STRONG_TINT) == detail::packTriple(THEME_INFO_STRONG_TINT_RGB));
static_assert(detail::pack(THEME_INFO_FAINT) == detail::packTriple(THEME_INFO_FAINT_RGB));
static_assert(detail::pack(THEME_INDIGO_TINT) == detail::packTriple(THEME_INDIGO_TINT_RGB));
static_assert(detail::pack(THEME_PRIMARY_TINT) == detail::packTriple(THEME_PRIMARY_TINT_RGB));
static_assert(detail::pack(THEME_STOCK_COUNT_INK) == detail::packTriple(THEME_STOCK_COUNT_INK_RGB));
static_assert(detail::pack(THEME_STOCK_BAND_END) == detail::packTriple(THEME_STOCK_BAND_END_RGB));
static_assert(detail::pack(THEME_DISCOUNT_MUTED_TEXT) == detail::packTriple(THEME_DISCOUNT_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_READ_ONLY_FILL) == detail::packTriple(THEME_READ_ONLY_FILL_RGB));
static_assert(detail::pack(THEME_STONE_FILL) == detail::packTriple(THEME_STONE_FILL_RGB));
static_assert(detail::pack(THEME_STONE_BORDER) == detail::packTriple(THEME_STONE_BORDER_RGB));
static_assert(detail::pack(THEME_OPS_CARD_BORDER) == detail::packTriple(THEME_OPS_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_SIGN_IN_ACCENT) == detail::packTriple(THEME_SIGN_IN_ACCENT_RGB));
static_assert(detail::pack(THEME_BRAND_NIGHT) == detail::packTriple(THEME_BRAND_NIGHT_RGB));
static_assert(detail::pack(THEME_QUIET_RULE) == detail::packTriple(THEME_QUIET_RULE_RGB));
static_assert(detail::pack(THEME_DASHBOARD_MUTED_TEXT) == detail::packTriple(THEME_DASHBOARD_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_COUNTER_DIVIDER) == detail::packTriple(THEME_COUNTER_DIVIDER_RGB));
static_assert(detail::pack(THEME_GAIN_DARK) == detail::packTriple(THEME_GAIN_DARK_RGB));
static_assert(detail::pack(THEME_GAIN_TINT) == detail::packTriple(THEME_GAIN_TINT_RGB));
static_assert(detail::pack(THEME_CAUTION_TINT_AMBER) == detail::packTriple(THEME_CAUTION_TINT_AMBER_RGB));
static_assert(detail::pack(THEME_CAUTION_BORDER) == detail::packTriple(THEME_CAUTION_BORDER_RGB));
static_assert(detail::pack(THEME_CAUTION_DEEP_TEXT) == detail::packTriple(THEME_CAUTION_DEEP_TEXT_RGB));
static_assert(detail::pack(THEME_DANGER_TINT_STRONG) == detail::packTriple(THEME_DANGER_TINT_STRONG_RGB));
static_assert(detail::pack(THEME_CANCELLED_FILL) == detail::packTriple(THEME_CANCELLED_FILL_RGB));
static_assert(detail::pack(THEME_HIGHLIGHT_AMBER) == detail::packTriple(THEME_HIGHLIGHT_AMBER_RGB));
static_assert(detail::pack(THEME_PENDING_TINT) == detail::packTriple(THEME_PENDING_TINT_RGB));
static_assert(detail::pack(THEME_QUIET_FILL) == detail::packTriple(THEME_QUIET_FILL_RGB));
static_assert(detail::pack(THEME_OVERTIME_ACCENT) == detail::packTriple(THEME_OVERTIME_ACCENT_RGB));
static_assert(detail::pack(THEME_BUSY_TEXT) == detail::packTriple(THEME_BUSY_TEXT_RGB));
static_assert(detail::pack(THEME_SETTINGS_CHEVRON) == detail::packTriple(THEME_SETTINGS_CHEVRON_RGB));
static_assert(detail::pack(THEME_SETTINGS_CARD_START) == detail::packTriple(THEME_SETTINGS_CARD_START_RGB));
static_assert(detail::pack(THEME_STOCK_SUMMARY_END) == detail::packTriple(THEME_STOCK_SUMMARY_END_RGB));
static_assert(detail::pack(THEME_CHART_TOOLTIP_MUTED) == detail::packTriple(THEME_CHART_TOOLTIP_MUTED_RGB));
static_assert(detail::pack(THEME_MEDAL_BRONZE_FOOT) == detail::packTriple(THEME_MEDAL_BRONZE_FOOT_RGB));
static_assert(detail::pack(THEME_MEDAL_BRONZE_TOP) == detail::packTriple(THEME_MEDAL_BRONZE_TOP_RGB));
static_assert(detail::pack(THEME_MEDAL_SILVER_FOOT) == detail::packTriple(THEME_MEDAL_SILVER_FOOT_RGB));
static_assert(detail::pack(THEME_MEDAL_SILVER_TOP) == detail::packTriple(THEME_MEDAL_SILVER_TOP_RGB));
static_assert(detail::pack(THEME_GAIN_BORDER) == detail::packTriple(THEME_GAIN_BORDER_RGB));
static_assert(detail::pack(THEME_VOID_BANNER_START) == detail::packTriple(THEME_VOID_BANNER_START_RGB));
static_assert(detail::pack(THEME_VOID_BILL_ACCENT) == detail::packTriple(THEME_VOID_BILL_ACCENT_RGB));
static_assert(detail::pack(THEME_REPORT_TAB_TEXT) == detail::packTriple(THEME_REPORT_TAB_TEXT_RGB));
static_assert(detail::pack(THEME_ONBOARDING_BAND_START) == detail::packTriple(THEME_ONBOARDING_BAND_START_RGB));
static_assert(detail::pack(THEME_PICKER_BAND_END) == detail::packTriple(THEME_PICKER_BAND_END_RGB));
static_assert(detail::pack(THEME_LOG_DETAIL_TEXT) == detail::packTriple(THEME_LOG_DETAIL_TEXT_RGB));
static_assert(detail::pack(THEME_LOG_PRESSED) == detail::packTriple(THEME_LOG_PRESSED_RGB));
static_assert(detail::pack(THEME_LOG_CARD_BORDER) == detail::packTriple(THEME_LOG_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_LOG_TEXT) == detail::packTriple(THEME_LOG_TEXT_RGB));
static_assert(detail::pack(THEME_LOG_INFO) == detail::packTriple(THEME_LOG_INFO_RGB));
static_assert(detail::pack(THEME_DASHBOARD_TIME_FILL) == detail::packTriple(THEME_DASHBOARD_TIME_FILL_RGB));
static_assert(detail::pack(THEME_DASHBOARD_BAND_END) == detail::packTriple(THEME_DASHBOARD_BAND_END_RGB));
static_assert(detail::pack(THEME_DASHBOARD_PANEL_FILL) == detail::packTriple(THEME_DASHBOARD_PANEL_FILL_RGB));
static_assert(detail::pack(THEME_CTA_BORDER) == detail::packTriple(THEME_CTA_BORDER_RGB));
static_assert(detail::pack(THEME_BUG_SEND_END) == detail::packTriple(THEME_BUG_SEND_END_RGB));
static_assert(detail::pack(THEME_BUG_SHOT_FILL) == detail::packTriple(THEME_BUG_SHOT_FILL_RGB));
static_assert(detail::pack(THEME_PRESSED_WARM) == detail::packTriple(THEME_PRESSED_WARM_RGB));
static_assert(detail::pack(THEME_BUG_INFO_TEXT) == detail::packTriple(THEME_BUG_INFO_TEXT_RGB));
static_assert(detail::pack(THEME_BUG_INFO_BORDER) == detail::packTriple(THEME_BUG_INFO_BORDER_RGB));
static_assert(detail::pack(THEME_BUG_INFO_FILL) == detail::packTriple(THEME_BUG_INFO_FILL_RGB));
static_assert(detail::pack(THEME_BUG_BAND_END) == detail::packTriple(THEME_BUG_BAND_END_RGB));
static_assert(detail::pack(THEME_AMBER_BRIGHT) == detail::packTriple(THEME_AMBER_BRIGHT_RGB));
static_assert(detail::pack(THEME_BILL_LOOKUP_MUTED) == detail::packTriple(THEME_BILL_LOOKUP_MUTED_RGB));
static_assert(detail::pack(THEME_DASHBOARD_LOCK_TEXT) == detail::packTriple(THEME_DASHBOARD_LOCK_TEXT_RGB));
static_assert(detail::pack(THEME_SLOT_TEXT) == detail::packTriple(THEME_SLOT_TEXT_RGB));
static_assert(detail::pack(THEME_SHIFT_GATE_TEXT) == detail::packTriple(THEME_SHIFT_GATE_TEXT_RGB));
static_assert(detail::pack(THEME_UPDATE_CHANGELOG_TEXT) == detail::packTriple(THEME_UPDATE_CHANGELOG_TEXT_RGB));
static_assert(detail::pack(THEME_UPDATE_CHANGELOG_FILL) == detail::packTriple(THEME_UPDATE_CHANGELOG_FILL_RGB));
static_assert(detail::pack(THEME_UPDATE_TEXT) == detail::packTriple(THEME_UPDATE_TEXT_RGB));
static_assert(detail::pack(THEME_FORM_FIELD_BORDER) == detail::packTriple(THEME_FORM_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_FORM_FIELD_FILL) == detail::packTriple(THEME_FORM_FIELD_FILL_RGB));
static_assert(detail::pack(THEME_IMAGE_ERROR) == detail::packTriple(THEME_IMAGE_ERROR_RGB));
static_assert(detail::pack(THEME_IMAGE_PLACEHOLDER) == detail::packTriple(THEME_IMAGE_PLACEHOLDER_RGB));
static_assert(detail::pack(THEME_TILE_DASH) == detail::packTriple(THEME_TILE_DASH_RGB));
static_assert(detail::pack(THEME_TILE_BADGE_RED) == detail::packTriple(THEME_TILE_BADGE_RED_RGB));
static_assert(detail::pack(THEME_FIELD_FILL_LIGHT) == detail::packTriple(THEME_FIELD_FILL_LIGHT_RGB));
static_assert(detail::pack(THEME_ATTENDANCE_STAR) == detail::packTriple(THEME_ATTENDANCE_STAR_RGB));
static_assert(detail::pack(THEME_ATTENDANCE_EMPTY_ICON) == detail::packTriple(THEME_ATTENDANCE_EMPTY_ICON_RGB));
static_assert(detail::pack(THEME_ATTENDANCE_BACKGROUND) == detail::packTriple(THEME_ATTENDANCE_BACKGROUND_RGB));
static_assert(detail::pack(THEME_EARNINGS_PENALTY_BORDER) == detail::packTriple(THEME_EARNINGS_PENALTY_BORDER_RGB));
static_assert(detail::pack(THEME_EARNINGS_PAY_BORDER) == detail::packTriple(THEME_EARNINGS_PAY_BORDER_RGB));
static_assert(detail::pack(THEME_ORDER_NOTE_TEXT) == detail::packTriple(THEME_ORDER_NOTE_TEXT_RGB));
static_assert(detail::pack(THEME_COUPON_TEXT) == detail::packTriple(THEME_COUPON_TEXT_RGB));
static_assert(detail::pack(THEME_COUPON_ENDED_FILL) == detail::packTriple(THEME_COUPON_ENDED_FILL_RGB));
static_assert(detail::pack(THEME_COUPON_LIVE_FILL) == detail::packTriple(THEME_COUPON_LIVE_FILL_RGB));
static_assert(detail::pack(THEME_OPS_DISABLED_FILL) == detail::packTriple(THEME_OPS_DISABLED_FILL_RGB));
static_assert(detail::pack(THEME_OPS_BULLET_TEXT) == detail::packTriple(THEME_OPS_BULLET_TEXT_RGB));
static_assert(detail::pack(THEME_POSITIVE_DEEP) == detail::packTriple(THEME_POSITIVE_DEEP_RGB));
static_assert(detail::pack(THEME_TEXT_DARK_GREY) == detail::packTriple(THEME_TEXT_DARK_GREY_RGB));
static_assert(detail::pack(THEME_OPS_HANDOVER_BORDER) == detail::packTriple(THEME_OPS_HANDOVER_BORDER_RGB));
static_assert(detail::pack(THEME_OPS_PHOTO_ON_FILL) == detail::packTriple(THEME_OPS_PHOTO_ON_FILL_RGB));
static_assert(detail::pack(THEME_OPS_QUIET_FILL) == detail::packTriple(THEME_OPS_QUIET_FILL_RGB));
static_assert(detail::pack(THEME_LOYALTY_FIELD_BORDER) == detail::packTriple(THEME_LOYALTY_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_LOYALTY_FIELD_FILL) == detail::packTriple(THEME_LOYALTY_FIELD_FILL_RGB));
static_assert(detail::pack(THEME_LOYALTY_CHIP_BORDER) == detail::packTriple(THEME_LOYALTY_CHIP_BORDER_RGB));
static_assert(detail::pack(THEME_LOYALTY_CYAN) == detail::packTriple(THEME_LOYALTY_CYAN_RGB));
static_assert(detail::pack(THEME_LOYALTY_COPPER) == detail::packTriple(THEME_LOYALTY_COPPER_RGB));
static_assert(detail::pack(THEME_LOYALTY_PANEL_RULE) == detail::packTriple(THEME_LOYALTY_PANEL_RULE_RGB));
static_assert(detail::pack(THEME_LOYALTY_PANEL_FILL) == detail::packTriple(THEME_LOYALTY_PANEL_FILL_RGB));
static_assert(detail::pack(THEME_LOYALTY_BAND_END) == detail::packTriple(THEME_LOYALTY_BAND_END_RGB));
static_assert(detail::pack(THEME_LOYALTY_BACKGROUND) == detail::packTriple(THEME_LOYALTY_BACKGROUND_RGB));
static_assert(detail::pack(THEME_LOYALTY_BRONZE) == detail::packTriple(THEME_LOYALTY_BRONZE_RGB));
static_assert(detail::pack(THEME_LOYALTY_CARD_BORDER) == detail::packTriple(THEME_LOYALTY_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_FINANCE_GROUND) == detail::packTriple(THEME_FINANCE_GROUND_RGB));
static_assert(detail::pack(THEME_FINANCE_TABS_FILL) == detail::packTriple(THEME_FINANCE_TABS_FILL_RGB));
static_assert(detail::pack(THEME_ASSISTANT_TYPING_BORDER) == detail::packTriple(THEME_ASSISTANT_TYPING_BORDER_RGB));
static_assert(detail::pack(THEME_ASSISTANT_ERROR_BORDER) == detail::packTriple(THEME_ASSISTANT_ERROR_BORDER_RGB));
static_assert(detail::pack(THEME_FEEDBACK_PRESSED) == detail::packTriple(THEME_FEEDBACK_PRESSED_RGB));
static_assert(detail::pack(THEME_ASSISTANT_META) == detail::packTriple(THEME_ASSISTANT_META_RGB));
static_assert(detail::pack(THEME_ASSISTANT_SEND_DISABLED) == detail::packTriple(THEME_ASSISTANT_SEND_DISABLED_RGB));
static_assert(detail::pack(THEME_ASSISTANT_INPUT_BORDER) == detail::packTriple(THEME_ASSISTANT_INPUT_BORDER_RGB));
static_assert(detail::pack(THEME_ASSISTANT_HOVER) == detail::packTriple(THEME_ASSISTANT_HOVER_RGB));
static_assert(detail::pack(THEME_PURCHASE_ROW_HOVER) == detail::packTriple(THEME_PURCHASE_ROW_HOVER_RGB));
static_assert(detail::pack(THEME_QR_SCREEN_FILL) == detail::packTriple(THEME_QR_SCREEN_FILL_RGB));
static_assert(detail::pack(THEME_PRINTER_OWNER) == detail::packTriple(THEME_PRINTER_OWNER_RGB));
static_assert(detail::pack(THEME_DEEP_NAVY) == detail::packTriple(THEME_DEEP_NAVY_RGB));
static_assert(detail::pack(THEME_PURCHASE_NAVY) == detail::packTriple(THEME_PURCHASE_NAVY_RGB));
static_assert(detail::pack(THEME_CANCELLED_TEXT) == detail::packTriple(THEME_CANCELLED_TEXT_RGB));
static_assert(detail::pack(THEME_CONVERSION_TITLE) == detail::packTriple(THEME_CONVERSION_TITLE_RGB));
static_assert(detail::pack(THEME_RULE_SUBTITLE) == detail::packTriple(THEME_RULE_SUBTITLE_RGB));
static_assert(detail::pack(THEME_QR_OWNER_ONLY_TEXT) == detail::packTriple(THEME_QR_OWNER_ONLY_TEXT_RGB));
static_assert(detail::pack(THEME_QR_ERROR_TEXT) == detail::packTriple(THEME_QR_ERROR_TEXT_RGB));
static_assert(detail::pack(THEME_RULE_OFF_TEXT) == detail::packTriple(THEME_RULE_OFF_TEXT_RGB));
static_assert(detail::pack(THEME_PURCHASE_FILTER_TEXT) == detail::packTriple(THEME_PURCHASE_FILTER_TEXT_RGB));
static_assert(detail::pack(THEME_DEVICE_DISABLED_TEXT) == detail::packTriple(THEME_DEVICE_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_PRINTER_STRONG_BORDER) == detail::packTriple(THEME_PRINTER_STRONG_BORDER_RGB));
static_assert(detail::pack(THEME_PRINT_DISABLED_TEXT) == detail::packTriple(THEME_PRINT_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_PURCHASE_ADD_BORDER) == detail::packTriple(THEME_PURCHASE_ADD_BORDER_RGB));
static_assert(detail::pack(THEME_QR_DONE_FILL) == detail::packTriple(THEME_QR_DONE_FILL_RGB));
static_assert(detail::pack(THEME_PICKUP_CODE) == detail::packTriple(THEME_PICKUP_CODE_RGB));
static_assert(detail::pack(THEME_PRINT_EMPTY_ICON) == detail::packTriple(THEME_PRINT_EMPTY_ICON_RGB));
static_assert(detail::pack(THEME_PURCHASE_DROPDOWN_RULE) == detail::packTriple(THEME_PURCHASE_DROPDOWN_RULE_RGB));
static_assert(detail::pack(THEME_DANGER_DISABLED_MUTED) == detail::packTriple(THEME_DANGER_DISABLED_MUTED_RGB));
static_assert(detail::pack(THEME_DEVICE_BORDER) == detail::packTriple(THEME_DEVICE_BORDER_RGB));
static_assert(detail::pack(THEME_PREVIEW_PANEL_RULE) == detail::packTriple(THEME_PREVIEW_PANEL_RULE_RGB));
static_assert(detail::pack(THEME_CANCELLED_CARD_BORDER) == detail::packTriple(THEME_CANCELLED_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_QR_CARD_BORDER) == detail::packTriple(THEME_QR_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_PRINT_HUB_PILL) == detail::packTriple(THEME_PRINT_HUB_PILL_RGB));
static_assert(detail::pack(THEME_RULE_IN_USE_FILL) == detail::packTriple(THEME_RULE_IN_USE_FILL_RGB));
static_assert(detail::pack(THEME_PURCHASE_BUSY_TRACK) == detail::packTriple(THEME_PURCHASE_BUSY_TRACK_RGB));
static_assert(detail::pack(THEME_GUEST_CARD_BORDER) == detail::packTriple(THEME_GUEST_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_DEVICE_IN_USE_FILL) == detail::packTriple(THEME_DEVICE_IN_USE_FILL_RGB));
static_assert(detail::pack(THEME_PREVIEW_PANEL_FILL) == detail::packTriple(THEME_PREVIEW_PANEL_FILL_RGB));
static_assert(detail::pack(THEME_PERIOD_STRIP_FILL) == detail::packTriple(THEME_PERIOD_STRIP_FILL_RGB));
static_assert(detail::pack(THEME_PURCHASE_DIVIDER) == detail::packTriple(THEME_PURCHASE_DIVIDER_RGB));
static_assert(detail::pack(THEME_SYNC_BANNER_FILL) == detail::packTriple(THEME_SYNC_BANNER_FILL_RGB));
static_assert(detail::pack(THEME_DANGER_DISABLED_SOFT) == detail::packTriple(THEME_DANGER_DISABLED_SOFT_RGB));
static_assert(detail::pack(THEME_QR_PLACEHOLDER_FILL) == detail::packTriple(THEME_QR_PLACEHOLDER_FILL_RGB));
static_assert(detail::pack(THEME_RECEIVE_CURRENT_FILL) == detail::packTriple(THEME_RECEIVE_CURRENT_FILL_RGB));
static_assert(detail::pack(THEME_GUEST_CHIP_FILL) == detail::packTriple(THEME_GUEST_CHIP_FILL_RGB));
static_assert(detail::pack(THEME_DRAWER_HELP_BORDER) == detail::packTriple(THEME_DRAWER_HELP_BORDER_RGB));
static_assert(detail::pack(THEME_SUPPLIER_DETAILS_FILL) == detail::packTriple(THEME_SUPPLIER_DETAILS_FILL_RGB));
static_assert(detail::pack(THEME_CANCELLED_CARD_FILL) == detail::packTriple(THEME_CANCELLED_CARD_FILL_RGB));
static_assert(detail::pack(THEME_PLATEWISE_END) == detail::packTriple(THEME_PLATEWISE_END_RGB));
static_assert(detail::pack(THEME_PLATEWISE_START) == detail::packTriple(THEME_PLATEWISE_START_RGB));
static_assert(detail::pack(THEME_ORANGE_PROGRESS) == detail::packTriple(THEME_ORANGE_PROGRESS_RGB));
static_assert(detail::pack(THEME_QR_WAITING_FILL) == detail::packTriple(THEME_QR_WAITING_FILL_RGB));
static_assert(detail::pack(THEME_STAFF_NO_ROLE_FILL) == detail::packTriple(THEME_STAFF_NO_ROLE_FILL_RGB));
static_assert(detail::pack(THEME_STAFF_UNASSIGNED_FILL) == detail::packTriple(THEME_STAFF_UNASSIGNED_FILL_RGB));
static_assert(detail::pack(THEME_TEAL_DEEP) == detail::packTriple(THEME_TEAL_DEEP_RGB));
static_assert(detail::pack(THEME_DESIGNER_DARK) == detail::packTriple(THEME_DESIGNER_DARK_RGB));
static_assert(detail::pack(THEME_VIOLET_EMPTY_ICON) == detail::packTriple(THEME_VIOLET_EMPTY_ICON_RGB));
static_assert(detail::pack(THEME_CATEGORY_CAKE) == detail::packTriple(THEME_CATEGORY_CAKE_RGB));
static_assert(detail::pack(THEME_PRINT_HUB_ROSE) == detail::packTriple(THEME_PRINT_HUB_ROSE_RGB));
static_assert(detail::pack(THEME_CATEGORY_FOOD) == detail::packTriple(THEME_CATEGORY_FOOD_RGB));
static_assert(detail::pack(THEME_VIOLET_PAGE) == detail::packTriple(THEME_VIOLET_PAGE_RGB));
static_assert(detail::pack(THEME_PRINT_LABEL_TEXT) == detail::packTriple(THEME_PRINT_LABEL_TEXT_RGB));
static_assert(detail::pack(THEME_QR_INDIGO_LIGHT) == detail::packTriple(THEME_QR_INDIGO_LIGHT_RGB));
static_assert(detail::pack(THEME_GREY_DISABLED_TEXT) == detail::packTriple(THEME_GREY_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_GREY_RULE) == detail::packTriple(THEME_GREY_RULE_RGB));
static_assert(detail::pack(THEME_VIOLET_FIELD_BORDER) == detail::packTriple(THEME_VIOLET_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_VIOLET_CARD_BORDER) == detail::packTriple(THEME_VIOLET_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_CHIP_BORDER_GREY) == detail::packTriple(THEME_CHIP_BORDER_GREY_RGB));
static_assert(detail::pack(THEME_CHIP_FILL_GREY) == detail::packTriple(THEME_CHIP_FILL_GREY_RGB));
static_assert(detail::pack(THEME_VIOLET_FAINT) == detail::packTriple(THEME_VIOLET_FAINT_RGB));
static_assert(detail::pack(THEME_AMBER_FAINT) == detail::packTriple(THEME_AMBER_FAINT_RGB));
static_assert(detail::pack(THEME_QR_INK) == detail::packTriple(THEME_QR_INK_RGB));
static_assert(detail::pack(THEME_GREEN_ADD) == detail::packTriple(THEME_GREEN_ADD_RGB));
static_assert(detail::pack(THEME_AMBER_TEXT) == detail::packTriple(THEME_AMBER_TEXT_RGB));
static_assert(detail::pack(THEME_VIOLET_DISABLED_FILL) == detail::packTriple(THEME_VIOLET_DISABLED_FILL_RGB));
static_assert(detail::pack(THEME_DANGER_LIGHT) == detail::packTriple(THEME_DANGER_LIGHT_RGB));
static_assert(detail::pack(THEME_STAFF_UNASSIGNED) == detail::packTriple(THEME_STAFF_UNASSIGNED_RGB));
static_assert(detail::pack(THEME_VERSION_TEXT) == detail::packTriple(THEME_VERSION_TEXT_RGB));
static_assert(detail::pack(THEME_REPORT_BAND_END) == detail::packTriple(THEME_REPORT_BAND_END_RGB));
static_assert(detail::pack(THEME_CHAIN_BAND_END) == detail::packTriple(THEME_CHAIN_BAND_END_RGB));
static_assert(detail::pack(THEME_REPORT_HERO_LABEL) == detail::packTriple(THEME_REPORT_HERO_LABEL_RGB));
static_assert(detail::pack(THEME_KITCHEN_CANCELLED_FILL) == detail::packTriple(THEME_KITCHEN_CANCELLED_FILL_RGB));
static_assert(detail::pack(THEME_KITCHEN_VOID_FILL) == detail::packTriple(THEME_KITCHEN_VOID_FILL_RGB));
static_assert(detail::pack(THEME_COUNTER_EMPTY_TEXT) == detail::packTriple(THEME_COUNTER_EMPTY_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_SCROLL_HANDLE) == detail::packTriple(THEME_STOCK_SCROLL_HANDLE_RGB));
static_assert(detail::pack(THEME_WALLET_CHIP_FILL) == detail::packTriple(THEME_WALLET_CHIP_FILL_RGB));
static_assert(detail::pack(THEME_ON_PRIMARY_SOFT) == detail::packTriple(THEME_ON_PRIMARY_SOFT_RGB));
static_assert(detail::pack(THEME_EMPTY_CARD_DASH) == detail::packTriple(THEME_EMPTY_CARD_DASH_RGB));
static_assert(detail::pack(THEME_DANGER_DISABLED_FILL) == detail::packTriple(THEME_DANGER_DISABLED_FILL_RGB));
static_assert(detail::pack(THEME_CANCEL_STAT) == detail::packTriple(THEME_CANCEL_STAT_RGB));
static_assert(detail::pack(THEME_DASHBOARD_LOCK_FILL) == detail::packTriple(THEME_DASHBOARD_LOCK_FILL_RGB));
static_assert(detail::pack(THEME_WARM_TRACK) == detail::packTriple(THEME_WARM_TRACK_RGB));
static_assert(detail::pack(THEME_DASHBOARD_KEEP_FILL) == detail::packTriple(THEME_DASHBOARD_KEEP_FILL_RGB));
static_assert(detail::pack(THEME_WARM_GREY_FILL) == detail::packTriple(THEME_WARM_GREY_FILL_RGB));
static_assert(detail::pack(THEME_STOCK_HEADER_FILL) == detail::packTriple(THEME_STOCK_HEADER_FILL_RGB));
static_assert(detail::pack(THEME_ORDER_NOTE_FILL) == detail::packTriple(THEME_ORDER_NOTE_FILL_RGB));
static_assert(detail::pack(THEME_DASHBOARD_BACKGROUND) == detail::packTriple(THEME_DASHBOARD_BACKGROUND_RGB));
static_assert(detail::pack(THEME_STOCK_SEARCH_FILL) == detail::packTriple(THEME_STOCK_SEARCH_FILL_RGB));
static_assert(detail::pack(THEME_REPORT_PANEL_FILL) == detail::packTriple(THEME_REPORT_PANEL_FILL_RGB));
static_assert(detail::pack(THEME_TABLE_CHECKOUT_FILL) == detail::packTriple(THEME_TABLE_CHECKOUT_FILL_RGB));
static_assert(detail::pack(THEME_REPORT_BACKGROUND) == detail::packTriple(THEME_REPORT_BACKGROUND_RGB));
static_assert(detail::pack(THEME_SENT_TO_KITCHEN_TINT) == detail::packTriple(THEME_SENT_TO_KITCHEN_TINT_RGB));
static_assert(detail::pack(THEME_DASHBOARD_HINT_FILL) == detail::packTriple(THEME_DASHBOARD_HINT_FILL_RGB));
static_assert(detail::pack(THEME_REPORT_HERO_FILL) == detail::packTriple(THEME_REPORT_HERO_FILL_RGB));
static_assert(detail::pack(THEME_KITCHEN_TICKET_FILL) == detail::packTriple(THEME_KITCHEN_TICKET_FILL_RGB));
static_assert(detail::pack(THEME_JOIN_SUCCESS_FILL) == detail::packTriple(THEME_JOIN_SUCCESS_FILL_RGB));
static_assert(detail::pack(THEME_JOIN_SUCCESS_TEXT) == detail::packTriple(THEME_JOIN_SUCCESS_TEXT_RGB));
static_assert(detail::pack(THEME_JOIN_SUCCESS_ICON) == detail::packTriple(THEME_JOIN_SUCCESS_ICON_RGB));
static_assert(detail::pack(THEME_SELECTION_COUNT_TEXT) == detail::packTriple(THEME_SELECTION_COUNT_TEXT_RGB));
static_assert(detail::pack(THEME_PROFIT_LIGHT) == detail::packTriple(THEME_PROFIT_LIGHT_RGB));
static_assert(detail::pack(THEME_CASH_ON_DARK) == detail::packTriple(THEME_CASH_ON_DARK_RGB));
static_assert(detail::pack(THEME_TRANSFER_ON_DARK) == detail::packTriple(THEME_TRANSFER_ON_DARK_RGB));
static_assert(detail::pack(THEME_JOIN_GRADIENT_END) == detail::packTriple(THEME_JOIN_GRADIENT_END_RGB));
static_assert(detail::pack(THEME_ROLE_CASHIER) == detail::packTriple(THEME_ROLE_CASHIER_RGB));
static_assert(detail::pack(THEME_ROLE_WAITER) == detail::packTriple(THEME_ROLE_WAITER_RGB));
static_assert(detail::pack(THEME_EMPTY_ICON_WARM_LARGE) == detail::packTriple(THEME_EMPTY_ICON_WARM_LARGE_RGB));
static_assert(detail::pack(THEME_WARM_GREY_MUTED) == detail::packTriple(THEME_WARM_GREY_MUTED_RGB));
static_assert(detail::pack(THEME_RANK_OTHER) == detail::packTriple(THEME_RANK_OTHER_RGB));
static_assert(detail::pack(THEME_RANK_BRONZE) == detail::packTriple(THEME_RANK_BRONZE_RGB));
static_assert(detail::pack(THEME_RANK_GOLD_WARM) == detail::packTriple(THEME_RANK_GOLD_WARM_RGB));
static_assert(detail::pack(THEME_CHAIN_CHART_GRID) == detail::packTriple(THEME_CHAIN_CHART_GRID_RGB));
static_assert(detail::pack(THEME_ORANGE_DEEP) == detail::packTriple(THEME_ORANGE_DEEP_RGB));
static_assert(detail::pack(THEME_STEP_FILL) == detail::packTriple(THEME_STEP_FILL_RGB));
static_assert(detail::pack(THEME_TABLE_SESSION_FILL) == detail::packTriple(THEME_TABLE_SESSION_FILL_RGB));
static_assert(detail::pack(THEME_COUNTER_BACKGROUND) == detail::packTriple(THEME_COUNTER_BACKGROUND_RGB));
static_assert(detail::pack(THEME_ROLE_KITCHEN) == detail::packTriple(THEME_ROLE_KITCHEN_RGB));
static_assert(detail::pack(THEME_STOCK_LOW_COUNT) == detail::packTriple(THEME_STOCK_LOW_COUNT_RGB));
static_assert(detail::pack(THEME_COUNTER_TOTAL_LABEL) == detail::packTriple(THEME_COUNTER_TOTAL_LABEL_RGB));
static_assert(detail::pack(THEME_PAYMENT_CARD) == detail::packTriple(THEME_PAYMENT_CARD_RGB));
static_assert(detail::pack(THEME_CAUTION_TEXT_WARM) == detail::packTriple(THEME_CAUTION_TEXT_WARM_RGB));
static_assert(detail::pack(THEME_TABLE_FIELD_BORDER) == detail::packTriple(THEME_TABLE_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_COUNTER_FIELD_BORDER) == detail::packTriple(THEME_COUNTER_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_REPORT_CARD_BORDER) == detail::packTriple(THEME_REPORT_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_RULE_WARM) == detail::packTriple(THEME_RULE_WARM_RGB));
static_assert(detail::pack(THEME_REPORT_RULE) == detail::packTriple(THEME_REPORT_RULE_RGB));
static_assert(detail::pack(THEME_FIELD_FILL_WARM) == detail::packTriple(THEME_FIELD_FILL_WARM_RGB));
static_assert(detail::pack(THEME_CAUTION_BORDER_WARM) == detail::packTriple(THEME_CAUTION_BORDER_WARM_RGB));
static_assert(detail::pack(THEME_SKY_BRIGHT) == detail::packTriple(THEME_SKY_BRIGHT_RGB));
static_assert(detail::pack(THEME_CATEGORY_DESSERT) == detail::packTriple(THEME_CATEGORY_DESSERT_RGB));
static_assert(detail::pack(THEME_DASHBOARD_TEXT) == detail::packTriple(THEME_DASHBOARD_TEXT_RGB));
static_assert(detail::pack(THEME_COUNTER_BAND_END) == detail::packTriple(THEME_COUNTER_BAND_END_RGB));
static_assert(detail::pack(THEME_PAYROLL_SOFT_PRESSED) == detail::packTriple(THEME_PAYROLL_SOFT_PRESSED_RGB));
static_assert(detail::pack(THEME_PAYROLL_DANGER_PRESSED) == detail::packTriple(THEME_PAYROLL_DANGER_PRESSED_RGB));
static_assert(detail::pack(THEME_PAYROLL_NEUTRAL_TEXT) == detail::packTriple(THEME_PAYROLL_NEUTRAL_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_NEUTRAL_FILL) == detail::packTriple(THEME_PAYROLL_NEUTRAL_FILL_RGB));
static_assert(detail::pack(THEME_PAYROLL_UNCONFIGURED) == detail::packTriple(THEME_PAYROLL_UNCONFIGURED_RGB));
static_assert(detail::pack(THEME_PAYROLL_SETTINGS_FILL) == detail::packTriple(THEME_PAYROLL_SETTINGS_FILL_RGB));
static_assert(detail::pack(THEME_PAYROLL_SETTINGS_BORDER) == detail::packTriple(THEME_PAYROLL_SETTINGS_BORDER_RGB));
static_assert(detail::pack(THEME_PAYROLL_SETTINGS_TEXT) == detail::packTriple(THEME_PAYROLL_SETTINGS_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_PAID_LIGHT) == detail::packTriple(THEME_PAYROLL_PAID_LIGHT_RGB));
static_assert(detail::pack(THEME_POSITIVE_TINT_FAINT) == detail::packTriple(THEME_POSITIVE_TINT_FAINT_RGB));
static_assert(detail::pack(THEME_PAYROLL_AWAITING_TEXT) == detail::packTriple(THEME_PAYROLL_AWAITING_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_SEPARATOR) == detail::packTriple(THEME_PAYROLL_SEPARATOR_RGB));
static_assert(detail::pack(THEME_PAYROLL_FILTER_TEXT) == detail::packTriple(THEME_PAYROLL_FILTER_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_FILTER_FILL) == detail::packTriple(THEME_PAYROLL_FILTER_FILL_RGB));
static_assert(detail::pack(THEME_PAYROLL_REVIEW_TEXT) == detail::packTriple(THEME_PAYROLL_REVIEW_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_REVIEW_ON_DARK) == detail::packTriple(THEME_PAYROLL_REVIEW_ON_DARK_RGB));
static_assert(detail::pack(THEME_PAYROLL_APPROVED_ON_DARK) == detail::packTriple(THEME_PAYROLL_APPROVED_ON_DARK_RGB));
static_assert(detail::pack(THEME_PAYROLL_UPDATE) == detail::packTriple(THEME_PAYROLL_UPDATE_RGB));
static_assert(detail::pack(THEME_PAYROLL_DELTA_TEXT) == detail::packTriple(THEME_PAYROLL_DELTA_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_SEARCH_BORDER) == detail::packTriple(THEME_PAYROLL_SEARCH_BORDER_RGB));
static_assert(detail::pack(THEME_PAYROLL_SEARCH_ICON) == detail::packTriple(THEME_PAYROLL_SEARCH_ICON_RGB));
static_assert(detail::pack(THEME_PAYROLL_PANEL_BORDER) == detail::packTriple(THEME_PAYROLL_PANEL_BORDER_RGB));
static_assert(detail::pack(THEME_PAYROLL_BARISTA) == detail::packTriple(THEME_PAYROLL_BARISTA_RGB));
static_assert(detail::pack(THEME_PAYROLL_PAY_DISABLED) == detail::packTriple(THEME_PAYROLL_PAY_DISABLED_RGB));
static_assert(detail::pack(THEME_PAYROLL_MOMO) == detail::packTriple(THEME_PAYROLL_MOMO_RGB));
static_assert(detail::pack(THEME_PAYROLL_MIXED) == detail::packTriple(THEME_PAYROLL_MIXED_RGB));
static_assert(detail::pack(THEME_PAYROLL_HOURS_GREEN) == detail::packTriple(THEME_PAYROLL_HOURS_GREEN_RGB));
static_assert(detail::pack(THEME_PAYROLL_OVERTIME_PENDING) == detail::packTriple(THEME_PAYROLL_OVERTIME_PENDING_RGB));
static_assert(detail::pack(THEME_PAYROLL_REPORT_BAND_END) == detail::packTriple(THEME_PAYROLL_REPORT_BAND_END_RGB));
static_assert(detail::pack(THEME_PAYROLL_ON_BAND_MUTED) == detail::packTriple(THEME_PAYROLL_ON_BAND_MUTED_RGB));
static_assert(detail::pack(THEME_PAYROLL_RANK_TEXT) == detail::packTriple(THEME_PAYROLL_RANK_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_RANK_SILVER) == detail::packTriple(THEME_PAYROLL_RANK_SILVER_RGB));
static_assert(detail::pack(THEME_PAYROLL_RANK_GOLD) == detail::packTriple(THEME_PAYROLL_RANK_GOLD_RGB));
static_assert(detail::pack(THEME_PAYROLL_LIST_RULE) == detail::packTriple(THEME_PAYROLL_LIST_RULE_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_OVERTIME) == detail::packTriple(THEME_PAYROLL_EARNINGS_OVERTIME_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_HOURS) == detail::packTriple(THEME_PAYROLL_EARNINGS_HOURS_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_NET) == detail::packTriple(THEME_PAYROLL_EARNINGS_NET_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_CAPTION) == detail::packTriple(THEME_PAYROLL_EARNINGS_CAPTION_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_TEXT) == detail::packTriple(THEME_PAYROLL_EARNINGS_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_EARNINGS_START) == detail::packTriple(THEME_PAYROLL_EARNINGS_START_RGB));
static_assert(detail::pack(THEME_PAYROLL_CONFIRM_DISABLED) == detail::packTriple(THEME_PAYROLL_CONFIRM_DISABLED_RGB));
static_assert(detail::pack(THEME_PAYROLL_PAYMENT_TEXT) == detail::packTriple(THEME_PAYROLL_PAYMENT_TEXT_RGB));
static_assert(detail::pack(THEME_PAYROLL_PAYMENT_BORDER) == detail::packTriple(THEME_PAYROLL_PAYMENT_BORDER_RGB));
static_assert(detail::pack(THEME_PAYROLL_BAND_END) == detail::packTriple(THEME_PAYROLL_BAND_END_RGB));
static_assert(detail::pack(THEME_PAYROLL_CHIP_FILL) == detail::packTriple(THEME_PAYROLL_CHIP_FILL_RGB));
static_assert(detail::pack(THEME_PAYROLL_DUE_ON_DARK) == detail::packTriple(THEME_PAYROLL_DUE_ON_DARK_RGB));
static_assert(detail::pack(THEME_PAYROLL_HELD_ON_DARK) == detail::packTriple(THEME_PAYROLL_HELD_ON_DARK_RGB));
static_assert(detail::pack(THEME_PAYROLL_PAID_ON_DARK) == detail::packTriple(THEME_PAYROLL_PAID_ON_DARK_RGB));
static_assert(detail::pack(THEME_PAYROLL_NOTE_BLUE) == detail::packTriple(THEME_PAYROLL_NOTE_BLUE_RGB));
static_assert(detail::pack(THEME_STONE_TEXT) == detail::packTriple(THEME_STONE_TEXT_RGB));
static_assert(detail::pack(THEME_STONE_FILL_LIGHT) == detail::packTriple(THEME_STONE_FILL_LIGHT_RGB));
static_assert(detail::pack(THEME_STONE_CHOSEN) == detail::packTriple(THEME_STONE_CHOSEN_RGB));
static_assert(detail::pack(THEME_STONE_INK) == detail::packTriple(THEME_STONE_INK_RGB));
static_assert(detail::pack(THEME_STONE_DISABLED) == detail::packTriple(THEME_STONE_DISABLED_RGB));
static_assert(detail::pack(THEME_STOCK_ROW_RULE) == detail::packTriple(THEME_STOCK_ROW_RULE_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_BUTTON_FILL) == detail::packTriple(THEME_STOCK_DISABLED_BUTTON_FILL_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_BUTTON_TEXT) == detail::packTriple(THEME_STOCK_DISABLED_BUTTON_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_BUTTON_BORDER) == detail::packTriple(THEME_STOCK_BUTTON_BORDER_RGB));
static_assert(detail::pack(THEME_STOCK_HOVER) == detail::packTriple(THEME_STOCK_HOVER_RGB));
static_assert(detail::pack(THEME_STOCK_COUNT_FIELD_BORDER) == detail::packTriple(THEME_STOCK_COUNT_FIELD_BORDER_RGB));
static_assert(detail::pack(THEME_STOCK_PICTURE_FILL) == detail::packTriple(THEME_STOCK_PICTURE_FILL_RGB));
static_assert(detail::pack(THEME_GAIN_RULE) == detail::packTriple(THEME_GAIN_RULE_RGB));
static_assert(detail::pack(THEME_GAIN_TRACK) == detail::packTriple(THEME_GAIN_TRACK_RGB));
static_assert(detail::pack(THEME_STOCK_EMPTY_GLYPH) == detail::packTriple(THEME_STOCK_EMPTY_GLYPH_RGB));
static_assert(detail::pack(THEME_DANGER_TINT_SOFT) == detail::packTriple(THEME_DANGER_TINT_SOFT_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_HINT) == detail::packTriple(THEME_STOCK_DISABLED_HINT_RGB));
static_assert(detail::pack(THEME_STOCK_RULE) == detail::packTriple(THEME_STOCK_RULE_RGB));
static_assert(detail::pack(THEME_DANGER_DISABLED_TEXT) == detail::packTriple(THEME_DANGER_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_FIELD_OUTLINE) == detail::packTriple(THEME_STOCK_FIELD_OUTLINE_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_BORDER) == detail::packTriple(THEME_STOCK_DISABLED_BORDER_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_TEXT) == detail::packTriple(THEME_STOCK_DISABLED_TEXT_RGB));
static_assert(detail::pack(THEME_STOCK_DISABLED_FILL) == detail::packTriple(THEME_STOCK_DISABLED_FILL_RGB));
static_assert(detail::pack(THEME_STOCK_CARD_BORDER) == detail::packTriple(THEME_STOCK_CARD_BORDER_RGB));
static_assert(detail::pack(THEME_STOCK_PANEL) == detail::packTriple(THEME_STOCK_PANEL_RGB));
static_assert(detail::pack(THEME_STOCK_KPI_INGREDIENTS_END) == detail::packTriple(THEME_STOCK_KPI_INGREDIENTS_END_RGB));
static_assert(detail::pack(THEME_STOCK_KPI_INGREDIENTS) == detail::packTriple(THEME_STOCK_KPI_INGREDIENTS_RGB));
static_assert(detail::pack(THEME_STOCK_KPI_RECIPES) == detail::packTriple(THEME_STOCK_KPI_RECIPES_RGB));
static_assert(detail::pack(THEME_STOCK_INFO_TEXT) == detail::packTriple(THEME_STOCK_INFO_TEXT_RGB));
static_assert(detail::pack(THEME_CAUTION_ON_DARK) == detail::packTriple(THEME_CAUTION_ON_DARK_RGB));
static_assert(detail::pack(THEME_GAIN_ON_DARK) == detail::packTriple(THEME_GAIN_ON_DARK_RGB));
static_assert(detail::pack(THEME_SIDEBAR_GREY) == detail::packTriple(THEME_SIDEBAR_GREY_RGB));
static_assert(detail::pack(THEME_STAFF_REPORT_INDIGO) == detail::packTriple(THEME_STAFF_REPORT_INDIGO_RGB));
static_assert(detail::pack(THEME_ERROR_VIVID) == detail::packTriple(THEME_ERROR_VIVID_RGB));
static_assert(detail::pack(THEME_KITCHEN_INDIGO) == detail::packTriple(THEME_KITCHEN_INDIGO_RGB));
static_assert(detail::pack(THEME_BRAND_NIGHT_SOFT) == detail::packTriple(THEME_BRAND_NIGHT_SOFT_RGB));
static_assert(detail::pack(THEME_BLUE_GREY) == detail::packTriple(THEME_BLUE_GREY_RGB));
static_assert(detail::pack(THEME_INFO_ACCENT) == detail::packTriple(THEME_INFO_ACCENT_RGB));
static_assert(detail::pack(THEME_CHAIN_WARM_GREY) == detail::packTriple(THEME_CHAIN_WARM_GREY_RGB));
static_assert(detail::pack(THEME_FLOOR_MUTED_TEXT) == detail::packTriple(THEME_FLOOR_MUTED_TEXT_RGB));
static_assert(detail::pack(THEME_ERROR_ON_DARK) == detail::packTriple(THEME_ERROR_ON_DARK_RGB));
static_assert(detail::pack(THEME_DISCOUNT_NAVY) == detail::packTriple(THEME_DISCOUNT_NAVY_RGB));
static_assert(detail::pack(THEME_DISCOUNT_GREY) == detail::packTriple(THEME_DISCOUNT_GREY_RGB));
static_assert(detail::pack(THEME_CHECKOUT_INDIGO) == detail::packTriple(THEME_CHECKOUT_INDIGO_RGB));
static_assert(detail::pack(THEME_OPS_INDIGO) == detail::packTriple(THEME_OPS_INDIGO_RGB));
static_assert(detail::pack(THEME_INVENTORY_ACCENT) == detail::packTriple(THEME_INVENTORY_ACCENT_RGB));
static_assert(detail::pack(THEME_TEAL) == detail::packTriple(THEME_TEAL_RGB));
static_assert(detail::pack(THEME_ASSISTANT_BLUE) == detail::packTriple(THEME_ASSISTANT_BLUE_RGB));
static_assert(detail::pack(THEME_ASSISTANT_MUTED) == detail::packTriple(THEME_ASSISTANT_MUTED_RGB));
static_assert(detail::pack(THEME_INFO_BLUE) == detail::packTriple(THEME_INFO_BLUE_RGB));
static_assert(detail::pack(THEME_TEXT_MUTED_SETTINGS) == detail::packTriple(THEME_TEXT_MUTED_SETTINGS_RGB));
static_assert(detail::pack(THEME_SKY) == detail::packTriple(THEME_SKY_RGB));
static_assert(detail::pack(THEME_ATTENDANCE_ORANGE) == detail::packTriple(THEME_ATTENDANCE_ORANGE_RGB));
static_assert(detail::pack(THEME_SHEET_CLOSE) == detail::packTriple(THEME_SHEET_CLOSE_RGB));
static_assert(detail::pack(THEME_SHADE) == detail::packTriple(THEME_SHADE_RGB));
static_assert(detail::pack(THEME_ON_DARK) == detail::packTriple(THEME_ON_DARK_RGB));
static_assert(detail::pack(THEME_PREVIEW_BACKDROP) == detail::packTriple(THEME_PREVIEW_BACKDROP_RGB));
static_assert(detail::pack(THEME_SIGN_IN_ERROR) == detail::packTriple(THEME_SIGN_IN_ERROR_RGB));
static_assert(detail::pack(THEME_PAYROLL_LATE_BADGE) == detail::packTriple(THEME_PAYROLL_LATE_BADGE_RGB));
static_assert(detail::pack(THEME_TIER_BRONZE) == detail::packTriple(THEME_TIER_BRONZE_RGB));
static_assert(detail::pack(THEME_CART_LINE_MINUS) == detail::packTriple(THEME_CART_LINE_MINUS_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_1) == detail::packTriple(THEME_CHAIN_STORE_1_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_2) == detail::packTriple(THEME_CHAIN_STORE_2_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_3) == detail::packTriple(THEME_CHAIN_STORE_3_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_4) == detail::packTriple(THEME_CHAIN_STORE_4_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_5) == detail::packTriple(THEME_CHAIN_STORE_5_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_6) == detail::packTriple(THEME_CHAIN_STORE_6_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_7) == detail::packTriple(THEME_CHAIN_STORE_7_RGB));
static_assert(detail::pack(THEME_CHAIN_STORE_8) == detail::packTriple(THEME_CHAIN_STORE_8_RGB));

struct Role {
    const char *name;
    QColor color;
};
// Every role by its name, for the style sheet's @name tokens and the tests.
inline constexpr Role kRoles[] = {
    {"primary", primary},
    {"onPrimary", onPrimary},
    {"secondary", secondary},
    {"onSecondary", onSecondary},
    {"error", error},
    {"surface", surface},
    {"onSurface", onSurface},
    {"border", border},
    {"placeholder", placeholder},
    {"disabledText", disabledText},
    {"disabledFill", disabledFill},
    {"disabledOnFill", disabledOnFill},
    {"white", white},
    {"snackNeutral", snackNeutral},
    {"ink", ink},
    {"textStrong", textStrong},
    {"textSecondary", textSecondary},
    {"textLabel", textLabel},
    {"textMuted", textMuted},
    {"textMutedStock", textMutedStock},
    {"textMutedInventory", textMutedInventory},
    {"textMutedCounter", textMutedCounter},
    {"textHint", textHint},
    {"textQuantityLabel", textQuantityLabel},
    {"divider", divider},
    {"dividerWarm", dividerWarm},
    {"cardBorderWarm", cardBorderWarm},
    {"fieldBorder", fieldBorder},
    {"fieldBorderSearch", fieldBorderSearch},
    {"fieldBorderSoft", fieldBorderSoft},
    {"pageWarm", pageWarm},
    {"fillWarm", fillWarm},
    {"accent", accent},
    {"accentTint", accentTint},
    {"secondaryTint", secondaryTint},
    {"cardBorderLight", cardBorderLight},
    {"success", success},
    {"successTint", successTint},
    {"successLight", successLight},
    {"successDark", successDark},
    {"errorTint", errorTint},
    {"errorBorder", errorBorder},
    {"errorDark", errorDark},
    {"errorBright", errorBright},
    {"destructive", destructive},
    {"warning", warning},
    {"warningBright", warningBright},
    {"warningLight", warningLight},
    {"reward", reward},
    {"info", info},
    {"infoTint", infoTint},
    {"greyText", greyText},
    {"greyTextQr", greyTextQr},
    {"danger", danger},
    {"dangerTint", dangerTint},
    {"dangerBorder", dangerBorder},
    {"alert", alert},
    {"positive", positive},
    {"positiveTint", positiveTint},
    {"positiveDark", positiveDark},
    {"positiveBright", positiveBright},
    {"positiveLight", positiveLight},
    {"gain", gain},
    {"caution", caution},
    {"cautionTint", cautionTint},
    {"cautionDark", cautionDark},
    {"cautionDeep", cautionDeep},
    {"hot", hot},
    {"neutralText", neutralText},
    {"neutralHint", neutralHint},
    {"neutralBorder", neutralBorder},
    {"neutralBorderStrong", neutralBorderStrong},
    {"neutralFill", neutralFill},
    {"neutralFillLight", neutralFillLight},
    {"neutralTextDark", neutralTextDark},
    {"neutralTextMid", neutralTextMid},
    {"neutralInk", neutralInk},
    {"neutralInkDeep", neutralInkDeep},
    {"slateText", slateText},
    {"infoStrong", infoStrong},
    {"stockAccent", stockAccent},
    {"stockFieldFill", stockFieldFill},
    {"stockFieldBorder", stockFieldBorder},
    {"stockHint", stockHint},
    {"stockMutedText", stockMutedText},
    {"stockCountMutedText", stockCountMutedText},
    {"stockDivider", stockDivider},
    {"purchaseAccent", purchaseAccent},
    {"purchaseTint", purchaseTint},
    {"switchOn", switchOn},
    {"switchOff", switchOff},
    {"violet", violet},
    {"quickNotesAccent", quickNotesAccent},
    {"onPrimaryMuted", onPrimaryMuted},
    {"onPrimarySubtle", onPrimarySubtle},
    {"indigoDark", indigoDark},
    {"qrIndigo", qrIndigo},
    {"printerPage", printerPage},
    {"printerCardFill", printerCardFill},
    {"printerCardBorder", printerCardBorder},
    {"printerMutedText", printerMutedText},
    {"printerLabelText", printerLabelText},
    {"kitchenPage", kitchenPage},
    {"kitchenBar", kitchenBar},
    {"hotTint", hotTint},
    {"hotTintStrong", hotTintStrong},
    {"hotBright", hotBright},
    {"hotDark", hotDark},
    {"onInkMuted", onInkMuted},
    {"inkBandEnd", inkBandEnd},
    {"inkBandEndDeep", inkBandEndDeep},
    {"inactiveMark", inactiveMark},
    {"loyaltyAccent", loyaltyAccent},
    {"loyaltyDeep", loyaltyDeep},
    {"loyaltyTint", loyaltyTint},
    {"slateFill", slateFill},
    {"slateFillLight", slateFillLight},
    {"slateDisabled", slateDisabled},
    {"rowRule", rowRule},
    {"purchaseRule", purchaseRule},
    {"infoBright", infoBright},
    {"infoStrongTint", infoStrongTint},
    {"infoFaint", infoFaint},
    {"indigoTint", indigoTint},
    {"primaryTint", primaryTint},
    {"stockCountInk", stockCountInk},
    {"stockBandEnd", stockBandEnd},
    {"discountMutedText", discountMutedText},
    {"readOnlyFill", readOnlyFill},
    {"stoneFill", stoneFill},
    {"stoneBorder", stoneBorder},
    {"opsCardBorder", opsCardBorder},
    {"signInAccent", signInAccent},
    {"brandNight", brandNight},
    {"quietRule", quietRule},
    {"dashboardMutedText", dashboardMutedText},
    {"counterDivider", counterDivider},
    {"gainDark", gainDark},
    {"gainTint", gainTint},
    {"cautionTintAmber", cautionTintAmber},
    {"cautionBorder", cautionBorder},
    {"cautionDeepText", cautionDeepText},
    {"dangerTintStrong", dangerTintStrong},
    {"cancelledFill", cancelledFill},
    {"highlightAmber", highlightAmber},
    {"pendingTint", pendingTint},
    {"quietFill", quietFill},
    {"overtimeAccent", overtimeAccent},
    {"busyText", busyText},
    {"settingsChevron", settingsChevron},
    {"settingsCardStart", settingsCardStart},
    {"stockSummaryEnd", stockSummaryEnd},
    {"chartTooltipMuted", chartTooltipMuted},
    {"medalBronzeFoot", medalBronzeFoot},
    {"medalBronzeTop", medalBronzeTop},
    {"medalSilverFoot", medalSilverFoot},
    {"medalSilverTop", medalSilverTop},
    {"gainBorder", gainBorder},
    {"voidBannerStart", voidBannerStart},
    {"voidBillAccent", voidBillAccent},
    {"reportTabText", reportTabText},
    {"onboardingBandStart", onboardingBandStart},
    {"pickerBandEnd", pickerBandEnd},
    {"logDetailText", logDetailText},
    {"logPressed", logPressed},
    {"logCardBorder", logCardBorder},
    {"logText", logText},
    {"logInfo", logInfo},
    {"dashboardTimeFill", dashboardTimeFill},
    {"dashboardBandEnd", dashboardBandEnd},
    {"dashboardPanelFill", dashboardPanelFill},
    {"ctaBorder", ctaBorder},
    {"bugSendEnd", bugSendEnd},
    {"bugShotFill", bugShotFill},
    {"pressedWarm", pressedWarm},
    {"bugInfoText", bugInfoText},
    {"bugInfoBorder", bugInfoBorder},
    {"bugInfoFill", bugInfoFill},
    {"bugBandEnd", bugBandEnd},
    {"amberBright", amberBright},
    {"billLookupMuted", billLookupMuted},
    {"dashboardLockText", dashboardLockText},
    {"slotText", slotText},
    {"shiftGateText", shiftGateText},
    {"updateChangelogText", updateChangelogText},
    {"updateChangelogFill", updateChangelogFill},
    {"updateText", updateText},
    {"formFieldBorder", formFieldBorder},
    {"formFieldFill", formFieldFill},
    {"imageError", imageError},
    {"imagePlaceholder", imagePlaceholder},
    {"tileDash", tileDash},
    {"tileBadgeRed", tileBadgeRed},
    {"fieldFillLight", fieldFillLight},
    {"attendanceStar", attendanceStar},
    {"attendanceEmptyIcon", attendanceEmptyIcon},
    {"attendanceBackground", attendanceBackground},
    {"earningsPenaltyBorder", earningsPenaltyBorder},
    {"earningsPayBorder", earningsPayBorder},
    {"orderNoteText", orderNoteText},
    {"couponText", couponText},
    {"couponEndedFill", couponEndedFill},
    {"couponLiveFill", couponLiveFill},
    {"opsDisabledFill", opsDisabledFill},
    {"opsBulletText", opsBulletText},
    {"positiveDeep", positiveDeep},
    {"textDarkGrey", textDarkGrey},
    {"opsHandoverBorder", opsHandoverBorder},
    {"opsPhotoOnFill", opsPhotoOnFill},
    {"opsQuietFill", opsQuietFill},
    {"loyaltyFieldBorder", loyaltyFieldBorder},
    {"loyaltyFieldFill", loyaltyFieldFill},
    {"loyaltyChipBorder", loyaltyChipBorder},
    {"loyaltyCyan", loyaltyCyan},
    {"loyaltyCopper", loyaltyCopper},
    {"loyaltyPanelRule", loyaltyPanelRule},
    {"loyaltyPanelFill", loyaltyPanelFill},
    {"loyaltyBandEnd", loyaltyBandEnd},
    {"loyaltyBackground", loyaltyBackground},
    {"loyaltyBronze", loyaltyBronze},
    {"loyaltyCardBorder", loyaltyCardBorder},
    {"financeGround", financeGround},
    {"financeTabsFill", financeTabsFill},
    {"assistantTypingBorder", assistantTypingBorder},
    {"assistantErrorBorder", assistantErrorBorder},
    {"feedbackPressed", feedbackPressed},
    {"assistantMeta", assistantMeta},
    {"assistantSendDisabled", assistantSendDisabled},
    {"assistantInputBorder", assistantInputBorder},
    {"assistantHover", assistantHover},
    {"purchaseRowHover", purchaseRowHover},
    {"qrScreenFill", qrScreenFill},
    {"printerOwner", printerOwner},
    {"deepNavy", deepNavy},
    {"purchaseNavy", purchaseNavy},
    {"cancelledText", cancelledText},
    {"conversionTitle", conversionTitle},
    {"ruleSubtitle", ruleSubtitle},
    {"qrOwnerOnlyText", qrOwnerOnlyText},
    {"qrErrorText", qrErrorText},
    {"ruleOffText", ruleOffText},
    {"purchaseFilterText", purchaseFilterText},
    {"deviceDisabledText", deviceDisabledText},
    {"printerStrongBorder", printerStrongBorder},
    {"printDisabledText", printDisabledText},
    {"purchaseAddBorder", purchaseAddBorder},
    {"qrDoneFill", qrDoneFill},
    {"pickupCode", pickupCode},
    {"printEmptyIcon", printEmptyIcon},
    {"purchaseDropdownRule", purchaseDropdownRule},
    {"dangerDisabledMuted", dangerDisabledMuted},
    {"deviceBorder", deviceBorder},
    {"previewPanelRule", previewPanelRule},
    {"cancelledCardBorder", cancelledCardBorder},
    {"qrCardBorder", qrCardBorder},
    {"printHubPill", printHubPill},
    {"ruleInUseFill", ruleInUseFill},
    {"purchaseBusyTrack", purchaseBusyTrack},
    {"guestCardBorder", guestCardBorder},
    {"deviceInUseFill", deviceInUseFill},
    {"previewPanelFill", previewPanelFill},
    {"periodStripFill", periodStripFill},
    {"purchaseDivider", purchaseDivider},
    {"syncBannerFill", syncBannerFill},
    {"dangerDisabledSoft", dangerDisabledSoft},
    {"qrPlaceholderFill", qrPlaceholderFill},
    {"receiveCurrentFill", receiveCurrentFill},
    {"guestChipFill", guestChipFill},
    {"drawerHelpBorder", drawerHelpBorder},
    {"supplierDetailsFill", supplierDetailsFill},
    {"cancelledCardFill", cancelledCardFill},
    {"platewiseEnd", platewiseEnd},
    {"platewiseStart", platewiseStart},
    {"orangeProgress", orangeProgress},
    {"qrWaitingFill", qrWaitingFill},
    {"staffNoRoleFill", staffNoRoleFill},
    {"staffUnassignedFill", staffUnassignedFill},
    {"tealDeep", tealDeep},
    {"designerDark", designerDark},
    {"violetEmptyIcon", violetEmptyIcon},
    {"categoryCake", categoryCake},
    {"printHubRose", printHubRose},
    {"categoryFood", categoryFood},
    {"violetPage", violetPage},
    {"printLabelText", printLabelText},
    {"qrIndigoLight", qrIndigoLight},
    {"greyDisabledText", greyDisabledText},
    {"greyRule", greyRule},
    {"violetFieldBorder", violetFieldBorder},
    {"violetCardBorder", violetCardBorder},
    {"chipBorderGrey", chipBorderGrey},
    {"chipFillGrey", chipFillGrey},
    {"violetFaint", violetFaint},
    {"amberFaint", amberFaint},
    {"qrInk", qrInk},
    {"greenAdd", greenAdd},
    {"amberText", amberText},
    {"violetDisabledFill", violetDisabledFill},
    {"dangerLight", dangerLight},
    {"staffUnassigned", staffUnassigned},
    {"versionText", versionText},
    {"reportBandEnd", reportBandEnd},
    {"chainBandEnd", chainBandEnd},
    {"reportHeroLabel", reportHeroLabel},
    {"kitchenCancelledFill", kitchenCancelledFill},
    {"kitchenVoidFill", kitchenVoidFill},
    {"counterEmptyText", counterEmptyText},
    {"stockScrollHandle", stockScrollHandle},
    {"walletChipFill", walletChipFill},
    {"onPrimarySoft", onPrimarySoft},
    {"emptyCardDash", emptyCardDash},
    {"dangerDisabledFill", dangerDisabledFill},
    {"cancelStat", cancelStat},
    {"dashboardLockFill", dashboardLockFill},
    {"warmTrack", warmTrack},
    {"dashboardKeepFill", dashboardKeepFill},
    {"warmGreyFill", warmGreyFill},
    {"stockHeaderFill", stockHeaderFill},
    {"orderNoteFill", orderNoteFill},
    {"dashboardBackground", dashboardBackground},
    {"stockSearchFill", stockSearchFill},
    {"reportPanelFill", reportPanelFill},
    {"tableCheckoutFill", tableCheckoutFill},
    {"reportBackground", reportBackground},
    {"sentToKitchenTint", sentToKitchenTint},
    {"dashboardHintFill", dashboardHintFill},
    {"reportHeroFill", reportHeroFill},
    {"kitchenTicketFill", kitchenTicketFill},
    {"joinSuccessFill", joinSuccessFill},
    {"joinSuccessText", joinSuccessText},
    {"joinSuccessIcon", joinSuccessIcon},
    {"selectionCountText", selectionCountText},
    {"profitLight", profitLight},
    {"cashOnDark", cashOnDark},
    {"transferOnDark", transferOnDark},
    {"joinGradientEnd", joinGradientEnd},
    {"roleCashier", roleCashier},
    {"roleWaiter", roleWaiter},
    {"emptyIconWarmLarge", emptyIconWarmLarge},
    {"warmGreyMuted", warmGreyMuted},
    {"rankOther", rankOther},
    {"rankBronze", rankBronze},
    {"rankGoldWarm", rankGoldWarm},
    {"chainChartGrid", chainChartGrid},
    {"orangeDeep", orangeDeep},
    {"stepFill", stepFill},
    {"tableSessionFill", tableSessionFill},
    {"counterBackground", counterBackground},
    {"roleKitchen", roleKitchen},
    {"stockLowCount", stockLowCount},
    {"counterTotalLabel", counterTotalLabel},
    {"paymentCard", paymentCard},
    {"cautionTextWarm", cautionTextWarm},
    {"tableFieldBorder", tableFieldBorder},
    {"counterFieldBorder", counterFieldBorder},
    {"reportCardBorder", reportCardBorder},
    {"ruleWarm", ruleWarm},
    {"reportRule", reportRule},
    {"fieldFillWarm", fieldFillWarm},
    {"cautionBorderWarm", cautionBorderWarm},
    {"skyBright", skyBright},
    {"categoryDessert", categoryDessert},
    {"dashboardText", dashboardText},
    {"counterBandEnd", counterBandEnd},
    {"payrollSoftPressed", payrollSoftPressed},
    {"payrollDangerPressed", payrollDangerPressed},
    {"payrollNeutralText", payrollNeutralText},
    {"payrollNeutralFill", payrollNeutralFill},
    {"payrollUnconfigured", payrollUnconfigured},
    {"payrollSettingsFill", payrollSettingsFill},
    {"payrollSettingsBorder", payrollSettingsBorder},
    {"payrollSettingsText", payrollSettingsText},
    {"payrollPaidLight", payrollPaidLight},
    {"positiveTintFaint", positiveTintFaint},
    {"payrollAwaitingText", payrollAwaitingText},
    {"payrollSeparator", payrollSeparator},
    {"payrollFilterText", payrollFilterText},
    {"payrollFilterFill", payrollFilterFill},
    {"payrollReviewText", payrollReviewText},
    {"payrollReviewOnDark", payrollReviewOnDark},
    {"payrollApprovedOnDark", payrollApprovedOnDark},
    {"payrollUpdate", payrollUpdate},
    {"payrollDeltaText", payrollDeltaText},
    {"payrollSearchBorder", payrollSearchBorder},
    {"payrollSearchIcon", payrollSearchIcon},
    {"payrollPanelBorder", payrollPanelBorder},
    {"payrollBarista", payrollBarista},
    {"payrollPayDisabled", payrollPayDisabled},
    {"payrollMomo", payrollMomo},
    {"payrollMixed", payrollMixed},
    {"payrollHoursGreen", payrollHoursGreen},
    {"payrollOvertimePending", payrollOvertimePending},
    {"payrollReportBandEnd", payrollReportBandEnd},
    {"payrollOnBandMuted", payrollOnBandMuted},
    {"payrollRankText", payrollRankText},
    {"payrollRankSilver", payrollRankSilver},
    {"payrollRankGold", payrollRankGold},
    {"payrollListRule", payrollListRule},
    {"payrollEarningsOvertime", payrollEarningsOvertime},
    {"payrollEarningsHours", payrollEarningsHours},
    {"payrollEarningsNet", payrollEarningsNet},
    {"payrollEarningsCaption", payrollEarningsCaption},
    {"payrollEarningsText", payrollEarningsText},
    {"payrollEarningsStart", payrollEarningsStart},
    {"payrollConfirmDisabled", payrollConfirmDisabled},
    {"payrollPaymentText", payrollPaymentText},
    {"payrollPaymentBorder", payrollPaymentBorder},
    {"payrollBandEnd", payrollBandEnd},
    {"payrollChipFill", payrollChipFill},
    {"payrollDueOnDark", payrollDueOnDark},
    {"payrollHeldOnDark", payrollHeldOnDark},
    {"payrollPaidOnDark", payrollPaidOnDark},
    {"payrollNoteBlue", payrollNoteBlue},
    {"stoneText", stoneText},
    {"stoneFillLight", stoneFillLight},
    {"stoneChosen", stoneChosen},
    {"stoneInk", stoneInk},
    {"stoneDisabled", stoneDisabled},
    {"stockRowRule", stockRowRule},
    {"stockDisabledButtonFill", stockDisabledButtonFill},
    {"stockDisabledButtonText", stockDisabledButtonText},
    {"stockButtonBorder", stockButtonBorder},
    {"stockHover", stockHover},
    {"stockCountFieldBorder", stockCountFieldBorder},
    {"stockPictureFill", stockPictureFill},
    {"gainRule", gainRule},
    {"gainTrack", gainTrack},
    {"stockEmptyGlyph", stockEmptyGlyph},
    {"dangerTintSoft", dangerTintSoft},
    {"stockDisabledHint", stockDisabledHint},
    {"stockRule", stockRule},
    {"dangerDisabledText", dangerDisabledText},
    {"stockFieldOutline", stockFieldOutline},
    {"stockDisabledBorder", stockDisabledBorder},
    {"stockDisabledText", stockDisabledText},
    {"stockDisabledFill", stockDisabledFill},
    {"stockCardBorder", stockCardBorder},
    {"stockPanel", stockPanel},
    {"stockKpiIngredientsEnd", stockKpiIngredientsEnd},
    {"stockKpiIngredients", stockKpiIngredients},
    {"stockKpiRecipes", stockKpiRecipes},
    {"stockInfoText", stockInfoText},
    {"cautionOnDark", cautionOnDark},
    {"gainOnDark", gainOnDark},
    {"sidebarGrey", sidebarGrey},
    {"staffReportIndigo", staffReportIndigo},
    {"errorVivid", errorVivid},
    {"kitchenIndigo", kitchenIndigo},
    {"brandNightSoft", brandNightSoft},
    {"blueGrey", blueGrey},
    {"infoAccent", infoAccent},
    {"chainWarmGrey", chainWarmGrey},
    {"floorMutedText", floorMutedText},
    {"errorOnDark", errorOnDark},
    {"discountNavy", discountNavy},
    {"discountGrey", discountGrey},
    {"checkoutIndigo", checkoutIndigo},
    {"opsIndigo", opsIndigo},
    {"inventoryAccent", inventoryAccent},
    {"teal", teal},
    {"assistantBlue", assistantBlue},
    {"assistantMuted", assistantMuted},
    {"infoBlue", infoBlue},
    {"textMutedSettings", textMutedSettings},
    {"sky", sky},
    {"attendanceOrange", attendanceOrange},
    {"sheetClose", sheetClose},
    {"shade", shade},
    {"onDark", onDark},
    {"previewBackdrop", previewBackdrop},
    {"signInError", signInError},
    {"payrollLateBadge", payrollLateBadge},
    {"tierBronze", tierBronze},
    {"cartLineMinus", cartLineMinus},
    {"chainStore1", chainStore1},
    {"chainStore2", chainStore2},
    {"chainStore3", chainStore3},
    {"chainStore4", chainStore4},
    {"chainStore5", chainStore5},
    {"chainStore6", chainStore6},
    {"chainStore7", chainStore7},
    {"chainStore8", chainStore8},
};
}  // namespace Palette
