#pragma once

#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/models/stock_item.h"
#include "core/repositories/topping_links.h"
#include "core/services/http_client.h"
#include "core/utils/decimal.h"
#include "platform/image_picker.h"
#include "shared/widgets/sheet_panel.h"

class ChoiceChip;
class FlowLayout;
class NetworkImage;
class PlatewiseClient;
class Preferences;
class PrimaryButton;
class ProductFormField;
class ProductImageService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusMessage;
class SupabaseClient;
class ToggleSwitch;

// What the product form hands to its caller.
struct ProductFormValues {
    QString name;
    Decimal sellPrice;
    Decimal costPrice;
    QString category;
    QString unit;
    Decimal minStock;
    std::optional<QString> imageUrl;  // the picture after the save; none: no picture
    bool isTopping = false;
    QString toppingUnit;
    QString stationCode;
    Decimal conversionRate;
    QString conversionUnit;
};

// What the sheet works with besides its product.
struct EditProductSheetServices {
    SupabaseClient *client = nullptr;       // topping links and the picture bucket
    Preferences *preferences = nullptr;     // the current store and its custom categories
    ImagePicker *picker = nullptr;
    std::shared_ptr<const PlatewiseClient> platewise;  // none: the search says it cannot connect
    HttpClientPtr imageHttp;                // plain GETs of pictures shown
    std::function<QString()> uuid;          // picture names; none: random
};

// The one form in which a product is added or changed: name, prices, minimum stock, station,
// category, unit, conversion, topping flag and picture; in edit mode also its topping links.
// The caller writes the product in `onSave` and closes the sheet on success.
class EditProductSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnSave = std::function<QCoro::Task<>(ProductFormValues values)>;
    using OnDelete = std::function<QCoro::Task<>()>;

    static inline const QStringList kBuiltInCategories{
        QStringLiteral("Đồ ăn"), QStringLiteral("Đồ uống"), QStringLiteral("Tráng miệng"), QStringLiteral("Combo"),
        QStringLiteral("Nguyên liệu"), QStringLiteral("Topping"), QStringLiteral("Khác")};

    EditProductSheet(EditProductSheetServices services, std::optional<StockItem> product, QStringList existingCategories,
                     OnSave onSave, OnDelete onDelete = {}, QWidget *parent = nullptr);
    ~EditProductSheet() override;

    bool isEditMode() const { return m_product.has_value(); }
    ProductFormField *nameField() const { return m_name; }
    ProductFormField *priceField() const { return m_price; }
    ProductFormField *costField() const { return m_cost; }
    ProductFormField *minStockField() const { return m_minStock; }
    QLineEdit *conversionRateField() const { return m_rate; }
    PrimaryButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    // The chip whose label is `text` in the category, unit or station rows.
    ChoiceChip *categoryChip(const QString &text) const;
    ChoiceChip *unitChip(const QString &text) const;
    ChoiceChip *stationChip(const QString &code) const;
    ChoiceChip *toppingChip() const { return m_toppingChip; }
    ChoiceChip *mainProductChip(const QString &productId) const;
    ToggleSwitch *conversionSwitch() const { return m_conversionSwitch; }
    QComboBox *conversionUnitBox() const { return m_conversionUnit; }
    QPushButton *galleryButton() const { return m_galleryButton; }
    QPushButton *cameraButton() const { return m_cameraButton; }
    QPushButton *searchButton() const { return m_searchButton; }
    QPushButton *clearImageButton() const { return m_clearImage; }

    QString category() const { return m_category; }
    QString selectedUnit() const { return m_selectedUnit; }
    QString stationCode() const { return m_stationCode; }
    bool isTopping() const { return m_isTopping; }
    bool hasConversion() const { return m_hasConversion; }
    QStringList customCategories() const { return m_customCategories; }
    std::optional<QString> currentImageUrl() const { return m_currentImageUrl; }
    std::optional<QByteArray> pickedBytes() const { return m_pickedBytes; }
    bool isSaving() const { return m_saving; }
    bool isSearchingOnline() const { return m_searching; }
    bool isLoadingLinks() const { return m_loadingLinks; }
    QString errorText() const;
    QString toppingBannerText() const;
    QSet<QString> linkedMainIds() const { return m_linkedMainIds; }

    QCoro::Task<> save();
    QCoro::Task<> generateWithAI();
    QCoro::Task<> pickImage(ImagePicker::Source source);
    void clearImage();
    QCoro::Task<> confirmDelete();
    QCoro::Task<> addCustomCategory();
    QCoro::Task<> toggleProductLink(QString mainProductId);

private:
    void buildHeader();
    void buildImageSection();
    void buildFields();
    void buildStations();
    void buildCategories();
    void buildUnits();
    void buildConversion();
    void buildToppingSection();
    void buildButtons();

    void refreshCategories();
    void refreshUnits();
    void refreshStations();
    void refreshImageSection();
    void refreshToppingSection();
    void refreshConversion();
    void setSaving(bool saving);
    void setError(const QString &text);

    void tapFixedCategory(const QString &name);
    void tapCustomCategory(const QString &name);
    void removeCustomCategory(const QString &name);
    void tapToppingChip();
    void persistCustomCategories();
    void loadPersistedCustomCategories();

    // The two loads share one flag; each starts with the store id it reads (empty: nothing to
    // read, the flag is off again).
    QString beginLinksLoad();
    void endLinksLoad();
    QCoro::Task<> loadToppingData();
    QCoro::Task<> loadMainProductsForTopping();
    QString storeIdPreference() const;

    EditProductSheetServices m_services;
    std::optional<StockItem> m_product;
    OnSave m_onSave;
    OnDelete m_onDelete;
    std::shared_ptr<ProductImageService> m_images;

    // Form state.
    QString m_category;
    QString m_selectedUnit;
    bool m_isTopping = false;
    QString m_toppingUnit;
    QString m_stationCode;
    bool m_hasConversion = false;
    QString m_conversionUnitValue;
    QStringList m_customCategories;
    std::optional<QString> m_currentImageUrl;
    std::optional<QByteArray> m_pickedBytes;
    std::optional<PickedFile> m_pickedFile;
    bool m_saving = false;
    bool m_searching = false;
    QString m_errorText;
    // The texts the number fields opened with and the values behind them: a field left as it
    // opened keeps its exact value (its text may be rounded).
    QString m_openPriceText, m_openCostText, m_openMinStockText;

    // Topping links.
    QList<ToppingRow> m_allToppings;
    QList<ToppingRow> m_linkedToppings;
    QList<MainProductRow> m_mainProducts;
    QSet<QString> m_linkedMainIds;
    bool m_loadingLinks = false;

    // Widgets.
    QLabel *m_productName = nullptr;
    NetworkImage *m_preview = nullptr;
    QLabel *m_previewPlaceholder = nullptr;
    QPushButton *m_galleryButton = nullptr;
    QPushButton *m_cameraButton = nullptr;
    QPushButton *m_searchButton = nullptr;
    QWidget *m_searchingBar = nullptr;
    QPushButton *m_clearImage = nullptr;
    StatusMessage *m_error = nullptr;
    ProductFormField *m_name = nullptr;
    ProductFormField *m_price = nullptr;
    ProductFormField *m_cost = nullptr;
    ProductFormField *m_minStock = nullptr;
    QHash<QString, ChoiceChip *> m_stationChips;
    FlowLayout *m_categoryRow = nullptr;
    QHash<QString, ChoiceChip *> m_categoryChips;
    ChoiceChip *m_toppingChip = nullptr;
    QLabel *m_unitLabel = nullptr;
    FlowLayout *m_unitRow = nullptr;
    QHash<QString, ChoiceChip *> m_unitChips;
    QWidget *m_conversionBox = nullptr;
    ToggleSwitch *m_conversionSwitch = nullptr;
    QWidget *m_conversionLine = nullptr;
    QLabel *m_conversionLead = nullptr;
    QLineEdit *m_rate = nullptr;
    QComboBox *m_conversionUnit = nullptr;
    QWidget *m_toppingSection = nullptr;
    QLabel *m_toppingTitle = nullptr;
    QWidget *m_toppingBusy = nullptr;
    QWidget *m_mainChipsBox = nullptr;
    FlowLayout *m_mainChips = nullptr;
    QHash<QString, ChoiceChip *> m_mainProductChips;
    QLabel *m_noMainProducts = nullptr;
    QLabel *m_toppingBanner = nullptr;
    QPushButton *m_delete = nullptr;
    PrimaryButton *m_save = nullptr;
};

// Shows the sheet over the window of `context` (owned by its host) and answers it.
EditProductSheet *showEditProductSheet(QWidget *context, EditProductSheetServices services,
                                       std::optional<StockItem> product, QStringList existingCategories,
                                       EditProductSheet::OnSave onSave, EditProductSheet::OnDelete onDelete = {});
