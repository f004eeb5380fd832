#pragma once

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAbstractScrollArea;
class QWidget;

// What printing and the previews ask of Qt PDF and Qt Print Support, answered by the module that
// links them (platform/widgets/pdf), opened with the first document read, shown or printed.
class PdfModule {
public:
    // How a page is rendered: QPdfDocumentRenderOptions' flags of the same names.
    enum RenderFlag { Grayscale = 0x4, TextAliased = 0x10, ImageAliased = 0x20, PathAliased = 0x40 };

    // A document's pages.
    class Pages {
    public:
        virtual int pageCount() const = 0;
        virtual QSizeF pagePointSize(int page) const = 0;
        // The page at `size` on transparent.
        virtual QImage render(int page, QSize size, int flags = 0) const = 0;

    protected:
        ~Pages() = default;
    };

    // A document read from its bytes, which it keeps.
    class Document : public Pages {
    public:
        virtual ~Document() = default;
    };

    // The pages of a document on screen, in a scrolling view.
    class View : public Pages {
    public:
        virtual ~View() = default;
        virtual QAbstractScrollArea *widget() const = 0;
        // Shows `pdf` from its first page; false when it cannot be read.
        virtual bool show(const QByteArray &pdf) = 0;
        virtual void clear() = 0;
        virtual void setZoomFactor(double factor) = 0;
        virtual void setDocumentMargins(QMargins margins) = 0;
    };
    struct ViewShape {
        bool multiPage = false;  // else one page at a time
        bool fitInView = false;  // else at its zoom factor
        int pageSpacing = 3;
    };

    // A print through the system's dialog.
    struct PrintJob {
        QString docName;
        QString title;
        QWidget *parent = nullptr;
        std::optional<QPageSize> pageSize;
        // Each page filling the paper's printable area; else scaled into it from its corner.
        bool fill = false;
    };

    // nullptr when `pdf` cannot be read.
    virtual std::unique_ptr<Document> read(const QByteArray &pdf) = 0;
    // `use` with the pages of `pdf` (nullptr when it cannot be read) on one reader kept for the
    // process: Qt starts the PDF library with its first document and shuts it down with its last,
    // so a reader per print job paid for both every time. Not re-entrant: `use` must not wait.
    virtual void withPages(const QByteArray &pdf, const std::function<void(const Pages *)> &use) = 0;
    // A view with no document, a child of `parent`.
    virtual std::unique_ptr<View> view(const ViewShape &shape, QWidget *parent) = 0;
    // Asks for a printer and prints every page of `pages` on it; false when cancelled or failed.
    virtual bool print(const Pages &pages, const PrintJob &job) = 0;

    // The module, opened once; nullptr when it cannot be.
    static PdfModule *get();

protected:
    ~PdfModule() = default;
};
