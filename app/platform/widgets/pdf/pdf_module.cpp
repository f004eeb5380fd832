/*
 * Reads, shows and prints PDF documents with Qt PDF and Qt Print Support behind the PdfModule
 * interface. All readers rest on one helper that keeps the bytes, the buffer over them and the
 * QPdfDocument in step. They differ in who owns the QPdfDocument: a private object, the
 * application or the on-screen view. Printing takes any source of pages, renders each to an image
 * and paints it on the printer.
 */
#include "platform/widgets/pdf_module.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace {

using Flag = QPdfDocumentRenderOptions::RenderFlag;
// The interface repeats the flag values so that its users need no Qt PDF header. Render flags are
// cast straight across, so a difference in Qt must stop the build here.
static_assert(PdfModule::Grayscale == int(Flag::Grayscale) && PdfModule::TextAliased == int(Flag::TextAliased) &&
              PdfModule::ImageAliased == int(Flag::ImageAliased) && PdfModule::PathAliased == int(Flag::PathAliased));

// A QPdfDocument reading its own copy of the bytes.
class Loaded {
public:
    // The parent owns the QPdfDocument and this object only watches it. Without a parent nothing
    // here would delete it.
    explicit Loaded(QObject *parent = nullptr) : m_document(new QPdfDocument(parent)), m_buffer(&m_bytes) {}
    // The document reads its bytes as it goes: it lets go of them first, unless its owner has
    // already taken it away.
    ~Loaded() {
        if (m_document) m_document->close();
    }
    // The buffer points at this object's own bytes, so a copy would read from the wrong place.
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;

    bool load(const QByteArray &pdf) {
        // The old document has to let go of the buffer before the bytes under it are replaced.
        close();
        m_bytes = pdf;
        m_buffer.open(QIODevice::ReadOnly);
        m_document->load(&m_buffer);
        // Any state but Ready is a failure; the bytes then stay held until the next load or close.
        return m_document->status() == QPdfDocument::Status::Ready;
    }
    void close() {
        // The order runs from reader to source: document, buffer, bytes. It also works when
        // nothing was loaded or the document is already gone.
        if (m_document) m_document->close();
        m_buffer.close();
        m_bytes.clear();
    }

    QPdfDocument *document() const { return m_document; }
    int pageCount() const { return m_document->pageCount(); }
    QSizeF pagePointSize(int page) const { return m_document->pagePointSize(page); }
    QImage render(int page, QSize size, int flags) const {
        QPdfDocumentRenderOptions options;
        options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlags(flags));
        return m_document->render(page, size, options);
    }

private:
    QPointer<QPdfDocument> m_document;
    QByteArray m_bytes;
    QBuffer m_buffer;
};

class Document final : public PdfModule::Document {
public:
    Document() : m_owner(std::make_unique<QObject>()), m_loaded(m_owner.get()) {}
    bool load(const QByteArray &pdf) { return m_loaded.load(pdf); }
    int pageCount() const override { return m_loaded.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_loaded.pagePointSize(page); }
    QImage render(int page, QSize size, int flags) const override { return m_loaded.render(page, size, flags); }

private:
    // Declared before m_loaded, so it is destroyed after it and the document still exists when it
    // is closed.
    std::unique_ptr<QObject> m_owner;
    Loaded m_loaded;
};

// The process's reader of print jobs; it goes with the application.
class SharedReader final : public PdfModule::Pages {
public:
    // The application must exist by now. It deletes the document when it ends, and the watching
    // pointer in Loaded then turns null.
    SharedReader() : m_loaded(QCoreApplication::instance()) {}
    Loaded &loaded() { return m_loaded; }
    int pageCount() const override { return m_loaded.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_loaded.pagePointSize(page); }
    QImage render(int page, QSize size, int flags) const override { return m_loaded.render(page, size, flags); }

private:
    Loaded m_loaded;
};

class View final : public PdfModule::View {
public:
    // m_view has to stay declared before m_loaded, which takes it as the document's parent.
    View(const PdfModule::ViewShape &shape, QWidget *parent) : m_view(new QPdfView(parent)), m_loaded(m_view) {
        m_view->setPageMode(shape.multiPage ? QPdfView::PageMode::MultiPage : QPdfView::PageMode::SinglePage);
        m_view->setZoomMode(shape.fitInView ? QPdfView::ZoomMode::FitInView : QPdfView::ZoomMode::Custom);
        m_view->setPageSpacing(shape.pageSpacing);
        m_view->setDocument(m_loaded.document());
    }
    // The view is its parent's; the document is the view's.
    ~View() override {
        // The view lets go of the document before it is closed. If the parent has already deleted
        // the view, only the bytes are left to free.
        if (m_view) m_view->setDocument(nullptr);
        m_loaded.close();
    }

    QAbstractScrollArea *widget() const override { return m_view; }
    bool show(const QByteArray &pdf) override {
        const bool ready = m_loaded.load(pdf);
        if (ready) m_view->pageNavigator()->jump(0, {}, 0);
        return ready;
    }
    void clear() override { m_loaded.close(); }
    void setZoomFactor(double factor) override { m_view->setZoomFactor(factor); }
    void setDocumentMargins(QMargins margins) override { m_view->setDocumentMargins(margins); }
    int pageCount() const override { return m_loaded.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_loaded.pagePointSize(page); }
    QImage render(int page, QSize size, int flags) const override { return m_loaded.render(page, size, flags); }

private:
    QPointer<QPdfView> m_view;
    Loaded m_loaded;
};

class Module final : public PdfModule {
public:
    std::unique_ptr<PdfModule::Document> read(const QByteArray &pdf) override {
        // The leading colons pick the class defined above; a plain Document would mean the
        // interface's nested one.
        auto document = std::make_unique<::Document>();
        if (!document->load(pdf)) return nullptr;
        return document;
    }

    void withPages(const QByteArray &pdf, const std::function<void(const Pages *)> &use) override {
        static SharedReader reader;
        // Closes the document on every way out, an exception included, so the bytes of one job are
        // not held until the next.
        struct Loan {
            Loaded &loaded;
            ~Loan() { loaded.close(); }
        } loan{reader.loaded()};
        use(loan.loaded.load(pdf) ? &reader : nullptr);
    }

    std::unique_ptr<PdfModule::View> view(const ViewShape &shape, QWidget *parent) override {
        return std::make_unique<::View>(shape, parent);
    }

    bool print(const Pages &pages, const PrintJob &job) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(job.docName);
        if (job.pageSize) printer.setPageSize(*job.pageSize);
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, job.parent);
        dialog.setWindowTitle(job.title);
        if (dialog.exec() != QDialog::Accepted) return false;
        QPainter painter;
        if (!painter.begin(&printer)) return false;
        for (int page = 0; page < pages.pageCount(); ++page) {
            // Starting the painter already opens the first page, so a job of three pages asks for
            // a new one twice.
            if (page > 0 && !printer.newPage()) {
                painter.end();
                return false;
            }
            const QRect target = painter.viewport();
            if (job.fill) {
                // The page is rendered to the exact target size, so its proportions change when
                // they differ from the paper's.
                painter.drawImage(target, pages.render(page, target.size()));
                continue;
            }
            const QSizeF points = pages.pagePointSize(page);
            // The smaller ratio makes the whole page fit. A page of 200 by 400 points on a target
            // of 1000 by 1600 gives 5 and 4, so it is drawn 800 by 1600 from the corner.
            const double scale = std::min(target.width() / points.width(), target.height() / points.height());
            const QSize pixels((points * scale).toSize());
            painter.drawImage(QPoint(0, 0), pages.render(page, pixels));
        }
        return painter.end();
    }
};

}  // namespace

extern "C" Q_DECL_EXPORT void *melvora_module_interface() {
    static Module module;
    // Cast to the interface first, because the receiver of the untyped pointer can only turn it
    // back into that same type.
    return static_cast<PdfModule *>(&module);
}
